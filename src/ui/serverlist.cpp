// The server browser screen: the page frame, the news tiles, the address box
// that joins a server address or opens a map file, the server table, the
// update and disconnect notices, and the downloads polled after each frame.

#include "core/config.h"
#include "core/keys.h"
#include "base/log.h"
#include "core/notification.h"
#include "base/version.h"
#include "core/window.h"
#include "net/network.h"
#include "net/ping.h"
#include "render/texture.h"
#include "render/ui_draw.h"
#include "ui/link.h"
#include "ui/name_prompt.h"
#include "ui/page.h"
#include "ui/screens.h"
#include "ui/serverlist_data.h"
#include "uikit/uikit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uikit::Color TEXT_NORMAL = {230, 230, 230, 255};
constexpr int ICON_NEWS_FIRST = 32;
// A layout row takes at most this many widths, so longer news wraps onto further rows.
constexpr int NEWS_ROW_ITEMS = uikit::MAX_WIDTHS;

struct ServerListState {
    ServerBrowser browser;
};

ServerListState& state() {
    static ServerListState s;
    return s;
}

// What a press asked for, done once the frame's widgets are drawn and the
// list lock is released (the join may wait for the server for seconds).
struct Pending {
    bool join = false;
    char address[131] = {};
    char name[65] = {};
    bool has_name = false;
    bool typed = false; // into the address box, so it may name a map file
};

// Runs as the screen's init and again when Refresh is pressed. The old ping work, connection and
// rows are dropped before the new downloads start, so nothing from the last visit mixes with the
// new list.
int serverlist_fetch() {
    ServerBrowser& b = state().browser;
    if (PingWorker* worker = ping_instance()) {
        ping_clear(*worker);
        // Servers on the local network answer at once, often before the list
        // arrives: their rows must have somewhere to go.
        ping_set_result(*worker, ping_result);
        // They are asked again with every refresh.
        ping_discover(*worker);
    }
    // Coming back to the browser ends the game, whichever way it was left.
    network_disconnect();
    window_set_title(PITCHMOOR_TITLE);
    // A game may have left the cursor disabled, and the browser needs it; any other mode is left
    // alone.
    if (window_cursor_mode() == CURSOR_DISABLED) window_set_cursor_mode(CURSOR_NORMAL);
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        serverlist_clear(server_list);
    }
    b.update_available = false;
    serverlist_downloads_start(b, settings.server_list_url, settings.version_url, settings.news_url, window_time());
    // The address box doubles as the table's filter, so leftover text would hide rows of the new
    // list.
    b.address[0] = 0;
    return 0;
}

int width_of(uikit::Context* ctx, const char* text) {
    return ctx->text_width(ctx->style.font, text, -1);
}

int height_of(uikit::Context* ctx) {
    return ctx->text_height(ctx->style.font);
}

// Copies the texts instead of keeping pointers, because the join runs after the list lock is
// released, when the row they came from may have changed. Longer texts are cut to the buffers. The
// first request of a frame wins.
void ask_join(Pending& pending, const char* address, const char* name, bool typed = false) {
    if (pending.join) return; // one join per frame, whatever was pressed
    pending.join = true;
    pending.typed = typed;
    std::snprintf(pending.address, sizeof pending.address, "%s", address);
    pending.has_name = name != nullptr;
    if (name) std::snprintf(pending.name, sizeof pending.name, "%s", name);
}

void open_tile(Pending& pending, const NewsItem& item) {
    if (std::strncmp(item.url, "kro://", 6) == 0)
        ask_join(pending, item.url, item.caption);
    else
        link_open(item.url);
}

