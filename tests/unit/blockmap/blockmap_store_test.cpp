// The map store: creation, queries with their wrap rules, edits under the
// colour rule, colour-list capacities and snapshots.
#include "blockmap_test_util.h"

#include <random>

using bmtest::MapHolder;
using bmtest::colour_rule_violation;
using bmtest::has_entry;

namespace {

// Builds block maps with no input data, edits them block by block and reads back solidity, colours
// and the colour lists held per chunk of 16 x 16 columns. Each map starts as air over one solid
// bottom layer, and z grows downward, so a smaller z is higher up. A colour is kept only while a
// solid block is exposed; a hidden one loses its entry and reads as the default. After edits,
// colour_rule_violation checks that rule over the map, an empty string meaning it holds. Snapshots
// are compared with the live map they were taken from.
constexpr uint32_t RED = 0x00FF0000;
constexpr uint32_t GREEN = 0x0000FF00;

TEST(BlockmapCreate, FlatFloorWithoutData) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 512, 512, 64, nullptr, 0), 1);
    for (int z = 0; z < 64; z++) EXPECT_EQ(blockmap_is_solid(m.get(), 100, 200, z), z == 63) << z;
    EXPECT_EQ(blockmap_get_color(m.get(), 100, 200, 63), BLOCKMAP_DEFAULT_COLOR);
    EXPECT_EQ(blockmap_get_color(m.get(), 0, 0, 62), 0u);
    // Beyond the map in z the answer is fixed: one layer under the floor counts as solid, one
    // layer over the top counts as air.
    EXPECT_TRUE(blockmap_is_solid(m.get(), 100, 200, 64));
    EXPECT_FALSE(blockmap_is_solid(m.get(), 100, 200, -1));
    // One exposed floor block in each of the chunk's 16 * 16 columns gives 256 entries, and the
    // list starts with room for twice that.
    EXPECT_EQ(m->chunks[0].capacity, 512u);
    EXPECT_EQ(m->chunks[0].count, 256u);
}

TEST(BlockmapCreate, RejectsBadSizesAndLeavesAnEmptyRecord) {
    // 500 and 384 are not powers of two, which the masks used for wrapping need. 8192 x 8192
    // passes that test and is refused for its size alone. Depth may be neither 0 nor 257.
    const uint32_t sizes[][3] = {{500, 512, 64}, {512, 384, 64}, {0, 512, 64},  {512, 0, 64},
                                 {8192, 8192, 64}, {512, 512, 0}, {512, 512, 257}};
    for (const auto& s : sizes) {
        MapHolder m;
        EXPECT_EQ(blockmap_create(m.get(), s[0], s[1], s[2], nullptr, 0), 0) << s[0] << "x" << s[1] << "x" << s[2];
        // A refused creation must still leave null pointers behind, because the calls below run on
        // this same record.
        EXPECT_EQ(m->solid, nullptr);
        EXPECT_EQ(m->chunks, nullptr);
        // The empty record must be safe for every operation.
        EXPECT_TRUE(blockmap_is_solid(m.get(), 1, 1, 1));
        EXPECT_EQ(blockmap_get_color(m.get(), 0, 0, 0), 0u);
        blockmap_set(m.get(), 0, 0, 0, RED);
        blockmap_remove(m.get(), 0, 0, 0);
        BlockMapSnapshot snap;
        blockmap_snapshot(m.get(), &snap, 0, 0);
        EXPECT_EQ(snap.solid, nullptr);
        blockmap_snapshot_free(&snap);
        EXPECT_EQ(blockmap_encode_bound(m.get()), 0u);
    }
    EXPECT_EQ(blockmap_create(nullptr, 512, 512, 64, nullptr, 0), 0);
    // Odd but legal sizes: powers of two smaller than a chunk, and depth 1.
    MapHolder small;
    // With depth 1 the only layer is also the bottom one, so z = 0 is solid straight after
    // creation.
    EXPECT_EQ(blockmap_create(small.get(), 4, 1, 1, nullptr, 0), 1);
    EXPECT_TRUE(blockmap_is_solid(small.get(), 3, 0, 0));
    EXPECT_EQ(colour_rule_violation(small.get()), "");
}

