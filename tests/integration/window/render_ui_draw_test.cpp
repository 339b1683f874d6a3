// A screen with a UI-kit context through the frame: the kit's style follows
// the window height, and its command list (rectangles, text, clipping, flag
// cells and screen pictures) lands where the kit placed it.
#include "gl_window_fixture.h"

#include "render/screen.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/ui_draw.h"
#include "uikit/uikit.h"

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

struct Seen {
    int padding, spacing, title_height, scrollbar_size, thumb_size;
    float sx, sy;
};
Seen seen;
Texture picture;

void record_style(uikit::Context* ctx, float sx, float sy) {
    seen = {ctx->style.padding, ctx->style.spacing, ctx->style.title_height, ctx->style.scrollbar_size,
            ctx->style.thumb_size, sx, sy};
}

void draw_scene(uikit::Context* ctx, float, float) {
    using uikit::Opt;
    if (!uikit::begin_window(ctx, "test", {100, 50, 300, 200},
                             Opt::NO_TITLE | Opt::NO_RESIZE | Opt::NO_SCROLL | Opt::NO_CLOSE))
        return;
    uikit::draw_rect(ctx, {120, 70, 40, 30}, {255, 0, 0, 255});
    uikit::draw_text(ctx, nullptr, "Hi", -1, {200, 70}, {0, 255, 0, 255});
    // Runs past the window's right edge at x = 400: clipped there.
    uikit::draw_text(ctx, nullptr, "WWWWWWWWWWWW", -1, {360, 200}, {0, 255, 0, 255});
    uikit::draw_icon(ctx, 64 + 3, {120, 150, 60, 40}, {255, 255, 255, 255}); // flag cell (3, 0)
    uikit::draw_icon(ctx, 63, {190, 150, 60, 40}, {255, 255, 255, 255});     // unknown country
    uikit::draw_icon(ctx, 5, {260, 150, 60, 40}, {255, 255, 255, 255});      // the screen's picture
    uikit::end_window(ctx);
}

Texture* screen_image(int id, bool* resize) {
    if (id != 5) return nullptr;
    *resize = true;
    return &picture;
}

std::string system_font() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fonts/truetype/terminus", error))
        if (entry.path().extension() == ".ttf") return entry.path().string();
    return {};
}

class UiDrawTest : public GlWindowTest {
protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string font = system_font();
        ASSERT_FALSE(font.empty());
        font_init_files(font.c_str(), font.c_str());
        ctx_ = std::make_unique<uikit::Context>();
        uikit::context_init(ctx_.get());
        ctx_->text_width = ui_text_width;
        ctx_->text_height = ui_text_height;
        screen_ = {};
        screen_.ctx = ctx_.get();
        screen_active = &screen_;
    }
    void TearDown() override {
        font_cache_flush();
        GlWindowTest::TearDown();
    }

    std::unique_ptr<uikit::Context> ctx_;
    Screen screen_ = {};
};

