// The collapse worker against the client's map: the cap, removal that keeps
// the map consistent with the groups, stale jobs, a very large group, and the
// real worker thread.

#include "support/log_capture.h"
#include "unit/world/block_fixture.h"

#include <chrono>
#include <thread>

namespace {

using CollapseWorker = BlockTest;

// Every member of every group is gone from the map, and every block that is
// gone is a member: nothing is lost and nothing is doubled.
void expect_consistent(const std::vector<FallingBlock>& groups, int x0, int x1, int y0, int y1, int h0, int h1) {
    for (int h = h0; h <= h1; h++)
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                int carried = 0;
                for (const FallingBlock& g : groups) carried += hashmap_get(*g.blocks, collapse_key(x, h, y)) != nullptr;
                EXPECT_LE(carried, 1);
                if (carried) {
                    EXPECT_FALSE(solid(x, h, y)) << "carried and still in the map: " << x << "," << h << "," << y;
                }
            }
}

TEST_F(CollapseWorker, AGroupLargerThanTheCapStaysWholeInTheMap) {
    collapse_cap = 20;
    put_box(100, 104, 100, 104, 10, 10); // 25 floating blocks
    put_column(120, 120, 10, 12);        // 3 floating blocks, under the cap
    LogCapture log;
    collapse_queue(102, 10, 102);
    collapse_queue(120, 11, 120);
    EXPECT_EQ(collapse_run_queued(), 1);
    std::vector<FallingBlock> groups = take_results();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].block_count, 3);
    for (int y = 100; y <= 104; y++)
        for (int x = 100; x <= 104; x++) EXPECT_TRUE(solid(x, 10, y)) << x << "," << y;
    expect_consistent(groups, 100, 104, 100, 104, 10, 10);
    EXPECT_TRUE(log.contains("larger than 20 blocks: it stays in the map")) << log.text();
    for (FallingBlock& g : groups) falling_block_free(&g);
}

// Blocks can vanish between the search and the removal (a destroy on the main
// thread): they are neither removed twice nor carried by the group.
TEST_F(CollapseWorker, BlocksGoneSinceTheSearchAreLeftOutOfTheGroup) {
    put_column(30, 30, 5, 9);
    std::vector<CollapseMember> members;
    ASSERT_EQ(collapse_search(30, 7, 30,
                              [](int x, int h, int y, uint32_t* c) {
                                  *c = 0;
                                  return solid(x, h, y);
                              },
                              COLLAPSE_DEFAULT_CAP, &members),
              COLLAPSE_DETACHED);
    ASSERT_EQ(members.size(), 5u);
    block_set(30, 9, 30, BLOCK_AIR);
    block_set(30, 5, 30, BLOCK_AIR);

    FallingBlock g{};
    ASSERT_TRUE(collapse_detach(members, map_generation.load(), &g));
    EXPECT_EQ(g.block_count, 3);
    EXPECT_EQ(hashmap_get(*g.blocks, collapse_key(30, 9, 30)), nullptr);
    EXPECT_EQ(hashmap_get(*g.blocks, collapse_key(30, 5, 30)), nullptr);
    EXPECT_FLOAT_EQ(g.center.y, 7.5f) << "the centre of what is carried";
    expect_consistent({g}, 30, 30, 30, 30, 5, 9);
    for (int h = 5; h <= 9; h++) EXPECT_FALSE(solid(30, h, 30));
    falling_block_free(&g);
}

// A search begun on one map never removes blocks of the next.
TEST_F(CollapseWorker, WorkForAReplacedMapIsDropped) {
    put_column(40, 40, 5, 7);
    std::vector<CollapseMember> members;
    ASSERT_EQ(collapse_search(40, 6, 40,
                              [](int x, int h, int y, uint32_t* c) {
                                  *c = 0;
                                  return solid(x, h, y);
                              },
                              COLLAPSE_DEFAULT_CAP, &members),
              COLLAPSE_DETACHED);
    const uint32_t old_generation = map_generation.load();
    collapse_queue(40, 6, 40);

    map_replace(nullptr, 0);
    put_column(40, 40, 5, 7); // the new map floats the same blocks
    FallingBlock g{};
    EXPECT_FALSE(collapse_detach(members, old_generation, &g));
    EXPECT_EQ(collapse_run_queued(), 0) << "the job queued for the old map";
    for (int h = 5; h <= 7; h++) EXPECT_TRUE(solid(40, h, 40));
    EXPECT_TRUE(take_results().empty());
}

TEST_F(CollapseWorker, AHundredThousandBlockStructureFallsWhole) {
    put_box(200, 249, 200, 249, 10, 49); // 50 x 50 x 40, floating
    put_column(300, 300, 1, 10);         // an unrelated grounded tower
    collapse_queue(225, 10, 225);
    ASSERT_EQ(collapse_run_queued(), 1);
    std::vector<FallingBlock> groups = take_results();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].block_count, 100000);
    EXPECT_TRUE(std::abs(groups[0].center.x - 225.0f) < 1e-3f && std::abs(groups[0].center.y - 30.0f) < 1e-3f);
    EXPECT_EQ(groups[0].mesh.quad_count, 2u * (50 * 50 + 50 * 40 + 50 * 40)) << "only the outer faces";
    for (int h = 10; h <= 49; h += 13)
        for (int y = 200; y <= 249; y += 7)
            for (int x = 200; x <= 249; x += 7) EXPECT_FALSE(solid(x, h, y));
    EXPECT_TRUE(solid(300, 10, 300));
    falling_block_free(&groups[0]);
}

TEST_F(CollapseWorker, TheWorkerThreadTakesJobsFromTheEdits) {
    ASSERT_TRUE(collapse_start_worker());
    put_column(50, 50, 1, 4);
    put_column(50, 50, 5, 6);
    send_action(BLOCK_ACTION_DESTROY, 50, 4, 50);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (channel_size(falling_results) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    collapse_stop_worker();

    std::vector<FallingBlock> groups = take_results();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].block_count, 2);
    EXPECT_FALSE(solid(50, 5, 50));
    EXPECT_FALSE(solid(50, 6, 50));
    {
        std::lock_guard<std::mutex> guard(record().columns_lock);
        EXPECT_GE(std::count(record().columns.begin(), record().columns.end(), std::pair<int, int>{50, 50}), 3);
    }
    falling_block_free(&groups[0]);
}

} // namespace
