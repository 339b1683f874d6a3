// The settings and controls screens: the shared page frame; their editing rows
// come with the menus.

#include "core/config.h"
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

} // namespace

Hud hud_settings = {
    .init = settings_init,
    .render_2d = settings_render_2d,
    .ui_image = page_icon,
};

Hud hud_controls = {
    .init = controls_init,
    .render_2d = controls_render_2d,
    .keyboard = controls_keyboard,
    .ui_image = page_icon,
};
