/*
 * Replays the commands a UI context has queued, in their order, as fixed-function OpenGL calls.
 * Command rectangles measure y downwards from the window's top, so the drawing code flips it with
 * yres - y before handing over the top edge. Blending is shared state: each path that may change
 * it turns it back on, so the next command can rely on it.
 */
#include "render/ui_draw.h"

#include "core/config.h"
#include "render/font.h"
#include "render/screen.h"
#include "render/texture.h"
#include "uikit/uikit.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

// Texture coordinates, not pixels: 14 columns of 0.0703125 span 0.984375 of the atlas, so a row
// ends short of its right edge.
constexpr float FLAG_CELL_W = 0.0703125f;
constexpr float FLAG_CELL_H = 0.046875f;
constexpr int FLAG_COLUMNS = 14;

void blend_on() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void set_color(const uikit::Color& c) {
    glColor4ub(c.r, c.g, c.b, c.a);
}

void draw_icon(const uikit::Command& cmd, const Screen* hud, float yres) {
    const uikit::Rect& r = cmd.rect;
    // Square icons take the shorter side and stay anchored at the rectangle's top-left corner, not
    // centred.
    const float s = static_cast<float>(std::min(r.w, r.h));
    const float x = static_cast<float>(r.x);
    const float y = yres - static_cast<float>(r.y);
    set_color(cmd.color);
    if (cmd.icon >= ICON_FLAG_UNKNOWN) {
        float u, v;
        ui_flag_cell(cmd.icon, &u, &v);
        // A flag is two thirds as high as it is wide. Moving it down by a sixth centres it in the
        // square: for s = 30 it starts about 5 below the top and is about 20 high.
        texture_draw_region(&texture_ui_flags, x, y - 0.167f * s, s, 0.667f * s, u, v, FLAG_CELL_W, FLAG_CELL_H);
        blend_on();
        return;
    }
    if (!hud || !hud->ui_image) return;
    bool resize = false;
    Texture* texture = hud->ui_image(cmd.icon, &resize);
    if (!texture) return;
    glEnable(GL_TEXTURE_2D);
    blend_on();
    glBindTexture(GL_TEXTURE_2D, texture->id);
    if (resize)
        quad_draw(x, y, s, s);
    else
        quad_draw(x, y, static_cast<float>(r.w), static_cast<float>(r.h));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    blend_on();
}

} // namespace

void ui_flag_cell(int icon, float* u, float* v) {
    if (icon <= ICON_FLAG_UNKNOWN) {
        // The unknown-country cell.
        *u = 0.0f;
        *v = 0.9375f;
        return;
    }
    // Cells run row by row: icon 79 gives index 15, so column 1 of row 1, u = 0.0703125 and v =
    // 0.046875.
    const int index = icon - ICON_FLAG_FIRST;
    *u = static_cast<float>(index % FLAG_COLUMNS) * FLAG_CELL_W;
    *v = static_cast<float>(index / FLAG_COLUMNS) * FLAG_CELL_H;
}

void ui_draw_commands(uikit::Context* ctx, const Screen* hud) {
    const float yres = static_cast<float>(settings.yres);
    blend_on();
    glEnable(GL_SCISSOR_TEST);
    const uikit::Command* cmd = nullptr;
    while (uikit::next_command(ctx, &cmd)) {
        const uikit::Rect& r = cmd->rect;
        switch (cmd->type) {
        case uikit::CommandType::CLIP:
            // glScissor wants the lower-left corner: with yres 600, y 100 and h 50 the box starts
            // at 450. A negative size would be a GL error and leave the previous box in force,
            // while 0 hides everything.
            glScissor(r.x, settings.yres - r.y - r.h, std::max(r.w, 0), std::max(r.h, 0));
            break;
        case uikit::CommandType::RECT:
            set_color(cmd->color);
            quad_draw(static_cast<float>(r.x), yres - static_cast<float>(r.y), static_cast<float>(r.w),
                      static_cast<float>(r.h));
            break;
        case uikit::CommandType::TEXT: {
            set_color(cmd->color);
            const int size = ctx->text_height ? ctx->text_height(cmd->font) : ui_text_height(cmd->font);
            font_text_draw(cmd->text, static_cast<float>(r.x), yres - static_cast<float>(r.y),
                           static_cast<float>(size));
            blend_on();
            break;
        }
        case uikit::CommandType::ICON: draw_icon(*cmd, hud, yres); break;
        default: break;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}
