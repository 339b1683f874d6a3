#pragma once
// The damage the local player's shots and spade have done to blocks: enough
// of it asks the server to remove the block, and the frame darkens damaged
// blocks by it (render/frame_draw.cpp draws the overlay). An entry is forgotten 10 s
// after its last hit or once its block is gone. Main thread only.

#include "base/hashmap.h"
#include "sim/view_ray.h"

#include <cstdint>

// One damaged block.
struct BlockDamage {
    int32_t damage;  // 0..100
    float hit_time;  // window_time of the last hit
    float send_time; // window_time of the last destroy request; -FLT_MAX before any
};
// Keyed by damage_key(). Created by block_damage_init.
extern HashMap<uint32_t, BlockDamage> damaged_blocks;

// Key of a block at map column (x, y) and world height h = 63 - z.
constexpr uint32_t damage_key(uint32_t x, uint32_t map_y, uint32_t h) {
    return (map_y << 20) | (x << 8) | h;
}

// Seconds after its last hit that an entry is forgotten.
constexpr float BLOCK_DAMAGE_MEMORY = 10.0f;
// A destroy request for one block is repeated at most this often (seconds).
constexpr float BLOCK_DAMAGE_RESEND = 5.0f;

// An empty table of 16 buckets (emptied first when it exists).
void block_damage_init();

// Adds `amount` to the damage of the block at a render-frame cell (capped at
// 100; an entry forgotten by now starts afresh) and stamps the hit. True when
// the block's removal should be requested now: the damage has reached 100 and
// no request went out for it in the last 5 s; the request time is then now.
bool block_damage_hit(SimCell cell, int amount, float now);

// Forgets the entries hit more than 10 s before now and those whose block is
// no longer solid. Takes the map lock for reading.
void block_damage_forget(float now);
