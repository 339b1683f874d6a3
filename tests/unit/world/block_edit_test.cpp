// Block actions and block lines as the server's packets apply them, and the
// support checks they leave for the collapse worker (run here on the test's
// thread).

#include "unit/world/block_fixture.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

namespace {

using Cell = std::tuple<int, int, int>; // x, h, y

// Empties the job channel without running the checks, so a later collapse_run_queued would not see
// these jobs. The set folds a cell queued more than once into one entry, so callers learn which
// cells were queued but not how often. Looking at the size before taking is enough here because no
// worker thread is running.
std::set<Cell> queued_jobs() {
    std::set<Cell> cells;
    while (channel_size(collapse_jobs) > 0) {
        CollapseJob job;
        channel_take(collapse_jobs, &job);
        cells.insert({job.x, job.h, job.y});
    }
    return cells;
}

// Compares each axis on its own with a tolerance of 1e-4, which absorbs float rounding but still
// tells a block's centre from its corner, half a block away.
bool near(Vec3f a, Vec3f b) {
    return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f && std::abs(a.z - b.z) < 1e-4f;
}

using BlockEdit = BlockTest;

// Runs the whole chain on one thread: the edit removes the block and queues checks,
// collapse_run_queued searches from them and detaches what hangs, and the finished group waits in
// the result channel.
TEST_F(BlockEdit, RemovingTheSupportOfAPillarDropsItAsOneGroup) {
    put_column(10, 20, 1, 4, 0x0000FF);  // grounded tower, its top at height 4 the support
    put_column(10, 20, 5, 7, 0x3264C8);  // the pillar on it
    send_action(BLOCK_ACTION_DESTROY, 10, 4, 20);

    ASSERT_EQ(record().bursts.size(), 1u);
    EXPECT_EQ(record().bursts[0].color, 0x0000FFu) << "debris in the destroyed block's colour";
    EXPECT_TRUE(near(record().bursts[0].at, {10.5f, 4.5f, 20.5f}));
    EXPECT_EQ(record().bursts[0].speed, 2.5f);
    EXPECT_EQ(record().bursts[0].largest, 0.25f);
    EXPECT_TRUE(record().sounds.empty());

    // The return value counts groups taken out of the map, not jobs processed, so checks that find
    // their blocks still held add nothing to it.
    EXPECT_EQ(collapse_run_queued(), 1);
    std::vector<FallingBlock> groups = take_results();
    ASSERT_EQ(groups.size(), 1u);
    FallingBlock& g = groups[0];
    EXPECT_EQ(g.block_count, 3);
    // The centre is the middle of the members' extent, with each block reaching one unit past its
    // coordinate: heights 5 to 7 span 5 to 8, which gives 6.5.
    EXPECT_TRUE(near(g.center, {10.5f, 6.5f, 20.5f}));
    EXPECT_TRUE(near(g.position, g.center));
    EXPECT_EQ(g.velocity.x, 0.0f);
    EXPECT_EQ(g.velocity.y, 0.0f);
    EXPECT_EQ(g.built, 0);
    for (int h = 5; h <= 7; h++) {
        EXPECT_FALSE(solid(10, h, 20)) << "height " << h << " left the map";
        // Members are looked up by world cell, not by offset from the centre. The colour comes
        // back with red in the low byte, as it was given to put, although put swaps it for storage
        // in the map.
        uint32_t* c = hashmap_get(*g.blocks, collapse_key(10, h, 20));
        ASSERT_NE(c, nullptr) << "height " << h << " is a member";
        EXPECT_EQ(*c, 0x3264C8u);
    }
    for (int h = 1; h <= 3; h++) EXPECT_TRUE(solid(10, h, 20)) << "the grounded part stays at " << h;
    // One report for the destroyed block plus one for each of the three members makes four. It is
    // a lower bound, so extra reports for the same column are allowed.
    EXPECT_GE(std::count(record().columns.begin(), record().columns.end(), std::pair<int, int>{10, 20}), 4)
        << "the destroy and every removed member re-mesh the column";
    // take_results has moved the group out of the channel, so TearDown can no longer find it there
    // and the test has to free it.
    falling_block_free(&g);
}

// The visible group: one quad per uncovered member face, shaded per side,
// alpha 204, placed around the centre.
TEST_F(BlockEdit, AFallingGroupIsMeshedFaceByFace) {
    const uint32_t r = 200, gr = 100, b = 50;
    put_column(10, 20, 5, 7, r | gr << 8 | b << 16);
    // Queues the check directly, with no edit before it: the pillar floats from the start, and the
    // search from its middle block must reach both ends.
    collapse_queue(10, 6, 20);
    ASSERT_EQ(collapse_run_queued(), 1);
    FallingBlock g = take_results().at(0);

    ASSERT_EQ(g.mesh.quad_count, 14u) << "four sides of three blocks, one top, one bottom";
    // Each channel is scaled and then truncated, not rounded, and the result is compared exactly.
    // At 0.5 the colour 200, 100, 50 becomes 100, 50, 25.
    auto shade = [&](float f) {
        return rgba(uint32_t(float(r) * f), uint32_t(float(gr) * f), uint32_t(float(b) * f), 204);
    };
    // The six shades differ, so counting quads by colour counts them by side. 1.0 is the top and
    // 0.5 the bottom, with one quad each; the other four are the sides with three each, 14 in all.
    struct Face {
        float shade;
        int quads;
    } faces[] = {{0.5f, 1}, {1.0f, 1}, {0.7f, 3}, {0.6f, 3}, {0.9f, 3}, {0.8f, 3}};
    for (const Face& f : faces) {
        int seen = 0;
        // Colours are stored per vertex, four to a quad, so index q * 4 is the first vertex of
        // quad q.
        for (uint32_t q = 0; q < g.mesh.quad_count; q++) seen += g.mesh.colors[q * 4] == shade(f.shade);
        EXPECT_EQ(seen, f.quads) << "faces shaded " << f.shade;
    }
    // The top face of the top member: its corner at member - centre, one up.
    const float* v = static_cast<const float*>(g.mesh.vertices);
    // Without this flag the checks in the loop would pass unnoticed if no quad had the top's
    // shade.
    bool top_found = false;
    for (uint32_t q = 0; q < g.mesh.quad_count; q++) {
        if (g.mesh.colors[q * 4] != shade(1.0f)) continue;
        top_found = true;
        // A quad takes 12 floats, four vertices of x, height and y. All four corners of the top
        // face share one height, 1.5 above the centre.
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(v[q * 12 + k * 3 + 1], 7.0f - 6.5f + 1.0f);
        // The first vertex must be the corner with the lowest x and y, half a block from the
        // centre on both axes.
        EXPECT_FLOAT_EQ(v[q * 12 + 0], 10.0f - 10.5f);
        EXPECT_FLOAT_EQ(v[q * 12 + 2], 20.0f - 20.5f);
    }
    EXPECT_TRUE(top_found);
    falling_block_free(&g);
}

TEST_F(BlockEdit, GroupsStillHeldUpStay) {
    struct Case {
        const char* why;
        int h; // destroyed at (30, h, 30)
    } cases[] = {
        {"the top of a pillar on the ground", 6},
        {"the middle of a pillar braced by its neighbour", 3},
    };
    for (const Case& c : cases) {
        // Rebuilds the empty map and clears the records, so the second case does not start with
        // the block the first one destroyed.
        SetUp();
        put_column(30, 30, 1, 6);
        put_column(31, 30, 1, 6);
        send_action(BLOCK_ACTION_DESTROY, 30, c.h, 30);
        // Destroying height 6 leaves 1 to 5 standing on the ground. Destroying height 3 cuts off 4
        // to 6, but they touch the column at x 31, which still reaches the ground.
        EXPECT_EQ(collapse_run_queued(), 0) << c.why;
        for (int h = 1; h <= 6; h++)
            if (h != c.h) {
                EXPECT_TRUE(solid(30, h, 30)) << c.why << ": height " << h;
            }
        EXPECT_FALSE(solid(30, c.h, 30)) << c.why;
    }
}

TEST_F(BlockEdit, SpadeAtHeightTwoTakesTwoAndThreeButNotTheGround) {
    put_column(40, 40, 1, 5);
    send_action(BLOCK_ACTION_SPADE, 40, 2, 40);
    // Height 1 is a neighbour of the dug block just as height 3 is, yet the spade spares it. A
    // plain destroy can take a block at that height, as the next test shows.
    EXPECT_TRUE(solid(40, 1, 40));
    EXPECT_FALSE(solid(40, 2, 40));
    EXPECT_FALSE(solid(40, 3, 40));
    EXPECT_TRUE(solid(40, 4, 40)) << "not yet: the worker takes it";
    EXPECT_EQ(record().bursts.size(), 1u) << "debris for the dug block only";

    // What the spade left hanging falls.
    EXPECT_EQ(collapse_run_queued(), 1);
    std::vector<FallingBlock> groups = take_results();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].block_count, 2);
    EXPECT_FALSE(solid(40, 4, 40));
    EXPECT_FALSE(solid(40, 5, 40));
    falling_block_free(&groups[0]);
}

