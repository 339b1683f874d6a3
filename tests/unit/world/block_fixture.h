#pragma once
// The client's map rebuilt as the empty flat map (solid only at height 0, map
// z 63) with the block hooks recording what the edits and falling blocks asked
// for, and helpers that build blocks in world coordinates (x, h, y) and apply
// the server's block edits.

#include "protocol/protocol.h"
#include "world/blocks.h"
#include "world/collapse.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <vector>

struct HeardSound {
    int sound;
    Vec3f at;
};
struct SeenBurst {
    uint32_t color;
    Vec3f at;
    float speed, largest;
};
struct SeenParticle {
    Vec3f at, velocity;
    float size;
    uint32_t color;
};

struct BlockRecord {
    std::vector<HeardSound> sounds;
    std::vector<SeenBurst> bursts;
    std::vector<SeenParticle> particles;
    std::vector<std::pair<int, int>> columns;
    std::vector<DisplayList> released;
    std::mutex columns_lock; // the worker reports columns too
};

inline BlockRecord& record() {
    static BlockRecord r;
    return r;
}

// Player p's block colour: distinct per player, red in the low byte.
constexpr uint32_t player_test_color(int p) { return 0x102030u + static_cast<uint32_t>(p); }

inline void install_recording_hooks() {
    block_hooks.column_changed = [](int x, int y) {
        std::lock_guard<std::mutex> guard(record().columns_lock);
        record().columns.push_back({x, y});
    };
    block_hooks.play_sound = [](int sound, Vec3f at) { record().sounds.push_back({sound, at}); };
    block_hooks.particles_burst = [](uint32_t color, Vec3f at, float speed, float largest) {
        record().bursts.push_back({color, at, speed, largest});
    };
    block_hooks.particle_add = [](Vec3f at, Vec3f velocity, float size, uint32_t color) {
        record().particles.push_back({at, velocity, size, color});
    };
    block_hooks.release_display_list = [](DisplayList* list) { record().released.push_back(*list); };
}

// Map access in world coordinates, under the lock as the client does it.
inline void put(int x, int h, int y, uint32_t color = 0x808080) {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_set(&block_map, x, y, map_z_from_height(h), block_color_swap(color));
}
inline void put_column(int x, int y, int h0, int h1, uint32_t color = 0x808080) {
    for (int h = h0; h <= h1; h++) put(x, h, y, color);
}
inline void put_box(int x0, int x1, int y0, int y1, int h0, int h1, uint32_t color = 0x808080) {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    for (int h = h0; h <= h1; h++)
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) blockmap_set(&block_map, x, y, map_z_from_height(h), block_color_swap(color));
}
inline bool solid(int x, int h, int y) { return map_is_solid(x, y, map_z_from_height(h)); }
// Red in the low byte, as block edits carry colours.
inline uint32_t color_at(int x, int h, int y) { return block_color_swap(map_get_color(x, y, map_z_from_height(h))); }

// The server's edits as the packet handlers hand them over (map coordinates),
// with player `player`'s colour.
inline void send_action(uint8_t action, int x, int h, int y, uint8_t player = 3) {
    block_action_apply(action, x, y, map_z_from_height(h), player_test_color(player));
}
inline void send_action_map(uint8_t action, int32_t x, int32_t y, int32_t z, uint8_t player = 3) {
    block_action_apply(action, x, y, z, player_test_color(player));
}
inline void send_line(int sx, int sy, int sz, int ex, int ey, int ez, uint8_t player = 3) {
    block_line_apply({sx, sy, sz}, {ex, ey, ez}, player_test_color(player));
}

// Takes every finished group out of the result channel.
inline std::vector<FallingBlock> take_results() {
    std::vector<FallingBlock> groups;
    while (channel_size(falling_results) > 0) {
        FallingBlock g;
        channel_take(falling_results, &g);
        groups.push_back(g);
    }
    return groups;
}

class BlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        map_replace(nullptr, 0);
        collapse_init();
        collapse_cap = COLLAPSE_DEFAULT_CAP;
        BlockRecord& r = record();
        r.sounds.clear();
        r.bursts.clear();
        r.particles.clear();
        r.columns.clear();
        r.released.clear();
        install_recording_hooks();
    }
    void TearDown() override {
        channel_clear(collapse_jobs);
        for (FallingBlock& g : take_results()) falling_block_free(&g);
        for (unsigned i = 0; i < falling_blocks.count; i++) falling_block_free(&falling_blocks.elements[i]);
        falling_blocks.count = 0;
        block_hooks = {};
        collapse_cap = COLLAPSE_DEFAULT_CAP;
    }
};
