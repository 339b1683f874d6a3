// The map generator and the pitchmoor-map tool, run as a user runs it.
#include "mapgen/mapgen.h"

#include "map_tool_fixture.h"
#include "unit/blockmap/blockmap_test_util.h"

#include <lodepng.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using bmtest::MapHolder;
using bmtest::encode_all;

namespace {

// The shortest step a body takes from column a into column b, in blocks, and
// the level it stands at: water lets it sink into the bottom layer.
int stand_level(const BlockMap* m, int x, int y) {
    // Tops are layer numbers that grow downwards, so depth - 1 - top is the height above the
    // bottom layer.
    int top = 0;
    blockmap_column_top(m, x, y, nullptr, &top);
    int above_water = static_cast<int>(m->depth) - 1 - top;
    // In a map 64 deep, top 63 gives level 0, top 62 gives level 2 and top 61 gives level 3. Level
    // 1 is never returned: the step out of the water onto the first dry layer counts as two, just
    // within the limit the walk below allows.
    return above_water == 0 ? 0 : above_water + 1;
}

// Each case builds its own map, so no edit leaks into the next. Blocks count as held when a chain
// of shared faces leads them to layer 14 or 15; the rest are totalled in blocks and grouped into
// pieces.
TEST(Mapgen, FloatingBlocksAreCountedFromTheTwoBottomLayers) {
    // A 16 x 16 x 16 floor in its bottom layer; each case adds solid blocks (or removes them).
    struct Block {
        // z counts downwards: 15 is the bottom layer here, 14 the one above it.
        int x, y, z;
        bool solid;
    };
    struct Case {
        const char* what;
        std::vector<Block> edits;
        // What the count must give: the solid blocks that hang free, and the connected lumps they
        // form.
        size_t blocks, pieces;
    } cases[] = {
        {"the floor alone", {}, 0, 0},
        {"a block in the air", {{5, 5, 4, true}}, 1, 1},
        {"a column on the floor, and a ledge off its side", {{5, 5, 12, true}, {5, 5, 13, true}, {5, 5, 14, true},
                                                             {6, 5, 12, true}, {7, 5, 12, true}}, 0, 0},
        {"the second layer from the bottom is ground, even with air under it",
         {{9, 9, 14, true}, {9, 9, 15, false}}, 0, 0},
        {"two lumps: two pieces", {{2, 2, 3, true}, {2, 3, 3, true}, {10, 10, 8, true}}, 3, 2},
        {"touching the ground at an edge only", {{4, 4, 14, true}, {5, 5, 13, true}}, 1, 1},
        {"beside a held column across the map's side: no wrap",
         {{15, 7, 10, true}, {15, 7, 11, true}, {15, 7, 12, true}, {15, 7, 13, true}, {15, 7, 14, true},
          {0, 7, 10, true}}, 1, 1},
    };
    // The diagonal case shows that only faces connect: (5, 5, 13) differs from the ground block
    // (4, 4, 14) in every coordinate, so it floats. In the last case x = 0 and x = 15 would be
    // neighbours only if the map wrapped round, so the block at x = 0 is a piece of its own.
    for (const Case& c : cases) {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), 16, 16, 16, nullptr, 0), 1);
        // Edits run in the listed order, so the ground case first sets layer 14 and then takes the
        // floor away beneath it.
        for (const Block& b : c.edits) {
            if (b.solid)
                blockmap_set(m.get(), b.x, b.y, b.z, 0x808080);
            else
                blockmap_remove(m.get(), b.x, b.y, b.z);
        }
        FloatingBlocks f = mapgen_count_floating(m.get());
        EXPECT_EQ(f.blocks, c.blocks) << c.what;
        EXPECT_EQ(f.pieces, c.pieces) << c.what;
    }
    // A null map is accepted and counts as having nothing afloat.
    EXPECT_EQ(mapgen_count_floating(nullptr).blocks, 0u);
}

