// The decoder against a plain one written here from the format, block by block
// and with ordered maps for the colours, over generated maps, damaged copies of
// them (cut short, bytes changed, columns from different rows side by side) and
// the fuzz corpus. Where the format leaves values open (spans past the depth,
// E < S - 1) the reference does what the library documents: clip to the column.
#include "blockmap_test_util.h"

#include "mapgen/mapgen.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

using bmtest::MapHolder;

namespace {

// Decodes a stream twice, with reference_decode() and with blockmap_create(), and demands the same
// result, solid bits and colour entries. The streams come from generated(), which encodes a mapgen
// map, and from the fuzz corpus; the tests also splice, cut or overwrite the generated ones, and
// expect_matches_reference() does the comparing. Reference keeps its bits in the library's layout
// so that whole words can be compared, and its colours in ordered maps so that walking them gives
// ascending keys.
struct Reference {
    uint32_t width = 0, height = 0, depth = 0;
    bool ok = true;
    std::vector<uint32_t> solid; // the library's bit layout
    std::vector<std::map<uint32_t, uint32_t>> chunks;

    // z runs fastest, then x, then y: at width 512 and depth 64, block (2, 1, 5) is bit (512 + 2)
    // * 64 + 5 = 32901, which is bit 5 of word 1028.
    size_t bit(uint32_t x, uint32_t y, uint32_t z) const { return (static_cast<size_t>(y) * width + x) * depth + z; }
    bool is_solid(uint32_t x, uint32_t y, uint32_t z) const { return (solid[bit(x, y, z) / 32] >> (bit(x, y, z) % 32)) & 1; }
    void clear(uint32_t x, uint32_t y, uint32_t z) { solid[bit(x, y, z) / 32] &= ~(1u << (bit(x, y, z) % 32)); }
    // A chunk covers 16 x 16 columns, and a partial one at the edge counts as whole: width 20
    // gives 2 chunks per row.
    std::map<uint32_t, uint32_t>& chunk(uint32_t x, uint32_t y) { return chunks[(y / 16) * ((width + 15) / 16) + x / 16]; }
    void color(uint32_t x, uint32_t y, uint32_t z, uint32_t c) {
        if (z < depth) chunk(x, y)[blockmap_key(x, y, z)] = c;
    }
};

// The top byte is cast before the shift, since as an int it could run into the sign bit.
uint32_t word_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Starts from a solid map and carves the air out, column by column in row order. A stream that
// ends too early returns at once with ok false, keeping what was decoded so far and skipping the
// wrap fix-up. The caller compares that partial state too, so the order of checks and writes in
// here is part of what is tested.
Reference reference_decode(uint32_t width, uint32_t height, uint32_t depth, const std::vector<uint8_t>& data) {
    Reference r;
    r.width = width;
    r.height = height;
    r.depth = depth;
    r.solid.assign((static_cast<size_t>(width) * height * depth + 31) / 32, ~0u);
    r.chunks.resize(static_cast<size_t>((width + 15) / 16) * ((height + 15) / 16));
    size_t pos = 0;
    const size_t length = data.size();
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            for (;;) {
                if (pos + 4 > length) {
                    r.ok = false;
                    return r;
                }
                const uint8_t* span = &data[pos];
                const uint32_t n = span[0], s = span[1], e = span[2], a = span[3];
                // The guard matters because the values are unsigned: s = 10, e = 12 gives 3 top
                // colours, while e < s gives 0 and not a huge count.
                const uint32_t top = e >= s ? e - s + 1 : 0;
                // n counts 4-byte words including the header. A column's last span has n = 0 and
                // is sized by its top colours instead: 3 of them make 16 bytes.
                const size_t extent = n ? 4 * n : 4 + 4 * top;
                if (pos + extent > length) {
                    r.ok = false;
                    return r;
                }
                // Nothing is cleared when a >= s, and a start past the depth is clipped.
                for (uint32_t z = a; z < s && z < depth; z++) r.clear(x, y, z);
                // A span with n words has room for n - 1 colours, so n = 3 with top = 5 takes 2.
                // With n = 0 the extent check has already covered all of them.
                const uint32_t top_colors = n && top > n - 1 ? n - 1 : top;
                for (uint32_t i = 0; i < top_colors; i++) r.color(x, y, s + i, word_at(span + 4 + 4 * i));
                if (n == 0) {
                    pos += extent;
                    break;
                }
                // The colours under this span are placed by the next span's fourth byte, so that
                // header must fit as well. When it doesn't, the air and top colours written above
                // stay.
                if (pos + extent + 4 > length) {
                    r.ok = false;
                    return r;
                }
                const uint32_t next_a = data[pos + extent + 3];
                // The words left after the top colours end just above next_a: n = 6, top = 3 and
                // next_a = 20 leave k = 2, for z = 18 and 19. A k larger than next_a would start
                // above z = 0, so those colours are dropped.
                if (top + 1 < n && n - 1 - top <= next_a) {
                    const uint32_t k = n - 1 - top;
                    for (uint32_t i = 0; i < k; i++) r.color(x, y, next_a - k + i, word_at(span + 4 + 4 * (top + i)));
                }
                pos += extent;
            }
    // Treats two opposite edge columns as neighbours: where one is solid and the other is air, the
    // solid block is exposed and needs a colour. emplace leaves a colour from the stream alone, so
    // only missing ones get the default.
    auto fix = [&r](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t z = 0; z < r.depth; z++) {
            const bool first = r.is_solid(x0, y0, z), second = r.is_solid(x1, y1, z);
            if (first == second) continue;
            const uint32_t x = first ? x0 : x1, y = first ? y0 : y1;
            r.chunk(x, y).emplace(blockmap_key(x, y, z), BLOCKMAP_DEFAULT_COLOR);
        }
    };
    for (uint32_t x = 0; x < width; x++) fix(x, 0, x, height - 1);
    for (uint32_t y = 0; y < height; y++) fix(0, y, width - 1, y);
    return r;
}

