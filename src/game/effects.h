#pragma once
// Short-lived objects of the world that the main thread simulates: grenades and
// particles. Each list is guarded by its own lock; a walk or an add takes it.
// Lock order: the grenade list, then the particle list, then the map lock.

#include "core/coords.h"
#include "core/list.h"

#include <cstdint>

struct PacketGrenade;

struct Grenade {
    float fuse;    // seconds from created to the explosion
    float created; // window_time when added
    Vec3f pos;     // render frame
    Vec3f vel;     // blocks per 1/32 s, render frame
};

// kind of a coloured cube (blood, debris, fragments); 0, 1, 2 are the shell
// casings of that weapon.
constexpr uint8_t PARTICLE_CUBE = 255;

struct Particle {
    Vec3f pos;     // render frame
    Vec3f vel;     // blocks per second
    Vec3f dir;     // orientation of a casing, zero for the others
    uint8_t kind;  // PARTICLE_CUBE or a Weapon
    float size;    // edge length at birth
    float created; // window_time at creation
    uint32_t color; // bytes red, green, blue, alpha in memory order
};

extern LockedList<Grenade> grenade_list;
// The same list under its other name.
inline LockedList<Grenade>& grenades = grenade_list;

// Created with room for 256 at start-up.
extern LockedList<Particle> particle_list;

// Eight cube particles at `position` flying apart at `speed` blocks per second in
// random directions, sizes from 0.1 up to `largest_size`. Blood: red, 3.5, 0.4;
// a destroyed block: its colour, 2.5, 0.25. Main thread.
void particles_burst(uint32_t color, Vec3f position, float speed, float largest_size);
// Four smaller cube particles at 2.5 blocks per second, sizes 0.1 to 0.25
// (bullet and spade hits on a block). Main thread.
void particles_debris(uint32_t color, Vec3f position);
// One cube particle born now. Main thread.
void particles_add_cube(Vec3f position, Vec3f velocity, float size, uint32_t color);

// Adds a grenade from a grenade packet (map frame, as sent or received): its
// fuse, created now, position and velocity turned into the render frame. The
// thrower is not kept. Takes the grenade list's lock; main thread.
void grenade_add(const PacketGrenade& packet);
