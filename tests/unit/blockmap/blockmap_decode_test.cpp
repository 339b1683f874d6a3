// The VXL decoder on hand-built data: the two one-span columns, truncation,
// the wrap fix-up, bottom colour runs and span values outside the column.
#include "blockmap_test_util.h"

#include <memory>

using bmtest::MapHolder;
using bmtest::colour_rule_violation;
using bmtest::has_entry;
using bmtest::put_floor_column;
using bmtest::put_span;

namespace {

constexpr uint32_t C1 = 0x7F112233, C2 = 0x7F445566, C3 = 0x7F778899, C4 = 0x01AABBCC;

// A 4 x 4 x 64 map (16 columns) whose column (1, 1), away from the wrap
// fix-up's edges, is given and the rest are floors.
std::vector<uint8_t> with_inner_column(const std::vector<uint8_t>& column) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 16; i++) {
        if (i == 5)
            data.insert(data.end(), column.begin(), column.end());
        else
            put_floor_column(data, 64, C1);
    }
    return data;
}

TEST(BlockmapDecode, AllAirColumnAndSolidColumnWithColouredTop) {
    std::vector<uint8_t> data;
    put_span(data, 0, 64, 63, 0);      // column (0, 0): air from top to bottom
    put_span(data, 0, 0, 0, 0, {C4});  // column (1, 0): solid from z = 0, top coloured
    for (int i = 2; i < 16; i++) put_floor_column(data, 64, C1);
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 4, 4, 64, data.data(), data.size()), 1);
    for (int z = 0; z < 64; z++) {
        EXPECT_FALSE(blockmap_is_solid(m.get(), 0, 0, z)) << z;
        EXPECT_TRUE(blockmap_is_solid(m.get(), 1, 0, z)) << z;
    }
    // The decoder keeps the fourth byte as stored.
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 0, 0), C4);
    EXPECT_EQ(blockmap_get_color(m.get(), 2, 0, 63), C1);
    // Column (1, 0) borders the air column over its whole height: the wrap
    // fix-up and the plain neighbour rule leave those blocks default-coloured.
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 0, 30), BLOCKMAP_DEFAULT_COLOR);
}

TEST(BlockmapDecode, DataOneByteShortFailsButKeepsEarlierColumns) {
    std::vector<uint8_t> data;
    put_span(data, 0, 10, 10, 0, {C2}); // column (0, 0)
    for (int i = 1; i < 16; i++) put_floor_column(data, 64, C1);
    {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), 4, 4, 64, data.data(), data.size()), 1);
    }
    // Cut inside the last span's colour, then inside its header, then at a column edge.
    const size_t cuts[] = {data.size() - 1, data.size() - 6, data.size() - 8};
    for (size_t cut : cuts) {
        MapHolder m;
        EXPECT_EQ(blockmap_create(m.get(), 4, 4, 64, data.data(), cut), 0) << cut;
        ASSERT_NE(m->solid, nullptr);
        EXPECT_FALSE(blockmap_is_solid(m.get(), 0, 0, 9));
        EXPECT_EQ(blockmap_get_color(m.get(), 0, 0, 10), C2);
        EXPECT_FALSE(blockmap_is_solid(m.get(), 2, 3, 62));
        // The undecoded last column stays solid from the top, without entries.
        for (int z = 0; z < 64; z++) EXPECT_TRUE(blockmap_is_solid(m.get(), 3, 3, z));
        EXPECT_EQ(m->chunks[0].entries[m->chunks[0].count - 1].key, blockmap_key(2, 3, 63));
    }
    MapHolder empty;
    EXPECT_EQ(blockmap_create(empty.get(), 4, 4, 64, data.data(), 0), 0);
    EXPECT_TRUE(blockmap_is_solid(empty.get(), 0, 0, 0));
}

TEST(BlockmapDecode, TruncatedNextSpanHeaderFails) {
    // Column (0, 0) has two spans; the data ends two bytes into the second header.
    std::vector<uint8_t> data;
    put_span(data, 2, 5, 5, 0, {C2});
    data.push_back(0);
    data.push_back(20);
    MapHolder m;
    EXPECT_EQ(blockmap_create(m.get(), 4, 4, 64, data.data(), data.size()), 0);
    EXPECT_FALSE(blockmap_is_solid(m.get(), 0, 0, 4));
}

