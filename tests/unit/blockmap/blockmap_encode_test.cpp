// The VXL encoder: round trips of built maps, the stream against the one-shot
// encoder, the file writer, and maps from an independent span writer.
#include "blockmap_test_util.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using bmtest::MapHolder;
using bmtest::encode_all;
using bmtest::colour_rule_violation;
using bmtest::put_span;

namespace {

std::vector<uint8_t> encode_stream(const BlockMap* map, size_t piece, std::vector<size_t>* sizes = nullptr) {
    BlockMapStream stream;
    blockmap_stream_init(&stream, map, piece);
    std::vector<uint8_t> out, buffer(piece + 1, 0xEE);
    for (size_t n; (n = blockmap_stream_read(&stream, buffer.data())) > 0;) {
        EXPECT_LE(n, piece);
        EXPECT_EQ(buffer[piece], 0xEE) << "read wrote past the piece";
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
        if (sizes) sizes->push_back(n);
    }
    EXPECT_EQ(blockmap_stream_read(&stream, buffer.data()), 0u);
    blockmap_stream_free(&stream);
    return out;
}

// Bits equal everywhere and colours (fourth byte aside) equal on every exposed block.
void expect_same_world(const BlockMap* a, const BlockMap* b, const char* what) {
    ASSERT_EQ(a->width, b->width);
    for (int y = 0; y < static_cast<int>(a->height); y++)
        for (int x = 0; x < static_cast<int>(a->width); x++)
            for (int z = 0; z < static_cast<int>(a->depth); z++) {
                ASSERT_EQ(blockmap_is_solid(a, x, y, z), blockmap_is_solid(b, x, y, z))
                    << what << " bit " << x << "," << y << "," << z;
                if (blockmap_is_solid(a, x, y, z) && bmtest::exposed_ref(a, x, y, z)) {
                    ASSERT_EQ(blockmap_get_color(a, x, y, z) & 0xFFFFFF, blockmap_get_color(b, x, y, z) & 0xFFFFFF)
                        << what << " colour " << x << "," << y << "," << z;
                }
            }
}

// Hills, overhangs, tunnels, floating boxes and pits to the bottom, built with
// edits so the colour rule holds; several solid sections per column.
void build_rough_map(BlockMap* m, uint32_t seed) {
    ASSERT_EQ(blockmap_create(m, 64, 64, 64, nullptr, 0), 1);
    std::mt19937 rng(seed);
    auto color = [&rng]() { return static_cast<uint32_t>(rng()) & 0xFFFFFF; };
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int top = 30 + static_cast<int>(12 * std::sin(x * 0.21) * std::cos(y * 0.17));
            for (int z = top; z < 64; z++) blockmap_set(m, x, y, z, color());
        }
    // Tunnels through the ground along x and y.
    for (int x = 0; x < 64; x++)
        for (int z = 46; z < 49; z++) {
            blockmap_remove(m, x, 20, z);
            blockmap_remove(m, 40, x, z + 5);
        }
    // Floating boxes and a bridge.
    for (int b = 0; b < 12; b++) {
        int bx = static_cast<int>(rng() % 60), by = static_cast<int>(rng() % 60), bz = 3 + static_cast<int>(rng() % 12);
        for (int dx = 0; dx < 4; dx++)
            for (int dy = 0; dy < 3; dy++)
                for (int dz = 0; dz < 3; dz++) blockmap_set(m, bx + dx, by + dy, bz + dz, color());
    }
    // Pits whose walls are exposed down to the bottom layer.
    for (int p = 0; p < 6; p++) {
        int px = static_cast<int>(rng() % 62), py = static_cast<int>(rng() % 62);
        for (int z = 0; z < 64; z++) {
            blockmap_remove(m, px, py, z);
            blockmap_remove(m, px + 1, py, z);
        }
    }
    // Blocks at the wrap edges and the top layer.
    for (int i = 0; i < 64; i += 5) {
        blockmap_set(m, 0, i, 0, color());
        blockmap_remove(m, 63, i, 50);
    }
    // Single holes inside the mass: exposed blocks between hidden ones.
    for (int i = 0; i < 200; i++)
        blockmap_remove(m, static_cast<int>(rng() % 64), static_cast<int>(rng() % 64), 50 + static_cast<int>(rng() % 13));
}

