// One shot of the client against 32 players on a generated terrain map: the
// ray cast alone (block walk, then every slot's body boxes), and a whole local
// shotgun shot (eight pellets, each with its tracer's own cast, debris or
// blood, the packets encoded for a send hook that drops them).

#include "core/window.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "game/player.h"
#include "game/ray.h"
#include "game/weapon.h"
#include "mapgen/mapgen.h"
#include "world/map.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int RING = 32;
constexpr Vec3f SHOOTER = {256.5f, 45.0f, 256.5f}; // the eye, above the hills

double bench_clock = 100.0;

bool make_world() {
    static bool ready = false;
    if (ready) return true;
    std::unique_lock<std::shared_mutex> guard(map_lock);
    if (!mapgen_generate(&block_map, "terrain", 20240611u)) {
        std::fprintf(stderr, "terrain generation failed\n");
        return false;
    }
    ready = true;
    return true;
}

// 32 players in a ring of radius 20 around the shooter at its height, walking
// and facing every way; every fourth crouches, every fifth sprints.
void make_ring() {
    client_state_reset();
    for (int i = 1; i <= RING; i++) {
        const float a = static_cast<float>(i) * 0.19634954f;
        Player& p = players[i];
        p.connected = p.alive = 1;
        p.team = static_cast<int8_t>(i & 1);
        p.position = p.smooth_pos = {SHOOTER.x + 20 * std::cos(a), SHOOTER.y - 1.1f, SHOOTER.z + 20 * std::sin(a)};
        p.look_dir = p.look_dir_drawn = {std::cos(a * 3), 0.1f, std::sin(a * 3)};
        p.velocity = {0.1f * std::cos(a * 3), 0, 0.1f * std::sin(a * 3)};
        p.keys = INPUT_FORWARD;
        if (i % 4 == 0) p.keys |= INPUT_CROUCH;
        if (i % 5 == 0) p.keys |= INPUT_SPRINT;
        p.tool = static_cast<uint8_t>(i % 3 == 0 ? TOOL_SPADE : TOOL_GUN);
    }
}

void BM_ClientRayCast32Players(benchmark::State& state) {
    if (!make_world()) {
        state.SkipWithError("no terrain map");
        return;
    }
    make_ring();
    int shot = 0, players_hit = 0;
    for (auto _ : state) {
        const float a = static_cast<float>(shot++ % 360) * 0.017453292f;
        const RayHit r = ray_cast(0, SHOOTER, {std::cos(a), -0.02f, std::sin(a)}, 128);
        players_hit += r.kind == RAY_HIT_PLAYER;
        benchmark::DoNotOptimize(r);
    }
    state.counters["player_share"] = static_cast<double>(players_hit) / static_cast<double>(shot);
}
BENCHMARK(BM_ClientRayCast32Players)->Unit(benchmark::kMicrosecond);

void BM_ClientShotgunShot(benchmark::State& state) {
    if (!make_world()) {
        state.SkipWithError("no terrain map");
        return;
    }
    make_ring();
    window_platform.time = [] { return bench_clock; };
    game_send = [](uint8_t, const void*, size_t) {};
    Player& me = players[0];
    me.connected = me.alive = 1;
    me.team = TEAM_A;
    me.weapon = WEAPON_SHOTGUN;
    me.smooth_pos = me.position = {SHOOTER.x, SHOOTER.y - 1.1f, SHOOTER.z};
    int shot = 0;
    for (auto _ : state) {
        const float a = static_cast<float>(shot++ % 360) * 0.017453292f;
        me.look_dir = {std::cos(a), -0.02f, std::sin(a)};
        weapon_fire();
        // What the frame would have used up and dropped by the next shot.
        state.PauseTiming();
        tracer_list.count = particle_list.count = 0;
        bench_clock += 1.0;
        state.ResumeTiming();
    }
    window_platform.time = nullptr;
}
BENCHMARK(BM_ClientShotgunShot)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
