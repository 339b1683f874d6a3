// Font files the glyph library must never read past: cut files, damaged
// tables and outlines are refused; real faces are taken and bake. The bytes
// under test end at a page the process cannot read, so any read past their end
// is a crash here, also in the library, which is not built with the sanitizers.
#include "render_ttf_builder.h"

#include "base/file.h"
#include "render/font.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// `length` bytes of src placed so that the next byte is on an unreadable page.
class GuardedBytes {
public:
    GuardedBytes(const uint8_t* src, size_t length) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t span = (length + page - 1) / page * page + page;
        total_ = span + page;
        void* map = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(map);
        mprotect(base_ + span, page, PROT_NONE);
        data_ = base_ + span - length;
        if (length) std::memcpy(data_, src, length);
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, total_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const unsigned char* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t total_ = 0;
};

bool usable(const std::vector<uint8_t>& bytes, size_t length) {
    GuardedBytes guarded(bytes.data(), length);
    if (!guarded.data()) return false;
    return font_face_usable(guarded.data(), length);
}

// Bakes at a size the game uses; the number of lit atlas texels.
size_t bake_lit(const unsigned char* face, float size) {
    BakedGlyph glyphs[FONT_GLYPH_COUNT];
    int w = 0, h = 0;
    unsigned char* atlas = font_bake_atlas(face, size, 2048, glyphs, &w, &h);
    if (!atlas) return 0;
    size_t lit = static_cast<size_t>(std::count_if(atlas, atlas + static_cast<size_t>(w) * h,
                                                   [](unsigned char c) { return c > 0; }));
    std::free(atlas);
    return lit;
}

std::vector<uint8_t> load(const std::string& path) {
    FileBuffer file;
    if (!file_try_load(path.c_str(), file)) return {};
    return std::vector<uint8_t>(file.bytes(), file.bytes() + file.size);
}

// End of the last table in the directory: the smallest whole face.
size_t tables_end(const std::vector<uint8_t>& f) {
    auto u32 = [&](size_t at) {
        return static_cast<size_t>(f[at]) << 24 | static_cast<size_t>(f[at + 1]) << 16 |
               static_cast<size_t>(f[at + 2]) << 8 | f[at + 3];
    };
    size_t tables = static_cast<size_t>(f[4] << 8 | f[5]);
    size_t end = 12 + 16 * tables;
    for (size_t i = 0; i < tables; i++) end = std::max(end, u32(12 + 16 * i + 8) + u32(12 + 16 * i + 12));
    return end;
}

// Cut lengths: the asked ones, a spread, and both sides of every table's start
// and end, where a reader trusting the directory is most likely to go wrong.
std::set<size_t> cut_lengths(const std::vector<uint8_t>& f) {
    std::set<size_t> cuts = {12, 13, 16, 27, 28, 100, 500, 5000, 20000, 50000, f.size() - 1};
    for (size_t i = 1; i < 24; i++) cuts.insert(f.size() * i / 24);
    size_t tables = static_cast<size_t>(f[4] << 8 | f[5]);
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= f.size(); i++) {
        size_t at = 12 + 16 * i;
        size_t offset = static_cast<size_t>(f[at + 8]) << 24 | static_cast<size_t>(f[at + 9]) << 16 |
                        static_cast<size_t>(f[at + 10]) << 8 | f[at + 11];
        size_t length = static_cast<size_t>(f[at + 12]) << 24 | static_cast<size_t>(f[at + 13]) << 16 |
                        static_cast<size_t>(f[at + 14]) << 8 | f[at + 15];
        for (size_t c : {offset, offset + 1, offset + length / 2, offset + length - 1}) cuts.insert(c);
    }
    std::set<size_t> inside;
    for (size_t c : cuts)
        if (c >= 12 && c < f.size()) inside.insert(c);
    return inside;
}