void news_panel(uikit::Context* ctx, float h, Pending& pending) {
    ServerBrowser& b = state().browser;
    uikit::begin_panel(ctx, "News");
    // The tile height is what the panel's 0.3 h leaves after about four lines of text for title,
    // caption and gaps. With h = 600 and a 16 pixel font it is 180 - 66 = 114, and a tilesize of 2
    // makes the tile 228 wide.
    float tile_h = 0.3f * h - 4.125f * static_cast<float>(height_of(ctx));
    int count = static_cast<int>(b.news.size());
    for (int first = 0; first < count; first += NEWS_ROW_ITEMS) {
        int n = std::min(NEWS_ROW_ITEMS, count - first);
        int widths[NEWS_ROW_ITEMS];
        for (int i = 0; i < n; i++) widths[i] = static_cast<int>(tile_h * b.news[first + i].tilesize);
        uikit::layout_row(ctx, n, widths, -1);
        for (int i = first; i < first + n; i++) {
            NewsItem& item = b.news[i];
            // release() empties item.pixels, so each picture is uploaded once, on the first frame
            // that draws its tile. It happens here and not on arrival of the news, and before the
            // button that needs the texture.
            if (item.pixels) {
                // The texture takes the picture's buffer.
                texture_from_pixels(&item.texture, item.width, item.height, item.pixels.release());
                texture_set_linear(item.texture.id);
            }
            uikit::begin_column(ctx);
            uikit::layout_row(ctx, {static_cast<int>(tile_h * item.tilesize)}, static_cast<int>(tile_h));
            // The tile buttons have no label, so the index is what tells their ids apart.
            uikit::push_id(ctx, &i, sizeof i);
            if (uikit::button(ctx, "", ICON_NEWS_FIRST + i, uikit::Opt::NO_FRAME)) open_tile(pending, item);
            uikit::pop_id(ctx);
            // Red is in the lowest byte, then green, then blue: 0xFF8040 gives red 64, green 128
            // and blue 255. The top byte is ignored and the text is opaque.
            uint32_t c = static_cast<uint32_t>(item.color);
            ctx->style.colors[uikit::COLOR_TEXT] = {static_cast<uint8_t>(c & 255), static_cast<uint8_t>((c >> 8) & 255),
                                                    static_cast<uint8_t>((c >> 16) & 255), 255};
            uikit::layout_row(ctx, {-1}, 0);
            uikit::text(ctx, item.caption);
            ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
            uikit::end_column(ctx);
        }
    }
    uikit::end_panel(ctx);
}

void address_row(uikit::Context* ctx, Pending& pending) {
    ServerBrowser& b = state().browser;
    int refresh = width_of(ctx, "Refresh");
    int join = width_of(ctx, "Join");
    // Negative widths are measured from the right edge. With "Refresh" 50 and "Join" 30 pixels
    // wide they are -140 and -80: the box ends 140 from the edge, Join fills the next 60 and
    // Refresh the last 80.
    uikit::layout_row(ctx, {-static_cast<int>(1.6f * refresh + 2 * join), -static_cast<int>(1.6f * refresh), -1}, 0);
    bool submit = uikit::has(uikit::textbox(ctx, b.address, sizeof b.address), uikit::Res::SUBMIT);
    if (uikit::button(ctx, "Join", ICON_JOIN, uikit::Opt::ALIGN_RIGHT)) submit = true;
    // Enter and the Join button do the same, and an empty box does nothing. The address is marked
    // as typed, so it may also name a map file.
    if (submit && b.address[0]) ask_join(pending, b.address, nullptr, true);
    // The button call comes first in the condition because it also draws the button; with the
    // request test first, Refresh would vanish while the list is loading. A press during that time
    // is ignored.
    if (uikit::button(ctx, "Refresh", ICON_WAIT, uikit::Opt::ALIGN_RIGHT) && !b.list_request) serverlist_fetch();
}

// The six cells of a server's row, in the panel's current width.
void server_row_layout(uikit::Context* ctx) {
    // The flag and the name together fill the space under the Name header. With a body 1000 wide,
    // size.y 10, padding 5 and spacing 4, the flag cell is 20 and the name cell 418 - 20 - 8 =
    // 390.
    int pw = uikit::get_current_container(ctx)->body.w;
    int s = ctx->style.size.y + 2 * ctx->style.padding;
    uikit::layout_row(ctx,
                      {static_cast<int>(0.12f * pw), s,
                       static_cast<int>(0.418f * pw - static_cast<float>(s) - 2.0f * ctx->style.spacing),
                       static_cast<int>(0.22f * pw), static_cast<int>(0.117f * pw), -1},
                      0);
}

