// The block-colour palette.
#include "render/texture.h"

#include <gtest/gtest.h>

namespace {

// Holds palette_color to eight worked cells, then compares all 64 cells pairwise so that no two
// share a colour. Red is the low byte here, and the top byte stays zero.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}

TEST(RenderPalette, WorkedExamples) {
    struct Case {
        int column, row;
        uint32_t color;
    };
    // Along row 0, seven steps of 32 lead from 15 in column 0 to 239 in column 7.
    const Case cases[] = {
        {0, 0, rgb(15, 15, 15)},    {7, 0, rgb(239, 239, 239)}, {3, 1, rgb(223, 0, 0)},
        {4, 1, rgb(255, 31, 31)},   {5, 2, rgb(255, 175, 95)},  {0, 4, rgb(0, 31, 0)},
        {7, 6, rgb(223, 223, 255)}, {3, 5, rgb(0, 223, 223)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_color(c.column, c.row), c.color) << "column " << c.column << " row " << c.row;
}

TEST(RenderPalette, EveryCellIsDistinctAndHasNoAlpha) {
    // One index walks the 8 x 8 grid row by row: 13 is column 5, row 1.
    for (int a = 0; a < 64; a++) {
        EXPECT_EQ(palette_color(a % 8, a / 8) >> 24, 0u);
        for (int b = a + 1; b < 64; b++)
            EXPECT_NE(palette_color(a % 8, a / 8), palette_color(b % 8, b / 8)) << a << " " << b;
    }
}

} // namespace
