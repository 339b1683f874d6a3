#pragma once
// The view ray against the map: the cell walk that finds the first solid block
// along a ray (or the empty cell in front of it, to build in), and the ray's
// entry into that block, which gives a shot its distance. Render frame: a cell
// (x, y, z) is the map cell (x, z, 63 - y). Pure functions, any thread, map
// access through SimMap.

#include "sim/frames.h"
#include "sim/map.h"

#include <cstdint>

struct SimCell {
    int32_t x, y, z; // render frame
};

enum BlockWalkMode : uint8_t {
    BLOCK_WALK_HIT = 0,   // the first solid cell
    BLOCK_WALK_PLACE = 1, // the first solid cell entered from an empty one
};

struct BlockWalk {
    bool found;
    SimCell cell;     // the solid cell
    SimCell previous; // the cell walked before it (in PLACE mode empty: where a block goes)
};

// Walks the cells the segment from origin to origin + 128 dir passes through,
// from the origin's cell to the end's (each step crosses the nearest cell
// boundary; ties cross z, then y, then x). Nothing is found when the walk
// reaches the end's cell first, or steps out of the map sideways (x or z
// outside 0..511) or below it (y < 0); above the map is air. Cells outside the
// map sideways count as empty, below it as solid. At the origin's cell the
// previous cell is the origin's own. A non-finite or far-off (beyond 10^7)
// origin or end finds nothing.
BlockWalk sim_block_walk(const SimMap& map, int mode, Vec3f origin, Vec3f dir);

// The slab test of a ray against an axis-aligned box: true when the ray, from
// t = 0 on, is inside the box for some stretch, with *t where it enters (0 when
// the origin is inside). A zero component of dir needs the origin within the
// box's slab on that axis; non-finite input never hits.
bool sim_ray_box(Vec3f origin, Vec3f dir, Vec3f box_min, Vec3f box_max, float* t);

// The block part of a shot of the given range: the first solid cell of a HIT
// walk, if its corner is within range of the origin and the ray enters its
// cube; distance = |dir| times the entry parameter.
struct BlockRay {
    bool hit;
    SimCell cell;
    SimCell previous;
    float distance;
};
BlockRay sim_ray_block(const SimMap& map, Vec3f origin, Vec3f dir, float range);
