// The shared rules a server runs per shot: one ray against 32 players' body
// boxes with the part choice, and the ray's walk through a generated terrain
// map to its first block. Also one movement step of 32 bodies, the bots' load.

#include "mapgen/mapgen.h"
#include "sim/body.h"
#include "sim/movement.h"
#include "sim/view_ray.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int BODIES = 32;

// 32 players in a ring of radius 20 around the shooter at (256, 40, 256),
// walking and facing every way; every fourth crouches, every fifth sprints.
void make_poses(BodyPose* poses) {
    for (int i = 0; i < BODIES; i++) {
        const float a = static_cast<float>(i) * 0.19634954f; // 2 pi / 32
        BodyPose& p = poses[i];
        p = {};
        p.smooth_pos = {256 + 20 * std::cos(a), 40, 256 + 20 * std::sin(a)};
        p.look_dir = p.look_dir_drawn = {std::cos(a * 3), 0.1f, std::sin(a * 3)};
        p.velocity = {0.1f * std::cos(a * 3), 0, 0.1f * std::sin(a * 3)};
        p.keys = INPUT_FORWARD;
        if (i % 4 == 0) p.keys |= INPUT_CROUCH;
        if (i % 5 == 0) p.keys |= INPUT_SPRINT;
        p.stride_time = 0.1f * static_cast<float>(i % 5);
        p.stride_phase = static_cast<uint8_t>(i & 1);
    }
}

void BM_ShotAgainst32Players(benchmark::State& state) {
    BodyPose poses[BODIES];
    make_poses(poses);
    int shot = 0, hits = 0;
    for (auto _ : state) {
        // A sweep of shots round the ring at body height; about one in three hits someone.
        const float a = static_cast<float>(shot++ % 360) * 0.017453292f;
        const Vec3f dir = {std::cos(a), -0.02f, std::sin(a)};
        HitPart best = {false, 0, 1e30f};
        for (const BodyPose& p : poses) {
            const HitPart h = sim_hit_part(sim_player_hit_test(p, 1.0f, {256, 40.5f, 256}, dir));
            if (h.hit && h.distance < best.distance) best = h;
        }
        hits += best.hit;
        benchmark::DoNotOptimize(best);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(shot);
}
BENCHMARK(BM_ShotAgainst32Players)->Unit(benchmark::kMicrosecond);

BlockMap* terrain() {
    static BlockMap map{};
    static bool ready = false;
    if (!ready) {
        if (!mapgen_generate(&map, "terrain", 20240611u)) {
            std::fprintf(stderr, "terrain generation failed\n");
            return nullptr;
        }
        ready = true;
    }
    return &map;
}

void BM_ShotAgainstTerrain(benchmark::State& state) {
    BlockMap* map = terrain();
    if (!map) {
        state.SkipWithError("no terrain map");
        return;
    }
    const SimMap view = sim_map_of<blockmap_is_solid>(map);
    int shot = 0, hits = 0;
    for (auto _ : state) {
        // Level-ish shots from above the hills in every direction.
        const float a = static_cast<float>(shot++ % 360) * 0.017453292f;
        const BlockRay r = sim_ray_block(view, {256.5f, 45.0f, 256.5f}, {std::cos(a), -0.15f, std::sin(a)}, 128);
        hits += r.hit;
        benchmark::DoNotOptimize(r);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(shot);
}
BENCHMARK(BM_ShotAgainstTerrain)->Unit(benchmark::kMicrosecond);

void BM_MoveStep32(benchmark::State& state) {
    BlockMap* map = terrain();
    if (!map) {
        state.SkipWithError("no terrain map");
        return;
    }
    const SimMap view = sim_map_of<blockmap_is_solid>(map);
    MoveState bodies[BODIES];
    for (int i = 0; i < BODIES; i++) {
        const int x = 40 + (i % 8) * 50, y = 40 + (i / 8) * 100;
        int z = 0;
        while (z < 63 && !blockmap_is_solid(map, x, y, z)) z++;
        MoveState& s = bodies[i];
        s = {};
        s.position = s.smooth_pos = map_to_render_point({x + 0.5f, y + 0.5f, static_cast<float>(z) - 2.26f});
        const float a = static_cast<float>(i) * 2.3999632f;
        s.look_dir = {std::cos(a), 0, std::sin(a)};
        s.keys = static_cast<uint8_t>(INPUT_FORWARD | (i % 4 == 1 ? INPUT_SPRINT : 0));
    }
    int tick = 0;
    for (auto _ : state) {
        const float now = static_cast<float>(tick++) / 60.0f;
        for (MoveState& s : bodies) {
            if (!s.in_air && (tick + static_cast<int>(&s - bodies)) % 97 == 0) s.want_jump = 1;
            benchmark::DoNotOptimize(sim_player_step(view, &s, now));
        }
    }
}
BENCHMARK(BM_MoveStep32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
