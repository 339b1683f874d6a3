#include "world/blocks.h"

#include "protocol/protocol.h"
#include "sim/block_line.h"
#include "sim/footprint.h"
#include "world/collapse.h"
#include "world/map.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

BlockHooks block_hooks{};
LockedList<FallingBlock> falling_blocks;

namespace {

constexpr float DEBRIS_SPEED = 2.5f;
constexpr float DEBRIS_LARGEST = 0.25f;
// Block-action coordinates come from the wire. Far outside the map every value
// acts like any other outside position, so they are bounded to keep heights
// and the neighbour steps from overflowing.
constexpr int32_t WIRE_LIMIT = 1 << 20;

int bounded(int32_t v) { return std::clamp(v, -WIRE_LIMIT, WIRE_LIMIT); }

bool inside_map(int x, int y, int z) {
    return x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Y && z >= 0 && z < MAP_SIZE_Z;
}

bool solid_at(int x, int h, int y) { return map_is_solid(x, y, map_z_from_height(h)); }

Vec3f block_centre(int x, int h, int y) {
    return {static_cast<float>(x) + 0.5f, static_cast<float>(h) + 0.5f, static_cast<float>(y) + 0.5f};
}

void play(int sound, Vec3f position) {
    if (block_hooks.play_sound) block_hooks.play_sound(sound, position);
}

// Removal with its support checks and debris, as a destroy action does it.
void destroy(int x, int h, int y) {
    const int z = map_z_from_height(h);
    // Read before the removal, while the block still has its colour for the debris.
    const uint32_t color = map_get_color(x, y, z);
    if (inside_map(x, y, z)) block_set(x, h, y, BLOCK_AIR);
    // After the removal, so the neighbours are judged without this block's support.
    collapse_check(x, h, y);
    if (block_hooks.particles_burst)
        block_hooks.particles_burst(block_color_swap(color), block_centre(x, h, y), DEBRIS_SPEED, DEBRIS_LARGEST);
}

void build(int x, int y, int z, uint32_t color) {
    const bool was_solid = map_is_solid(x, y, z);
    const int h = height_from_map_z(z);
    if (inside_map(x, y, z)) block_set(x, h, y, color);
    if (!was_solid) play(BLOCK_SOUND_BUILD, block_centre(x, h, y));
}

// The footprint's blocks go in its order, each with its support checks; the
// block a destroy or a dig aimed at also breaks into debris. A blast's own
// particles and sound are the effects code's.
void take(BlockFootprint kind, int x, int y, int z) {
    BlockLineCell cells[BLOCK_FOOTPRINT_MAX];
    const int n = block_footprint(kind, x, y, z, cells);
    for (int i = 0; i < n; i++) {
        const BlockLineCell& c = cells[i];
        const int h = height_from_map_z(c.z);
        if (kind != FOOTPRINT_GRENADE && c.z == z) {
            destroy(c.x, h, c.y);
            continue;
        }
        if (inside_map(c.x, c.y, c.z)) block_set(c.x, h, c.y, BLOCK_AIR);
        collapse_check(c.x, h, c.y);
    }
}

} // namespace

void block_set(int x, int h, int y, uint32_t color) {
    const int z = map_z_from_height(h);
    {
        // The inner scope releases the lock before column_changed runs; a hook that locks map_lock
        // itself would otherwise deadlock.
        std::unique_lock<std::shared_mutex> guard(map_lock);
        if (color == BLOCK_AIR)
            blockmap_remove(&block_map, x, y, z);
        else
            blockmap_set(&block_map, x, y, z, block_color_swap(color));
    }
    if (block_hooks.column_changed) block_hooks.column_changed(x, y);
}

void collapse_check(int x, int h, int y) {
    auto check = [](int nx, int nh, int ny) {
        if (solid_at(nx, nh, ny)) collapse_queue(nx, nh, ny);
    };
    if (x + 1 < MAP_SIZE_X) check(x + 1, h, y);
    if (x > 0) check(x - 1, h, y);
    if (y + 1 < MAP_SIZE_Y) check(x, h, y + 1);
    if (y > 0) check(x, h, y - 1);
    // From h = 3 the block at 2 is checked; from h = 2 the one below is ground and is never
    // queued.
    if (h > 2) check(x, h - 1, y);
    if (h + 1 < MAP_SIZE_Z) check(x, h + 1, y);
}

void block_action_apply(uint8_t action, int32_t x, int32_t y, int32_t z, uint32_t color) {
    const int bx = bounded(x), by = bounded(y), bz = bounded(z);
    switch (action) {
    case BLOCK_ACTION_BUILD: build(bx, by, bz, color); break;
    case BLOCK_ACTION_DESTROY: take(FOOTPRINT_BLOCK, bx, by, bz); break;
    case BLOCK_ACTION_SPADE: take(FOOTPRINT_SPADE, bx, by, bz); break;
    case BLOCK_ACTION_GRENADE: take(FOOTPRINT_GRENADE, bx, by, bz); break;
    default: break;
    }
}

void block_line_apply(BlockLineCell start, BlockLineCell end, uint32_t color) {
    if (start.x == end.x && start.y == end.y && start.z == end.z) {
        if (inside_map(start.x, start.y, start.z)) block_set(start.x, height_from_map_z(start.z), start.y, color);
    } else {
        BlockLineCell cells[BLOCK_LINE_MAX];
        const int count = block_line(start, end, cells);
        // Last cell first; blocks already there keep their colour.
        for (int i = count - 1; i >= 0; i--) {
            const BlockLineCell& c = cells[i];
            if (inside_map(c.x, c.y, c.z) && !map_is_solid(c.x, c.y, c.z))
                block_set(c.x, height_from_map_z(c.z), c.y, color);
        }
    }
    // In double: the wire's coordinates may be anything.
    const double mid_x = (double(start.x) + end.x) / 2 + 0.5;
    const double mid_h = (height_from_map_z(double(start.z)) + height_from_map_z(double(end.z))) / 2 + 0.5;
    const double mid_y = (double(start.y) + end.y) / 2 + 0.5;
    play(BLOCK_SOUND_BUILD, {static_cast<float>(mid_x), static_cast<float>(mid_h), static_cast<float>(mid_y)});
}
