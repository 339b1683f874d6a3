// The fixed movement tick with every slot in use, on a generated terrain map:
// 256 players walking forward in all directions, some sprinting, some jumping,
// each turning a little every tick so they keep meeting new ground. Also the
// orbit camera's update, which is the heaviest user of box_blocked.

#include "game/camera.h"
#include "game/player.h"
#include "mapgen.h"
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

void spawn_walkers() {
    std::memset(players, 0, sizeof players);
    player_reset_all();
    local_player_id = 0;
    camera_reset();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        // A 16 x 16 grid of spawn points, 30 blocks apart, away from the edges.
        const int x = 20 + (id % 16) * 30, y = 20 + (id / 16) * 30;
        const float feet = static_cast<float>(ground_z(x, y)) - 0.01f;
        p.position = map_to_render_point({x + 0.5f, y + 0.5f, feet - 2.25f});
        p.smooth_pos = p.position;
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
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        const float sign = ((id + tick / 240) & 1) ? 1.0f : -1.0f;
        const Vec3f d = p.look_dir;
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