TEST_F(BlockEdit, DestroyReachesMapZ62ButNeverTheBottomLayer) {
    put(50, 1, 50); // map z 62
    send_action_map(BLOCK_ACTION_DESTROY, 50, 50, 62);
    EXPECT_FALSE(map_is_solid(50, 50, 62));
    EXPECT_EQ(record().bursts.size(), 1u);

    // The count stays at 1 from the first destroy, so a refused edit must return before it asks
    // for debris.
    send_action_map(BLOCK_ACTION_DESTROY, 50, 50, 63);
    EXPECT_TRUE(map_is_solid(50, 50, 63));
    EXPECT_EQ(record().bursts.size(), 1u) << "no debris either";
}

TEST_F(BlockEdit, GrenadeClearsItsCubeAboveTheGround) {
    struct Case {
        const char* why;
        int h;
        int removed;
    } cases[] = {
        {"a cube inside the mass", 6, 27},
        {"a cube whose lowest layer would be the ground", 2, 18},
    };
    for (const Case& c : cases) {
        SetUp();
        // The box is 7 x 7 x 10 and the cube covers 62 to 64 on both horizontal axes, so two
        // layers of blocks remain around the hole on each side.
        put_box(60, 66, 60, 66, 1, 10);
        send_action(BLOCK_ACTION_GRENADE, 63, c.h, 63);
        int removed = 0;
        for (int h = 1; h <= 10; h++)
            for (int y = 60; y <= 66; y++)
                for (int x = 60; x <= 66; x++) {
                    const bool in_cube = std::abs(x - 63) <= 1 && std::abs(y - 63) <= 1 && std::abs(h - c.h) <= 1;
                    // With the centre at height 2 the cube spans heights 1 to 3, but height 1 is
                    // kept, leaving 3 x 3 x 2 = 18 removed instead of 27.
                    const bool cleared = in_cube && h >= 2;
                    EXPECT_EQ(solid(x, h, y), !cleared) << c.why << " at " << x << "," << h << "," << y;
                    removed += !solid(x, h, y);
                }
        EXPECT_EQ(removed, c.removed) << c.why;
        EXPECT_TRUE(record().bursts.empty() && record().sounds.empty()) << "the grenade's effects are not ours";

        // Every solid block next to the hole is checked, and nothing else.
        std::set<Cell> jobs = queued_jobs();
        for (int h = c.h - 2; h <= c.h + 2; h++)
            for (int y = 61; y <= 65; y++)
                for (int x = 61; x <= 65; x++) {
                    const int dx = std::abs(x - 63), dy = std::abs(y - 63), dh = std::abs(h - c.h);
                    // Beside one face of the cube: two steps out along one axis only.
                    const bool face_neighbour = (dx == 2) + (dy == 2) + (dh == 2) == 1;
                    // Blocks at heights 0 and 1 are not required to be queued. In the second case
                    // this leaves out the whole layer under the hole.
                    if (face_neighbour && h >= 2 && solid(x, h, y)) {
                        EXPECT_TRUE(jobs.count({x, h, y})) << c.why << ": unchecked " << x << "," << h << "," << y;
                    }
                }
        for (const Cell& j : jobs) {
            auto [x, h, y] = j;
            // This bound is wider than the set required above: it accepts any cell in the 5 x 5 x
            // 5 box around the centre, including those at its edges and corners.
            EXPECT_TRUE(std::abs(x - 63) <= 2 && std::abs(y - 63) <= 2 && std::abs(h - c.h) <= 2)
                << c.why << ": a check far from the hole";
        }
    }
}