// The decoded map equals the reference: result, every bit, every list, and
// capacities as the doubling rule from 512 gives them.
void expect_matches_reference(uint32_t width, uint32_t height, uint32_t depth, const std::vector<uint8_t>& data,
                              const std::string& what) {
    const Reference ref = reference_decode(width, height, depth, data);
    MapHolder m;
    const int ok = blockmap_create(m.get(), width, height, depth, data.empty() ? nullptr : data.data(), data.size());
    // An empty stream goes in as a null pointer and the call only has to return; nothing is
    // compared.
    if (data.empty()) return;
    ASSERT_EQ(ok, ref.ok ? 1 : 0) << what;
    const size_t blocks = static_cast<size_t>(width) * height * depth;
    // Whole words first, then the leftover blocks bit by bit, so padding bits after the last block
    // are never compared.
    for (size_t w = 0; w < blocks / 32; w++) ASSERT_EQ(m->solid[w], ref.solid[w]) << what << ": bit word " << w;
    for (size_t b = blocks / 32 * 32; b < blocks; b++)
        ASSERT_EQ((m->solid[b / 32] >> (b % 32)) & 1, (ref.solid[b / 32] >> (b % 32)) & 1) << what << ": bit " << b;
    for (size_t c = 0; c < ref.chunks.size(); c++) {
        const BlockMapChunk& chunk = m->chunks[c];
        ASSERT_EQ(chunk.count, ref.chunks[c].size()) << what << ": chunk " << c;
        // A decoded list holds its entries and no more.
        ASSERT_EQ(chunk.capacity, chunk.count) << what << ": chunk " << c;
        uint32_t i = 0;
        // The map yields ascending keys, so the library's entries must be sorted by key with no
        // duplicates.
        for (const auto& [key, color] : ref.chunks[c]) {
            ASSERT_EQ(chunk.entries[i].key, key) << what << ": chunk " << c << " entry " << i;
            ASSERT_EQ(chunk.entries[i].color, color) << what << ": chunk " << c << " entry " << i;
            i++;
        }
    }
}

std::vector<uint8_t> encode_stream(const BlockMap* map) {
    BlockMapStream stream;
    blockmap_stream_init(&stream, map, 1 << 16);
    std::vector<uint8_t> out, piece(1 << 16);
    // The piece buffer has the size given to blockmap_stream_init; a read of 0 bytes ends the
    // stream.
    for (size_t n; (n = blockmap_stream_read(&stream, piece.data())) > 0;) out.insert(out.end(), piece.begin(), piece.begin() + n);
    blockmap_stream_free(&stream);
    return out;
}

std::vector<uint8_t> generated(const char* kind, uint32_t seed, uint32_t width, uint32_t height, uint32_t depth) {
    MapHolder m;
    // An ASSERT needs a void function, so a failed generation is recorded here and the test
    // carries on.
    EXPECT_TRUE(mapgen_generate_sized(m.get(), kind, seed, width, height, depth));
    return encode_stream(m.get());
}