TEST(BlockmapCreate, FreeTwiceIsSafe) {
    // A plain record instead of a MapHolder, so that the test itself decides when and how often it
    // is freed. The pointer has to be null afterwards, or a second call would release the same
    // memory again.
    BlockMap m;
    ASSERT_EQ(blockmap_create(&m, 16, 16, 8, nullptr, 0), 1);
    blockmap_free(&m);
    blockmap_free(&m);
    blockmap_free(nullptr);
    EXPECT_EQ(m.solid, nullptr);
}

TEST(BlockmapQuery, WrapAroundForSolidityButNotForColour) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 512, 512, 64, nullptr, 0), 1);
    // Both blocks sit on the last column of one axis, so coordinate -1 reaches them only by
    // wrapping: -1 & 511 = 511.
    blockmap_set(m.get(), 511, 7, 30, RED);
    blockmap_set(m.get(), 9, 511, 31, GREEN);
    EXPECT_TRUE(blockmap_is_solid(m.get(), -1, 7, 30));
    EXPECT_TRUE(blockmap_is_solid(m.get(), 511, 7, 30));
    // Whole map widths drop out in either direction: 1023 & 511 = 511 and -505 & 511 = 7.
    EXPECT_TRUE(blockmap_is_solid(m.get(), 511 + 512, 7 - 512, 30));
    EXPECT_TRUE(blockmap_is_solid(m.get(), 9, -1, 31));
    EXPECT_FALSE(blockmap_is_solid(m.get(), -2, 7, 30));
    EXPECT_EQ(blockmap_get_color(m.get(), 511, 7, 30), RED);
    // The same coordinates that were solid above give 0 here, the value for air, because a colour
    // lookup takes only positions inside the map.
    EXPECT_EQ(blockmap_get_color(m.get(), -1, 7, 30), 0u);
    EXPECT_EQ(blockmap_get_color(m.get(), 9, -1, 31), 0u);
    EXPECT_EQ(blockmap_get_color(m.get(), 512, 7, 30), 0u);
    EXPECT_EQ(blockmap_get_color(m.get(), 9, 511, 64), 0u);
    // Without a map the answer rests on z alone: solid from layer 0 down, air above it.
    EXPECT_TRUE(blockmap_is_solid(nullptr, 0, 0, 0));
    EXPECT_FALSE(blockmap_is_solid(nullptr, 0, 0, -1));
    EXPECT_TRUE(blockmap_in_bounds(m.get(), 511, 511, 63));
    EXPECT_FALSE(blockmap_in_bounds(m.get(), -1, 0, 0));
    EXPECT_FALSE(blockmap_in_bounds(m.get(), 0, 512, 0));
    EXPECT_FALSE(blockmap_in_bounds(m.get(), 0, 0, 64));
}

TEST(BlockmapQuery, ExposureFollowsTheRuleAcrossEdges) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 8, nullptr, 0), 1);
    // Fills layers 2 to 7 in every column, so no side is open anywhere and only layer 2 touches
    // air, from above.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int z = 2; z < 8; z++) blockmap_set(m.get(), x, y, z, RED);
    // Exposure looks at the neighbours and not at the block itself, so positions that hold air,
    // even above the map, count as exposed too.
    EXPECT_TRUE(blockmap_is_exposed(m.get(), 5, 5, -1));
    EXPECT_TRUE(blockmap_is_exposed(m.get(), 5, 5, 0));
    EXPECT_TRUE(blockmap_is_exposed(m.get(), 5, 5, 2));
    EXPECT_FALSE(blockmap_is_exposed(m.get(), 5, 5, 3));
    // The bottom layer is covered from below by the map's floor rule.
    EXPECT_FALSE(blockmap_is_exposed(m.get(), 5, 5, 7));
    // A hole at x = 15 exposes x = 0 through the wrap, and y likewise.
    blockmap_remove(m.get(), 15, 4, 5);
    blockmap_remove(m.get(), 4, 0, 6);
    // The hole at (15, 4, 5) is the x - 1 neighbour of this block, since -1 wraps to 15.
    EXPECT_TRUE(blockmap_is_exposed(m.get(), 0, 4, 5));
    // Here the queried position wraps as well: -1 becomes 15, which puts it directly above the
    // hole.
    EXPECT_TRUE(blockmap_is_exposed(m.get(), -1, 4, 4));
    EXPECT_TRUE(blockmap_is_exposed(m.get(), 4, 15, 6));
    // The block was set in red, but lost that entry when its neighbours closed around it, so it
    // comes back in the default colour.
    EXPECT_EQ(blockmap_get_color(m.get(), 0, 4, 5), BLOCKMAP_DEFAULT_COLOR);
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

