// The bots' ways over the map: which neighbouring columns a body can walk,
// climb, jump or dig into, and paths that keep out of water when a dry way
// is not much longer and dig only where there is no way around.
#include "server/bot_nav.h"

#include "mapgen/mapgen.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t STONE = 0x808080;

class NavTest : public ::testing::Test {
protected:
    // Land whose top block is at z 50 (solid down to the bottom) everywhere.
    void SetUp() override {
        ASSERT_TRUE(server_map_flat(&map, "nav"));
        blockmap_free(&map.blocks);
        ASSERT_TRUE(mapgen_generate_sized(&map.blocks, "flat", 0, 512, 512, 64));
        ASSERT_EQ(server_map_surface_z(&map, 100, 100), 50);
    }
    // The columns of the box get their top at z `top` (removing or filling).
    void lower_to(int x0, int y0, int x1, int y1, int top) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int z = 0; z < 63; z++) {
                    bool want = z >= top;
                    if (want != blockmap_is_solid(&map.blocks, x, y, z)) {
                        if (want) blockmap_set(&map.blocks, x, y, z, STONE);
                        else blockmap_remove(&map.blocks, x, y, z);
                    }
                }
    }
    void block(int x, int y, int z) { blockmap_set(&map.blocks, x, y, z, STONE); }
    int count(const std::vector<NavStep>& path, uint8_t move) {
        int n = 0;
        for (const NavStep& s : path) n += s.move == move;
        return n;
    }

    ServerMap map;
    NavScratch scratch;
};

TEST_F(NavTest, NeighbourColumnsByWalkingClimbingJumpingOrDigging) {
    struct Case {
        const char* what;
        int tops[2];         // top z of column (101, 100), and of (100, 101) and (101, 101)
        int ceiling;         // a block at this z over (101, 100), or -1
        int nx, ny;
        bool walkable;       // without digging
        uint8_t move;        // with digging allowed
        int ground;          // where the body stands then
    } cases[] = {
        {"level", {50, 50}, -1, 101, 100, true, NAV_WALK, 50},
        {"a step up: the rules climb it", {49, 50}, -1, 101, 100, true, NAV_CLIMB, 49},
        {"two up: a jump", {48, 50}, -1, 101, 100, true, NAV_JUMP, 48},
        {"three up: a stair to dig", {47, 50}, -1, 101, 100, false, NAV_DIG_UP, 49},
        {"a block at head height: dug away", {50, 50}, 47, 101, 100, false, NAV_DIG, 50},
        {"down eight", {58, 50}, -1, 101, 100, true, NAV_WALK, 58},
        {"down nine: a fall that hurts", {59, 50}, -1, 101, 100, false, 255, 0},
        {"diagonal on level ground", {50, 50}, -1, 101, 101, true, NAV_WALK, 50},
        {"diagonal past a wall's corner", {47, 50}, -1, 101, 101, false, 255, 0},
    };
    for (const Case& c : cases) {
        lower_to(99, 99, 103, 103, 50); // the land of the fixture again
        lower_to(101, 100, 102, 101, c.tops[0]);
        lower_to(101, 101, 102, 102, c.tops[1]);
        lower_to(100, 101, 101, 102, c.tops[1]);
        if (c.ceiling >= 0) block(101, 100, c.ceiling);
        uint8_t move = 255;
        int ground = 0;
        EXPECT_EQ(nav_enter(&map, 100, 100, 50, c.nx, c.ny, false, &move, &ground), c.walkable) << c.what;
        bool any = nav_enter(&map, 100, 100, 50, c.nx, c.ny, true, &move, &ground);
        EXPECT_EQ(any, c.move != 255) << c.what;
        if (!any) continue;
        EXPECT_EQ(move, c.move) << c.what;
        EXPECT_EQ(ground, c.ground) << c.what;
    }
    // The cells a dig opens: the body's three, one higher for a stair.
    EXPECT_EQ(nav_dig_z(50, NAV_DIG), 48);
    EXPECT_EQ(nav_dig_z(50, NAV_DIG_UP), 47);
}

TEST_F(NavTest, WaterIsCrossedOnlyWhenTheWayRoundIsLong) {
    // A basin at z 62, twelve blocks below the land around it, with a pond
    // (the water layer alone) twenty blocks long across x 110 to 113.
    lower_to(80, 60, 150, 140, 62);
    lower_to(110, 90, 114, 111, 63);
    auto wet = [](const std::vector<NavStep>& path) {
        int n = 0;
        for (const NavStep& s : path) n += s.ground == NAV_WATER_GROUND;
        return n;
    };
    std::vector<NavStep> path;
    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 100, 62, 125, 100, 1.0f, 200000, &path));
    EXPECT_EQ(wet(path), 0) << "round the pond";
    EXPECT_NEAR(path.back().x, 125, 1);

    lower_to(110, 60, 114, 140, 63); // now a river across the whole basin
    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 100, 62, 125, 100, 1.0f, 200000, &path));
    EXPECT_EQ(wet(path), 4) << "straight through the river, not dug out of the basin";
    EXPECT_EQ(count(path, NAV_JUMP), 1) << "out of the water onto the bank two blocks up";
    EXPECT_NEAR(path.back().x, 125, 1);
}

TEST_F(NavTest, WallsAreClimbedWhereTheyCanBeAndDugWhereNot) {
    // A wall two thick across the whole map, two high at y < 200 and five beyond.
    auto wall = [&](int y0, int y1, int top) {
        for (int y = y0; y < y1; y++)
            for (int x = 110; x < 112; x++)
                for (int z = top; z < 50; z++) block(x, y, z);
    };
    wall(0, 200, 48);
    wall(200, 512, 45);
    std::vector<NavStep> path;
    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 190, 50, 125, 190, 1.0f, 200000, &path));
    EXPECT_EQ(count(path, NAV_JUMP), 1);
    EXPECT_EQ(count(path, NAV_DIG) + count(path, NAV_DIG_UP), 0) << "jumped, not dug";

    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 210, 50, 125, 210, 1.0f, 200000, &path));
    EXPECT_EQ(count(path, NAV_DIG) + count(path, NAV_DIG_UP), 0) << "a few blocks round beat digging";
    wall(0, 200, 45);
    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 400, 50, 125, 400, 1.0f, 200000, &path));
    EXPECT_EQ(count(path, NAV_DIG_UP), 1) << "no way round: a step cut into it ...";
    EXPECT_EQ(count(path, NAV_DIG), 1) << "... and through the rest under its top";
    EXPECT_NEAR(path.back().x, 125, 1);

    // A search cut short ends where it came nearest.
    ASSERT_TRUE(nav_find_path(&map, &scratch, 100, 400, 50, 400, 400, 1.0f, 500, &path));
    EXPECT_LT(path.back().x, 400);
    EXPECT_GT(path.back().x, 100);
}

} // namespace