bool cell(uikit::Context* ctx, int index, const char* text, int icon, uikit::Opt opt) {
    // Cells of one row may read alike (an empty name and an empty flag label).
    uikit::push_id(ctx, &index, sizeof index);
    bool pressed = uikit::button(ctx, text, icon, opt);
    uikit::pop_id(ctx);
    return pressed;
}

// Holds the list lock for the whole table, so rows cannot change while they are drawn. ask_join
// only copies, which keeps a press cheap under the lock.
void server_rows(uikit::Context* ctx, Pending& pending) {
    const ServerBrowser& b = state().browser;
    const char* filter = b.address;
    std::lock_guard<std::mutex> guard(server_list.lock);
    // Rows found on the local network still show while the list is away.
    if (b.list_unreachable || server_list.count == 0) {
        uikit::layout_row(ctx, {-1}, 0);
        uikit::button(ctx, b.list_unreachable ? "Server list unreachable (retrying)" : "Fetching servers...", 0,
                      uikit::Opt::ALIGN_CENTER | uikit::Opt::NO_FRAME);
        if (server_list.count == 0) return;
        // The message set a row of one cell, so the six-cell layout has to be set again before the
        // rows.
        server_row_layout(ctx);
    }
    const uikit::Opt plain = uikit::Opt::NO_FRAME;
    const uikit::Opt centred = uikit::Opt::ALIGN_CENTER | uikit::Opt::NO_FRAME;
    for (int i = 0; i < server_list.count; i++) {
        const ServerEntry& row = server_list.rows[i];
        if (!serverlist_matches(row, filter)) continue;
        // The id comes from the server and not from its position, so a row stays the same widget
        // when the list is sorted anew.
        uikit::push_id(ctx, row.identifier);
        int dim = serverlist_dim(row);
        // A dim of 1 gives the full 230 and a dim of 2 gives 115. It must not be 0, being a
        // divisor.
        uint8_t shade = static_cast<uint8_t>(230 / dim);
        ctx->style.colors[uikit::COLOR_TEXT] = {shade, shade, shade, 255};
        char players[32];
        serverlist_players_text(row, players, sizeof players);
        // The results are gathered with |= because each cell call also draws; a short-circuiting
        // || would leave out the cells after the pressed one.
        bool pressed = cell(ctx, 0, players, 0, centred);
        pressed |= cell(ctx, 1, "", serverlist_flag_icon(row.country), plain);
        pressed |= cell(ctx, 2, row.name, 0, plain);
        pressed |= cell(ctx, 3, row.map, 0, plain);
        pressed |= cell(ctx, 4, row.game_mode, 0, centred);
        char ping[16];
        serverlist_ping_text(row.ping, ping, sizeof ping);
        // Only the ping cell has this colour; the next row sets its own shade, and the normal
        // colour returns after the loop.
        ctx->style.colors[uikit::COLOR_TEXT] = serverlist_ping_color(row.ping, dim);
        pressed |= cell(ctx, 5, ping, 0, centred);
        uikit::pop_id(ctx);
        if (pressed) ask_join(pending, row.identifier, row.name);
    }
    ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
}

