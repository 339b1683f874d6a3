// The chunk table, dirty marking, the hand-over, the rebuild order and the
// worker pool (no GL: nothing here uploads).

#include "core/config.h"
#include "base/log.h"
#include "render/chunk.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ChunkSet = std::set<std::pair<int, int>>;

// Fixture that starts from default settings and a pool of zero workers, so marked chunks stay in
// chunk_jobs, where a test can read them back. A test that needs meshing calls chunk_init again
// with a worker count. Jobs pass from chunk_mark_dirty into chunk_pending, through
// chunk_flush_pending into chunk_jobs, and from the workers into chunk_results.
class MeshChunkQueues : public testing::Test {
protected:
    void SetUp() override {
        config_defaults(settings);
        chunk_init(0);
    }
    void TearDown() override {
        // Workers mesh according to settings, so they are stopped before the defaults are written
        // back.
        chunk_stop_workers();
        config_defaults(settings);
    }

    // Copies the pending set under its lock. On the way it checks that an entry's key matches its
    // coordinates and that its pointer leads to the same table cell, so a test that compares the
    // set checks both as well.
    static ChunkSet pending() {
        ChunkSet set;
        std::lock_guard<std::mutex> guard(chunk_pending_lock);
        hashmap_for_each(chunk_pending, [&](const uint32_t& key, const ChunkJob& job) {
            EXPECT_EQ(key, chunk_index(job.x, job.y));
            EXPECT_EQ(job.chunk, &chunks[job.y][job.x]);
            set.insert({job.x, job.y});
        });
        return set;
    }

    // Empties chunk_jobs in queue order. Testing the size and then taking is sound only while no
    // worker takes from the same channel, so call this with a pool of zero.
    static std::vector<ChunkJob> queued_jobs() {
        std::vector<ChunkJob> jobs;
        while (channel_size(chunk_jobs) > 0) {
            ChunkJob job;
            channel_take(chunk_jobs, &job);
            jobs.push_back(job);
        }
        return jobs;
    }

    // A fresh empty map (flat floor at z = 63), freeing any earlier one.
    static void fresh_map() {
        {
            // The exclusive lock keeps map readers out during the free; the inner scope releases
            // it before map_init runs.
            std::unique_lock<std::shared_mutex> guard(map_lock);
            blockmap_free(&block_map);
        }
        map_init();
    }

    // Waits (bounded) until `count` results are waiting.
    static bool wait_results(unsigned count) {
        std::unique_lock<std::mutex> guard(chunk_results.lock);
        // The predicate covers results that arrived before the wait began as well as spurious
        // wake-ups. After 20 seconds it returns false, so a stuck pool fails the test instead of
        // hanging it.
        return chunk_results.signal.wait_for(guard, std::chrono::seconds(20),
                                             [&] { return chunk_results.count >= count; });
    }
};

TEST(MeshChunkWorkers, CountFromLogicalProcessors) {
    // Half the processors, rounded down, and kept within 1 to 16: 5 gives 2, 0 still gives 1, and
    // 64 stops at 16.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {5, 2}, {15, 7},
                                         {31, 15}, {32, 16}, {64, 16}};
    for (auto [processors, workers] : cases) EXPECT_EQ(chunk_worker_count(processors), workers) << processors;
}

TEST_F(MeshChunkQueues, InitFillsTheTableAndDropsEarlierWork) {
    // An earlier run's work waiting everywhere: a mesh, a queued job, a mark.
    fresh_map();
    chunks[3][4].max_height = 9;
    const ChunkJob job{4, 3, &chunks[3][4], 1, 0, 0};
    ChunkResult result;
    chunk_process_job(job, &result);
    channel_put(chunk_results, result);
    channel_put(chunk_jobs, job);
    chunk_mark_dirty(100, 100);

    chunk_init(0);
    for (int y = 0; y < CHUNKS_PER_SIDE; y++) {
        for (int x = 0; x < CHUNKS_PER_SIDE; x++) {
            EXPECT_EQ(chunks[y][x].x, x);
            EXPECT_EQ(chunks[y][x].y, y);
            EXPECT_EQ(chunks[y][x].max_height, 1);
            EXPECT_EQ(chunks[y][x].created, 0);
        }
    }
    EXPECT_EQ(channel_size(chunk_jobs), 0u);
    EXPECT_EQ(channel_size(chunk_results), 0u);
    EXPECT_EQ(pending(), ChunkSet{});
}

