// Chunk meshing figures on a generated 512 x 512 x 64 terrain map:
//   - per-chunk meshing time and quads for the per-block mesher (with and
//     without ambient occlusion) and the greedy mesher, from a view of the map
//     (no copy), cycling over all 1024 chunks;
//   - the cost of one worker snapshot (the 2 MiB bit copy and the entries);
//   - the wall time of a whole-map rebuild, from chunk_rebuild_all until all
//     1088 results wait in the result channel, per worker count (each count
//     gets its own pool: chunk_init stops the previous one).

#include "core/config.h"
#include "core/log.h"
#include "render/chunk.h"
#include "world/map.h"

#include "mapgen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t SEED = 1;

// The client's map, filled once with the terrain.
void load_terrain() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    log_set_threshold(LOG_WARN);
    config_defaults(settings);
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_free(&block_map);
    if (!mapgen_generate(&block_map, "terrain", SEED)) std::fprintf(stderr, "terrain generation failed\n");
}

// A snapshot that points into the map instead of copying it: the meshers only
// read, so this measures meshing alone.
BlockMapSnapshot view_of_chunk(int cx, int cy) {
    const BlockMapChunk& c = block_map.chunks[cy * 32 + cx];
    return BlockMapSnapshot{block_map.width, block_map.depth, block_map.solid, c.entries, c.count,
                            block_map.height, 0, 0, block_map.width, block_map.height};
}

enum Mesher { NAIVE = 0, NAIVE_AO = 1, GREEDY = 2 };

void BM_MeshChunk(benchmark::State& state) {
    load_terrain();
    const int mesher = static_cast<int>(state.range(0));
    Tesselator t{};
    tesselator_create(&t, VERTEX_INT, 0);
    uint64_t quads = 0, chunks_done = 0;
    int index = 0;
    for (auto _ : state) {
        int cx = index % 32, cy = index / 32;
        index = (index + 1) % 1024;
        BlockMapSnapshot view = view_of_chunk(cx, cy);
        tesselator_clear(&t);
        int h = mesher == GREEDY ? chunk_mesh_greedy(&view, cx * 16, cy * 16, &t)
                                 : chunk_mesh_naive(&view, cx * 16, cy * 16, &t, mesher == NAIVE_AO);
        benchmark::DoNotOptimize(h);
        quads += t.quad_count;
        chunks_done++;
    }
    state.counters["quads_per_chunk"] = benchmark::Counter(static_cast<double>(quads) / static_cast<double>(chunks_done));
    state.counters["chunks_per_s"] = benchmark::Counter(static_cast<double>(chunks_done), benchmark::Counter::kIsRate);
    tesselator_free(&t);
}
BENCHMARK(BM_MeshChunk)->ArgName("mesher")->Arg(NAIVE)->Arg(NAIVE_AO)->Arg(GREEDY)->Unit(benchmark::kMicrosecond);

// What a worker pays before meshing: the map lock and the 2 MiB copy.
void BM_Snapshot(benchmark::State& state) {
    load_terrain();
    int index = 0;
    for (auto _ : state) {
        BlockMapSnapshot s{};
        {
            std::shared_lock<std::shared_mutex> guard(map_lock);
            blockmap_snapshot(&block_map, &s, (index % 32) * 16, (index / 32) * 16);
        }
        benchmark::DoNotOptimize(s.solid);
        blockmap_snapshot_free(&s);
        index = (index + 1) % 1024;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 64 / 8);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

// A whole job as a worker runs it (snapshot, mesher, tile), one thread.
void BM_ProcessJob(benchmark::State& state) {
    load_terrain();
    settings.greedy_meshing = state.range(0) == GREEDY;
    settings.ambient_occlusion = state.range(0) == NAIVE_AO;
    int index = 0;
    for (auto _ : state) {
        ChunkJob job{index % 32, index / 32, &chunks[index / 32][index % 32]};
        ChunkResult r;
        chunk_process_job(job, &r);
        chunk_result_free(&r);
        index = (index + 1) % 1024;
    }
    config_defaults(settings);
}
BENCHMARK(BM_ProcessJob)->ArgName("mesher")->Arg(NAIVE)->Arg(NAIVE_AO)->Arg(GREEDY)->Unit(benchmark::kMicrosecond);

void drop_results() {
    while (channel_size(chunk_results) > 0) {
        ChunkResult r;
        channel_take(chunk_results, &r);
        chunk_result_free(&r);
    }
}

// Whole-map rebuild wall time: the queue is refilled centre-out and the clock
// stops when the last of the 1088 results has been put.
void BM_RebuildAll(benchmark::State& state) {
    load_terrain();
    const int workers = static_cast<int>(state.range(0));
    settings.greedy_meshing = state.range(1) == GREEDY;
    settings.ambient_occlusion = state.range(1) == NAIVE_AO;
    chunk_init(workers);
    for (auto _ : state) {
        drop_results();
        auto start = std::chrono::steady_clock::now();
        chunk_rebuild_all();
        {
            std::unique_lock<std::mutex> guard(chunk_results.lock);
            chunk_results.signal.wait(guard, [] { return chunk_results.count >= CHUNK_REBUILD_JOBS; });
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    drop_results();
    chunk_stop_workers();
    state.counters["workers"] = workers;
    config_defaults(settings);
}

void rebuild_args(benchmark::internal::Benchmark* b) {
    int startup = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, startup};
    if (startup != 8) counts.push_back(8);
    for (int mesher : {NAIVE, NAIVE_AO, GREEDY})
        for (int w : counts) b->Args({w, mesher});
}
BENCHMARK(BM_RebuildAll)
    ->ArgNames({"workers", "mesher"})
    ->Apply(rebuild_args)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
