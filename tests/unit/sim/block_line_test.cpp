// The block line walk, with cells worked out by hand from the stepping rules.
#include "sim/block_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the walk from one block cell to another against lists of cells written out in order, then
// its limits on long and extreme lines. Every walk made through the helper runs twice, once
// filling a buffer of BLOCK_LINE_MAX cells and once with a null buffer that only counts, and both
// must give the same number.
std::vector<BlockLineCell> walk(BlockLineCell a, BlockLineCell b) {
    BlockLineCell cells[BLOCK_LINE_MAX];
    int n = block_line(a, b, cells);
    EXPECT_EQ(n, block_line(a, b, nullptr)) << "counting alone must agree with writing";
    return std::vector<BlockLineCell>(cells, cells + n);
}

bool same(const std::vector<BlockLineCell>& got, const std::vector<BlockLineCell>& want) {
    // Lengths are compared first, so the loop never indexes past the shorter list.
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].x != want[i].x || got[i].y != want[i].y || got[i].z != want[i].z) return false;
    }
    return true;
}

TEST(BlockLine, HandWorkedWalks) {
    // In the shallow case y reaches its half-way mark at x = 1.5, so the y step falls between x =
    // 1 and x = 2.
    struct Case {
        const char* why;
        BlockLineCell a, b;
        std::vector<BlockLineCell> cells;
    } cases[] = {
        {"a cell to itself", {5, 6, 7}, {5, 6, 7}, {{5, 6, 7}}},
        {"shallow slope steps x, then y at the half-way mark", {0, 0, 0}, {3, 1, 0},
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
        {"a diagonal steps y before x on ties", {0, 0, 0}, {3, 3, 0},
         {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 3, 0}, {3, 3, 0}}},
        {"z wins ties over both", {10, 10, 10}, {11, 10, 9}, {{10, 10, 10}, {10, 10, 9}, {11, 10, 9}}},
        {"negative directions", {4, 4, 4}, {2, 4, 4}, {{4, 4, 4}, {3, 4, 4}, {2, 4, 4}}},
        {"leaving the map stops before the outside cell", {1, 0, 0}, {-3, 0, 0}, {{1, 0, 0}, {0, 0, 0}}},
        {"the bottom layer is the last", {0, 0, 62}, {0, 0, 70}, {{0, 0, 62}, {0, 0, 63}}},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(walk(c.a, c.b), c.cells)) << c.why;
}

TEST(BlockLine, LongLinesStopAtSixtyFourCells) {
    std::vector<BlockLineCell> cells = walk({0, 0, 0}, {100, 0, 0});
    ASSERT_EQ(cells.size(), 64u);
    EXPECT_EQ(cells.back().x, 63);
    // Coordinates from a hostile packet: no overflow, still bounded.
    EXPECT_EQ(block_line({0, 0, 0}, {INT32_MAX, 0, 0}, nullptr), 64);
    // Only the start cell counts, as the first step already leaves the map.
    EXPECT_EQ(block_line({0, 0, 0}, {INT32_MIN, INT32_MAX, INT32_MIN}, nullptr), 1);
    // The distance between these ends does not fit in 32 bits, and the start lies outside the map
    // yet is still counted.
    EXPECT_EQ(block_line({INT32_MAX, 0, 0}, {INT32_MIN, 0, 0}, nullptr), 1);
}

} // namespace