TEST_F(MeshChunkQueues, MarkDirtyBordersCornersAndWrap) {
    // Rows 0 .. 6 of a chunk cast no shadow into the next one; rows 7 .. 15 do
    // (nine rows of the per-block mesher's sun), across the wrap for the last.
    struct Case {
        int x, y;
        bool ao;
        ChunkSet chunks;
        bool greedy = false;
    } cases[] = {
        {17, 36, false, {{1, 2}}},
        {17, 36, true, {{1, 2}}},
        {0, 36, false, {{0, 2}, {31, 2}}},
        {511, 36, false, {{31, 2}, {0, 2}}},
        {40, 0, false, {{2, 0}, {2, 31}}},
        {40, 511, false, {{2, 31}, {2, 0}}},
        {16, 36, false, {{1, 2}, {0, 2}}},
        {15, 36, false, {{0, 2}, {1, 2}}},
        {40, 47, false, {{2, 2}, {2, 3}}},
        {16, 32, false, {{1, 2}, {0, 2}, {1, 1}}},
        {16, 32, true, {{1, 2}, {0, 2}, {1, 1}, {0, 1}}},
        {15, 47, true, {{0, 2}, {1, 2}, {0, 3}, {1, 3}}},
        {16, 47, true, {{1, 2}, {0, 2}, {1, 3}, {0, 3}}},
        {15, 32, true, {{0, 2}, {1, 2}, {0, 1}, {1, 1}}},
        {15, 32, false, {{0, 2}, {1, 2}, {0, 1}}},
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}}},
        {511, 511, true, {{31, 31}, {0, 31}, {31, 0}}},
        {17, 38, false, {{1, 2}}},
        {17, 39, false, {{1, 2}, {1, 3}}},
        {17, 46, true, {{1, 2}, {1, 3}}},
        {17, 39, false, {{1, 2}}, true},
        {17, 505, false, {{1, 31}, {1, 0}}},
        {0, 40, false, {{0, 2}, {31, 2}, {0, 3}}},
        {-1, 5, true, {}},
        {512, 0, false, {}},
        {5, 600, false, {}},
    };
    for (const Case& c : cases) {
        settings.ambient_occlusion = c.ao;
        settings.greedy_meshing = c.greedy;
        chunk_follow_settings();
        chunk_mark_dirty(c.x, c.y);
        EXPECT_EQ(pending(), c.chunks) << "column (" << c.x << ", " << c.y << ") ao " << c.ao << " greedy "
                                       << c.greedy;
        chunk_flush_pending();
        queued_jobs();
    }
}

TEST_F(MeshChunkQueues, FlushQueuesEachChunkOnceAndEmptiesTheSet) {
    for (int i = 0; i < 50; i++) chunk_mark_dirty(20 + i % 3, 20);
    chunk_mark_dirty(300, 292);
    chunk_flush_pending();
    EXPECT_EQ(chunk_pending.count, 0);
    EXPECT_EQ(chunk_pending.bucket_count, 8u);
    ChunkSet queued;
    for (const ChunkJob& job : queued_jobs()) {
        EXPECT_TRUE(queued.insert({job.x, job.y}).second) << "queued twice";
        EXPECT_EQ(job.chunk, &chunks[job.y][job.x]);
    }
    EXPECT_EQ(queued, (ChunkSet{{1, 1}, {18, 18}}));
    chunk_flush_pending(); // nothing pending: nothing queued
    EXPECT_EQ(channel_size(chunk_jobs), 0u);
}