TEST(BlockmapEncode, RoundTripOfBuiltMapsKeepsBitsAndColours) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        MapHolder m;
        build_rough_map(m.get(), seed);
        ASSERT_EQ(colour_rule_violation(m.get()), "");
        std::vector<uint8_t> data = encode_all(m.get());
        MapHolder back;
        ASSERT_EQ(blockmap_create(back.get(), 64, 64, 64, data.data(), data.size()), 1);
        expect_same_world(m.get(), back.get(), "round trip");
        ASSERT_EQ(colour_rule_violation(back.get()), "");
        // The encoder writes 0x7F as the fourth byte.
        const BlockMapChunk& c = back->chunks[0];
        for (uint32_t i = 0; i < c.count; i++) ASSERT_EQ(c.entries[i].color >> 24, 0x7Fu);
        EXPECT_EQ(encode_all(back.get()), data) << "a second round trip must give the same bytes";
    }
}

TEST(BlockmapEncode, ColumnShapes) {
    // Single columns on a 1 x 1 map, so no side is exposed: the wire form of
    // each case follows from the column alone.
    struct Case {
        const char* name;
        std::vector<int> solid; // z values
        std::vector<uint8_t> expected;
    };
    auto spans = [](std::initializer_list<std::initializer_list<int>> list) {
        std::vector<uint8_t> out;
        for (auto span : list) {
            auto it = span.begin();
            int n = it[0], s = it[1], e = it[2], a = it[3];
            std::vector<uint32_t> colors(span.size() - 4, 0x7F674028);
            put_span(out, n, s, e, a, colors);
        }
        return out;
    };
    std::vector<Case> cases = {
        {"all air", {}, spans({{0, 8, 7, 0}})},
        {"full column", {0, 1, 2, 3, 4, 5, 6, 7}, spans({{0, 0, 0, 0, 1}})},
        {"floating block over a floor", {2, 7}, spans({{2, 2, 2, 0, 1}, {0, 7, 7, 3, 1}})},
        // A solid section resting on air: the bottom run above the air.
        {"section with a bottom run", {2, 3, 4, 5}, spans({{3, 2, 2, 0, 1, 1}, {0, 8, 7, 6}})},
    };
    for (const Case& k : cases) {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), 1, 1, 8, nullptr, 0), 1);
        blockmap_remove(m.get(), 0, 0, 7);
        for (int z : k.solid) blockmap_set(m.get(), 0, 0, z, BLOCKMAP_DEFAULT_COLOR);
        EXPECT_EQ(encode_all(m.get()), k.expected) << k.name;
    }
}

TEST(BlockmapEncode, DeepMapsRoundTripAndAnAirColumnAt256StaysInStep) {
    // Depths past 64 take the four-word column path; at 256 an all-air column
    // cannot be written exactly, but the columns after it must still decode.
    for (uint32_t depth : {100u, 256u}) {
        MapHolder m;
        ASSERT_EQ(blockmap_create(m.get(), 4, 2, depth, nullptr, 0), 1);
        const int d = static_cast<int>(depth);
        for (int z = 0; z < d; z += 3) blockmap_set(m.get(), 1, 0, z, 0x00102030u + static_cast<uint32_t>(z));
        for (int z = 70; z < d; z++) blockmap_set(m.get(), 2, 1, z, 0x00405060);
        blockmap_remove(m.get(), 3, 1, d - 1);
        std::vector<uint8_t> data = encode_all(m.get());
        MapHolder back;
        ASSERT_EQ(blockmap_create(back.get(), 4, 2, depth, data.data(), data.size()), 1) << depth;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++)
                for (int z = 0; z < d; z++) {
                    bool expected = blockmap_is_solid(m.get(), x, y, z) || (depth == 256 && x == 3 && y == 1 && z == 255);
                    ASSERT_EQ(blockmap_is_solid(back.get(), x, y, z), expected) << depth << ": " << x << "," << y << "," << z;
                }
        EXPECT_EQ(blockmap_get_color(back.get(), 1, 0, 99) & 0xFFFFFF, 0x00102030u + 99);
        // At 256 the filled-in block hides a coloured neighbour; that is the format's limit.
        if (depth != 256) {
            EXPECT_EQ(colour_rule_violation(back.get()), "");
        }
    }
}