// The byte ranges of the columns, in file order.
std::vector<std::pair<size_t, size_t>> columns_of(const std::vector<uint8_t>& data) {
    // Hops from header to header without decoding: a span with n > 0 moves on 4 * n bytes, and one
    // with n = 0 closes the column. Ends are not checked against the data size, so the stream
    // passed in must be complete.
    std::vector<std::pair<size_t, size_t>> columns;
    for (size_t pos = 0, start = 0; pos + 4 <= data.size();) {
        const uint8_t* span = &data[pos];
        if (span[0]) {
            pos += 4 * static_cast<size_t>(span[0]);
            continue;
        }
        pos += 4 + 4 * static_cast<size_t>(span[2] >= span[1] ? span[2] - span[1] + 1 : 0);
        columns.push_back({start, pos});
        start = pos;
    }
    return columns;
}

TEST(BlockmapDecodeReference, GeneratedMapsAtTheClientsSize) {
    const std::vector<uint8_t> terrain = generated("terrain", 1, 512, 512, 64);
    expect_matches_reference(512, 512, 64, terrain, "terrain");
    expect_matches_reference(512, 512, 64, generated("flat", 3, 512, 512, 64), "flat");

    // Rows whose right halves come from another row: blocks exposed across the
    // seam at x = 0 / 511 lack colours that the wrap fix-up must add.
    const auto columns = columns_of(terrain);
    // The splice below indexes columns by y * 512 + x, so it needs exactly one range per column.
    ASSERT_EQ(columns.size(), 512u * 512u);
    std::vector<uint8_t> seamed;
    for (size_t y = 0; y < 512; y++)
        for (size_t x = 0; x < 512; x++) {
            // Columns carry no reference to their position, so any 512 * 512 of them form a valid
            // stream. The right half of row 500 comes from row (500 + 37) % 512 = 25.
            const auto [begin, end] = columns[(x < 256 ? y : (y + 37) % 512) * 512 + x];
            seamed.insert(seamed.end(), terrain.begin() + static_cast<long>(begin), terrain.begin() + static_cast<long>(end));
        }
    expect_matches_reference(512, 512, 64, seamed, "seamed");

    // Cut mid-map, within the last 2 KiB, and one byte short.
    for (size_t cut : {terrain.size() / 3 + 1, terrain.size() - 1500, terrain.size() - 1}) {
        std::vector<uint8_t> cut_data(terrain.begin(), terrain.begin() + static_cast<long>(cut));
        expect_matches_reference(512, 512, 64, cut_data, "cut at " + std::to_string(cut));
    }
}

TEST(BlockmapDecodeReference, DamagedSmallMapsOfEveryDepthKind) {
    struct Size {
        uint32_t width, height, depth;
    };
    // 64 deep (the client's), shallower and deeper than a word, and one chunk wide.
    const Size sizes[] = {{64, 64, 64}, {32, 64, 32}, {32, 32, 128}, {16, 8, 64}};
    // The fixed seed repeats the same damage on every run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 rng(11);
    for (const Size& size : sizes) {
        const std::vector<uint8_t> clean = generated("terrain", 2, size.width, size.height, size.depth);
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
                                 std::to_string(size.depth);
        expect_matches_reference(size.width, size.height, size.depth, clean, name);
        for (int trial = 0; trial < 40; trial++) {
            std::vector<uint8_t> data = clean;
            const int changes = 1 + trial % 8;
            for (int i = 0; i < changes; i++) {
                const size_t at = rng() % data.size();
                // Mostly span-like values near the depth, sometimes anything.
                const uint32_t pick = rng() % 4;
                // At depth 64 the second choice gives 63, 64 or 65, around the clipping limit;
                // half of the picks give 0 to 7.
                data[at] = static_cast<uint8_t>(pick == 0 ? rng() % 256 : pick == 1 ? size.depth - 1 + rng() % 3 : rng() % 8);
            }
            // Every fifth trial, 8 of the 40, is also cut at a random length.
            if (trial % 5 == 4) data.resize(rng() % data.size());
            expect_matches_reference(size.width, size.height, size.depth, data,
                                     name + " trial " + std::to_string(trial));
            // A fatal failure in the helper only leaves the helper, so the test has to stop
            // itself.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BlockmapDecodeReference, FuzzCorpus) {
    // As the fuzz target reads them: the first byte picks the size.
    struct Size {
        uint32_t width, height, depth;
    };
    const Size sizes[] = {{512, 512, 64}, {16, 16, 64}, {4, 4, 64}, {32, 16, 20}, {8, 4, 256}};
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PM_SOURCE_DIR "/tests/fuzz/corpus/vxl")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        const Size& s = sizes[bytes[0] % 5];
        // The size byte is not part of the map, so decoding starts at the second byte.
        expect_matches_reference(s.width, s.height, s.depth, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()),
                                 entry.path().filename().string());
        files++;
    }
    // Keeps the test from passing on an empty or nearly empty corpus folder.
    EXPECT_GT(files, 20u);
}

} // namespace