// A 5 x 5 x 5 solid mass with a hole in the middle whose six faces have their own colours.
class BlockmapMass : public ::testing::Test {
protected:
    // The centre lies far enough from the floor and the map's edges that neither the floor rule
    // nor the wrap affects the mass.
    static constexpr int CX = 20, CY = 17, CZ = 40;
    // Steps from the centre to the six blocks that share a face with it.
    const int off[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    MapHolder m;
    void SetUp() override {
        ASSERT_EQ(blockmap_create(m.get(), 64, 32, 64, nullptr, 0), 1);
        // Two blocks in each direction are needed: with only one, the hole's neighbours would also
        // be exposed on their outer side and filling the hole would not hide them.
        for (int dx = -2; dx <= 2; dx++)
            for (int dy = -2; dy <= 2; dy++)
                for (int dz = -2; dz <= 2; dz++) blockmap_set(m.get(), CX + dx, CY + dy, CZ + dz, GREEN);
        blockmap_remove(m.get(), CX, CY, CZ);
        // Colouring has to wait until the hole is open, because a colour set on a hidden block is
        // dropped. The six values run from 0x100000 to 0x600000, so a mix-up between faces shows.
        for (int i = 0; i < 6; i++)
            blockmap_set(m.get(), CX + off[i][0], CY + off[i][1], CZ + off[i][2], 0x00100000u * (i + 1));
    }
};

TEST_F(BlockmapMass, FillingTheHoleHidesAndRemovingUncoversInDefault) {
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(blockmap_get_color(m.get(), CX + off[i][0], CY + off[i][1], CZ + off[i][2]), 0x00100000u * (i + 1));
    EXPECT_EQ(colour_rule_violation(m.get()), "");

    // The centre is enclosed the moment it is set, so red is never kept. The same edit covers the
    // last open face of all six neighbours, and their entries must go too.
    blockmap_set(m.get(), CX, CY, CZ, RED);
    EXPECT_TRUE(blockmap_is_solid(m.get(), CX, CY, CZ));
    EXPECT_FALSE(has_entry(m.get(), CX, CY, CZ));
    EXPECT_EQ(blockmap_get_color(m.get(), CX, CY, CZ), BLOCKMAP_DEFAULT_COLOR);
    for (int i = 0; i < 6; i++) EXPECT_FALSE(has_entry(m.get(), CX + off[i][0], CY + off[i][1], CZ + off[i][2])) << i;
    EXPECT_EQ(colour_rule_violation(m.get()), "");

    // Reopening the hole cannot bring the six colours back, as they were discarded when it was
    // filled; the edit has to give each neighbour a new default entry.
    blockmap_remove(m.get(), CX, CY, CZ);
    EXPECT_FALSE(blockmap_is_solid(m.get(), CX, CY, CZ));
    EXPECT_EQ(blockmap_get_color(m.get(), CX, CY, CZ), 0u);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(blockmap_get_color(m.get(), CX + off[i][0], CY + off[i][1], CZ + off[i][2]), BLOCKMAP_DEFAULT_COLOR)
            << i;
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

TEST_F(BlockmapMass, SettingAnExposedBlockReplacesItsColour) {
    // This block borders the hole, so it already has an entry, which must be overwritten.
    blockmap_set(m.get(), CX + 1, CY, CZ, 0x00ABCDEF);
    EXPECT_EQ(blockmap_get_color(m.get(), CX + 1, CY, CZ), 0x00ABCDEFu);
    // A hidden block keeps no colour even when set with one.
    blockmap_set(m.get(), CX + 1, CY + 1, CZ + 1, RED);
    // The block touches the hole only diagonally; all six of its face neighbours are solid, so it
    // counts as hidden.
    EXPECT_EQ(blockmap_get_color(m.get(), CX + 1, CY + 1, CZ + 1), BLOCKMAP_DEFAULT_COLOR);
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

TEST(BlockmapEdit, OutOfRangeEditsChangeNothing) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 8, nullptr, 0), 1);
    // Each row leaves the map on one axis only. Under the wrap of solidity queries the x and y
    // cases would name real columns: 16 & 15 = 0, -1 & 15 = 15, and 1 << 30 also masks to 0.
    const int bad[][3] = {{-1, 0, 3}, {16, 0, 3}, {0, -1, 3}, {0, 16, 3}, {0, 0, -1}, {0, 0, 8}, {1 << 30, 0, 3}};
    for (const auto& b : bad) {
        blockmap_set(m.get(), b[0], b[1], b[2], RED);
        blockmap_remove(m.get(), b[0], b[1], b[2]);
    }
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int z = 0; z < 8; z++) ASSERT_EQ(blockmap_is_solid(m.get(), x, y, z), z == 7);
    // Removing at the top and the bottom layers touches no neighbour outside the map.
    blockmap_set(m.get(), 3, 3, 0, RED);
    blockmap_remove(m.get(), 3, 3, 0);
    blockmap_remove(m.get(), 3, 3, 7);
    EXPECT_FALSE(blockmap_is_solid(m.get(), 3, 3, 7));
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

