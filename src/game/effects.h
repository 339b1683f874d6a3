#pragma once
// Short-lived objects of the world that the main thread simulates: bullet
// tracers, particles (blood, block debris, grenade fragments, shell casings)
// and thrown grenades with their bounces and explosions. Decoration only:
// nothing here changes the map, health or scores. What they look like is
// render/effects_draw.h's.
//
// Main thread only: creation (shots, block edits, packet handlers), the
// steps and the drawing walks. Each list has its own lock, held for a whole
// walk and for each single add. Lock order: the grenade list, then the
// particle list (an explosion adds its fragments during the grenade walk),
// then the map lock (read, for the cells the steps test). Removal during a
// walk is the LockedList rule: the last element moves into the freed slot and
// is visited by the next walk.
//
// Units: positions in blocks, render frame (y up); tracer and grenade
// velocities in blocks per 1/32 s, particle velocities in blocks per second;
// times are window_time seconds.

#include "core/coords.h"
#include "base/list.h"
#include "game/ray.h"

#include <cstdint>

struct PacketGrenade;

// One visible shot, flying from start along dir until it has passed its hit
// point or 0.5 s have gone by.
struct Tracer {
    RayHit hit;     // cast when the tracer was made (no shooter, range 128)
    Vec3f start;    // render frame
    Vec3f pos;      // current position
    Vec3f dir;      // velocity, blocks per 1/32 s
    int32_t weapon; // a Weapon; picks the model
    float created;  // window_time at creation
};

struct Grenade {
    float fuse;    // seconds from created to the explosion
    float created; // window_time when added
    Vec3f pos;     // render frame
    Vec3f vel;     // blocks per 1/32 s, render frame
};

// kind of a coloured cube (blood, debris, fragments); 0, 1, 2 are the shell
// casings of that weapon.
constexpr uint8_t PARTICLE_CUBE = 255;

// A particle lives while (1 - age / 2) * size >= 0.01, 2 * (1 - 0.01 / size)
// seconds; a cube shrinks linearly over that time.
struct Particle {
    Vec3f pos;     // render frame
    Vec3f vel;     // blocks per second
    Vec3f dir;     // orientation of a casing, zero for the others
    uint8_t kind;  // PARTICLE_CUBE or a Weapon
    float size;    // edge length at birth (0.1 for casings)
    float created; // window_time at creation
    uint32_t color; // bytes red, green, blue, alpha in memory order
};

// Created by start-up with room for 256, 256 and 32.
extern LockedList<Tracer> tracer_list;
extern LockedList<Particle> particle_list;
extern LockedList<Grenade> grenade_list;
// The same list under its other name.
inline LockedList<Grenade>& grenades = grenade_list;

// The samples the effects play, each at a render-frame position through
// player_sound_request (game/player.h), while the walking list's lock is
// held. Set by app from the sound module (sound_effect_samples); empty (and
// silent) until then.
struct SoundSample;
struct EffectSounds {
    const SoundSample* impact;        // a tracer ends at what it hit
    const SoundSample* explode;       // a grenade goes off
    const SoundSample* waterexplode;  // ... in the water
    const SoundSample* grenadebounce; // a grenade bounces hard enough to hear
};
extern EffectSounds effect_sounds;

// A tracer of `weapon` for a shot from `origin` (the shooter's eye) with
// velocity v = 8 x the pellet direction + the shooter's velocity (blocks per
// 1/32 s). It starts 0.25 v ahead of the origin; its hit is cast before the
// list lock is taken.
void tracer_add(int weapon, Vec3f origin, Vec3f velocity);

// Eight cube particles at `position` flying apart at `speed` blocks per second in
// random directions, sizes from 0.1 up to `largest_size`. Blood: red, 3.5, 0.4;
// a destroyed block: its colour, 2.5, 0.25.
void particles_burst(uint32_t color, Vec3f position, float speed, float largest_size);
// Four smaller cube particles at 2.5 blocks per second, sizes 0.1 to 0.25
// (bullet and spade hits on a block).
void particles_debris(uint32_t color, Vec3f position);
// One cube particle born now.
void particles_add_cube(Vec3f position, Vec3f velocity, float size, uint32_t color);
// One shell casing of `weapon` (size 0.1) at `position` with `velocity`
// (blocks per second), drawn pointing along `direction`.
void casing_add(int weapon, Vec3f position, Vec3f velocity, Vec3f direction);

// Adds a grenade from a grenade packet (map frame, as sent or received): its
// fuse, created now, position and velocity turned into the render frame. The
// thrower is not kept. The fuse counts from now, not from the throw.
void grenade_add(const PacketGrenade& packet);

// One variable sub-step of `step` seconds (at most 1/60), tracers first:
// tracers move, and end (with the impact sound when they hit something) once
// past their hit or 0.5 s old.
void tracers_update(float step);
// Particles: the spent ones are removed, the others fall, bounce off the
// blocks they would enter (per axis, keeping 0.6 of that component), are
// damped, and come to rest in contact with a block.
void particles_update(float step);

// One fixed 1/60 s tick, after the player physics of the same tick: a grenade
// whose fuse has run out explodes (sound and 64 fragments) and is removed,
// the others fly and bounce (sim/grenade.h). Takes the grenade list's lock
// for the walk.
void grenades_tick();