TEST(BlockmapStream, PiecesConcatenateToTheOneShotEncoding) {
    MapHolder m;
    build_rough_map(m.get(), 7);
    std::vector<uint8_t> whole = encode_all(m.get());
    ASSERT_GT(whole.size(), 4096u);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}, size_t{1024}, size_t{4096}, whole.size(),
                         whole.size() + 1}) {
        std::vector<size_t> sizes;
        EXPECT_EQ(encode_stream(m.get(), piece, &sizes), whole) << "piece " << piece;
        // Every piece but the last is full.
        for (size_t i = 0; i + 1 < sizes.size(); i++) ASSERT_EQ(sizes[i], piece) << "piece " << piece;
    }
}

TEST(BlockmapStream, LastColumnJustPastAPieceBoundary) {
    // A flat 16 x 16 map is 256 columns of 8 bytes, exactly two pieces; a
    // floating block in the last column adds a span of 8 bytes.
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 64, nullptr, 0), 1);
    std::vector<size_t> sizes;
    encode_stream(m.get(), 1024, &sizes);
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024}));
    blockmap_set(m.get(), 15, 15, 10, 0x123456);
    sizes.clear();
    std::vector<uint8_t> streamed = encode_stream(m.get(), 1024, &sizes);
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 8}));
    EXPECT_EQ(streamed, encode_all(m.get()));
}

