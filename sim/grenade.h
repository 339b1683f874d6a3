#pragma once
// A grenade's flight, one fixed 1/60 s step at a time: gravity, the move, and
// the bounce off the block it would enter, which reflects the axes the block
// faces it on and keeps 0.36 of the speed. The fuse and the explosion are the
// caller's. Pure functions, any thread, map access through SimMap.

#include "sim/frames.h"
#include "sim/map.h"

// The step's length in seconds: a caller on its own clock steps once per this.
constexpr double GRENADE_STEP_SECONDS = 1.0 / 60.0;

// Map frame: whether a grenade collides with the cell. x and y wrap around the
// map, above it is air, the water layer (z 63) collides like layer 62 (so a
// grenade sinks through water wherever the cell above it is open) and below
// the map is solid.
bool sim_grenade_clip(const SimMap& map, int x, int y, int z);

struct GrenadeStep {
    bool bounced; // the move was refused and the velocity reflected
    bool sound;   // a bounce fast enough to be heard (a component above 0.1)
};

// One step of a grenade at pos with velocity vel (render frame, blocks and
// blocks per 1/32 s), both updated in place.
GrenadeStep sim_grenade_step(const SimMap& map, Vec3f* pos, Vec3f* vel);
