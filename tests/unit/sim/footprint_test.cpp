// The cells each removing block action takes, by hand: a destroy, a dig and a
// blast in open ground and against the two ground layers, in the order both
// sides remove them.
#include "sim/footprint.h"

#include <gtest/gtest.h>


namespace {

// Checks which cells block_footprint writes for each kind of action, and in what order. Heights
// are map z, which grows downwards: 63 is the bottom layer and the cell above z is z - 1. The
// table test goes through a helper that keeps only the count and the two end cells, while the
// second test reads the whole blast to fix the order in between.
struct Footprint {
    int count;
    BlockLineCell first, last;
};

Footprint footprint(BlockFootprint kind, int x, int y, int z) {
    BlockLineCell cells[BLOCK_FOOTPRINT_MAX];
    const int n = block_footprint(kind, x, y, z, cells);
    // With no cells, cells[n - 1] would read before the array and cells[0] was never written.
    if (n == 0) return {0, {}, {}};
    return {n, cells[0], cells[n - 1]};
}

TEST(BlockFootprint, CellsByKindAndHeight) {
    struct Case {
        const char* why;
        BlockFootprint kind;
        int z;
        Footprint want;
    } cases[] = {
        {"a destroy takes the block", FOOTPRINT_BLOCK, 30, {1, {7, 9, 30}, {7, 9, 30}}},
        {"also the layer above the bottom", FOOTPRINT_BLOCK, 62, {1, {7, 9, 62}, {7, 9, 62}}},
        {"never the bottom layer", FOOTPRINT_BLOCK, 63, {0, {}, {}}},
        {"a dig: below, the block, above", FOOTPRINT_SPADE, 30, {3, {7, 9, 31}, {7, 9, 29}}},
        {"a dig just above the ground spares it", FOOTPRINT_SPADE, 61, {2, {7, 9, 61}, {7, 9, 60}}},
        {"a dig into the ground takes only what is above", FOOTPRINT_SPADE, 62, {1, {7, 9, 61}, {7, 9, 61}}},
        {"a dig at the bottom takes nothing", FOOTPRINT_SPADE, 63, {0, {}, {}}},
        {"a blast: the cube, lowest layer first", FOOTPRINT_GRENADE, 30, {27, {6, 8, 31}, {8, 10, 29}}},
        {"a blast just above the ground spares it", FOOTPRINT_GRENADE, 61, {18, {6, 8, 61}, {8, 10, 60}}},
        {"a blast on the ground takes the layer above", FOOTPRINT_GRENADE, 62, {9, {6, 8, 61}, {8, 10, 61}}},
        {"a blast at the bottom takes nothing", FOOTPRINT_GRENADE, 63, {0, {}, {}}},
        {"the top of the map and above it", FOOTPRINT_GRENADE, 0, {27, {6, 8, 1}, {8, 10, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The column stays at (7, 9), so a blast spans x 6..8 and y 8..10 and only z varies. At z
        // 61 the layers are 62, 61 and 60; dropping 62 leaves 18 cells.
        const Footprint got = footprint(c.kind, 7, 9, c.z);
        ASSERT_EQ(got.count, c.want.count);
        // An empty footprint has no end cells to compare.
        if (got.count == 0) continue;
        EXPECT_EQ(got.first.x, c.want.first.x);
        EXPECT_EQ(got.first.y, c.want.first.y);
        EXPECT_EQ(got.first.z, c.want.first.z);
        EXPECT_EQ(got.last.x, c.want.last.x);
        EXPECT_EQ(got.last.y, c.want.last.y);
        EXPECT_EQ(got.last.z, c.want.last.z);
    }
}

// Within a layer the blast goes row by row (y), each row along x.
TEST(BlockFootprint, ABlastWalksEachLayerRowByRow) {
    BlockLineCell cells[BLOCK_FOOTPRINT_MAX];
    // Centred on the map's corner, so cells at x or y -1 are expected: the sides do not trim the
    // blast.
    ASSERT_EQ(block_footprint(FOOTPRINT_GRENADE, 0, 0, 10, cells), 27);
    for (int i = 0; i < 27; i++) {
        // The index unpacks as x fastest, then y, then z. For i = 14: x = 2 - 1 = 1, y = 4 % 3 - 1
        // = 0, z = 11 - 1 = 10.
        EXPECT_EQ(cells[i].x, i % 3 - 1) << i;
        EXPECT_EQ(cells[i].y, i / 3 % 3 - 1) << i;
        EXPECT_EQ(cells[i].z, 11 - i / 9) << i;
    }
}

} // namespace
