#pragma once
// Short-lived objects of the world that the main thread simulates.

#include "core/coords.h"
#include "core/list.h"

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