// Random edits on small maps (including degenerate one- and two-wide ones, whose
// wrapped neighbours are the column itself) keep the rule everywhere.
TEST(BlockmapEdit, RandomEditsKeepTheColourRule) {
    const uint32_t sizes[][3] = {{16, 16, 16}, {32, 16, 8}, {1, 1, 8}, {2, 2, 4}, {4, 1, 3}};
    std::mt19937 rng(1234);
    for (const auto& s : sizes) {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), s[0], s[1], s[2], nullptr, 0), 1);
        // Both ends of these distributions are inclusive, hence the - 1. The fixed seed makes a
        // failing step repeatable.
        std::uniform_int_distribution<int> dx(0, static_cast<int>(s[0]) - 1), dy(0, static_cast<int>(s[1]) - 1),
            dz(0, static_cast<int>(s[2]) - 1), op(0, 99);
        for (int i = 0; i < 4000; i++) {
            int x = dx(rng), y = dy(rng), z = dz(rng);
            // About 65 of 100 edits add a block, so maps fill up enough to have hidden blocks
            // while removals keep uncovering them. Positions repeat, so edits also hit blocks
            // already solid or already air.
            if (op(rng) < 65)
                blockmap_set(m.get(), x, y, z, static_cast<uint32_t>(rng()) & 0xFFFFFF);
            else
                blockmap_remove(m.get(), x, y, z);
            // The full check runs only every 500 edits to save time. The last one inside the loop
            // falls on step 3500, so another follows the loop.
            if (i % 500 == 0) {
                ASSERT_EQ(colour_rule_violation(m.get()), "") << s[0] << "x" << s[1] << " step " << i;
            }
        }
        ASSERT_EQ(colour_rule_violation(m.get()), "");
    }
}

