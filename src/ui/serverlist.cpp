// The server browser screen: the page frame, the address box that joins a
// server address or opens a map file, and the server table.

#include "core/config.h"
#include "core/version.h"
#include "core/window.h"
#include "render/texture.h"
#include "ui/page.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <cstring>

namespace {

struct ServerListState {
    char address[128] = {}; // the address box, also the list filter
};

ServerListState& state() {
    static ServerListState s;
    return s;
}

int serverlist_fetch() {
    window_set_title(PITCHMOOR_TITLE);
    if (window_cursor_mode() == CURSOR_DISABLED) window_set_cursor_mode(CURSOR_NORMAL);
    state().address[0] = 0;
    return 0;
}

int width_of(uikit::Context* ctx, const char* text) {
    return ctx->text_width(ctx->style.font, text, -1);
}

void join_typed_address() {
    if (state().address[0]) serverlist_join(state().address, nullptr);
}

void serverlist_render_2d(uikit::Context* ctx, float, float) {
    float h = static_cast<float>(settings.yres);
    if (!page_begin(ctx, &hud_serverlist, "No servers")) return;

    uikit::layout_row(ctx, {-1}, static_cast<int>(0.3f * h));
    uikit::layout_next(ctx); // the news panel's place

    int refresh = width_of(ctx, "Refresh");
    int join = width_of(ctx, "Join");
    uikit::layout_row(ctx, {-static_cast<int>(1.6f * refresh + 2 * join), -static_cast<int>(1.6f * refresh), -1}, 0);
    if (uikit::has(uikit::textbox(ctx, state().address, sizeof state().address), uikit::Res::SUBMIT))
        join_typed_address();
    if (uikit::button(ctx, "Join", ICON_JOIN, uikit::Opt::ALIGN_RIGHT)) join_typed_address();
    uikit::button(ctx, "Refresh", ICON_WAIT, uikit::Opt::ALIGN_RIGHT);

    uikit::layout_row(ctx, {-1}, -1);
    uikit::begin_panel(ctx, "Servers");
    int pw = uikit::get_current_container(ctx)->body.w;
    uikit::layout_row(ctx,
                      {static_cast<int>(0.12f * pw), static_cast<int>(0.418f * pw), static_cast<int>(0.22f * pw),
                       static_cast<int>(0.117f * pw), -1},
                      0);
    for (const char* column : {"Players", "Name", "Map", "Mode", "Ping"})
        uikit::button(ctx, column, 0, uikit::Opt::ALIGN_CENTER);
    uikit::layout_row(ctx, {-1}, 0);
    uikit::button(ctx, "Fetching servers...", 0, uikit::Opt::ALIGN_CENTER | uikit::Opt::NO_FRAME);
    uikit::end_panel(ctx);
    page_end(ctx);
}

Texture* serverlist_ui_image(int id, bool* resize) {
    if (id == ICON_JOIN || id == ICON_WAIT) {
        *resize = true;
        return id == ICON_JOIN ? &texture_ui_join : &texture_ui_wait;
    }
    return page_icon(id, resize);
}

} // namespace

Hud hud_serverlist = {
    .init = serverlist_fetch,
    .render_2d = serverlist_render_2d,
    .ui_image = serverlist_ui_image,
};