TEST(BlockmapStream, BadArgumentsDeliverNothing) {
    MapHolder m;
    ASSERT_EQ(blockmap_create(m.get(), 16, 16, 8, nullptr, 0), 1);
    uint8_t buffer[16];
    BlockMapStream stream;
    blockmap_stream_init(&stream, m.get(), 0);
    EXPECT_EQ(blockmap_stream_read(&stream, buffer), 0u);
    blockmap_stream_free(&stream);
    blockmap_stream_init(&stream, nullptr, 16);
    EXPECT_EQ(blockmap_stream_read(&stream, buffer), 0u);
    blockmap_stream_free(&stream);
    blockmap_stream_init(&stream, m.get(), 16);
    EXPECT_EQ(blockmap_stream_read(&stream, nullptr), 0u);
    EXPECT_EQ(blockmap_stream_read(nullptr, buffer), 0u);
    EXPECT_EQ(blockmap_stream_read(&stream, buffer), 16u);
    blockmap_stream_free(&stream);
    blockmap_stream_free(&stream);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BlockmapWriteFile, WritesTheStreamedBytes) {
    MapHolder m;
    build_rough_map(m.get(), 11);
    std::string dir = testing::TempDir() + "blockmap_write_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string path = dir + "/map.vxl";
    size_t written = blockmap_write_file(m.get(), path.c_str());
    std::vector<uint8_t> bytes = read_file(path);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(bytes, encode_stream(m.get(), 1024));

    EXPECT_EQ(blockmap_write_file(nullptr, path.c_str()), 0u);
    EXPECT_EQ(blockmap_write_file(m.get(), nullptr), 0u);
    EXPECT_EQ(blockmap_write_file(m.get(), (dir + "/missing/map.vxl").c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    // A device that refuses the data: the failure is reported, not the count.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(blockmap_write_file(m.get(), "/dev/full"), 0u);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
    std::filesystem::remove_all(dir);
}

// An independent writer of valid but unusual columns, straight from the format:
// a non-zero A in the first span (solid, uncoloured blocks at the top), bottom
// colour runs, empty top runs, zero-length air between spans, and a last span
// that may be all air. It also records what each column must decode to.
struct ColumnModel {
    std::vector<bool> solid;
    std::vector<int64_t> color; // -1 where the file gives no colour
};

ColumnModel write_odd_column(std::mt19937& rng, int depth, std::vector<uint8_t>& out) {
    ColumnModel model{std::vector<bool>(static_cast<size_t>(depth), true), std::vector<int64_t>(static_cast<size_t>(depth), -1)};
    auto pick = [&rng](int lo, int hi) { return lo >= hi ? lo : lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    auto random_color = [&rng]() { return static_cast<uint32_t>(rng()); };
    int a = rng() % 3 == 0 ? pick(0, 6) : 0;
    for (;;) {
        int s = pick(a, std::min(a + 6, depth));
        bool last = s >= depth - 2 || rng() % 4 == 0;
        int room = last ? depth - s : 0;
        for (int z = a; z < s; z++) model.solid[static_cast<size_t>(z)] = false;
        // S = 0 cannot have an empty top run: E would be -1.
        int min_top = s == 0 ? 1 : 0;
        if (last) {
            int top = s == depth ? 0 : pick(min_top, std::min(room, 5));
            std::vector<uint32_t> colors;
            for (int i = 0; i < top; i++) {
                colors.push_back(random_color());
                model.color[static_cast<size_t>(s + i)] = colors.back();
            }
            put_span(out, 0, s, s + top - 1, a, colors);
            return model;
        }
        // Solid section s .. next_a - 1, then the next span's air from next_a.
        int next_a = pick(s + 1, std::min(s + 10, depth - 1));
        int section = next_a - s;
        int top = pick(min_top, section);
        int bottom = pick(0, section - top);
        std::vector<uint32_t> colors;
        for (int i = 0; i < top; i++) {
            colors.push_back(random_color());
            model.color[static_cast<size_t>(s + i)] = colors.back();
        }
        for (int i = 0; i < bottom; i++) {
            colors.push_back(random_color());
            model.color[static_cast<size_t>(next_a - bottom + i)] = colors.back();
        }
        put_span(out, 1 + top + bottom, s, s + top - 1, a, colors);
        a = next_a;
    }
}

TEST(BlockmapEncode, IndependentlyWrittenOddLayoutsSurviveReencoding) {
    const int W = 16, H = 16, D = 64;
    std::mt19937 rng(99);
    for (int round = 0; round < 4; round++) {
        std::vector<uint8_t> data;
        std::vector<ColumnModel> models;
        for (int i = 0; i < W * H; i++) models.push_back(write_odd_column(rng, D, data));
        MapHolder first;
        ASSERT_EQ(blockmap_create(first.get(), W, H, D, data.data(), data.size()), 1);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const ColumnModel& model = models[static_cast<size_t>(y * W + x)];
                for (int z = 0; z < D; z++) {
                    ASSERT_EQ(blockmap_is_solid(first.get(), x, y, z), model.solid[static_cast<size_t>(z)])
                        << x << "," << y << "," << z;
                    if (model.color[static_cast<size_t>(z)] >= 0) {
                        ASSERT_EQ(blockmap_get_color(first.get(), x, y, z),
                                  static_cast<uint32_t>(model.color[static_cast<size_t>(z)]))
                            << x << "," << y << "," << z;
                    }
                }
            }
        std::vector<uint8_t> again = encode_all(first.get());
        MapHolder second;
        ASSERT_EQ(blockmap_create(second.get(), W, H, D, again.data(), again.size()), 1);
        expect_same_world(first.get(), second.get(), "odd layout");
        EXPECT_EQ(colour_rule_violation(second.get()), "");
        EXPECT_EQ(encode_all(second.get()), again);
    }
}

} // namespace