TEST(BlockmapDecode, WrapFixUpColoursBlocksExposedOnlyAcrossTheEdge) {
    // 16 x 16 x 8: column (15, 3) is all air, (0, 3) is solid from z = 2 with a
    // coloured top only, so its side faces the air column through the wrap.
    std::vector<uint8_t> data;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            if (y == 3 && x == 15)
                put_span(data, 0, 8, 7, 0);
            else if (y == 3 && x == 0)
                put_span(data, 0, 2, 2, 0, {C2});
            else if (y == 3 && x == 1)
                put_span(data, 0, 2, 2, 0, {C3});
            else
                put_span(data, 0, 7, 7, 0, {C1});
        }
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 8, data.data(), data.size()), 1);
    EXPECT_EQ(blockmap_get_color(m.get(), 0, 3, 2), C2);
    for (int z = 3; z < 8; z++) {
        EXPECT_TRUE(has_entry(m.get(), 0, 3, z)) << z;
        EXPECT_EQ(blockmap_get_color(m.get(), 0, 3, z), BLOCKMAP_DEFAULT_COLOR);
    }
    // Both of the pair (5, 0) / (5, 15) are solid at the bottom and air above it.
    EXPECT_EQ(blockmap_get_color(m.get(), 5, 0, 7), C1);
    EXPECT_FALSE(has_entry(m.get(), 5, 0, 6));
    // The data did not colour (1, 3)'s sides facing the floor columns: the decoder
    // takes the file's colours as they are away from the wrap.
    EXPECT_FALSE(has_entry(m.get(), 1, 3, 4));
}

TEST(BlockmapDecode, SpansWithBottomRunsAndNonZeroFirstAir) {
    // Column (1, 1), going down: solid 0..1 (first span's A = 2), air 2..4,
    // top run 5..6, uncoloured 7..8, bottom run 9..10, air 11..19, then a last
    // span solid from 20 with its top block coloured.
    std::vector<uint8_t> col;
    put_span(col, 1 + 2 + 2, 5, 6, 2, {C1, C2, C3, C4});
    put_span(col, 0, 20, 20, 11, {C2});
    MapHolder m;
    std::vector<uint8_t> data = with_inner_column(col);
    ASSERT_EQ(blockmap_create(m.get(), 4, 4, 64, data.data(), data.size()), 1);
    const bool solid[] = {1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int z = 0; z < 21; z++) EXPECT_EQ(blockmap_is_solid(m.get(), 1, 1, z), solid[z]) << z;
    for (int z = 21; z < 64; z++) EXPECT_TRUE(blockmap_is_solid(m.get(), 1, 1, z));
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 1, 5), C1);
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 1, 6), C2);
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 1, 9), C3);
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 1, 10), C4);
    EXPECT_EQ(blockmap_get_color(m.get(), 1, 1, 20), C2);
    EXPECT_FALSE(has_entry(m.get(), 1, 1, 7));
    EXPECT_FALSE(has_entry(m.get(), 1, 1, 0)); // the file gave it no colour
}