TEST_F(UiDrawTest, StyleFollowsTheWindowHeight) {
    screen_.render_2d = record_style;
    struct Case {
        int w, h;
        Seen expected;
    };
    const Case cases[] = {
        {1600, 1200, {15, 12, 72, 24, 16, 2.0f, 2.0f}},
        {800, 600, {5, 4, 24, 12, 8, 1.0f, 1.0f}},
        {1024, 768, {7, 6, 37, 15, 10, 1.28f, 1.28f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        settings.xres = c.w;
        settings.yres = c.h;
        frame_render();
        EXPECT_EQ(seen.padding, c.expected.padding);
        EXPECT_EQ(seen.spacing, c.expected.spacing);
        EXPECT_EQ(seen.title_height, c.expected.title_height);
        EXPECT_EQ(seen.scrollbar_size, c.expected.scrollbar_size);
        EXPECT_EQ(seen.thumb_size, c.expected.thumb_size);
        EXPECT_FLOAT_EQ(seen.sx, c.expected.sx);
        EXPECT_FLOAT_EQ(seen.sy, c.expected.sy);
    }
}

TEST_F(UiDrawTest, CommandsAreDrawnWhereTheKitPlacedThem) {
    // A flag atlas of 1024 x 1024: cells of 72 x 48 texels; cell (3, 0) yellow,
    // the unknown-country cell (0, 0.9375) cyan, the rest grey.
    auto* atlas = static_cast<unsigned char*>(std::calloc(1024 * 1024, 4));
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++) {
            unsigned char* p = atlas + (y * 1024 + x) * 4;
            const unsigned char grey[4] = {60, 60, 60, 255}, yellow[4] = {255, 255, 0, 255}, cyan[4] = {0, 255, 255, 255};
            const unsigned char* c = grey;
            if (x >= 3 * 72 && x < 4 * 72 && y < 48) c = yellow;
            if (x < 72 && y >= 960 && y < 1008) c = cyan;
            std::memcpy(p, c, 4);
        }
    texture_from_pixels(&texture_ui_flags, 1024, 1024, atlas);
    auto* blue = static_cast<unsigned char*>(std::calloc(4 * 4, 4));
    for (int i = 0; i < 16; i++) blue[i * 4 + 2] = blue[i * 4 + 3] = 255;
    picture = {};
    texture_from_pixels(&picture, 4, 4, blue);

    screen_.render_2d = draw_scene;
    screen_.ui_image = screen_image;
    clear(0, 0, 0);
    frame_render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    save_png("render_ui_commands");
    const int H = settings.yres;
    auto at = [&](int x, int y_from_top) { return pixel(x, H - 1 - y_from_top); };

    EXPECT_TRUE(near_color(at(140, 85), {255, 0, 0}, 0)) << at(140, 85);
    EXPECT_FALSE(near_color(at(165, 85), {255, 0, 0}, 0));
    // The window background lies under it, the outside stays clear.
    EXPECT_FALSE(near_color(at(110, 60), {0, 0, 0}, 0));
    EXPECT_TRUE(near_color(at(90, 60), {0, 0, 0}, 0));
    // Flags: s = 40, drawn 40 wide and 26.7 high from 6.7 below the icon's top.
    EXPECT_TRUE(near_color(at(140, 170), {255, 255, 0}, 2)) << at(140, 170);
    EXPECT_TRUE(near_color(at(210, 170), {0, 255, 255}, 2)) << at(210, 170);
    EXPECT_FALSE(near_color(at(140, 152), {255, 255, 0}, 2)); // above the flag
    // The screen's picture asked to be square: 40 x 40 from the icon's corner.
    EXPECT_TRUE(near_color(at(280, 170), {0, 0, 255}, 0)) << at(280, 170);
    EXPECT_FALSE(near_color(at(310, 170), {0, 0, 255}, 0));

    // Text in green, at the kit's text height; the long line stops at the window edge.
    std::vector<unsigned char> rgba = read_all();
    int hi = 0, clipped = 0, long_line = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < settings.xres; x++) {
            const unsigned char* p = &rgba[(static_cast<size_t>(y) * settings.xres + x) * 4];
            if (p[1] < 200 || p[0] > 60 || p[2] > 60) continue;
            const int top = H - 1 - y;
            if (x >= 200 && x < 230 && top >= 70 && top < 70 + ui_text_height(nullptr)) hi++;
            if (top >= 200 && top < 220) (x >= 400 ? clipped : long_line)++;
        }
    EXPECT_GT(hi, 10);
    EXPECT_GT(long_line, 10);
    EXPECT_EQ(clipped, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

int own_icons = 0, next_icons = 0, next_inits = 0;

Texture* counted_image(int, bool*) {
    own_icons++;
    return nullptr;
}

Screen next_screen = {
    .init = [] { return ++next_inits; },
    .ui_image = [](int, bool*) -> Texture* {
        next_icons++;
        return nullptr;
    },
};

// A tab button: the screen asks for another one in the middle of drawing.
void draw_and_switch(uikit::Context* ctx, float sx, float sy) {
    draw_scene(ctx, sx, sy);
    screen_change(&next_screen);
}

TEST_F(UiDrawTest, ASwitchAskedForWhileDrawingKeepsThisFramesIcons) {
    screen_.render_2d = draw_and_switch;
    screen_.ui_image = counted_image;
    own_icons = next_icons = next_inits = 0;
    frame_render();
    EXPECT_EQ(own_icons, 1); // icon 5, asked of the screen that drew it
    EXPECT_EQ(next_icons, 0);
    EXPECT_EQ(screen_active, &next_screen);
    EXPECT_EQ(next_inits, 1);
}

TEST(UiFlagCells, IdsMapToTheAtlasGrid) {
    struct Case {
        int id;
        float u, v;
    };
    const Case cases[] = {
        {63, 0.0f, 0.9375f},
        {64, 0.0f, 0.0f},
        {64 + 13, 13 * 0.0703125f, 0.0f},
        {64 + 14, 0.0f, 0.046875f},
        {64 + 126, 0.0f, 9 * 0.046875f}, // "LAN"
        {64 + 250, 12 * 0.0703125f, 17 * 0.046875f},
    };
    for (const Case& c : cases) {
        float u, v;
        ui_flag_cell(c.id, &u, &v);
        EXPECT_FLOAT_EQ(u, c.u) << c.id;
        EXPECT_FLOAT_EQ(v, c.v) << c.id;
    }
}

} // namespace
