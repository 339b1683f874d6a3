// The collapse worker's cost on the client's map (flat floor): a detached
// 50 x 50 x 40 structure (100 000 blocks) searched alone and taken out whole
// (search, removal block by block, mesh), and the same structure held up by
// one column at its far corner, the slowest proof of support a building
// gives. Times in ms per job.

#include "world/blocks.h"
#include "world/collapse.h"
#include "world/map.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

namespace {

constexpr int X0 = 200, Y0 = 200, SIDE = 50, H0 = 10, H1 = 49; // 50 x 50 x 40

void build_structure() {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    for (int h = H0; h <= H1; h++)
        for (int y = Y0; y < Y0 + SIDE; y++)
            for (int x = X0; x < X0 + SIDE; x++) blockmap_set(&block_map, x, y, map_z_from_height(h), 0x808080);
}

void fresh_map() {
    map_replace(nullptr, 0);
    collapse_init();
}

// The worker's query: one read lock per block.
bool probe(int x, int h, int y, uint32_t* color) {
    *color = 0;
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return blockmap_is_solid(&block_map, x, y, map_z_from_height(h));
}

void BM_SearchDetached100k(benchmark::State& state) {
    fresh_map();
    build_structure();
    std::vector<CollapseMember> members;
    for (auto _ : state) {
        CollapseResult r = collapse_search(X0 + SIDE / 2, H0, Y0 + SIDE / 2, probe, collapse_cap, &members);
        if (r != COLLAPSE_DETACHED || members.size() != 100000) state.SkipWithError("not one detached group");
    }
    state.counters["blocks"] = static_cast<double>(members.size());
}
BENCHMARK(BM_SearchDetached100k)->Unit(benchmark::kMillisecond);

void BM_JobDetached100k(benchmark::State& state) {
    fresh_map();
    size_t quads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        build_structure();
        const CollapseJob job{X0 + SIDE / 2, H0, Y0 + SIDE / 2, map_generation.load()};
        state.ResumeTiming();
        if (!collapse_run_job(job)) state.SkipWithError("no group");
        state.PauseTiming();
        FallingBlock g;
        channel_take(falling_results, &g);
        quads = g.mesh.quad_count;
        falling_block_free(&g);
        state.ResumeTiming();
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_JobDetached100k)->Unit(benchmark::kMillisecond);

void BM_SearchHeldAtFarCorner100k(benchmark::State& state) {
    fresh_map();
    build_structure();
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        for (int h = 1; h < H0; h++) blockmap_set(&block_map, X0 + SIDE - 1, Y0 + SIDE - 1, map_z_from_height(h), 0);
    }
    std::vector<CollapseMember> members;
    for (auto _ : state) {
        CollapseResult r = collapse_search(X0, H1, Y0, probe, collapse_cap, &members);
        if (r != COLLAPSE_SUPPORTED) state.SkipWithError("not held");
    }
}
BENCHMARK(BM_SearchHeldAtFarCorner100k)->Unit(benchmark::kMillisecond);

// The main thread's share: one variable step of the group in free fall, which
// tests every member against the map.
void BM_FallingStep100k(benchmark::State& state) {
    fresh_map();
    build_structure();
    collapse_run_job({X0 + SIDE / 2, H0, Y0 + SIDE / 2, map_generation.load()});
    falling_blocks_update(0.0f); // admit it
    if (falling_blocks.count != 1) state.SkipWithError("no group");
    for (auto _ : state) {
        FallingBlock& g = falling_blocks.elements[0];
        // In the air and upright, so that every member is tested.
        g.position.y = 40.0f;
        g.velocity.y = 0.0f;
        g.angle_x = g.angle_y = 0.0f;
        falling_blocks_update(1.0f / 60.0f);
    }
    for (unsigned i = 0; i < falling_blocks.count; i++) falling_block_free(&falling_blocks.elements[i]);
    falling_blocks.count = 0;
}
BENCHMARK(BM_FallingStep100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
