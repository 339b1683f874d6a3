/*
 * Draws the frame that the tabbed pages share and owns their UI contexts. A page calls page_begin,
 * which paints the background, opens the window and lays out the tab row, then adds its own
 * widgets and closes with page_end. Pressing another page's tab calls screen_change at once, while
 * the current page is still being drawn. Contexts come from page_context_create and stay in one
 * static list, so callers hold plain pointers and must not free them.
 */
#include "ui/page.h"

#include "core/config.h"
#include "base/log.h"
#include "core/window.h"
#include "render/context.h"
#include "render/texture.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

const uikit::Color TEXT_NORMAL = {230, 230, 230, 255};
const uikit::Color TEXT_CURRENT = {255, 255, 0, 255};

struct ContextFree {
    // The contexts come from calloc, so they must go back through free and not delete.
    void operator()(uikit::Context* ctx) const { std::free(ctx); }
};

// The list holds pointers, so a context keeps its address when the vector grows.
std::vector<std::unique_ptr<uikit::Context, ContextFree>>& contexts() {
    static std::vector<std::unique_ptr<uikit::Context, ContextFree>> all;
    return all;
}

int text_width(uikit::Context* ctx, const char* text) {
    return ctx->text_width(ctx->style.font, text, -1);
}

// The current page's tab is drawn yellow and takes no presses. The text colour is then set to
// TEXT_NORMAL, not to what it was before, so a page with another text colour must set it after the
// tabs.
void tab(uikit::Context* ctx, const char* label, Screen* target, Screen* current) {
    if (target == current) {
        ctx->style.colors[uikit::COLOR_TEXT] = TEXT_CURRENT;
        uikit::button(ctx, label, 0, uikit::Opt::ALIGN_CENTER | uikit::Opt::NO_INTERACT);
        ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
    } else if (uikit::button(ctx, label, 0, uikit::Opt::ALIGN_CENTER)) {
        screen_change(target);
    }
}

} // namespace

uikit::Context* page_context_create() {
    // Zeroed by calloc: a context is 600 KB of buffers a screen mostly leaves
    // unused, and untouched pages are never made resident.
    std::unique_ptr<uikit::Context, ContextFree> ctx(static_cast<uikit::Context*>(std::calloc(1, sizeof(uikit::Context))));
    PM_CHECK_ALLOC(ctx);
    uikit::context_init_zeroed(ctx.get());
    contexts().push_back(std::move(ctx));
    return contexts().back().get();
}

void page_draw_background() {
    float w = static_cast<float>(settings.xres);
    float h = static_cast<float>(settings.yres);
    float t = window_time();
    // Draws the picture at half brightness; white is set again below so that later drawing is not
    // tinted.
    render_set_color(0.5f, 0.5f, 0.5f);
    // The picture repeats every 512 pixels and drifts by one picture every 32 s.
    texture_draw_region(&texture_ui_bg, 0, h, w, h, t / 32, t / 32, w / 512, h / 512);
    render_set_color(1, 1, 1);
}

bool page_begin(uikit::Context* ctx, Screen* current, const char* status) {
    float w = static_cast<float>(settings.xres);
    float h = static_cast<float>(settings.yres);
    page_draw_background();

    // The window takes the middle three quarters of the width: at 800 pixels it starts at 100 and
    // is 600 wide.
    uikit::Rect rect = {static_cast<int>(w * 0.125f), 0, static_cast<int>(w * 0.75f), static_cast<int>(h)};
    if (!uikit::begin_window(ctx, "Main", rect,
                             uikit::Opt::NO_TITLE | uikit::Opt::NO_RESIZE | uikit::Opt::NO_FRAME |
                                 uikit::Opt::FORCE_RECT))
        return false;
    // Each tab is half as wide again as its label, and the -1 gives the status cell the rest of
    // the row.
    uikit::layout_row(ctx,
                      {static_cast<int>(1.5f * text_width(ctx, "Servers")),
                       static_cast<int>(1.5f * text_width(ctx, "Demos")),
                       static_cast<int>(1.5f * text_width(ctx, "Settings")),
                       static_cast<int>(1.5f * text_width(ctx, "Controls")), -1},
                      0);
    tab(ctx, "Servers", &screen_serverlist, current);
    tab(ctx, "Demos", &screen_demos, current);
    tab(ctx, "Settings", &screen_settings, current);
    tab(ctx, "Controls", &screen_controls, current);
    uikit::button(ctx, status, 0, uikit::Opt::ALIGN_RIGHT | uikit::Opt::NO_INTERACT);
    return true;
}

void page_end(uikit::Context* ctx) {
    uikit::end_window(ctx);
}

// Returns null for an id it does not know, so a page with icons of its own must check for them
// first.
Texture* page_icon(int id, bool* resize) {
    *resize = false;
    switch (id) {
    case uikit::ICON_CHECK: return &texture_ui_box_check;
    case uikit::ICON_COLLAPSED: return &texture_ui_collapsed;
    case uikit::ICON_EXPANDED: return &texture_ui_expanded;
    default: return nullptr;
    }
}