TEST_F(BlockEdit, BuildRecoloursAndSoundsOnlyInAir) {
    put(70, 5, 70, 0x111111);
    send_action(BLOCK_ACTION_BUILD, 70, 5, 70, 7);
    EXPECT_EQ(color_at(70, 5, 70), player_test_color(7)) << "an existing block takes the new colour";
    EXPECT_TRUE(record().sounds.empty()) << "but nothing was built";

    // The sound count of 1 checked below belongs to this build alone, since recolouring the block
    // under it played nothing.
    send_action(BLOCK_ACTION_BUILD, 70, 6, 70, 9);
    EXPECT_TRUE(solid(70, 6, 70));
    EXPECT_EQ(color_at(70, 6, 70), player_test_color(9));
    ASSERT_EQ(record().sounds.size(), 1u);
    EXPECT_EQ(record().sounds[0].sound, BLOCK_SOUND_BUILD);
    EXPECT_TRUE(near(record().sounds[0].at, {70.5f, 6.5f, 70.5f}));
}

TEST_F(BlockEdit, BlockLineFillsOnlyTheAirAlongItsWalk) {
    const int z = map_z_from_height(13);
    put(62, 13, 60, 0xAAAAAA);
    put(64, 13, 60, 0xAAAAAA);
    // Lines take map coordinates in the order x, y, z, unlike the x, h, y order of put and solid,
    // hence the converted z.
    send_line(60, 60, z, 66, 60, z, 4);
    for (int x = 60; x <= 66; x++) {
        EXPECT_TRUE(solid(x, 13, 60)) << x;
        const bool existing = x == 62 || x == 64;
        // Blocks already on the line keep their colour, whereas a single build would recolour
        // them.
        EXPECT_EQ(color_at(x, 13, 60), existing ? 0xAAAAAAu : player_test_color(4)) << x;
    }
    EXPECT_FALSE(solid(67, 13, 60));
    EXPECT_FALSE(solid(59, 13, 60));
    // One sound for the whole line, not one per placed block. Its place is the middle cell, (60 +
    // 66) / 2 = 63, plus half a block.
    ASSERT_EQ(record().sounds.size(), 1u);
    EXPECT_TRUE(near(record().sounds[0].at, {63.5f, 13.5f, 60.5f})) << "at the line's middle";
}

