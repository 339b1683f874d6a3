// Chunk meshing figures on a generated 512 x 512 x 64 terrain map:
//   - per-chunk meshing time and quads for the per-block mesher (with and
//     without ambient occlusion) and the greedy mesher, from a view of the map
//     (no copy), cycling over all 1024 chunks;
//   - the cost of one worker snapshot (the 2 MiB bit copy and the entries);
//   - the wall time of a whole-map rebuild, from chunk_rebuild_all until all
//     1088 results wait in the result channel (the workers not pausing for
//     uploads: the meshing alone), per worker count (each count
//     gets its own pool: chunk_init stops the previous one), and the time of
//     one re-mesh after a block edit, both against the whole-map copies of
//     the former design in the same rounds.

#include "core/config.h"
#include "base/log.h"
#include "render/chunk.h"
#include "world/map.h"

#include "interleave.h"
#include "mapgen/mapgen.h"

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

// What a worker pays before meshing: the map lock and the copy, of the
// chunk's region (0) or of the whole 2 MiB bit array (1).
void BM_Snapshot(benchmark::State& state) {
    load_terrain();
    const bool full = state.range(0) != 0;
    int index = 0;
    for (auto _ : state) {
        BlockMapSnapshot s{};
        const int x0 = (index % 32) * 16, y0 = (index / 32) * 16;
        {
            std::shared_lock<std::shared_mutex> guard(map_lock);
            if (full)
                blockmap_snapshot(&block_map, &s, x0, y0);
            else
                blockmap_snapshot_region(&block_map, &s, x0, y0, x0 - CHUNK_REACH_SIDE, y0 - CHUNK_REACH_SUN,
                                         CHUNK_REGION_COLUMNS, CHUNK_REGION_ROWS);
        }
        benchmark::DoNotOptimize(s.solid);
        blockmap_snapshot_free(&s);
        index = (index + 1) % 1024;
    }
}
BENCHMARK(BM_Snapshot)->ArgName("whole_map")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole job as a worker runs it (snapshot, mesher, tile), one thread.
void BM_ProcessJob(benchmark::State& state) {
    load_terrain();
    const uint8_t greedy = state.range(0) == GREEDY;
    const uint8_t occlusion = state.range(0) == NAIVE_AO;
    int index = 0;
    for (auto _ : state) {
        ChunkJob job{index % 32, index / 32, &chunks[index / 32][index % 32], 0, greedy, occlusion};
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

void wait_for_results(unsigned count) {
    std::unique_lock<std::mutex> guard(chunk_results.lock);
    chunk_results.signal.wait(guard, [count] { return chunk_results.count >= count; });
}

enum Snapshots { REGION = 0, FULL = 1 };

void use_snapshots(int kind) { chunk_full_snapshots = kind == FULL; }

// Whole-map rebuild wall time, region snapshots against the whole-map copy of
// the former design in interleaved rounds: the queue is refilled centre-out
// and the clock stops when the last of the 1088 results has been put.
void BM_RebuildAll(benchmark::State& state) {
    load_terrain();
    // Nothing uploads here: the workers must not pause for room.
    chunk_results_waiting_max = 0;
    const int workers = static_cast<int>(state.range(0));
    settings.greedy_meshing = state.range(1) == GREEDY;
    settings.ambient_occlusion = state.range(1) == NAIVE_AO;
    chunk_init(workers);
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(15), 1, [](int kind) {
            use_snapshots(kind);
            drop_results();
            const auto start = std::chrono::steady_clock::now();
            chunk_rebuild_all();
            wait_for_results(CHUNK_REBUILD_JOBS);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        bench::report(state, seconds, REGION, FULL, benchmark::kMillisecond);
    }
    drop_results();
    chunk_stop_workers();
    chunk_results_waiting_max = CHUNK_RESULTS_WAITING_MAX;
    use_snapshots(REGION);
    state.SetLabel("reference: whole-map copies");
    config_defaults(settings);
}

void rebuild_args(benchmark::internal::Benchmark* b) {
    for (int mesher : {NAIVE, NAIVE_AO, GREEDY})
        for (int w : {1, 2, 4, 8}) b->Args({w, mesher});
}
BENCHMARK(BM_RebuildAll)
    ->ArgNames({"workers", "mesher"})
    ->Apply(rebuild_args)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// One block edit in the middle of a chunk, as a player makes it, and its
// chunk's new mesh: the job alone on this thread (workers:0), or from the
// hand-over at the end of the frame until the mesh waits for the next frame's
// upload, through idle workers. Region snapshots against whole-map copies.
void BM_RemeshAfterEdit(benchmark::State& state) {
    load_terrain();
    const int workers = static_cast<int>(state.range(0));
    chunk_init(workers);
    const int x = 248, y = 248; // inside chunk (15, 15): no neighbour is marked
    int z = 0;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        while (z < 63 && !blockmap_is_solid(&block_map, x, y, z)) z++;
    }
    bool removed = false;
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(200), 5, [&](int kind) {
            use_snapshots(kind);
            {
                std::unique_lock<std::shared_mutex> guard(map_lock);
                if (removed)
                    blockmap_set(&block_map, x, y, z, 0x806040);
                else
                    blockmap_remove(&block_map, x, y, z);
            }
            removed = !removed;
            chunk_mark_dirty(x, y);
            const auto start = std::chrono::steady_clock::now();
            if (workers == 0) {
                hashmap_reset(chunk_pending, 8);
                ChunkResult r;
                chunk_process_job(ChunkJob{x / 16, y / 16, &chunks[y / 16][x / 16], 0, 0, 0}, &r);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                chunk_result_free(&r);
                return s;
            }
            chunk_flush_pending();
            // Polled like the frame loop looks for results, not waited for.
            while (channel_size(chunk_results) == 0) std::this_thread::yield();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            drop_results();
            // The worker goes back to waiting, as it would until the next edit.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return s;
        });
        bench::report(state, seconds, REGION, FULL, benchmark::kMicrosecond);
    }
    chunk_stop_workers();
    use_snapshots(REGION);
    state.SetLabel("reference: whole-map copies");
}
BENCHMARK(BM_RemeshAfterEdit)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