// Values the format does not forbid but that point outside the column: none may
// touch another column's bits or create an entry outside the map.
TEST(BlockmapDecode, SpanValuesBeyondTheDepthStayInsideTheColumn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> column;
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* name, auto build) {
        std::vector<uint8_t> c;
        build(c);
        cases.push_back({name, c});
    };
    // depth 8 here, so every value from 8 up lies below the map.
    add("S and E below the depth", [](auto& c) { put_span(c, 0, 10, 12, 0, {C1, C2, C3}); });
    add("A below the depth", [](auto& c) { put_span(c, 0, 3, 3, 200, {C1}); });
    add("E far below S", [](auto& c) { put_span(c, 0, 6, 1, 0); });
    add("top run straddles the bottom", [](auto& c) { put_span(c, 0, 6, 9, 0, {C1, C2, C3, C4}); });
    add("N shorter than its top run", [](auto& c) {
        put_span(c, 2, 1, 4, 0, {C1});
        put_span(c, 0, 6, 6, 5, {C2});
    });
    add("bottom run above z = 0", [](auto& c) {
        put_span(c, 4, 1, 1, 0, {C1, C2, C3});
        put_span(c, 0, 6, 6, 1, {C4});
    });
    add("bottom run below the depth", [](auto& c) {
        put_span(c, 4, 1, 1, 0, {C1, C2, C3});
        put_span(c, 0, 255, 254, 250);
    });
    add("overlapping spans", [](auto& c) {
        put_span(c, 3, 4, 5, 0, {C1, C2});
        put_span(c, 0, 3, 4, 2, {C3, C4});
    });
    add("zero-length span chain", [](auto& c) {
        put_span(c, 1, 2, 1, 0);
        put_span(c, 1, 2, 1, 2);
        put_span(c, 0, 8, 7, 2);
    });
    for (const Case& k : cases) {
        // Column (1, 1) of a 4 x 4 x 8 map holds the case; the rest are floors.
        std::vector<uint8_t> data;
        for (int i = 0; i < 16; i++) {
            if (i == 5)
                data.insert(data.end(), k.column.begin(), k.column.end());
            else
                put_floor_column(data, 8, C1);
        }
        MapHolder m;
        EXPECT_EQ(blockmap_create(m.get(), 4, 4, 8, data.data(), data.size()), 1) << k.name;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                if (x == 1 && y == 1) continue;
                for (int z = 0; z < 8; z++) ASSERT_EQ(blockmap_is_solid(m.get(), x, y, z), z == 7) << k.name;
            }
        const BlockMapChunk& chunk = m->chunks[0];
        for (uint32_t i = 0; i < chunk.count; i++) {
            EXPECT_LT(chunk.entries[i].key & 0xFF, 8u) << k.name;
            if (i) {
                EXPECT_LT(chunk.entries[i - 1].key, chunk.entries[i].key) << k.name;
            }
        }
        // Whatever was decoded must encode and decode again without harm.
        std::vector<uint8_t> out(blockmap_encode_bound(m.get()));
        size_t length = 0;
        blockmap_encode(m.get(), out.data(), &length);
        MapHolder again;
        EXPECT_EQ(blockmap_create(again.get(), 4, 4, 8, out.data(), length), 1) << k.name;
        for (int z = 0; z < 8; z++)
            EXPECT_EQ(blockmap_is_solid(again.get(), 1, 1, z), blockmap_is_solid(m.get(), 1, 1, z)) << k.name << z;
    }
}

TEST(BlockmapSizeFromData, CountsColumnsAndDepth) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 20; i++) put_span(data, 0, 30, 31, 0, {C1, C2}); // 20 columns, E = 31
    put_span(data, 2, 3, 3, 0, {C1});
    put_span(data, 0, 40, 39, 4); // a two-span column with E = 39
    uint32_t size = 0, depth = 0;
    ASSERT_EQ(blockmap_size_from_data(&size, &depth, data.data(), data.size()), 1);
    EXPECT_EQ(size, 4u); // floor(sqrt(21))
    EXPECT_EQ(depth, 64u);
    EXPECT_EQ(blockmap_size_from_data(&size, &depth, nullptr, 10), 0);
    // A span cut short is not walked past the end.
    ASSERT_EQ(blockmap_size_from_data(&size, &depth, data.data(), 6), 1);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(depth, 32u);
    ASSERT_EQ(blockmap_size_from_data(&size, &depth, data.data(), 0), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(depth, 0u);
}

TEST(BlockmapDecode, FullSizeFlatRoundTripThroughSizeFromData) {
    MapHolder flat;
    ASSERT_EQ(blockmap_create(flat.get(), 512, 512, 64, nullptr, 0), 1);
    auto out = std::make_unique_for_overwrite<uint8_t[]>(blockmap_encode_bound(flat.get()));
    size_t length = 0;
    blockmap_encode(flat.get(), out.get(), &length);
    EXPECT_EQ(length, 512u * 512u * 8u);
    uint32_t size = 0, depth = 0;
    ASSERT_EQ(blockmap_size_from_data(&size, &depth, out.get(), length), 1);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(depth, 64u);
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 512, 512, 64, out.get(), length), 1);
    EXPECT_EQ(blockmap_get_color(m.get(), 300, 200, 63), 0x7F000000u | BLOCKMAP_DEFAULT_COLOR);
    EXPECT_FALSE(blockmap_is_solid(m.get(), 300, 200, 62));
    EXPECT_EQ(colour_rule_violation(m.get()), "");
}

} // namespace