TEST_F(BlockEdit, ABlockLineFromACellToItselfPlacesOneBlock) {
    const int z = map_z_from_height(20);
    send_line(80, 81, z, 80, 81, z, 5);
    EXPECT_TRUE(solid(80, 20, 81));
    EXPECT_EQ(color_at(80, 20, 81), player_test_color(5));
    // Cell holds x, h, y, so the offsets unpack as dx, dh, dy.
    for (auto [dx, dh, dy] : {Cell{1, 0, 0}, Cell{-1, 0, 0}, Cell{0, 1, 0}, Cell{0, -1, 0}, Cell{0, 0, 1}})
        EXPECT_FALSE(solid(80 + dx, 20 + dh, 81 + dy));
    // The same over a block recolours it.
    send_line(80, 81, z, 80, 81, z, 6);
    EXPECT_EQ(color_at(80, 20, 81), player_test_color(6));
}

// Edits from the wire can point anywhere: nothing in the map changes, in
// particular nothing across the wrap-around edge.
TEST_F(BlockEdit, EditsOutsideTheMapChangeNothing) {
    // Columns at both edges, where a wrapped coordinate would land. Grounded,
    // so that the support checks the far packets cause find them held.
    const int edges[] = {0, 1, 510, 511};
    for (int e : edges) {
        // In a map 512 cells wide, -2 would wrap to 510, 513 to 1, INT32_MIN to 0 and INT32_MAX to
        // 511, so each of these columns stands where a wrapped edit would strike.
        put_column(e, 5, 1, 10);
        put_column(5, e, 1, 10);
    }

    // Two cells beyond each edge (a grenade's cube reaches one), and the extremes.
    const int32_t far[][3] = {{-2, 5, 53},        {513, 5, 53},      {5, -2, 53},
                              {5, 513, 53},       {5, 5, -2},        {INT32_MIN, 5, 53},
                              {5, 5, INT32_MIN},  {INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const auto& p : far) {
        for (int a : {0, 1, 2, 3, 9}) // build, destroy, spade, grenade, unknown
            send_action_map(static_cast<uint8_t>(a), p[0], p[1], p[2]);
        send_line(p[0], p[1], p[2], p[0], p[1], p[2]);
    }
    // The queued checks run before the map is inspected, so a column wrongly judged to be floating
    // would show up as missing below.
    collapse_run_queued();
    for (FallingBlock& g : take_results()) falling_block_free(&g);
    for (int e : edges) {
        EXPECT_TRUE(solid(e, 10, 5)) << "column x " << e;
        EXPECT_TRUE(solid(5, 10, e)) << "column y " << e;
        // Solidity alone would miss a wrapped build, which recolours an existing block and leaves
        // it solid.
        EXPECT_EQ(color_at(e, 10, 5), 0x808080u) << "column x " << e;
        EXPECT_FALSE(solid(e, 11, 5)) << "nothing built above column x " << e;
    }
}

} // namespace