TEST(BlockmapEdit, ColourListsShrinkToAFloorAndGrowBack) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 64, nullptr, 0), 1);
    // The map is exactly one chunk in size, so this list receives every colour entry of the test.
    BlockMapChunk& chunk = m->chunks[0];
    // One wall of single blocks: every block stays exposed, so 16 * 16 * 60 entries.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x += 2)
            for (int z = 0; z < 60; z++) blockmap_set(m.get(), x, y, z, RED);
    // Walls on every second x leave air on both sides, also across the wrap from 0 to 15. That is
    // 8 * 16 * 60 = 7680 entries plus 256 for the floor, far past the initial 512.
    EXPECT_GT(chunk.capacity, 512u);
    EXPECT_GE(chunk.capacity, chunk.count);
    // Visits air as well as solid blocks, floor included, so the list must end up empty.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int z = 0; z < 64; z++) blockmap_remove(m.get(), x, y, z);
    EXPECT_EQ(chunk.count, 0u);
    // An empty list keeps some room instead of shrinking to nothing; the upper limit shows that
    // the space for thousands of entries was given back.
    EXPECT_GE(chunk.capacity, 16u);
    EXPECT_LE(chunk.capacity, 32u);
    for (int x = 0; x < 16; x++) blockmap_set(m.get(), x, 0, 10, GREEN);
    for (int x = 0; x < 16; x++) EXPECT_EQ(blockmap_get_color(m.get(), x, 0, 10), GREEN);
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

TEST(BlockmapColumnTop, TopmostBlockOrNothing) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 64, nullptr, 0), 1);
    blockmap_set(m.get(), 4, 5, 20, RED);
    blockmap_set(m.get(), 4, 5, 30, GREEN);
    // Neither start value is a possible answer here, so the checks fail if the call leaves its
    // outputs untouched.
    uint32_t color = 1;
    int z = -5;
    blockmap_column_top(m.get(), 4, 5, &color, &z);
    // Of the two blocks the one at 20 wins, being higher than the one at 30.
    EXPECT_EQ(z, 20);
    EXPECT_EQ(color, RED);
    blockmap_column_top(m.get(), 0, 0, &color, &z);
    EXPECT_EQ(z, 63);
    EXPECT_EQ(color, BLOCKMAP_DEFAULT_COLOR);
    blockmap_remove(m.get(), 6, 6, 63);
    blockmap_column_top(m.get(), 6, 6, &color, &z);
    // A column without blocks reports the map's depth as z, one past the bottom layer, with colour
    // 0.
    EXPECT_EQ(z, 64);
    EXPECT_EQ(color, 0u);
    // Columns do not wrap here: x = 16 is treated as empty, whereas column 0 would have given 63.
    blockmap_column_top(m.get(), 16, 0, &color, &z);
    EXPECT_EQ(z, 64);
    // Either output may be null, for callers that do not want it; the call only has to return.
    blockmap_column_top(m.get(), 4, 5, nullptr, nullptr);
}

TEST(BlockmapSnapshot, CopiesBitsAndOneChunkAndStaysPrivate) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 64, 64, 64, nullptr, 0), 1);
    // The non-zero fourth byte is there to show that the snapshot strips it.
    blockmap_set(m.get(), 17, 33, 10, 0xAB123456);
    blockmap_set(m.get(), 2, 2, 10, RED); // another chunk
    BlockMapSnapshot snap;
    // Column (20, 40) selects the chunk covering x 16 to 31 and y 32 to 47. It contains the block
    // at (17, 33) but not the one at (2, 2).
    blockmap_snapshot(m.get(), &snap, 20, 40);
    ASSERT_NE(snap.solid, nullptr);
    EXPECT_EQ(snap.width, 64u);
    EXPECT_EQ(snap.depth, 64u);
    EXPECT_EQ(snap.count, 256u + 1u);
    // Every third column is enough of a sample, but it skips x = 17, so the edited block gets its
    // own check below.
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3)
            for (int z = 0; z < 64; z++)
                ASSERT_EQ(blockmap_snapshot_is_solid(&snap, x, y, z), blockmap_is_solid(m.get(), x, y, z));
    EXPECT_TRUE(blockmap_snapshot_is_solid(&snap, 17, 33, 10));
    // Colours come with the fourth byte cleared; other chunks and air have none.
    EXPECT_EQ(blockmap_snapshot_get_color(&snap, 17, 33, 10), 0x00123456u);
    EXPECT_EQ(blockmap_snapshot_get_color(&snap, 17, 33, 63), BLOCKMAP_DEFAULT_COLOR);
    EXPECT_EQ(blockmap_snapshot_get_color(&snap, 17, 33, 11), 0u);
    // This block is solid in the copied bits, yet reads 0 because only the selected chunk's
    // colours were copied.
    EXPECT_EQ(blockmap_snapshot_get_color(&snap, 2, 2, 10), 0u);
    // Later edits do not reach the copy.
    blockmap_remove(m.get(), 17, 33, 10);
    EXPECT_TRUE(blockmap_snapshot_is_solid(&snap, 17, 33, 10));
    EXPECT_EQ(blockmap_snapshot_get_color(&snap, 17, 33, 10), 0x00123456u);
    blockmap_snapshot_free(&snap);
    EXPECT_EQ(snap.solid, nullptr);
    EXPECT_EQ(snap.entries, nullptr);
    blockmap_snapshot_free(&snap);
}