TEST_F(MeshChunkQueues, RebuildAllDropsQueuedJobsAndGoesCentreOut) {
    for (int i = 0; i < 10; i++) channel_put(chunk_jobs, ChunkJob{0, 0, &chunks[0][0], 0, 0, 0});
    chunk_rebuild_all();
    std::vector<ChunkJob> jobs = queued_jobs();
    ASSERT_EQ(jobs.size(), 1088u);

    const std::pair<int, int> ring0[8] = {{15, 15}, {15, 16}, {15, 15}, {16, 15},
                                          {16, 15}, {16, 16}, {15, 16}, {16, 16}};
    for (int i = 0; i < 8; i++) EXPECT_EQ(std::make_pair(jobs[i].x, jobs[i].y), ring0[i]) << i;
    // Ring 1 starts at its low corner, then the opposite row.
    EXPECT_EQ(std::make_pair(jobs[8].x, jobs[8].y), std::make_pair(14, 14));
    EXPECT_EQ(std::make_pair(jobs[9].x, jobs[9].y), std::make_pair(14, 17));

    std::vector<int> seen(1024, 0);
    int last_ring = 0;
    for (const ChunkJob& job : jobs) {
        ASSERT_EQ(job.chunk, &chunks[job.y][job.x]);
        seen[chunk_index(job.x, job.y)]++;
        int ring = std::max(std::max(15 - job.x, job.x - 16), std::max(15 - job.y, job.y - 16));
        EXPECT_GE(ring, last_ring);
        last_ring = ring;
    }
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            int ring = std::max(std::max(15 - x, x - 16), std::max(15 - y, y - 16));
            bool corner = (x == 15 - ring || x == 16 + ring) && (y == 15 - ring || y == 16 + ring);
            EXPECT_EQ(seen[chunk_index(x, y)], corner ? 2 : 1) << x << "," << y;
        }
    }
}

TEST(MeshChunkInit, LogsTheWorkerCount) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    log_set_file(file);
    chunk_init(3);
    // Detach the log before the file is closed, so that later messages do not go to a closed
    // stream.
    log_set_file(nullptr);
    chunk_stop_workers();
    std::rewind(file);
    char buffer[4096] = {0};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_NE(std::string(buffer, n).find("3 cores enabled for chunk generation"), std::string::npos);
}

// Real workers on the real map: marked chunks come back meshed from the map's
// state, with the mesher the settings chose.
TEST_F(MeshChunkQueues, WorkersMeshMarkedChunksFromTheMap) {
    fresh_map();
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, 100, 100, 40, 0x646464);
    }
    chunk_init(2);
    chunk_mark_dirty(100, 100);
    chunk_mark_dirty(200, 196);
    chunk_flush_pending();
    ASSERT_TRUE(wait_results(2));
    ASSERT_EQ(channel_size(chunk_results), 2u);
    for (int i = 0; i < 2; i++) {
        ChunkResult r;
        channel_take(chunk_results, &r);
        ASSERT_NE(r.chunk, nullptr);
        if (r.chunk == &chunks[6][6]) {
            EXPECT_EQ(r.max_height, 24);
            // 256 floor tops plus the lone block's six faces.
            EXPECT_EQ(r.tesselator.quad_count, 256u + 6u);
            EXPECT_EQ(r.tile[(100 % 16) * 16 + 100 % 16], rgba(100, 100, 100));
            EXPECT_EQ(r.tile[0], rgba(0x67, 0x40, 0x28));
        } else {
            EXPECT_EQ(r.chunk, &chunks[12][12]);
            EXPECT_EQ(r.max_height, 1);
            EXPECT_EQ(r.tesselator.quad_count, 256u);
        }
        EXPECT_EQ(r.tesselator.vertex_type, VERTEX_INT);
        EXPECT_EQ(r.tesselator.has_normal, 0);
        chunk_result_free(&r);
    }

    settings.greedy_meshing = 1;
    chunk_mark_dirty(200, 196);
    chunk_flush_pending();
    ASSERT_TRUE(wait_results(1));
    ChunkResult r;
    channel_take(chunk_results, &r);
    EXPECT_EQ(r.tesselator.quad_count, 1u); // the floor's top as one quad
    chunk_result_free(&r);
}