// The walk is a breadth-first search from the corner (0, 0). A step is allowed by the difference
// in level alone, so it works both ways, and reaching every column from one corner proves that
// every column reaches every other.
TEST(Mapgen, PlayableHoldsTogetherAndCanBeWalkedAtAnySize) {
    // The server's size, and odd ones, where the places kept dry are a few columns wide.
    const struct {
        uint32_t width, height, depth;
    } sizes[] = {{512, 512, 64}, {16, 16, 16}, {64, 32, 64}, {128, 128, 32}, {256, 256, 128}};
    for (const auto& size : sizes) {
        const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height) + " x " +
                                 std::to_string(size.depth);
        MapHolder m;
        ASSERT_TRUE(mapgen_generate_sized(m.get(), "playable", 9, size.width, size.height, size.depth)) << what;
        EXPECT_EQ(bmtest::colour_rule_violation(m.get()), "") << what;
        EXPECT_EQ(mapgen_count_floating(m.get()).blocks, 0u) << what;
        // Every column, dry or water, from every other, by steps of at most two.
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        // One flag for each column, row by row: column (x, y) is at y * w + x.
        std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        // Nothing is taken out of the queue; q moves along it while it grows. Its final length is
        // therefore the number of columns reached.
        std::vector<std::pair<int, int>> queue = {{0, 0}};
        seen[0] = 1;
        for (size_t q = 0; q < queue.size(); q++) {
            // The pair is copied, not referenced, because emplace_back below may move the queue's
            // storage while x and y are still in use.
            auto [x, y] = queue[q];
            const int here = stand_level(m.get(), x, y);
            const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
            for (int i = 0; i < 4; i++) {
                // This has to come before the flag is looked up: x = -1 would otherwise land on
                // the previous row's last column, or before the start of the vector.
                if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
                uint8_t& s = seen[static_cast<size_t>(ny[i]) * static_cast<size_t>(w) + static_cast<size_t>(nx[i])];
                if (s || std::abs(stand_level(m.get(), nx[i], ny[i]) - here) > 2) continue;
                // Marked on entering the queue, not on leaving it, so a column with several
                // reached neighbours is queued once and the count below stays exact.
                s = 1;
                queue.emplace_back(nx[i], ny[i]);
            }
        }
        // Equal sizes mean no column was left out; a shortfall is the number of columns cut off.
        EXPECT_EQ(queue.size(), seen.size()) << what;
        if (w != 512) continue;
        // The places kept dry, as the header gives them on the server's size.
        int wet = 0;
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) {
                // The two end strips are columns 0 to 145 and 366 to 511, over rows 143 to 368.
                // Each maps onto the other when the map is turned half way round.
                bool end = (x < 146 || x >= 366) && y >= 143 && y <= 368;
                // Distances run from the middle of a column, hence the 0.5. Around (256, 256),
                // column (256, 283) gives 0.25 + 756.25 = 756.5, within 28 * 28 = 784; column
                // (256, 284) gives 812.5 and is outside.
                bool disc = false;
                for (auto [cx, cy] : {std::pair{184, 320}, {256, 256}, {328, 192}})
                    disc = disc || (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= 28 * 28;
                // Level 4 is a top of 60, three layers above the bottom one at 63. A top of 61
                // gives level 3 and is counted.
                wet += (end || disc) && stand_level(m.get(), x, y) < 4; // three blocks above the water
            }
        EXPECT_EQ(wet, 0);
    }
}

