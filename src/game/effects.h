#pragma once
// Short-lived objects of the world that the main thread simulates.

#include "core/coords.h"
#include "core/list.h"

struct PacketGrenade;

struct Grenade {
    float fuse;    // seconds from created to the explosion
    float created; // window_time when added
    Vec3f pos;     // render frame
    Vec3f vel;     // blocks per 1/32 s, render frame
};

// Each list is guarded by its own lock.
extern LockedList<Grenade> grenade_list;
// The same list under its other name.
inline LockedList<Grenade>& grenades = grenade_list;

// Adds a grenade from a grenade packet (map frame, as sent or received): its
// fuse, created now, position and velocity turned into the render frame. The
// thrower is not kept. Takes the grenade list's lock; main thread.
void grenade_add(const PacketGrenade& packet);