void servers_panel(uikit::Context* ctx, Pending& pending) {
    uikit::layout_row(ctx, {-1}, -1);
    uikit::begin_panel(ctx, "Servers");
    int pw = uikit::get_current_container(ctx)->body.w;
    uikit::layout_row(ctx,
                      {static_cast<int>(0.12f * pw), static_cast<int>(0.418f * pw), static_cast<int>(0.22f * pw),
                       static_cast<int>(0.117f * pw), -1},
                      0);
    const int orders[] = {ORDER_PLAYERS, ORDER_NAME, ORDER_MAP, ORDER_MODE, ORDER_PING};
    const char* columns[] = {"Players", "Name", "Map", "Mode", "Ping"};
    for (int c = 0; c < 5; c++) {
        char header[32];
        {
            // The lock is held only while the header text is made and, below, while the order
            // changes. Both guards must end before server_rows, which locks the same non-recursive
            // mutex.
            std::lock_guard<std::mutex> guard(server_list.lock);
            serverlist_header_text(server_list, orders[c], columns[c], header, sizeof header);
        }
        // The header's id is its column's, whatever direction it shows.
        uikit::push_id(ctx, &c, sizeof c);
        if (uikit::button(ctx, header, 0, uikit::Opt::ALIGN_CENTER)) {
            std::lock_guard<std::mutex> guard(server_list.lock);
            serverlist_choose_order(server_list, orders[c]);
        }
        uikit::pop_id(ctx);
    }
    server_row_layout(ctx);
    server_rows(ctx, pending);
    uikit::end_panel(ctx);
}

const uikit::Opt NOTICE = uikit::Opt::HOLD_FOCUS | uikit::Opt::NO_CLOSE | uikit::Opt::NO_RESIZE |
                          uikit::Opt::FORCE_RECT;