// Workers never read the live settings, which the menu may replace at any
// moment: a job meshes with the flags of its hand-over.
TEST_F(MeshChunkQueues, AJobKeepsTheMesherOfItsHandOver) {
    fresh_map();
    for (bool rebuild : {false, true}) {
        settings.greedy_meshing = 1;
        if (rebuild) {
            chunk_rebuild_all();
        } else {
            chunk_mark_dirty(200, 200);
            chunk_flush_pending();
        }
        config_defaults(settings); // applied while the job waits: the per-block mesher
        const std::vector<ChunkJob> jobs = queued_jobs();
        ASSERT_FALSE(jobs.empty());
        ChunkResult r;
        chunk_process_job(jobs[0], &r);
        EXPECT_EQ(r.tesselator.quad_count, 1u) << (rebuild ? "rebuild" : "hand-over") << ": the floor as one quad";
        chunk_result_free(&r);
    }
    // Marking follows a change from the next hand-over on.
    settings.ambient_occlusion = 1;
    chunk_flush_pending();
    chunk_mark_dirty(16, 16);
    EXPECT_EQ(pending(), (ChunkSet{{1, 1}, {0, 1}, {1, 0}, {0, 0}}));
}

// The same while workers mesh and the menu keeps replacing the settings (run
// under ThreadSanitizer, this is where a worker reading them would show).
TEST_F(MeshChunkQueues, WorkersKeepTheirJobsMesherWhileTheSettingsAreReplaced) {
    fresh_map();
    chunk_init(2);
    settings.greedy_meshing = 1;
    chunk_rebuild_all();
    Settings applied = settings;
    unsigned taken = 0, greedy = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken < CHUNK_REBUILD_JOBS && std::chrono::steady_clock::now() < deadline) {
        applied.greedy_meshing ^= 1;
        std::memcpy(&settings, &applied, sizeof settings); // as "Apply changes" does
        while (channel_size(chunk_results) > 0) {
            ChunkResult r;
            channel_take(chunk_results, &r);
            greedy += r.tesselator.quad_count == 1; // the floor as one quad
            taken++;
            chunk_result_free(&r);
        }
    }
    EXPECT_EQ(taken, unsigned(CHUNK_REBUILD_JOBS));
    EXPECT_EQ(greedy, taken);
}

// Meshing outruns the uploads: the workers pause while a bounded number of
// results wait, and go on as soon as results are taken (by anyone); a stop
// still ends paused workers. A result's arrays hold its quads and no more.
TEST_F(MeshChunkQueues, WorkersPauseWhileTooManyResultsWait) {
    fresh_map();
    chunk_init(2);
    chunk_rebuild_all();
    ASSERT_TRUE(wait_results(CHUNK_RESULTS_WAITING_MAX));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(channel_size(chunk_results), CHUNK_RESULTS_WAITING_MAX + 2) << "one job over the bound per worker";
    EXPECT_GT(channel_size(chunk_jobs), 0u) << "the rest of the rebuild waits";
    unsigned taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken < static_cast<unsigned>(CHUNK_REBUILD_JOBS) && std::chrono::steady_clock::now() < deadline) {
        if (channel_size(chunk_results) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ChunkResult r;
        channel_take(chunk_results, &r);
        EXPECT_EQ(r.tesselator.quad_capacity, r.tesselator.quad_count) << "trimmed to its quads";
        chunk_result_free(&r);
        taken++;
    }
    EXPECT_EQ(taken, static_cast<unsigned>(CHUNK_REBUILD_JOBS));

    chunk_rebuild_all();
    ASSERT_TRUE(wait_results(CHUNK_RESULTS_WAITING_MAX));
    chunk_stop_workers(); // returns with its workers paused
    EXPECT_EQ(channel_size(chunk_results), 0u);
}

TEST_F(MeshChunkQueues, StoppingWorkersDropsQueuedWork) {
    fresh_map();
    chunk_init(2);
    chunk_rebuild_all();
    // Stops the pool with up to 1088 jobs outstanding; neither unstarted jobs nor finished results
    // may remain.
    chunk_stop_workers();
    EXPECT_EQ(channel_size(chunk_jobs), 0u);
    EXPECT_EQ(channel_size(chunk_results), 0u);
    // A fresh pool still works after the stop.
    chunk_init(1);
    chunk_mark_dirty(5, 5);
    chunk_flush_pending();
    EXPECT_TRUE(wait_results(1));
}

} // namespace
