/*
 * Adds up damage per block in a hash table and decides when a block's removal is due to be
 * requested. A hit finds or creates the entry for its cell, while a separate sweep drops entries
 * that are old or whose block is gone. Both use the same age test, and block_damage_init has to
 * create the table before either runs.
 */
#include "game/block_damage.h"

#include "base/log.h"
#include "world/map.h"

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <shared_mutex>

HashMap<uint32_t, BlockDamage> damaged_blocks;

namespace {

bool forgotten(const BlockDamage& entry, float now) {
    return now - entry.hit_time > BLOCK_DAMAGE_MEMORY;
}

} // namespace

void block_damage_init() {
    if (damaged_blocks.buckets) hashmap_destroy(damaged_blocks);
    if (!hashmap_create(damaged_blocks, 16)) PM_OUT_OF_MEMORY();
}

bool block_damage_hit(SimCell cell, int amount, float now) {
    // Cells outside the map have no key (and no block to remove).
    if (cell.x < 0 || cell.x >= MAP_SIZE_X || cell.z < 0 || cell.z >= MAP_SIZE_Y || cell.y < 0 || cell.y > MAP_BOTTOM)
        return false;
    const uint32_t key =
        damage_key(static_cast<uint32_t>(cell.x), static_cast<uint32_t>(cell.z), static_cast<uint32_t>(cell.y));
    BlockDamage* entry = hashmap_get(damaged_blocks, key);
    // Nothing may depend on whether a frame has dropped the stale entry yet.
    if (entry && forgotten(*entry, now)) {
        hashmap_remove(damaged_blocks, key);
        entry = nullptr;
    }
    if (!entry) {
        entry = hashmap_put(damaged_blocks, key, BlockDamage{0, now, -FLT_MAX});
        if (!entry) PM_OUT_OF_MEMORY();
    }
    entry->damage = std::min(100, entry->damage + std::max(0, amount));
    entry->hit_time = now;
    // A new entry's send_time of -FLT_MAX lets the first hit that reaches 100 ask at once. After a
    // request at 20 s, a hit at 22 s returns false and one at 25.5 s returns true.
    if (entry->damage < 100 || !(now - entry->send_time > BLOCK_DAMAGE_RESEND)) return false;
    entry->send_time = now;
    return true;
}

void block_damage_forget(float now) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    hashmap_remove_if(damaged_blocks, [now](const uint32_t& key, const BlockDamage& entry) {
        // Unpacks damage_key: x = 2, y = 1, h = 3 is stored as 0x00100203.
        const int h = static_cast<int>(key & 0xFF);
        const int x = static_cast<int>((key >> 8) & 0xFFF);
        const int y = static_cast<int>(key >> 20);
        return forgotten(entry, now) || !blockmap_is_solid(&block_map, x, y, map_z_from_height(h));
    });
}
