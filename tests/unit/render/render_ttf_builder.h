#pragma once
// A small TrueType face built in memory: glyph 0 empty, glyph 1 a square,
// glyph 2 a composite of glyph 1 (code point 'A'); code points 31..254 map
// through one format-4 segment with a glyph array. Tests damage single fields
// through the recorded offsets.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct TestTtf {
    std::vector<uint8_t> bytes;
    std::map<std::string, size_t> table; // tag -> offset of the table
    std::map<std::string, size_t> record; // tag -> offset of its directory record
    size_t subtable = 0;                  // the format-4 character map
    size_t glyph1 = 0, glyph2 = 0;        // glyph offsets in the file

    void put16(size_t at, uint32_t v) {
        bytes[at] = static_cast<uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<uint8_t>(v);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, v >> 16);
        put16(at + 2, v & 0xFFFF);
    }
    uint32_t get16(size_t at) const { return static_cast<uint32_t>(bytes[at] << 8 | bytes[at + 1]); }
};

namespace ttf_build {

inline void add16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void add32(std::vector<uint8_t>& out, uint32_t v) {
    add16(out, v >> 16);
    add16(out, v & 0xFFFF);
}

// A square from (100, 0) to (400, 600) in font units, points on the curve.
inline std::vector<uint8_t> square_glyph() {
    std::vector<uint8_t> g;
    add16(g, 1); // contours
    add16(g, 100);
    add16(g, 0);
    add16(g, 400);
    add16(g, 600);
    add16(g, 3); // last point of contour 0
    add16(g, 0); // no instructions
    for (int i = 0; i < 4; i++) g.push_back(0x01);
    for (int dx : {100, 300, 0, -300}) add16(g, static_cast<uint32_t>(dx) & 0xFFFF);
    for (int dy : {0, 0, 600, 0}) add16(g, static_cast<uint32_t>(dy) & 0xFFFF);
    return g;
}

inline std::vector<uint8_t> composite_glyph() {
    std::vector<uint8_t> g;
    add16(g, 0xFFFF); // -1: composite
    add16(g, 100);
    add16(g, 0);
    add16(g, 400);
    add16(g, 600);
    add16(g, 0x0003); // word arguments, arguments are offsets
    add16(g, 1);      // glyph 1
    add16(g, 0);
    add16(g, 0);
    return g;
}

} // namespace ttf_build

// square: the bytes of glyph 1 (a replacement outline for damaged-glyph cases).
inline TestTtf test_ttf(const std::vector<uint8_t>& square = ttf_build::square_glyph()) {
    using namespace ttf_build;
    const int glyphs = 3;
    std::vector<uint8_t> head(54, 0);
    std::vector<uint8_t> hhea(36, 0);
    std::vector<uint8_t> maxp(6, 0);
    std::vector<uint8_t> hmtx, cmap, loca, glyf;
    auto set16 = [](std::vector<uint8_t>& t, size_t at, uint32_t v) {
        t[at] = static_cast<uint8_t>(v >> 8);
        t[at + 1] = static_cast<uint8_t>(v);
    };
    set16(head, 0, 1);
    set16(head, 12, 0x5F0F);
    set16(head, 14, 0x3CF5);
    set16(head, 18, 1000); // units per em
    set16(head, 50, 1);    // long loca offsets
    set16(hhea, 0, 1);
    set16(hhea, 4, 800);            // ascent
    set16(hhea, 6, 0x10000 - 200);  // descent
    set16(hhea, 34, glyphs);
    set16(maxp, 0, 0);
    set16(maxp, 2, 0x5000);
    set16(maxp, 4, glyphs);
    for (int i = 0; i < glyphs; i++) {
        add16(hmtx, 600);
        add16(hmtx, 0);
    }

    // cmap: one Windows Unicode record; segment 0 covers 31..254 through the
    // glyph array, segment 1 is the closing 0xFFFF one.
    add16(cmap, 0);
    add16(cmap, 1);
    add16(cmap, 3);
    add16(cmap, 1);
    add32(cmap, 12);
    const size_t sub = cmap.size();
    add16(cmap, 4);
    add16(cmap, 0); // length, patched below
    add16(cmap, 0);
    add16(cmap, 4); // segCountX2
    add16(cmap, 4); // searchRange
    add16(cmap, 1); // entrySelector
    add16(cmap, 0); // rangeShift
    add16(cmap, 254);
    add16(cmap, 0xFFFF);
    add16(cmap, 0);
    add16(cmap, 31);
    add16(cmap, 0xFFFF);
    add16(cmap, 0);
    add16(cmap, 1);
    add16(cmap, 4); // idRangeOffset[0]: the glyph array right after the two offsets
    add16(cmap, 0);
    for (int code = 31; code <= 254; code++) add16(cmap, code == 'A' ? 2 : 1);
    set16(cmap, sub + 2, static_cast<uint32_t>(cmap.size() - sub));

    std::vector<uint8_t> composite = composite_glyph();
    glyf.insert(glyf.end(), square.begin(), square.end());
    while (glyf.size() % 4) glyf.push_back(0);
    const size_t glyph2_at = glyf.size();
    glyf.insert(glyf.end(), composite.begin(), composite.end());
    add32(loca, 0);
    add32(loca, 0);
    add32(loca, static_cast<uint32_t>(glyph2_at));
    add32(loca, static_cast<uint32_t>(glyf.size()));

    const std::vector<std::pair<std::string, std::vector<uint8_t>*>> tables = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    TestTtf font;
    std::vector<uint8_t>& out = font.bytes;
    add32(out, 0x00010000);
    add16(out, static_cast<uint32_t>(tables.size()));
    add16(out, 64);
    add16(out, 2);
    add16(out, 48);
    size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        font.record[tag] = out.size();
        out.insert(out.end(), tag.begin(), tag.end());
        add32(out, 0); // checksum: not read
        add32(out, static_cast<uint32_t>(offset));
        add32(out, static_cast<uint32_t>(data->size()));
        font.table[tag] = offset;
        offset += (data->size() + 3) / 4 * 4;
    }
    for (const auto& entry : tables) {
        std::vector<uint8_t>* data = entry.second;
        out.insert(out.end(), data->begin(), data->end());
        while (out.size() % 4) out.push_back(0);
    }
    font.subtable = font.table["cmap"] + sub;
    font.glyph1 = font.table["glyf"];
    font.glyph2 = font.table["glyf"] + glyph2_at;
    return font;
}
