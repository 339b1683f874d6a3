// Text measuring, drawing and the baked-font cache, with a real TrueType face.
#include "gl_window_fixture.h"

#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// A TrueType face from the system's font packages, independent of the
// program's own copied fonts.
std::string system_font() {
    // The error_code form of the iterator does not throw on a missing directory. It yields an end
    // iterator, so the loop body is skipped and the empty string returned below makes SetUp fail
    // with a readable message.
    const std::filesystem::path dir = "/usr/share/fonts/truetype/terminus";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().extension() == ".ttf") return entry.path().string();
    return {};
}

// Each test starts with both font faces set to the same system file, the fixed face selected and
// white as the current colour on a black frame. Whatever lit_box then finds comes from the text
// the test drew.
class TextTest : public GlWindowTest {
protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        font_path_ = system_font();
        ASSERT_FALSE(font_path_.empty()) << "fonts-terminus is not installed";
        font_init_files(font_path_.c_str(), font_path_.c_str());
        // The selected face is global state that several tests change, so it is set here and put
        // back in TearDown.
        font_type = FONT_FIXEDSYS;
        begin_2d();
        clear(0, 0, 0);
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        // Tests count the entries of this shared cache from zero, so nothing may be left over for
        // the next one.
        font_cache_flush();
        font_type = FONT_FIXEDSYS;
        GlWindowTest::TearDown();
    }

    struct Box {
        // The box starts inside out, so the first lit pixel sets all four edges. With no lit pixel
        // it stays that way, so check count before relying on the edges.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // lit pixels, y from the bottom
        int count = 0;
    };
    // Only the red byte of each pixel is tested, against 100. Faint edge pixels are left out, and
    // text drawn in a colour without red would not be seen at all.
    Box lit_box() {
        std::vector<unsigned char> rgba = read_all();
        Box box;
        for (int y = 0; y < settings.yres; y++)
            for (int x = 0; x < settings.xres; x++)
                if (rgba[(static_cast<size_t>(y) * settings.xres + x) * 4] > 100) {
                    box.x0 = std::min(box.x0, x);
                    box.x1 = std::max(box.x1, x);
                    box.y0 = std::min(box.y0, y);
                    box.y1 = std::max(box.y1, y);
                    box.count++;
                }
        return box;
    }

    std::string font_path_;
};

TEST_F(TextTest, EmptyTextHasOnlyTheTrailingMarginAndDrawsNothing) {
    // The margin is an eighth of the size: 16 / 8 = 2 and 40 / 8 = 5.
    EXPECT_FLOAT_EQ(font_text_width("", 16), 2.0f);
    EXPECT_FLOAT_EQ(font_text_width("", 40), 5.0f);
    font_text_draw("", 100, 300, 16);
    EXPECT_EQ(lit_box().count, 0);
}

TEST_F(TextTest, SecondLineIsOneSizeLowerAndWidthIsTheWiderLine) {
    const float size = 24;
    EXPECT_FLOAT_EQ(font_text_width("AB\nABCD", size), font_text_width("ABCD", size));
    EXPECT_FLOAT_EQ(font_text_width("ABCD\nAB", size), font_text_width("ABCD", size));
    EXPECT_GT(font_text_width("ABCD", size), font_text_width("AB", size));

    font_text_draw("X", 100, 400, size);
    Box first = lit_box();
    save_png("render_text_line1");
    ASSERT_GT(first.count, 0);
    // The glyph hangs below the top of its line.
    EXPECT_LE(first.y1, 400);
    EXPECT_GT(first.y0, 400 - static_cast<int>(size) - 2);

    // Without this the first X would still be in the frame and the second box would cover both.
    clear(0, 0, 0);
    font_text_draw("\nX", 100, 400, size);
    Box second = lit_box();
    save_png("render_text_line2");
    // The size is a whole number, so the second line moves down by exactly 24 pixels and the glyph
    // covers the same pixel pattern. That is why even the pixel counts must agree.
    EXPECT_EQ(second.y1, first.y1 - static_cast<int>(size));
    EXPECT_EQ(second.y0, first.y0 - static_cast<int>(size));
    EXPECT_EQ(second.x0, first.x0);
    EXPECT_EQ(second.count, first.count);
}

TEST_F(TextTest, BytesOutsideThePrintableRangeNeitherDrawNorAdvance) {
    const float size = 20;
    // The literal is split before B because B is a hex digit and would otherwise be read as part
    // of the \xff escape.
    EXPECT_FLOAT_EQ(font_text_width("A\x01\x80\xc3\xa9\xff" "B\t", size), font_text_width("AB", size));
    // Byte 31 is glyph 0 and takes its place.
    EXPECT_GT(font_text_width("\x1f", size), font_text_width("", size));

    font_text_draw("AB", 50, 300, size);
    std::vector<unsigned char> plain = read_all();
    clear(0, 0, 0);
    font_text_draw("A\x02\x80\x90\xfe" "B", 50, 300, size);
    EXPECT_EQ(read_all(), plain);
}

TEST_F(TextTest, TextLongerThanTheGlyphBuffersIsDrawnWhole) {
    const float size = 12;
    const std::string line(100, 'H');
    font_text_draw(line.c_str(), 0, 500, size);
    const int one_line = lit_box().count;
    // If nothing were drawn, the later comparison with four times this count would pass as 0 == 0.
    ASSERT_GT(one_line, 0);

    // Four lines: 400 glyphs, more than the 341 one buffer holds.
    clear(0, 0, 0);
    const std::string text = line + "\n" + line + "\n" + line + "\n" + line;
    font_text_draw(text.c_str(), 0, 500, size);
    Box box = lit_box();
    save_png("render_text_long");
    // A glyph lost or drawn twice where one buffer ends and the next begins would change this sum.
    EXPECT_EQ(box.count, 4 * one_line);
    // The fourth line starts at 500 - 36 = 464, so lit pixels below that show that it was reached.
    EXPECT_LT(box.y0, 500 - 3 * static_cast<int>(size));
}