TEST(FontFile, ShippedFacesCutAnywhereAreRefusedUnlessEveryTableIsWhole) {
    for (const char* name : {"Fixedsys.ttf", "Terminal.ttf"}) {
        std::vector<uint8_t> face = load(std::string(PM_RUN_DIR) + "/fonts/" + name);
        ASSERT_GT(face.size(), 50000u) << name;
        const size_t whole = tables_end(face);
        ASSERT_TRUE(usable(face, face.size())) << name;
        for (size_t length : cut_lengths(face)) {
            GuardedBytes cut(face.data(), length);
            ASSERT_NE(cut.data(), nullptr);
            bool ok = font_face_usable(cut.data(), length);
            EXPECT_EQ(ok, length >= whole) << name << " cut to " << length << " of " << face.size();
            if (ok) {
                EXPECT_GT(bake_lit(cut.data(), 24), 0u) << name << " cut to " << length;
            }
        }
    }
}

TEST(FontFile, EveryInstalledTrueTypeFaceIsTakenAndBakes) {
    int faces = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts/truetype", error)) {
        if (entry.path().extension() != ".ttf") continue;
        std::vector<uint8_t> face = load(entry.path().string());
        GuardedBytes guarded(face.data(), face.size());
        ASSERT_TRUE(font_face_usable(guarded.data(), face.size())) << entry.path();
        for (float size : {16.0f, 36.0f}) EXPECT_GT(bake_lit(guarded.data(), size), 0u) << entry.path() << " " << size;
        faces++;
    }
    EXPECT_GE(faces, 2);
}

TEST(FontFile, BuiltFaceBakesItsSquaresAndItsComposite) {
    TestTtf font = test_ttf();
    GuardedBytes guarded(font.bytes.data(), font.bytes.size());
    ASSERT_TRUE(font_face_usable(guarded.data(), font.bytes.size()));
    BakedGlyph glyphs[FONT_GLYPH_COUNT];
    int w = 0, h = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> atlas(
        font_bake_atlas(guarded.data(), 20, 2048, glyphs, &w, &h), &std::free);
    ASSERT_NE(atlas, nullptr);
    // 'A' is the composite: the same square as every other code point.
    const BakedGlyph& a = glyphs['A' - FONT_FIRST_CHAR];
    const BakedGlyph& b = glyphs['B' - FONT_FIRST_CHAR];
    EXPECT_EQ(a.x1 - a.x0, b.x1 - b.x0);
    EXPECT_EQ(a.y1 - a.y0, b.y1 - b.y0);
    EXPECT_GE(a.x1 - a.x0, 5); // 300 of 1000 units at 20 px
    EXPECT_GT(atlas.get()[(a.y0 + a.y1) / 2 * w + (a.x0 + a.x1) / 2], 200);
}

// The composite's record rewritten with byte offsets and a scale (2.14 fixed
// point), in the same eight bytes.
void scale_component(TestTtf& f, uint32_t scale) {
    f.put16(f.glyph2 + 10, 0x0002 | 0x0008);
    f.bytes[f.glyph2 + 14] = 0;
    f.bytes[f.glyph2 + 15] = 0;
    f.put16(f.glyph2 + 16, scale);
}

