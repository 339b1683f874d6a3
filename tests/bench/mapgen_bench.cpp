// The map generator's time for a 512 x 512 x 64 map: the playable terrain a
// server makes at start and on every generated map of its rotation, the
// meshers' test terrain beside it, and the count of floating blocks a server
// makes for every map file it loads.
#include "mapgen/mapgen.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Seeds change between iterations: the repair of the playable terrain does more on some.
void generate(benchmark::State& state, const char* kind) {
    uint32_t seed = 1;
    for (auto _ : state) {
        BlockMap map{};
        if (!mapgen_generate(&map, kind, seed++)) state.SkipWithError("generation failed");
        benchmark::DoNotOptimize(map.solid);
        blockmap_free(&map);
    }
}

void BM_GeneratePlayable(benchmark::State& state) { generate(state, "playable"); }
BENCHMARK(BM_GeneratePlayable)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_GenerateTestTerrain(benchmark::State& state) { generate(state, "terrain"); }
BENCHMARK(BM_GenerateTestTerrain)->Iterations(5)->Unit(benchmark::kMillisecond);

// On the test terrain, which has islands and platforms to find.
void BM_CountFloating(benchmark::State& state) {
    BlockMap map{};
    mapgen_generate(&map, "terrain", 12);
    FloatingBlocks floating;
    for (auto _ : state) {
        floating = mapgen_count_floating(&map);
        benchmark::DoNotOptimize(floating);
    }
    state.counters["blocks"] = static_cast<double>(floating.blocks);
    state.counters["pieces"] = static_cast<double>(floating.pieces);
    blockmap_free(&map);
}
BENCHMARK(BM_CountFloating)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
