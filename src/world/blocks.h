#pragma once
// Groups of blocks that lost their support: detached by the collapse worker,
// then simulated and drawn by the main thread until they shatter.

#include "core/coords.h"
#include "core/hashmap.h"
#include "core/list.h"
#include "world/tesselator.h"

#include <cstdint>

// World coordinates are (x, h, map y) with h = 63 - z.
struct FallingBlock {
    // Member blocks: key (y << 20) | (x << 8) | h at detachment, value the colour
    // (red in the low byte). Owned by the record: created by the collapse
    // worker, deleted when the group shatters. A pointer, so that the record
    // stays trivially copyable for the list and the result channel.
    HashMap<uint32_t, uint32_t>* blocks;
    Vec3f velocity; // blocks per 1/32 s
    Vec3f position; // world position of the group's centre
    Vec3f center;   // the centre in the members' coordinates at detachment
    float angle_x;  // degrees, about (1, 0, 0), applied first
    float angle_y;  // degrees, about (0, 1, 0)
    int32_t block_count;
    int32_t spin;  // bit 0: sign of the x spin, bit 1: sign of the y spin
    int32_t built; // display_list exists
    DisplayList display_list; // no normals, colours
    Tesselator mesh;          // float, no normals; emptied once uploaded
};

// Guarded by its own lock; main thread only.
extern LockedList<FallingBlock> falling_blocks;