// A region copy holds exactly the bits of its columns, wrapped around the
// map's edges, whether columns are whole words (depth 64) or not (depth 40);
// a region larger than the map takes all of it once.
TEST(BlockmapSnapshot, RegionCopiesItsColumnsAcrossTheWrap) {
    // The region's start may lie outside the map, and its size is what is asked for, not what is
    // delivered.
    struct Case {
        uint32_t width, height, depth;
        int x_from, y_from;
        uint32_t columns, rows;
    };
    const Case cases[] = {
        {64, 64, 64, -1, -9, 18, 26},  // a chunk's reach at the map's corner
        {64, 64, 64, 47, 55, 18, 26},  // running past the right and lower edges
        {64, 32, 40, -3, 30, 7, 5},    // columns that are not whole words
        {16, 16, 64, -1, -9, 18, 26},  // wider and higher than the map
        {64, 64, 64, 130, -70, 1, 1},  // starts far outside, one column
    };
    for (const Case& c : cases) {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), c.width, c.height, c.depth, nullptr, 0), 1);
        // Seeding from the map's size gives each case the same blocks on every run.
        std::mt19937 random(c.width + c.depth);
        for (int i = 0; i < 3000; i++)
            blockmap_set(m.get(), static_cast<int>(random() % c.width), static_cast<int>(random() % c.height),
                         static_cast<int>(random() % c.depth), RED);
        BlockMapSnapshot snap;
        // The first pair of coordinates picks the chunk whose colours are copied, the second the
        // region's corner; this test uses one column for both.
        blockmap_snapshot_region(m.get(), &snap, c.x_from, c.y_from, c.x_from, c.y_from, c.columns, c.rows);
        ASSERT_NE(snap.solid, nullptr);
        // A request for 18 x 26 columns of a 16 x 16 map is cut to 16 x 16, so no column is copied
        // twice.
        const uint32_t columns = std::min(c.columns, c.width), rows = std::min(c.rows, c.height);
        EXPECT_EQ(snap.columns, columns);
        EXPECT_EQ(snap.rows, rows);
        // Mismatches are counted and reported once per case, instead of one failure for every
        // block.
        int differing = 0;
        for (uint32_t j = 0; j < rows; j++)
            for (uint32_t i = 0; i < columns; i++) {
                // The mask works for negative starts because sizes are powers of two: with width
                // 64, -1 becomes 63 and 130 becomes 2.
                const int x = (c.x_from + static_cast<int>(i)) & static_cast<int>(c.width - 1);
                const int y = (c.y_from + static_cast<int>(j)) & static_cast<int>(c.height - 1);
                for (int z = 0; z < static_cast<int>(c.depth); z++)
                    differing += blockmap_snapshot_is_solid(&snap, x, y, z) != blockmap_is_solid(m.get(), x, y, z);
            }
        EXPECT_EQ(differing, 0) << c.width << "x" << c.height << "x" << c.depth << " from " << c.x_from << ", "
                                << c.y_from;
        // The entries are those of the chunk holding the given column, as for a whole copy.
        EXPECT_EQ(snap.count, bmtest::chunk_ref(m.get(), c.x_from & static_cast<int>(c.width - 1),
                                                c.y_from & static_cast<int>(c.height - 1)).count);
        blockmap_snapshot_free(&snap);
    }
}

} // namespace
