// The settings and controls screens: the shared page frame; their editing rows
// come with the menus.

#include "core/config.h"
#include "render/hud.h"
#include "ui/page.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <cstring>

namespace {

int settings_init() {
    std::memcpy(&settings_tmp, &settings, sizeof settings);
    return 0;
}

// The page frame around the menu's "Content" panel.
void menu_page(uikit::Context* ctx, Hud* screen) {
    if (!page_begin(ctx, screen, "")) return;
    uikit::layout_row(ctx, {-1}, -1);
    uikit::begin_panel(ctx, "Content");
    uikit::end_panel(ctx);
    page_end(ctx);
}

void settings_render_2d(uikit::Context* ctx, float, float) {
    menu_page(ctx, &hud_settings);
}

int controls_init() {
    return 0;
}

void controls_render_2d(uikit::Context* ctx, float, float) {
    menu_page(ctx, &hud_controls);
}

void controls_keyboard(int, int, int, int) {}

void menu_touch(int, int, float, float) {}

} // namespace

Hud hud_settings = {
    settings_init, nullptr, settings_render_2d, nullptr, nullptr, nullptr, nullptr, menu_touch, page_icon, 0, 0,
    nullptr,
};

Hud hud_controls = {
    controls_init, nullptr, controls_render_2d, controls_keyboard, nullptr, nullptr, nullptr, menu_touch, page_icon,
    0, 0, nullptr,
};

void screens_init() {
    hud_serverlist.ctx = page_context_create();
    hud_settings.ctx = page_context_create();
    hud_controls.ctx = page_context_create();
}
