// The fixed movement tick with every slot in use, on a generated terrain map:
// 256 players walking forward in all directions, some sprinting, some jumping,
// each turning a little every tick so they keep meeting new ground, and
// turning away when terrain stops them, so that they keep walking however
// long the run (moving_at_end: how many got a block further in the last
// second). Also the
// orbit camera's update, which is the heaviest user of box_blocked.

#include "game/camera.h"
#include "game/client_state.h"
#include "game/player.h"
#include "mapgen/mapgen.h"
#include "world/map.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

bool world_ready = false;

bool make_world() {
    if (world_ready) return true;
    std::unique_lock<std::shared_mutex> guard(map_lock);
    if (!mapgen_generate(&block_map, "terrain", 20240611u)) {
        std::fprintf(stderr, "terrain generation failed\n");
        return false;
    }
    world_ready = true;
    return true;
}

// Map z of the first solid block from the top of column (x, y).
int ground_z(int x, int y) {
    int z = 0;
    while (z < MAP_SIZE_Z - 1 && !map_is_solid(x, y, z)) z++;
    return z;
}

// Where each walker stood at the last check, a quarter second ago, and for
// how many checks in a row it has not got anywhere.
Vec3f checked_at[PLAYERS_MAX];
int stuck_checks[PLAYERS_MAX];
int respawns = 0;

// Feet on the ground of column (x, y), map frame, as a render-frame position.
Vec3f standing_at(int x, int y) {
    const float feet = static_cast<float>(ground_z(x, y)) - 0.01f;
    return map_to_render_point({x + 0.5f, y + 0.5f, feet - 2.25f});
}

void spawn_walkers() {
    respawns = 0;
    client_state_reset();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        // A 16 x 16 grid of spawn points, 30 blocks apart, away from the edges.
        const int x = 20 + (id % 16) * 30, y = 20 + (id / 16) * 30;
        p.position = p.smooth_pos = standing_at(x, y);
        checked_at[id] = p.position;
        stuck_checks[id] = 0;
        const float heading = static_cast<float>(id) * 2.3999632f; // golden angle
        const float pitch = (static_cast<float>(id % 7) - 3.0f) * 0.15f;
        p.look_dir = {std::cos(heading) * std::cos(pitch), std::sin(pitch), std::sin(heading) * std::cos(pitch)};
        p.look_dir_drawn = p.look_dir;
        p.keys = INPUT_FORWARD;
        if (id % 4 == 1) p.keys |= INPUT_SPRINT;
        if (id % 8 == 3) p.keys |= INPUT_JUMP;
        if (id % 16 == 5) p.keys |= INPUT_LEFT;
        p.team = static_cast<int8_t>(id & 1);
        p.tool = TOOL_GUN;
        p.connected = 1;
        p.alive = 1;
    }
}

void steer(int tick) {
    const float turn = 0.01f;
    const float c = std::cos(turn), s = std::sin(turn);
    // A walker that has not got half a block further since the last check
    // (against a wall, in a pit, wading) turns well away and jumps; one that
    // stays stuck for two seconds starts again elsewhere. The tick then keeps
    // measuring walking players, not players pressed against the terrain.
    const bool check = tick % 15 == 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        const float sign = ((id + tick / 240) & 1) ? 1.0f : -1.0f;
        Vec3f d = p.look_dir;
        if (check) {
            const float dx = p.position.x - checked_at[id].x, dz = p.position.z - checked_at[id].z;
            if (tick > 0 && dx * dx + dz * dz < 0.25f) {
                stuck_checks[id]++;
                const float away = 1.6f + 0.45f * static_cast<float>((id * 7 + tick / 15) % 7);
                const float ca = std::cos(away), sa = std::sin(away);
                d = {d.x * ca - d.z * sa, d.y, d.x * sa + d.z * ca};
                if (!p.in_air) p.want_jump = 1;
                if (stuck_checks[id] >= 8) {
                    const uint32_t r = static_cast<uint32_t>(id) * 2654435761u + static_cast<uint32_t>(tick) * 40503u;
                    p.position = p.smooth_pos = standing_at(static_cast<int>(r % 512), static_cast<int>((r >> 9) % 512));
                    p.velocity = {0, 0, 0};
                    stuck_checks[id] = 0;
                    respawns++;
                }
            } else {
                stuck_checks[id] = 0;
            }
            checked_at[id] = p.position;
        }
        p.look_dir = {d.x * c - sign * d.z * s, d.y, sign * d.x * s + d.z * c};
        if ((p.keys & INPUT_JUMP) && !p.in_air) p.want_jump = 1;
    }
}

void BM_PhysicsTick(benchmark::State& state) {
    if (!make_world()) {
        state.SkipWithError("no terrain map");
        return;
    }
    spawn_walkers();
    int tick = 0;
    for (auto _ : state) {
        steer(tick++);
        physics_tick();
        benchmark::ClobberMemory();
    }
    int airborne = 0;
    for (const Player& p : players) airborne += p.in_air;
    state.counters["players"] = PLAYERS_MAX;
    state.counters["in_air_at_end"] = airborne;
    // Moved at least a block in the last second.
    Vec3f before[PLAYERS_MAX];
    for (int id = 0; id < PLAYERS_MAX; id++) before[id] = players[id].position;
    for (int i = 0; i < 60; i++) {
        steer(tick++);
        physics_tick();
    }
    int moving = 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const float dx = players[id].position.x - before[id].x, dz = players[id].position.z - before[id].z;
        moving += dx * dx + dz * dz >= 1.0f;
    }
    state.counters["moving_at_end"] = moving;
    state.counters["ticks"] = tick;
    state.counters["restarts"] = respawns;
}
BENCHMARK(BM_PhysicsTick)->Unit(benchmark::kMicrosecond);

void BM_OrbitCameraUpdate(benchmark::State& state) {
    if (!make_world()) {
        state.SkipWithError("no terrain map");
        return;
    }
    spawn_walkers();
    camera.mode = CAM_FOLLOW;
    camera.follow_id = 0;
    camera.pitch = 1.9f;
    int frame = 0;
    for (auto _ : state) {
        camera.yaw = static_cast<float>(frame++ % 628) * 0.01f;
        camera.follow_distance = 0.0f;
        camera_update(1.0f / 60.0f);
        benchmark::DoNotOptimize(camera.position);
    }
}
BENCHMARK(BM_OrbitCameraUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
