// The pictures: every file of the texture list decodes as RGBA with LodePNG,
// and the ones the HUD treats specially have the properties it relies on.

#include "flag_codes.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Decodes the generated pictures from PM_RUN_DIR and checks their pixels for the properties the
// HUD needs, so the generator must have run first. Each picture test goes through load, which
// returns tightly packed RGBA rows, and then samples them by column and row from the top left.
// Problems found while loading are recorded without stopping the test. The flag tests tie the
// atlas to the code table: a code's index there decides its cell, and the last test checks the
// table and its lookup without a picture.
struct Picture {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px;
    // Four bytes per pixel, rows from the top. There is no range check, so x must be below w and y
    // below h.
    const unsigned char* at(unsigned x, unsigned y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    unsigned alpha(unsigned x, unsigned y) const { return at(x, y)[3]; }
};

Picture load(const std::string& name) {
    Picture p;
    std::vector<unsigned char> file;
    std::string path = std::string(PM_RUN_DIR) + "/" + name;
    EXPECT_EQ(lodepng::load_file(file, path), 0u) << path;
    // Decoding through a State keeps the file's own header. The pixels come out as RGBA whatever
    // was stored, so only the header can show the stored colour type and depth.
    lodepng::State state;
    unsigned error = lodepng::decode(p.px, p.w, p.h, state, file);
    EXPECT_EQ(error, 0u) << name << ": " << lodepng_error_text(error);
    EXPECT_EQ(state.info_png.color.colortype, LCT_RGBA) << name;
    EXPECT_EQ(state.info_png.color.bitdepth, 8u) << name;
    return p;
}

struct Expected {
    const char* name;
    // The minimum applies to the shorter side and the maximum to the longer one; equal values, as
    // in 16 and 16, demand an exact square.
    unsigned min_side, max_side; // both sides within [min, max]
};

const Expected TEXTURES[] = {
    {"png/splash.png", 320, 1024},   {"png/health.png", 32, 64},      {"png/block.png", 32, 64},
    {"png/grenade.png", 32, 64},     {"png/semiammo.png", 32, 64},    {"png/smgammo.png", 32, 64},
    {"png/shotgunammo.png", 32, 64}, {"png/semi.png", 256, 1024},     {"png/smg.png", 256, 1024},
    {"png/shotgun.png", 256, 1024},  {"png/white.png", 1, 8},         {"png/target.png", 16, 16},
    {"png/indicator.png", 200, 200}, {"png/player.png", 16, 64},      {"png/medical.png", 16, 64},
    {"png/intel.png", 16, 64},       {"png/command.png", 16, 64},     {"png/tracer.png", 16, 64},
    {"png/ui/wait.png", 32, 64},     {"png/ui/join.png", 32, 64},     {"png/ui/reload.png", 32, 64},
    {"png/ui/bg.png", 512, 512},     {"png/ui/input.png", 32, 64},    {"png/ui/box_empty.png", 32, 64},
    {"png/ui/box_check.png", 32, 64}, {"png/ui/collapsed.png", 32, 64}, {"png/ui/expanded.png", 32, 64},
    {"png/ui/flags.png", 256, 256},  {"png/ui/alert.png", 32, 64},
};

TEST(AssetgenPng, EveryTextureDecodesAtASensibleSize) {
    for (const Expected& e : TEXTURES) {
        SCOPED_TRACE(e.name);
        Picture p = load(e.name);
        EXPECT_GE(std::min(p.w, p.h), e.min_side);
        EXPECT_LE(std::max(p.w, p.h), e.max_side);
        unsigned visible = 0;
        // Starts at byte 3 and steps by 4, so it visits alpha values only.
        for (size_t i = 3; i < p.px.size(); i += 4) visible += p.px[i] > 0;
        // More than a fiftieth of the pixels must show: a 32 x 32 picture has 1024, and 1024 / 50
        // gives 20, so 21 are needed.
        EXPECT_GT(visible, p.px.size() / 4 / 50) << "mostly empty";
    }
    Picture splash = load("png/splash.png");
    // Multiplied crosswise to avoid rounding: 640 x 480 gives 1920 on both sides.
    EXPECT_EQ(splash.w * 3, splash.h * 4) << "the loading picture is 4:3";
    Picture white = load("png/white.png");
    for (size_t i = 0; i < white.px.size(); i++) EXPECT_EQ(white.px[i], 255);
}

TEST(AssetgenPng, ScopesHaveUniformOpaqueEdgeColumnsAndAClearCentre) {
    for (const char* name : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        SCOPED_TRACE(name);
        Picture p = load(name);
        for (unsigned x : {0u, p.w - 1}) {
            const unsigned char* first = p.at(x, 0);
            EXPECT_EQ(first[3], 255);
            // The sum stays below 180, an average under 60 per channel.
            EXPECT_LT(first[0] + first[1] + first[2], 3 * 60) << "dark margin";
            // Each pixel is compared with the top one in all four bytes, so the opaque, dark
            // result for row 0 holds for the whole column.
            for (unsigned y = 0; y < p.h; y++) ASSERT_EQ(std::memcmp(p.at(x, y), first, 4), 0) << "column " << x << " row " << y;
        }
        // A view through the sight: transparent a little off the centre.
        EXPECT_EQ(p.alpha(p.w / 2 + p.w / 10, p.h / 2 - p.h / 10), 0u);
        // In a 256 x 256 picture the two points are at x 153 and 103, both at y 103.
        EXPECT_EQ(p.alpha(p.w / 2 - p.w / 10, p.h / 2 - p.h / 10), 0u);
    }
}

TEST(AssetgenPng, CrosshairReadsOnLightAndDarkAndMarkersPointUp) {
    Picture t = load("png/target.png");
    int light = 0, dark = 0;
    for (unsigned y = 0; y < t.h; y++)
        for (unsigned x = 0; x < t.w; x++) {
            const unsigned char* c = t.at(x, y);
            // Pixels less than half opaque are skipped. Red alone then stands for brightness:
            // above 200 is light, below 60 is dark, and a value between them, such as 128, adds 0.
            if (c[3] < 128) continue;
            (c[0] > 200 ? light : dark) += (c[0] > 200 || c[0] < 60) ? 1 : 0;
        }
    EXPECT_GT(light, 8);
    EXPECT_GT(dark, 8);

    // The hit indicator marks the direction of the top edge only.
    Picture ind = load("png/indicator.png");
    unsigned top = 0, bottom = 0;
    // At 200 x 200, rows 0 to 99 count as top and rows 100 to 199 as bottom.
    for (unsigned y = 0; y < ind.h; y++)
        for (unsigned x = 0; x < ind.w; x++) (y < ind.h / 2 ? top : bottom) += ind.alpha(x, y) > 0;
    EXPECT_GT(top, 200u);
    EXPECT_EQ(bottom, 0u);

    // Arrows: the narrow tip is in the top rows, centred.
    for (const char* name : {"png/player.png", "png/tracer.png"}) {
        SCOPED_TRACE(name);
        Picture p = load(name);
        // Counts only pixels more than half opaque, so a faint smoothed edge does not widen the
        // row.
        auto row_width = [&p](unsigned y) {
            unsigned n = 0;
            for (unsigned x = 0; x < p.w; x++) n += p.alpha(x, y) > 128;
            return n;
        };
        unsigned first = 0;
        while (first < p.h && row_width(first) == 0) first++;
        // An empty picture leaves first equal to p.h and stops here, before that row is read. It
        // also keeps first + p.h / 4 inside the picture.
        ASSERT_LT(first, p.h / 4);
        unsigned sum = 0, n = 0;
        for (unsigned x = 0; x < p.w; x++)
            if (p.alpha(x, first) > 128) sum += x, n++;
        // Row first has at least one counted pixel, so n is not 0. The mean of a centred tip is
        // half a pixel below p.w / 2, for example 15.5 against 16 at width 32, well within the
        // tolerance.
        EXPECT_NEAR(static_cast<double>(sum) / n, p.w / 2.0, 1.5);
        EXPECT_LT(row_width(first), row_width(first + p.h / 4));
    }
}

TEST(AssetgenPng, BackgroundTilesWithoutASeam) {
    // Wrapping from the last column to the first must not jump more than the
    // picture itself does between neighbouring columns.
    Picture p = load("png/ui/bg.png");
    // Gives the largest difference in a single colour channel between two columns; alpha is left
    // out.
    auto column_step = [&p](unsigned a, unsigned b) {
        int worst = 0;
        for (unsigned y = 0; y < p.h; y++)
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(p.at(a, y)[c] - p.at(b, y)[c]));
        return worst;
    };
    auto row_step = [&p](unsigned a, unsigned b) {
        int worst = 0;
        for (unsigned x = 0; x < p.w; x++)
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(p.at(x, a)[c] - p.at(x, b)[c]));
        return worst;
    };
    int inner = 0;
    // Written as x + 1 < p.w so that the last pair ends at the final column and the wrap-around
    // pair is left for the check below.
    for (unsigned x = 0; x + 1 < p.w; x++) inner = std::max(inner, column_step(x, x + 1));
    EXPECT_LE(column_step(p.w - 1, 0), inner);
    int inner_rows = 0;
    for (unsigned y = 0; y + 1 < p.h; y++) inner_rows = std::max(inner_rows, row_step(y, y + 1));
    EXPECT_LE(row_step(p.h - 1, 0), inner_rows);
    // The seam is judged against the picture's own steps, so a picture with harsh columns would
    // let a harsh seam pass; this cap prevents that.
    EXPECT_LT(inner, 64) << "subtle";
}