TEST_F(TextTest, TerminalBakesAtOneAndAHalfTimesTheSizeAndCachesIt) {
    LogCapture log;
    font_type = FONT_TERMINAL;
    BakedFont* font = font_find(8);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font_cache.count, 1);
    // The key holds the baked size, 8 * 1.5 = 12, not the size asked for.
    EXPECT_EQ(hashmap_get(font_cache, FontKey{FONT_TERMINAL, 12.0f}), font);
    EXPECT_EQ(font_find(8), font);
    EXPECT_EQ(font_cache.count, 1);
    EXPECT_TRUE(log.contains("[size 12.000000] type: 1")) << log.text();
    // Another face or size is another entry; an unknown type bakes nothing.
    font_type = FONT_FIXEDSYS;
    EXPECT_NE(font_find(8), font);
    EXPECT_EQ(font_cache.count, 2);
    font_type = 7;
    EXPECT_EQ(font_find(8), nullptr);
    // Without a font the width is plain zero, not even the trailing margin of the empty text.
    EXPECT_FLOAT_EQ(font_text_width("abc", 8), 0.0f);
}

TEST_F(TextTest, AtlasGrowsUntilEveryGlyphFits) {
    LogCapture log;
    BakedFont* small = font_find(8);
    BakedFont* large = font_find(96);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_GT(static_cast<long>(large->atlas_width) * large->atlas_height,
              static_cast<long>(small->atlas_width) * small->atlas_height);
    // Height doubles first, then width: never taller than twice the width.
    EXPECT_TRUE(large->atlas_height == large->atlas_width || large->atlas_height == 2 * large->atlas_width);
    EXPECT_TRUE(log.contains("font texsize: ")) << log.text();
}

TEST_F(TextTest, FlushEmptiesTheCacheAndTheNextCallBakesAgain) {
    // Measuring alone bakes a font, one entry for each size.
    font_text_width("abc", 16);
    font_text_width("abc", 17);
    EXPECT_EQ(font_cache.count, 2);
    font_cache_flush();
    EXPECT_EQ(font_cache.count, 0);
    // Capturing starts after the flush, so the message checked below can only come from the new
    // bake.
    LogCapture log;
    font_text_draw("abc", 10, 300, 16);
    EXPECT_EQ(font_cache.count, 1);
    EXPECT_TRUE(log.contains("font texsize: ")) << log.text();
    EXPECT_GT(lit_box().count, 0);
    // The emptied cache keeps each size once again.
    BakedFont* again = font_find(16);
    font_text_width("abc", 17);
    font_text_width("abc", 16);
    EXPECT_EQ(font_cache.count, 2);
    // Adding size 17 must leave the entry for 16 at the same address.
    EXPECT_EQ(font_find(16), again);
}

TEST_F(TextTest, UiCallbacksMeasureAtTheWindowScaledSize) {
    // The text height is 16 * yres / 600, so 600 gives 16 and 1200 gives 32.
    settings.yres = 600;
    EXPECT_EQ(ui_text_height(nullptr), 16);
    settings.yres = 1200;
    EXPECT_EQ(ui_text_height(nullptr), 32);
    settings.yres = 1000; // 26.67 rounds up
    EXPECT_EQ(ui_text_height(nullptr), 27);
    settings.yres = 600;

    const char* text = "Join server";
    // A length of -1 measures up to the NUL. The width is rounded up to whole pixels, so the text
    // is not wider than the number returned.
    EXPECT_EQ(ui_text_width(nullptr, text, -1), static_cast<int>(std::ceil(font_text_width(text, 16))));
    EXPECT_EQ(ui_text_width(nullptr, text, 4), static_cast<int>(std::ceil(font_text_width("Join", 16))));
    // Zero bytes measure as the empty text; a length past the NUL stops there.
    EXPECT_EQ(ui_text_width(nullptr, text, 0), 2);
    EXPECT_EQ(ui_text_width(nullptr, "ab", 50), static_cast<int>(std::ceil(font_text_width("ab", 16))));
    std::string long_text(700, 'w');
    // All 600 bytes must count; a cut at some shorter length would give a smaller width.
    EXPECT_EQ(ui_text_width(nullptr, long_text.c_str(), 600),
              static_cast<int>(std::ceil(font_text_width(long_text.substr(0, 600).c_str(), 16))));
}

TEST_F(TextTest, UnusableFontFileDrawsNothingWithoutFailing) {
    const std::string path = std::string(PM_RUN_DIR) + "/test-artifacts/not-a-font.ttf";
    std::filesystem::create_directories(PM_RUN_DIR "/test-artifacts");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a TrueType file", f);
    std::fclose(f);
    LogCapture log;
    // Only the first path, used by the fixed face, is broken. The second stays usable, so the end
    // of the test can show that one bad file does not disable the other face.
    font_init_files(path.c_str(), font_path_.c_str());
    EXPECT_TRUE(log.contains("not a usable TrueType font")) << log.text();
    EXPECT_EQ(font_find(16), nullptr);
    font_text_draw("abc", 10, 300, 16);
    EXPECT_EQ(lit_box().count, 0);
    font_type = FONT_TERMINAL;
    EXPECT_NE(font_find(16), nullptr);
}

} // namespace
