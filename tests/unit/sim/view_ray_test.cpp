// The view ray's walk through the cells and its entry into a block, on small
// hand-built maps. Cells are render cells (x, height, map y); the map is set
// in the map frame, so render cell (x, y, z) is map (x, z, 63 - y).
#include "sim/view_ray.h"

#include "test_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool same(SimCell a, SimCell b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Land (render height 1) under column x 5, z 7; a two-thick wall along x at
// height 5 with a gap, then a block (render cells (5..6, 5, 5) and (8, 5, 5)).
TestMap small_world() {
    TestMap m;
    m.set(5, 7, 62);
    m.set(5, 5, 58);
    m.set(6, 5, 58);
    m.set(8, 5, 58);
    m.set(11, 10, 52); // render (11, 11, 10): the corner cell of a diagonal
    m.set(10, 11, 52); // render (10, 11, 11)
    return m;
}

TEST(BlockWalk, HitAndPlaceCases) {
    const TestMap map = small_world();
    struct Case {
        const char* why;
        int mode;
        Vec3f origin, dir;
        bool found;
        SimCell cell, previous;
    } cases[] = {
        {"straight down onto land", BLOCK_WALK_HIT, {5.5f, 10.5f, 7.5f}, {0, -1, 0}, true, {5, 1, 7}, {5, 2, 7}},
        {"place puts the block on top", BLOCK_WALK_PLACE, {5.5f, 10.5f, 7.5f}, {0, -1, 0}, true, {5, 1, 7}, {5, 2, 7}},
        {"the water layer stops a ray where there is no land", BLOCK_WALK_HIT, {20.5f, 10.5f, 20.5f}, {0, -1, 0},
         true, {20, 0, 20}, {20, 1, 20}},
        {"from high above the map", BLOCK_WALK_HIT, {5.5f, 100.5f, 7.5f}, {0, -1, 0}, true, {5, 1, 7}, {5, 2, 7}},
        {"the segment ends before the land", BLOCK_WALK_HIT, {5.5f, 10.5f, 7.5f}, {0, -0.05f, 0}, false, {}, {}},
        {"leaving the map sideways finds nothing", BLOCK_WALK_HIT, {1.5f, 1.5f, 30.5f}, {-1, -0.001f, 0}, false, {},
         {}},
        {"upwards out of the map", BLOCK_WALK_HIT, {5.5f, 30.5f, 7.5f}, {0, 1, 0}, false, {}, {}},
        {"inside a block, hit answers that block", BLOCK_WALK_HIT, {5.5f, 5.5f, 5.5f}, {1, 0, 0}, true, {5, 5, 5},
         {5, 5, 5}},
        {"inside a block, place walks through to the next face", BLOCK_WALK_PLACE, {5.5f, 5.5f, 5.5f}, {1, 0, 0},
         true, {8, 5, 5}, {7, 5, 5}},
        {"a corner tie steps y before x", BLOCK_WALK_HIT, {10.5f, 10.5f, 10.5f}, {0.1f, 0.1f, 0}, true, {11, 11, 10},
         {10, 11, 10}},
        {"a corner tie steps z before y", BLOCK_WALK_HIT, {10.5f, 10.5f, 10.5f}, {0, 0.1f, 0.1f}, true, {10, 11, 11},
         {10, 10, 11}},
        {"no direction never leaves the origin's cell", BLOCK_WALK_HIT, {30.5f, 30.5f, 30.5f}, {0, 0, 0}, false, {},
         {}},
        {"NaN finds nothing", BLOCK_WALK_HIT, {5.5f, 10.5f, 7.5f}, {NAN, -1, 0}, false, {}, {}},
        {"far off finds nothing", BLOCK_WALK_HIT, {5.5f, 10.5f, 7.5f}, {1e30f, -1, 0}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const BlockWalk w = sim_block_walk(map.view(), c.mode, c.origin, c.dir);
        ASSERT_EQ(w.found, c.found);
        if (!c.found) continue;
        EXPECT_TRUE(same(w.cell, c.cell)) << w.cell.x << ", " << w.cell.y << ", " << w.cell.z;
        EXPECT_TRUE(same(w.previous, c.previous)) << w.previous.x << ", " << w.previous.y << ", " << w.previous.z;
    }
}

TEST(BlockWalk, LongWalksStayBounded) {
    // Straight up from the bottom: nothing above, and the walk gives up once
    // it is above the map instead of counting 128 cells.
    TestMap empty;
    empty.bottom_solid = false;
    EXPECT_FALSE(sim_block_walk(empty.view(), BLOCK_WALK_HIT, {5.5f, 0.5f, 5.5f}, {0, 100, 0}).found);
    EXPECT_LE(empty.queries, 64);
    // A long diagonal across open ground ends at the map's edge.
    empty.queries = 0;
    EXPECT_FALSE(sim_block_walk(empty.view(), BLOCK_WALK_HIT, {0.5f, 30.5f, 0.5f}, {40, 0.01f, 40}).found);
    EXPECT_LE(empty.queries, 2 * 512 + 2);
}

TEST(RayBlock, DistanceIsTheEntryIntoTheCube) {
    const TestMap map = small_world();
    // Land top at height 2, 8.5 below the origin; the range is checked against
    // the cell's corner (5, 1, 7), 9.53 away.
    struct Case {
        Vec3f dir;
        float range;
        bool hit;
    } cases[] = {
        {{0, -1, 0}, 128, true},
        {{0, -2, 0}, 128, true}, // a longer direction: the same distance, |d| t
        {{0, -1, 0}, 10, true},
        {{0, -1, 0}, 9, false},
    };
    for (const Case& c : cases) {
        const BlockRay r = sim_ray_block(map.view(), {5.5f, 10.5f, 7.5f}, c.dir, c.range);
        ASSERT_EQ(r.hit, c.hit) << c.range;
        if (!c.hit) continue;
        EXPECT_FLOAT_EQ(r.distance, 8.5f);
        EXPECT_TRUE(same(r.cell, {5, 1, 7}));
        EXPECT_TRUE(same(r.previous, {5, 2, 7}));
    }
}

TEST(RayBox, SlabEdges) {
    const Vec3f lo = {1, 1, 1}, hi = {2, 2, 2};
    struct Case {
        const char* why;
        Vec3f origin, dir;
        bool hit;
        float t;
    } cases[] = {
        {"straight in along x", {0, 1.5f, 1.5f}, {1, 0, 0}, true, 1.0f},
        {"a zero component inside its slab", {1.5f, 0, 1.5f}, {0, 2, 0}, true, 0.5f},
        {"a zero component outside its slab", {1.5f, 0, 2.5f}, {0, 1, 0}, false, 0},
        {"origin inside", {1.5f, 1.5f, 1.5f}, {0, 0, -1}, true, 0.0f},
        {"box behind the ray", {3, 1.5f, 1.5f}, {1, 0, 0}, false, 0},
        {"diagonal past a corner", {0, 0, 1.5f}, {1, -1, 0}, false, 0},
        {"NaN", {NAN, 1.5f, 1.5f}, {1, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(sim_ray_box(c.origin, c.dir, lo, hi, &t), c.hit) << c.why;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.why;
        }
    }
}

// Positions from the network may be anything; their cells must stay in a
// range where the height arithmetic (63 - h) cannot overflow.
TEST(CellFromCoordinate, TruncatesAndKeepsFarValuesInRange) {
    const float far = 1073741824.0f;
    const struct {
        float v;
        int cell;
    } cases[] = {
        {0.0f, 0},       {0.99f, 0},         {511.5f, 511},       {-0.5f, 0},
        {-1.5f, -1},     {3e9f, 1 << 30},    {-3e9f, -(1 << 30)}, {far, 1 << 30},
        {INFINITY, 1 << 30}, {-INFINITY, -(1 << 30)}, {NAN, -(1 << 30)},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_from_coordinate(c.v), c.cell) << c.v;
}

} // namespace