TEST(AssetgenPng, FlagAtlasHasOneDistinctOpaqueCellPerCode) {
    Picture p = load("png/ui/flags.png");
    ASSERT_EQ(p.w, 256u);
    ASSERT_EQ(p.h, 256u);
    // Returns the cell's raw pixels as a string, which gives the set below something it can order
    // and compare.
    auto cell = [&p](int column, int row) {
        std::string bytes;
        for (int y = 0; y < FLAG_CELL_HEIGHT; y++)
            for (int x = 0; x < FLAG_CELL_WIDTH; x++) {
                const unsigned char* c = p.at(column * FLAG_CELL_WIDTH + x, row * FLAG_CELL_HEIGHT + y);
                EXPECT_EQ(c[3], 255) << "cell " << column << "," << row << " not opaque";
                // The length is passed because colour bytes may be 0 and must not end the copy.
                bytes.append(reinterpret_cast<const char*>(c), 4);
            }
        return bytes;
    };
    std::set<std::string> seen;
    // Codes fill the atlas from left to right, then downward. The insert reports false for a cell
    // whose pixels were seen before, so two codes cannot share a picture.
    for (int i = 0; i < FLAG_CODE_COUNT; i++)
        EXPECT_TRUE(seen.insert(cell(i % FLAG_ATLAS_COLUMNS, i / FLAG_ATLAS_COLUMNS)).second) << FLAG_CODES[i];
    // The unknown cell is where the client looks for it (v = 0.9375), distinct too.
    EXPECT_EQ(FLAG_UNKNOWN_ROW * FLAG_CELL_HEIGHT, 240);
    // Uses the same set, so the unknown cell must differ from every flag in the table.
    EXPECT_TRUE(seen.insert(cell(FLAG_UNKNOWN_COLUMN, FLAG_UNKNOWN_ROW)).second);
    // Cell geometry matches the texture coordinates the client uses.
    EXPECT_FLOAT_EQ(FLAG_CELL_WIDTH / 256.0f, 0.0703125f);
    // The two fractions of 256 come to 18 and 12 pixels, which puts the unknown row, starting at
    // 240, at index 20.
    EXPECT_FLOAT_EQ(FLAG_CELL_HEIGHT / 256.0f, 0.046875f);
}

TEST(AssetgenPng, FlagCodeTableIsSortedAndSearchable) {
    // Strictly ascending, so a duplicate code fails as well as a misplaced one.
    for (int i = 1; i < FLAG_CODE_COUNT; i++) EXPECT_LT(std::strcmp(FLAG_CODES[i - 1], FLAG_CODES[i]), 0) << FLAG_CODES[i];
    // Pins the position of this entry: a code added or removed before it would shift the index,
    // and with it the atlas cell.
    EXPECT_STREQ(FLAG_CODES[126], "LAN");
    EXPECT_STREQ(FLAG_CODES[0], "AD");
    EXPECT_STREQ(FLAG_CODES[FLAG_CODE_COUNT - 1], "ZW");
    for (int i = 0; i < FLAG_CODE_COUNT; i++) EXPECT_EQ(flag_code_index(FLAG_CODES[i]), i);
    // Only an exact match counts. The list covers an empty string, values beyond both ends of the
    // table (AAA and ZZ), a change of case, and a near miss with a trailing space.
    for (const char* missing : {"", "ZZ", "lan", "LA ", "AAA"}) EXPECT_EQ(flag_code_index(missing), -1) << missing;
    EXPECT_EQ(flag_code_index(nullptr), -1);
}

} // namespace