// One pass over all columns gathers the totals, and the thresholds are checked afterwards. They
// are loose lower limits, which prove that a feature exists without fixing its exact amount.
TEST(Mapgen, TerrainHasItsFeaturesAndObeysTheColourRule) {
    MapHolder m;
    ASSERT_TRUE(mapgen_generate(m.get(), "terrain", 7));
    ASSERT_EQ(m->width, 512u);
    ASSERT_EQ(m->depth, 64u);
    EXPECT_EQ(bmtest::colour_rule_violation(m.get()), "");

    // A smaller top is a higher hill, so the search for the highest starts at 64, beyond any layer
    // of the map.
    int highest = 64, water = 0, covered_air = 0;
    int green = 0, grey = 0, sand = 0, blue = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // With the bottom layer known to be solid, each column has a top for the lookup below
            // to find.
            ASSERT_TRUE(blockmap_is_solid(m.get(), x, y, 63));
            uint32_t color = 0;
            int top = 0;
            blockmap_column_top(m.get(), x, y, &color, &top);
            highest = std::min(highest, top);
            // A top in the bottom layer means nothing stands above it, which is how water is told
            // from land.
            if (top == 63) water++;
            int r = static_cast<int>(color >> 16 & 255), g = static_cast<int>(color >> 8 & 255), b = static_cast<int>(color & 255);
            // The four colour checks are independent and compare channels with each other, so
            // shading does not matter much. For example (100, 140, 80) counts as green and (100,
            // 108, 115) as grey, while many colours fit none of them.
            if (g > r + 20 && g > b + 20) green++;
            if (b > r + 40 && b > g + 20) blue++;
            if (r > 180 && g > 160 && b < r - 30) sand++;
            if (std::abs(r - g) < 12 && std::abs(g - b) < 12) grey++;
            // Air with solid ground above it in the same column: caves, tunnels, overhangs.
            bool solid_seen = false;
            // The scan starts at the top block, which is solid, so the first air found below it is
            // covered. The break makes covered_air a number of columns, not of blocks.
            for (int z = top; z < 63; z++) {
                bool s = blockmap_is_solid(m.get(), x, y, z);
                if (!s && solid_seen) {
                    covered_air++;
                    break;
                }
                solid_seen = solid_seen || s;
            }
        }
    // Below 30 means at least one top is 34 or more layers above the bottom one.
    EXPECT_LT(highest, 30) << "hills";
    EXPECT_GT(water, 512 * 512 / 100) << "water in the bottom layer";
    EXPECT_GT(covered_air, 2000) << "overhangs and tunnels";
    EXPECT_GT(green, 512 * 512 / 2);
    EXPECT_GT(blue, 512 * 512 / 100);
    EXPECT_GT(sand, 500);
    EXPECT_GT(grey, 500);
    // The meshers' test terrain keeps its islands and platforms.
    FloatingBlocks floating = mapgen_count_floating(m.get());
    EXPECT_GT(floating.blocks, 500u) << "floating structures";
    EXPECT_GT(floating.pieces, 10u);

    // Its encoding decodes back to the same world.
    std::vector<uint8_t> data = encode_all(m.get());
    MapHolder back;
    ASSERT_EQ(blockmap_create(back.get(), 512, 512, 64, data.data(), data.size()), 1);
    // solid holds one bit for each block, hence the division by 8 to get bytes.
    ASSERT_EQ(std::memcmp(back->solid, m->solid, 512 * 512 * 64 / 8), 0);
    // The bits above say nothing of colours; encoding the decoded map again and comparing the
    // bytes covers those too.
    EXPECT_EQ(encode_all(back.get()), data);
}

// Maps a and b share a seed and must encode alike; c differs only in its seed and must not, which
// shows the seed is really used.
TEST(Mapgen, DeterministicPerSeedAndKind) {
    // The playable kind on a smaller map: the same code at a sixteenth of the time.
    for (auto [kind, size] : {std::pair{"terrain", 512u}, {"playable", 128u}}) {
        MapHolder a, b, c;
        ASSERT_TRUE(mapgen_generate_sized(a.get(), kind, 42, size, size, 64));
        ASSERT_TRUE(mapgen_generate_sized(b.get(), kind, 42, size, size, 64));
        ASSERT_TRUE(mapgen_generate_sized(c.get(), kind, 43, size, size, 64));
        EXPECT_EQ(encode_all(a.get()), encode_all(b.get())) << kind;
        EXPECT_NE(encode_all(a.get()), encode_all(c.get())) << kind;
    }
    MapHolder flat;
    ASSERT_TRUE(mapgen_generate(flat.get(), "flat", 1));
    // Steps of 31 and 29 sample 17 rows and 18 columns, 306 places spread over the map, instead of
    // visiting all 262144.
    for (int y = 0; y < 512; y += 31)
        for (int x = 0; x < 512; x += 29) {
            int top = 0;
            uint32_t color = 0;
            blockmap_column_top(flat.get(), x, y, &color, &top);
            ASSERT_EQ(top, 50);
            EXPECT_GT(color >> 8 & 255, color >> 16 & 255);
        }
    EXPECT_EQ(bmtest::colour_rule_violation(flat.get()), "");
    MapHolder bad;
    EXPECT_FALSE(mapgen_generate(bad.get(), "caves", 1));
    EXPECT_FALSE(mapgen_generate(bad.get(), nullptr, 1));
    // A refused kind leaves the map as it was, with no storage attached.
    EXPECT_EQ(bad->solid, nullptr);
    // Small sizes work too (the fuzz corpus uses them).
    MapHolder small;
    ASSERT_TRUE(mapgen_generate_sized(small.get(), "terrain", 5, 16, 16, 64));
    EXPECT_EQ(bmtest::colour_rule_violation(small.get()), "");
}