TEST(FontFile, DamagedTablesAndOutlinesAreRefused) {
    using Damage = void (*)(TestTtf&);
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case cases[] = {
        {"a collection", [](TestTtf& f) { f.put32(0, 0x74746366); }},
        {"an outline kind the reader does not bake", [](TestTtf& f) { f.put32(0, 0x4F54544F); }},
        {"a table past the end",
         [](TestTtf& f) { f.put32(f.record["glyf"] + 12, static_cast<uint32_t>(f.bytes.size())); }},
        {"a table over the directory", [](TestTtf& f) { f.put32(f.record["hhea"] + 8, 0); }},
        {"a directory longer than the file", [](TestTtf& f) { f.put16(4, 0x4000); }},
        {"no glyph table", [](TestTtf& f) { std::memcpy(&f.bytes[f.record["glyf"]], "glyx", 4); }},
        {"a cut head table", [](TestTtf& f) { f.put32(f.record["head"] + 12, 50); }},
        {"an unknown glyph offset format", [](TestTtf& f) { f.put16(f.table["head"] + 50, 2); }},
        {"more glyphs than the offsets hold", [](TestTtf& f) { f.put16(f.table["maxp"] + 4, 40); }},
        {"no horizontal metrics", [](TestTtf& f) { f.put16(f.table["hhea"] + 34, 0); }},
        {"no height", [](TestTtf& f) { f.put16(f.table["hhea"] + 6, 800); }},
        {"a map outside its table", [](TestTtf& f) { f.put32(f.table["cmap"] + 8, 0x7000); }},
        {"a map format the reader asserts on", [](TestTtf& f) { f.put16(f.subtable, 2); }},
        {"no Unicode map", [](TestTtf& f) { f.put16(f.table["cmap"] + 4, 1); }},
        {"a search that runs off the map", [](TestTtf& f) {
             f.put16(f.subtable + 8, 0xFFFE);
             f.put16(f.subtable + 10, 40);
         }},
        {"a glyph array offset past the map", [](TestTtf& f) { f.put16(f.subtable + 14 + 2 * 2 * 3 + 2, 0xFFF0); }},
        {"a code point mapped past the glyph count", [](TestTtf& f) {
             f.put16(f.subtable + 14 + 2 * 2 * 4 + 2 + 2 * ('C' - 31), 3);
         }},
        {"a glyph starting past the glyph table", [](TestTtf& f) { f.put32(f.table["loca"] + 8, 0x10000); }},
        {"points running past the glyph table", [](TestTtf& f) { f.put16(f.glyph1 + 10, 60000); }},
        {"a box turned inside out", [](TestTtf& f) { f.put16(f.glyph1 + 2, 500); }},
        {"a point above the box", [](TestTtf& f) { f.put16(f.glyph1 + 8, 500); }},
        {"a component moved out of the box", [](TestTtf& f) { f.put16(f.glyph2 + 14, 1000); }},
        {"a component scaled out of the box", [](TestTtf& f) { scale_component(f, 0x7FFF); }},
        {"a component that is its own part", [](TestTtf& f) { f.put16(f.glyph2 + 12, 2); }},
        {"a component placed by matching points", [](TestTtf& f) { f.put16(f.glyph2 + 10, 0x0001); }},
        {"components cut by the table's end", [](TestTtf& f) { f.put16(f.glyph2 + 10, 0x0003 | 0x0020 | 0x0080); }},
    };
    for (const Case& c : cases) {
        TestTtf font = test_ttf();
        c.damage(font);
        EXPECT_FALSE(usable(font.bytes, font.bytes.size())) << c.what;
    }

    // A last contour of one point off the curve: the reader looks one point
    // past the outline for its partner.
    std::vector<uint8_t> lone = ttf_build::square_glyph();
    lone[1] = 2;                                         // two contours
    lone.insert(lone.begin() + 12, {0, 4});              // the second ends at point 4
    lone.insert(lone.begin() + 16 + 4, uint8_t{0x00});   // its flag: off the curve, word coordinates
    lone.insert(lone.end() - 8, {0, 0});                 // x of point 4
    lone.insert(lone.end(), {0, 0});                     // y of point 4
    EXPECT_FALSE(usable(test_ttf(lone).bytes, test_ttf(lone).bytes.size()));
    lone[16 + 4] = 0x01; // on the curve it is an ordinary point
    EXPECT_TRUE(usable(test_ttf(lone).bytes, test_ttf(lone).bytes.size()));

    // The scaled record itself is fine at scale 1.
    TestTtf unscaled = test_ttf();
    scale_component(unscaled, 0x4000);
    EXPECT_TRUE(usable(unscaled.bytes, unscaled.bytes.size()));
}

} // namespace