// Stays up on each frame until Close, or a new serverlist_fetch, clears update_available. Opening
// the website does not close it.
void update_notice(uikit::Context* ctx, float w, float sy) {
    ServerBrowser& b = state().browser;
    if (!b.update_available) return;
    uikit::Rect rect = {static_cast<int>((w - 350 * sy) / 2), static_cast<int>(200 * sy), static_cast<int>(350 * sy),
                        static_cast<int>(200 * sy)};
    if (!uikit::begin_window(ctx, "NEW CLIENT VERSION AVAILABLE!", rect, NOTICE)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    // A negative height leaves that much free below the message for the button row: 28 pixels with
    // a 16 pixel font.
    uikit::layout_row(ctx, {-1}, static_cast<int>(-1.75f * static_cast<float>(height_of(ctx))));
    char message[512];
    std::snprintf(message, sizeof message,
                  "Your game is outdated and should be updated immediately.\n\nHead over to %s.",
                  settings.download_url);
    uikit::text(ctx, message);
    uikit::layout_row(ctx, {-static_cast<int>(1.6f * width_of(ctx, "Close")), -1}, 0);
    if (uikit::button(ctx, "Go to website")) link_open(settings.download_url);
    if (uikit::button(ctx, "Close")) b.update_available = false;
    uikit::end_window(ctx);
}

void disconnect_notice(uikit::Context* ctx, float w, float sy) {
    // The notice goes by time alone: with start 10 and duration 8 it shows until window_time()
    // reaches 18.
    if (!(window_time() - notification.start < notification.duration)) return;
    uikit::Rect rect = {static_cast<int>((w - 300 * sy) / 2), static_cast<int>(250 * sy), static_cast<int>(300 * sy),
                        static_cast<int>(100 * sy)};
    if (!uikit::begin_window(ctx, "Disconnected from server", rect, NOTICE)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    uikit::layout_row(ctx, {static_cast<int>(1.5f * width_of(ctx, "Reason:")), -1}, 0);
    uikit::label(ctx, "Reason:");
    uikit::label(ctx, notification.text);
    uikit::end_window(ctx);
}

// While a join connects: the page's background and what is going on, with a
// way out. Nothing else of the page is there to be pressed meanwhile.
void connecting_notice(uikit::Context* ctx, float w, float sy) {
    page_draw_background();
    uikit::Rect rect = {static_cast<int>((w - 300 * sy) / 2), static_cast<int>(250 * sy), static_cast<int>(300 * sy),
                        static_cast<int>(100 * sy)};
    if (!uikit::begin_window(ctx, "Connecting", rect, NOTICE)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    char text[96];
    std::snprintf(text, sizeof text, "Connecting to %s:%i...", network_connect_host(), network_connect_port());
    uikit::layout_row(ctx, {-1}, 0);
    uikit::label(ctx, text);
    uikit::layout_row(ctx, {-1}, 0);
    if (uikit::button(ctx, "Cancel", 0, uikit::Opt::ALIGN_CENTER)) network_connect_cancel();
    uikit::end_window(ctx);
}

// Quitting acts here only while a join is connecting; at other times this handler ignores it.
void serverlist_keyboard(int action, int raw_action, int, int) {
    // Escape (or whatever quits) gives up a join that is still connecting.
    if (action == ACTION_QUIT_GAME && raw_action == 1 && serverlist_joining()) network_connect_cancel();
}

// The join is updated first, because its result decides what the frame shows: only the connecting
// notice, or the whole page. Downloads are processed in both cases, so the list keeps loading
// while a join connects.
void serverlist_render_2d(uikit::Context* ctx, float, float sy) {
    ServerBrowser& b = state().browser;
    float w = static_cast<float>(settings.xres);
    float h = static_cast<float>(settings.yres);
    if (serverlist_join_update()) {
        connecting_notice(ctx, w, sy);
        serverlist_downloads_process(b, server_list, ping_instance(), window_time());
        return;
    }
    char status[64];
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        if (server_list.count == 0)
            std::snprintf(status, sizeof status, "No servers");
        else
            std::snprintf(status, sizeof status, "%i players on %i servers", server_list.players_total,
                          server_list.count);
    }

    // Made anew for each frame, so a request never carries over to the next one.
    Pending pending;
    if (page_begin(ctx, &screen_serverlist, status)) {
        // The news row keeps its height even without news: layout_next uses up the cell, so the
        // address row and the table do not jump when the news arrives.
        uikit::layout_row(ctx, {-1}, static_cast<int>(0.3f * h));
        if (b.news_loaded && settings.show_news)
            news_panel(ctx, h, pending);
        else
            uikit::layout_next(ctx);
        address_row(ctx, pending);
        servers_panel(ctx, pending);
        page_end(ctx);
    }
    // Each of these windows brings itself to the front, so their order here is their stacking: the
    // name prompt lies above the disconnect notice, and that above the update notice.
    update_notice(ctx, w, sy);
    disconnect_notice(ctx, w, sy);
    name_prompt(ctx, sy);

    // By now the widgets are finished and server_rows has released the list lock. A typed address
    // has no name and passes null.
    if (pending.join) serverlist_join(pending.address, pending.has_name ? pending.name : nullptr, pending.typed);
    serverlist_downloads_process(b, server_list, ping_instance(), window_time());
    link_reap();
}

Texture* serverlist_ui_image(int id, bool* resize) {
    if (id == ICON_JOIN || id == ICON_WAIT) {
        *resize = true;
        return id == ICON_JOIN ? &texture_ui_join : &texture_ui_wait;
    }
    // Undoes the numbering of news_panel: id 34 is news item 2. The range ends where the flag ids
    // begin.
    if (id >= ICON_NEWS_FIRST && id < ICON_FLAG_UNKNOWN) {
        *resize = false;
        std::vector<NewsItem>& news = state().browser.news;
        size_t n = static_cast<size_t>(id - ICON_NEWS_FIRST);
        // An id may be past the end of the present news, or its picture may not be uploaded yet;
        // both give null instead of a texture.
        if (n >= news.size() || news[n].texture.id == 0) return nullptr;
        return &news[n].texture;
    }
    return page_icon(id, resize);
}

} // namespace

// The context is not set here; screens_init fills in ctx, so it has to run before this screen is
// drawn.
Screen screen_serverlist = {
    .init = serverlist_fetch,
    .render_2d = serverlist_render_2d,
    .keyboard = serverlist_keyboard,
    .ui_image = serverlist_ui_image,
};
