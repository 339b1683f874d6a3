// Texture loading, resizing to what the GL accepts, and the 2D drawing functions.
#include "gl_window_fixture.h"

#include "render/texture.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

bool npot_yes() { return true; }
bool npot_no() { return false; }

class TextureTest : public GlWindowTest {
protected:
    void TearDown() override {
        texture_npot_supported = saved_;
        GlWindowTest::TearDown();
    }
    bool (*saved_)() = texture_npot_supported;
};

unsigned char* grey_image(int w, int h, std::initializer_list<int> values) {
    auto* pixels = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    int i = 0;
    for (int v : values) {
        std::memset(pixels + i * 4, v, 4);
        i++;
    }
    return pixels;
}

std::string artifact_path(const char* name) {
    std::filesystem::create_directories(PM_RUN_DIR "/test-artifacts");
    return std::string(PM_RUN_DIR "/test-artifacts/") + name;
}

TEST_F(TextureTest, NonPowerOfTwoImagesStayWithTheExtensionAndGrowWithoutIt) {
    texture_npot_supported = npot_yes;
    Texture a = {100, 37, 0, grey_image(100, 37, {})};
    texture_resize_pow2(&a, 0);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 37);

    texture_npot_supported = npot_no;
    LogCapture log;
    Texture b = {100, 37, 0, grey_image(100, 37, {})};
    texture_resize_pow2(&b, 0);
    EXPECT_EQ(b.width, 128);
    EXPECT_EQ(b.height, 64);
    EXPECT_TRUE(log.contains("texture original: 100:37 now: 128:64 limit: ")) << log.text();

    // Without pixels nothing happens, whatever the size.
    Texture c = {100, 37, 0, nullptr};
    texture_resize_pow2(&c, 0);
    EXPECT_EQ(c.width, 100);
    std::free(a.pixels);
    std::free(b.pixels);
}

TEST_F(TextureTest, ResamplingIsBilinearOverTheFlatPixelArray) {
    texture_npot_supported = npot_no;
    // 3 x 2 -> 4 x 2: rows [0 100 200] and [50 50 50].
    Texture t = {3, 2, 0, grey_image(3, 2, {0, 100, 200, 50, 50, 50})};
    texture_resize_pow2(&t, 0);
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 2);
    // Row 0: x = 0, 0.75, 1.5, 2.25. At the right edge the "next" pixel is the
    // first of the next row (0.75 * 200 + 0.25 * 50).
    const int row0[4] = {0, 75, 150, 162};
    for (int j = 0; j < 4; j++) EXPECT_EQ(t.pixels[j * 4], row0[j]) << "column " << j;
    // Row 1: y = 1, its lower neighbours are clamped to the last pixel (50).
    for (int j = 0; j < 4; j++) EXPECT_EQ(t.pixels[(4 + j) * 4], 50) << "column " << j;
    for (int c = 1; c < 4; c++) EXPECT_EQ(t.pixels[1 * 4 + c], 75) << "channel " << c;
    std::free(t.pixels);
}

TEST_F(TextureTest, UndecodablePngIsLoggedAndLeftWithoutTexture) {
    const std::string path = artifact_path("broken.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\x89PNG not really", f);
    std::fclose(f);
    LogCapture log;
    Texture t = {};
    texture_load_png(&t, path.c_str());
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_TRUE(log.contains("WARN")) << log.text();
    EXPECT_TRUE(log.contains("Could not load texture (")) << log.text();
}

TEST_F(TextureTest, PngIsUploadedAndDrawnTopRowAtTheTop) {
    // 2 x 2: red, green on the first PNG row; blue, white on the second.
    const unsigned char image[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::string path = artifact_path("quads.png");
    ASSERT_EQ(lodepng_encode32_file(path.c_str(), image, 2, 2), 0u);
    Texture t = {};
    texture_load_png(&t, path.c_str());
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);

    begin_2d();
    clear(0, 0, 0);
    glColor3f(1, 1, 1);
    texture_draw(&t, 100, 500, 200, 200); // top-left (100, 500), down to y = 300
    // Region: only the right column (green over white), drawn beside it.
    texture_draw_region(&t, 400, 500, 100, 200, 0.5f, 0, 0.5f, 1);
    save_png("render_texture_draw");
    EXPECT_EQ(pixel(150, 450).r, 255);
    EXPECT_TRUE(near_color(pixel(150, 450), {255, 0, 0}, 2)) << pixel(150, 450);
    EXPECT_TRUE(near_color(pixel(250, 450), {0, 255, 0}, 2)) << pixel(250, 450);
    EXPECT_TRUE(near_color(pixel(150, 350), {0, 0, 255}, 2)) << pixel(150, 350);
    EXPECT_TRUE(near_color(pixel(250, 350), {255, 255, 255}, 2)) << pixel(250, 350);
    EXPECT_TRUE(near_color(pixel(450, 450), {0, 255, 0}, 2)) << pixel(450, 450);
    EXPECT_TRUE(near_color(pixel(450, 350), {255, 255, 255}, 2)) << pixel(450, 350);
    EXPECT_TRUE(near_color(pixel(150, 290), {0, 0, 0}, 0)); // below the rectangle
    // The drawing leaves texturing and blending off.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(TextureTest, PlainAndRotatedQuadsUseTheCurrentColour) {
    begin_2d();
    clear(0, 0, 0);
    glColor3f(1, 1, 0);
    quad_draw(10, 100, 50, 20); // x 10..60, y 80..100
    // 100 x 20 turned a quarter: 20 wide, 100 tall around (400, 300).
    glColor3f(0, 1, 1);
    quad_draw_rotated(400, 300, 100, 20, static_cast<float>(M_PI / 2));
    save_png("render_texture_quads");
    EXPECT_TRUE(near_color(pixel(35, 90), {255, 255, 0}, 0));
    EXPECT_TRUE(near_color(pixel(35, 105), {0, 0, 0}, 0));
    EXPECT_TRUE(near_color(pixel(35, 75), {0, 0, 0}, 0));
    EXPECT_TRUE(near_color(pixel(400, 340), {0, 255, 255}, 0));
    EXPECT_TRUE(near_color(pixel(400, 260), {0, 255, 255}, 0));
    EXPECT_TRUE(near_color(pixel(430, 300), {0, 0, 0}, 0));
    EXPECT_TRUE(near_color(pixel(400, 360), {0, 0, 0}, 0));
}

} // namespace