class PitchmoorMapTool : public MapToolTest {
protected:
    // The stream closes when this returns, so the whole file is on disk before the tool is
    // started. An empty vector still creates the file, with no bytes in it.
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(PitchmoorMapTool, GenerateInfoRoundtrip) {
    ToolRun g = run({"generate", "terrain", "3", path("t.vxl")});
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_NE(g.out.find("wrote"), std::string::npos);

    ToolRun info = run({"info", path("t.vxl")});
    ASSERT_EQ(info.status, 0) << info.err;
    std::istringstream lines(info.out);
    std::string line;
    std::set<std::string> keys;
    while (std::getline(lines, line)) {
        // Each line of the report must be "key: value"; the keys are gathered in a set, so their
        // order is free.
        size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        keys.insert(line.substr(0, colon));
    }
    for (const char* key : {"width", "height", "depth", "solid_blocks", "coloured_entries", "columns", "spans"})
        EXPECT_TRUE(keys.count(key)) << key;
    // The newline is part of the text searched for, so a longer number such as 5120 would not
    // match.
    EXPECT_NE(info.out.find("width: 512\n"), std::string::npos);
    EXPECT_NE(info.out.find("depth: 64\n"), std::string::npos);
    EXPECT_NE(info.out.find("columns: 262144\n"), std::string::npos);

    MapHolder m;
    std::string bytes = slurp(path("t.vxl"));
    ASSERT_EQ(blockmap_create(m.get(), 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
    uint64_t solid = 0;
    // The solid blocks are counted here straight from the bit words, 32 blocks to a word, as an
    // independent check on the number the tool prints.
    for (size_t i = 0; i < 512 * 512 * 64 / 32; i++) solid += static_cast<uint64_t>(__builtin_popcount(m->solid[i]));
    EXPECT_NE(info.out.find("solid_blocks: " + std::to_string(solid) + "\n"), std::string::npos);

    ToolRun rt = run({"roundtrip", path("t.vxl"), path("back.vxl")});
    ASSERT_EQ(rt.status, 0) << rt.err;
    EXPECT_EQ(rt.out, "identical\n");
    EXPECT_EQ(slurp(path("back.vxl")), bytes);
}

TEST_F(PitchmoorMapTool, GenerateWritesEachKindAsTheLibraryMakesIt) {
    // The test terrain's run is GenerateInfoRoundtrip's.
    for (const char* kind : {"playable", "flat"}) {
        ToolRun g = run({"generate", kind, "5", path("k.vxl")});
        ASSERT_EQ(g.status, 0) << kind << ": " << g.err;
        MapHolder m;
        ASSERT_TRUE(mapgen_generate(m.get(), kind, 5));
        std::vector<uint8_t> expected = encode_all(m.get());
        std::string bytes = slurp(path("k.vxl"));
        // The sizes are compared first, so memcmp never reads past the shorter buffer. A plain
        // true or false also keeps whole maps out of the failure message.
        EXPECT_TRUE(bytes.size() == expected.size() && std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0)
            << kind;
    }
}

TEST_F(PitchmoorMapTool, RoundtripReportsTheFirstDifference) {
    // A valid map whose column (1, 0) is split into an empty span the encoder
    // would not write: the re-encoding differs from that column's first byte.
    std::vector<uint8_t> data;
    bmtest::put_floor_column(data, 64, 0x7F674028);
    // The first column takes 8 bytes, a 4-byte span header and one colour, so this column starts
    // at offset 8. Its first byte is 1, for a further span after this one, where the encoder
    // writes 0 for a single last span.
    bmtest::put_span(data, 1, 62, 61, 0);
    bmtest::put_span(data, 0, 63, 63, 62, {0x7F674028});
    for (int i = 2; i < 512 * 512; i++) bmtest::put_floor_column(data, 64, 0x7F674028);
    write("odd.vxl", data);
    ToolRun rt = run({"roundtrip", path("odd.vxl"), path("out.vxl")});
    // A difference is a result and not a failure: the tool still exits 0.
    ASSERT_EQ(rt.status, 0) << rt.err;
    EXPECT_EQ(rt.out, "different at offset 8\n");
}

TEST_F(PitchmoorMapTool, TopdownPicture) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 512, 512, 64, nullptr, 0), 1);
    blockmap_set(m.get(), 10, 300, 20, 0x00123456);
    // This takes the only block of its column, leaving nothing to see from above.
    blockmap_remove(m.get(), 400, 7, 63);
    ASSERT_GT(blockmap_write_file(m.get(), path("m.vxl").c_str()), 0u);
    ToolRun r = run({"topdown", path("m.vxl"), path("m.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<unsigned char> pixels;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(pixels, w, h, path("m.png")), 0u);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 512u);
    // The decoder returns four bytes a pixel, red, green, blue and alpha, row by row from the top.
    auto at = [&](unsigned x, unsigned y) {
        const unsigned char* p = &pixels[(y * 512 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(10, 300), (std::vector<int>{0x12, 0x34, 0x56, 255})); // row = y, column = x
    // The same numbers swapped must show the plain floor; a picture with its axes exchanged would
    // have the set block here.
    EXPECT_EQ(at(300, 10), (std::vector<int>{0x67, 0x40, 0x28, 255}));
    // An empty column becomes a fully transparent pixel.
    EXPECT_EQ(at(400, 7), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(PitchmoorMapTool, BadInputGivesAMessageAndAFailure) {
    std::vector<uint8_t> good;
    for (int i = 0; i < 512 * 512; i++) bmtest::put_floor_column(good, 64, 0x7F674028);
    // One byte short, so the last column's colour is incomplete.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    write("cut.vxl", cut);
    write("empty.vxl", {});
    struct Case {
        std::vector<std::string> args;
        // 2 is for a command line the tool cannot accept, 1 for a file it cannot read, decode or
        // write.
        int status;
        const char* message;
    };
    // The seeds fail in three ways: a sign, 4294967296, which is one more than 32 bits hold, and
    // letters after the digits.
    const std::vector<Case> cases = {
        {{}, 2, "usage"},
        {{"explode"}, 2, "unknown command"},
        {{"info"}, 2, "usage"},
        {{"info", "a", "b"}, 2, "usage"},
        {{"generate", "caves", "1", path("x.vxl")}, 2, "unknown map kind"},
        {{"generate", "terrain", "-1", path("x.vxl")}, 2, "bad seed"},
        {{"generate", "terrain", "4294967296", path("x.vxl")}, 2, "bad seed"},
        {{"generate", "terrain", "12ab", path("x.vxl")}, 2, "bad seed"},
        {{"info", path("missing.vxl")}, 1, "cannot open"},
        {{"info", path("cut.vxl")}, 1, "not a valid 512 x 512 x 64 VXL map"},
        {{"info", path("empty.vxl")}, 1, "not a valid"},
        {{"info", dir}, 1, "cannot read"},
        {{"roundtrip", path("cut.vxl"), path("o.vxl")}, 1, "not a valid"},
        {{"topdown", path("cut.vxl"), path("o.png")}, 1, "not a valid"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    // The refused commands must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(path("x.vxl")));
    EXPECT_FALSE(std::filesystem::exists(path("o.vxl")));

    // A valid input is needed here, so that the missing output folder is the only thing that can
    // fail.
    write("good.vxl", good);
    ToolRun w = run({"roundtrip", path("good.vxl"), path("no/such/dir/o.vxl")});
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.err.find("cannot write"), std::string::npos);
    ToolRun t = run({"topdown", path("good.vxl"), path("no/such/dir/o.png")});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("cannot write"), std::string::npos);
    // Help that was asked for goes to standard output with status 0, unlike the usage message for
    // a bad command line.
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("roundtrip IN OUT"), std::string::npos);
}

} // namespace
