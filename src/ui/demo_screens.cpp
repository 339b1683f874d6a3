// The demos: the browser's "Demos" tab listing the recordings in the demos
// folder (newest first, deletion asked for twice), and the playback screen:
// the world as it was, the HUD's lines, and the controls with the timeline.

#include "base/version.h"
#include "core/config.h"
#include "core/keys.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/demo.h"
#include "render/ui_draw.h"
#include "ui/hud_draw.h"
#include "ui/page.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t RED = 255;
constexpr uikit::Color TEXT_NORMAL = {230, 230, 230, 255};
constexpr uikit::Color TEXT_BAD = {255, 90, 90, 255};
constexpr double SEEK_EVERY = 0.15; // seconds between seeks while the timeline is dragged

// One row of the list. When the header cannot be read, only path, file and problem are filled and
// start stays 0; when a cut-off recording fails to load, the other columns are filled as well as
// problem.
struct DemoEntry {
    std::string path;
    std::string file;
    std::string date;
    std::string server;
    std::string map;
    std::string mode;
    std::string duration;
    int64_t start = 0;
    std::string problem; // why it cannot be played, or ""
};

// Shared by both screens and kept from one to the other, so each screen's init resets the part
// that must not carry over.
struct DemoScreensState {
    std::vector<DemoEntry> demos;
    std::string confirm_delete; // the path asked about, or ""
    std::string message;        // the last failure to play
    // The timeline while it is dragged.
    bool seek_pending = false;
    // In seconds, like timeline; seek itself takes milliseconds.
    float seek_to = 0;
    // On the clock of window_time_precise, which the pacing of a drag compares against.
    double last_seek = 0;
    // The slider writes here directly. While no seek is pending, controls overwrites it each frame
    // with the playback time.
    float timeline = 0;
    bool looking = false; // the right button held: the mouse turns the camera
};

DemoScreensState& state() {
    static DemoScreensState s;
    return s;
}

// Minutes are not split into hours: 125000 ms gives "2:05" and 3725000 ms gives "62:05".
std::string clock_text(uint32_t ms) {
    const uint32_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    return text;
}

const char* mode_text(uint8_t mode) {
    return mode == 0 ? "ctf" : mode == 1 ? "tc" : "?";
}

// Rebuilds the whole list from the folder. It reads a header per recording, and the full file for
// those without the finished flag, so it runs on init and after a deletion, not each frame.
void scan_demos() {
    DemoScreensState& s = state();
    s.demos.clear();
    std::error_code error;
    // With an error code given, a folder that cannot be opened yields an empty range instead of an
    // exception, and the list stays empty.
    for (const fs::directory_entry& e : fs::directory_iterator(demo_folder, error)) {
        // The comparison is case-sensitive, so "a.DEMO" is passed over, as is a directory whose
        // name ends in ".demo".
        if (e.path().extension() != ".demo" || !e.is_regular_file(error)) continue;
        DemoEntry d;
        d.path = e.path().string();
        d.file = e.path().filename().string();
        DemoHeader h;
        std::string why;
        if (!demo_read_header(d.path.c_str(), &h, &why)) {
            d.problem = why;
        } else {
            uint32_t duration = h.duration_ms;
            if (!(h.flags & DEMO_FLAG_FINISHED)) {
                // A recording cut off: its length is where its records end.
                DemoFile f;
                if (demo_load(d.path.c_str(), &f, &why))
                    duration = f.duration_ms;
                else
                    d.problem = why;
            }
            d.start = h.start_time;
            const time_t t = static_cast<time_t>(h.start_time);
            struct tm local;
            // The start time is shown in the viewer's own time zone, not the one it was recorded
            // in.
            localtime_r(&t, &local);
            char date[32];
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
            d.date = date;
            d.server = h.server_name.empty() ? h.server_address : h.server_name;
            d.map = h.map_name;
            d.mode = mode_text(h.game_mode);
            d.duration = clock_text(duration);
        }
        s.demos.push_back(std::move(d));
    }
    // The file name settles equal start times, which gives a fixed order. Unreadable recordings
    // have start 0 and so come after those with a real date.
    std::sort(s.demos.begin(), s.demos.end(), [](const DemoEntry& a, const DemoEntry& b) {
        return a.start != b.start ? a.start > b.start : a.file > b.file;
    });
}

// Drops a deletion question left open earlier. The message stays, so a failure to play remains
// readable until a recording opens.
int demos_init() {
    state().confirm_delete.clear();
    scan_demos();
    return 0;
}

// On success the screen has already changed when this returns. A failure is shown twice: in the
// page through message, and as a notification for 10 seconds.
void play(const std::string& path) {
    std::string why;
    if (!demo_play_open_screen(path.c_str(), &why)) {
        state().message = "Cannot play " + fs::path(path).filename().string() + ": " + why;
        notification_show(state().message.c_str(), RED, 10.0f);
    }
}

// The question before a deletion, shown while confirm_delete holds a path. Its size follows sy: at
// a width of 1920 and sy of 2 it is 720 wide and starts at 600.
void delete_notice(uikit::Context* ctx, float w, float sy) {
    DemoScreensState& s = state();
    if (s.confirm_delete.empty()) return;
    const uikit::Rect rect = {static_cast<int>((w - 360 * sy) / 2), static_cast<int>(230 * sy),
                              static_cast<int>(360 * sy), static_cast<int>(110 * sy)};
    const uikit::Opt opt =
        uikit::Opt::HOLD_FOCUS | uikit::Opt::NO_CLOSE | uikit::Opt::NO_RESIZE | uikit::Opt::FORCE_RECT;
    if (!uikit::begin_window(ctx, "Delete demo?", rect, opt)) return;
    // Raised each frame so that a click on the page behind cannot cover the question.
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    uikit::layout_row(ctx, {-1}, 0);
    uikit::label(ctx, fs::path(s.confirm_delete).filename().string().c_str());
    uikit::layout_row(ctx, {rect.w / 2 - 8, -1}, 0);
    if (uikit::button(ctx, "Delete")) {
        std::error_code error;
        // A failed removal is not reported here; the rescan below lists the file again if it is
        // still there.
        fs::remove(s.confirm_delete, error);
        // Cleared only after the removal, which reads the path from it.
        s.confirm_delete.clear();
        scan_demos();
    }
    if (uikit::button(ctx, "Cancel")) s.confirm_delete.clear();
    uikit::end_window(ctx);
}

void demos_render_2d(uikit::Context* ctx, float, float sy) {
    DemoScreensState& s = state();
    const float w = static_cast<float>(settings.xres);
    char status[64];
    std::snprintf(status, sizeof status, s.demos.empty() ? "No demos" : "%i demos", static_cast<int>(s.demos.size()));
    if (page_begin(ctx, &screen_demos, status)) {
        if (!s.message.empty()) {
            uikit::layout_row(ctx, {-1}, 0);
            // The style belongs to the context and outlives this label, so the normal colour is
            // put back right after.
            ctx->style.colors[uikit::COLOR_TEXT] = TEXT_BAD;
            uikit::label(ctx, s.message.c_str());
            ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
        }
        uikit::layout_row(ctx, {-1}, -1);
        uikit::begin_panel(ctx, "Demos");
        const int pw = uikit::get_current_container(ctx)->body.w;
        // Shares of the panel's width: at 1000 the first six columns take 280, 160, 180, 140, 70
        // and 80, and -1 leaves the rest to the delete button.
        const int widths[] = {static_cast<int>(0.28f * pw), static_cast<int>(0.16f * pw), static_cast<int>(0.18f * pw),
                              static_cast<int>(0.14f * pw), static_cast<int>(0.07f * pw), static_cast<int>(0.08f * pw),
                              -1};
        uikit::layout_row(ctx, 7, widths, 0);
        for (const char* column : {"File", "Date", "Server", "Map", "Mode", "Length", ""})
            uikit::button(ctx, column, 0, uikit::Opt::ALIGN_CENTER | uikit::Opt::NO_INTERACT);
        if (s.demos.empty()) {
            uikit::layout_row(ctx, {-1}, 0);
            uikit::label(ctx, "No demos yet: games are recorded into the demos folder.");
        }
        // The loop only notes what was clicked. Acting on it waits until the panel and the page
        // are closed, as playing changes the screen.
        std::string chosen, doomed;
        const uikit::Opt plain = uikit::Opt::NO_FRAME;
        for (const DemoEntry& d : s.demos) {
            // The rows repeat labels such as "Delete"; the path, different for each file, keeps
            // their widget ids apart.
            uikit::push_id(ctx, d.path.c_str());
            uikit::layout_row(ctx, 7, widths, 0);
            bool pressed = uikit::button(ctx, d.file.c_str(), 0, plain);
            if (!d.problem.empty()) {
                ctx->style.colors[uikit::COLOR_TEXT] = TEXT_BAD;
                uikit::layout_row(ctx, {widths[0], -static_cast<int>(0.1f * pw), -1}, 0);
                uikit::label(ctx, d.problem.c_str());
                ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
            } else {
                // Joined with |= so that each cell is still drawn after an earlier one was
                // pressed; a short-circuiting || would leave cells out of the row.
                pressed |= uikit::button(ctx, d.date.c_str(), 0, plain);
                pressed |= uikit::button(ctx, d.server.c_str(), 0, plain);
                pressed |= uikit::button(ctx, d.map.c_str(), 0, plain);
                pressed |= uikit::button(ctx, d.mode.c_str(), 0, uikit::Opt::ALIGN_CENTER | plain);
                pressed |= uikit::button(ctx, d.duration.c_str(), 0, uikit::Opt::ALIGN_CENTER | plain);
            }
            if (uikit::button(ctx, "Delete", 0, uikit::Opt::ALIGN_CENTER)) doomed = d.path;
            uikit::pop_id(ctx);
            // A recording with a problem can be deleted but not played.
            if (pressed && d.problem.empty()) chosen = d.path;
        }
        uikit::end_panel(ctx);
        page_end(ctx);
        if (!doomed.empty()) s.confirm_delete = doomed;
        // Nothing starts while a deletion is being asked about, including one asked for in this
        // same frame.
        if (!chosen.empty() && s.confirm_delete.empty()) play(chosen);
    }
    delete_notice(ctx, w, sy);
}

// ------------------------------------------------------------------ playback

int playback_init() {
    // Forgets a drag or a held button from an earlier playback, and gives the cursor back if the
    // game had captured it, since the controls need it.
    DemoScreensState& s = state();
    s.seek_pending = false;
    s.looking = false;
    camera_look_enabled = false;
    if (window_cursor_mode() == CURSOR_DISABLED) window_set_cursor_mode(CURSOR_NORMAL);
    return 0;
}

// The demo is closed first, before the list's screen takes over.
void leave_playback() {
    demo_play_close();
    screen_change(&screen_demos);
}

// Takes milliseconds. The time is noted after a failure too, so a drag whose seeks fail is paced
// like any other.
void seek(uint32_t ms) {
    std::string why;
    if (!demo_play_seek(ms, &why)) notification_show(why.c_str(), RED, 5.0f);
    state().last_seek = window_time_precise();
}

void seek_by(int seconds) {
    // Signed 64-bit arithmetic lets the result go below zero before it is clamped: 5 seconds back
    // from 3000 ms is -2000, which becomes 0. The upper end is left to demo_play_seek.
    const int64_t to = static_cast<int64_t>(demo_play_time_ms()) + seconds * 1000;
    seek(static_cast<uint32_t>(std::max<int64_t>(to, 0)));
}

// Two of the texts are built in a static buffer that the next call overwrites, so use the result
// at once and do not keep the pointer.
const char* camera_text() {
    static char text[64];
    const int followed = demo_play_followed();
    const char* name = followed >= 0 ? players[followed].name : "nobody";
    switch (demo_play_camera()) {
    case DEMO_CAMERA_RECORDER: return "Recorder's view";
    case DEMO_CAMERA_EYES: std::snprintf(text, sizeof text, "Eyes of %s", name); return text;
    case DEMO_CAMERA_ORBIT: std::snprintf(text, sizeof text, "Following %s", name); return text;
    default: return "Free camera";
    }
}

// Steps through the four cameras, wrapping from 3 to 0. The recorder's view is passed over when
// demo_play_view has none to give at this moment.
void next_camera() {
    int next = (demo_play_camera() + 1) % 4;
    DemoView v;
    if (next == DEMO_CAMERA_RECORDER && !demo_play_view(&v)) next = DEMO_CAMERA_EYES;
    demo_play_set_camera(next);
}

// The controls' height: two rows and the padding.
int controls_height(uikit::Context* ctx) {
    // With a row height of 10, padding of 5 and spacing of 4 this is 40 + 16 + 10 = 66.
    // playback_mouse_click uses the same figure to tell the controls from the world, so a further
    // row must be counted here.
    return 2 * (ctx->style.size.y + 2 * ctx->style.padding) + 4 * ctx->style.spacing + 2 * ctx->style.padding;
}

// Draws the strip along the bottom and applies its buttons at once. The timeline is different: the
// slider only records a wish, which the end of the function turns into paced seeks.
void controls(uikit::Context* ctx, float w, float h) {
    DemoScreensState& s = state();
    const int height = controls_height(ctx);
    const uikit::Rect rect = {0, static_cast<int>(h) - height, static_cast<int>(w), height};
    if (!uikit::begin_window(ctx, "Playback", rect,
                             uikit::Opt::NO_TITLE | uikit::Opt::NO_RESIZE | uikit::Opt::FORCE_RECT))
        return;
    // The first ten columns take 14 of the 16 units, with 2 for "Next kill" and 4 for the camera's
    // name; the last gets what remains.
    const int unit = static_cast<int>(w / 16);
    uikit::layout_row(ctx, {unit, unit, unit, unit, unit, 2 * unit, unit, unit, unit, 4 * unit, -1}, 0);
    if (uikit::button(ctx, demo_play_paused() ? "Play" : "Pause")) demo_play_set_paused(!demo_play_paused());
    if (uikit::button(ctx, "-30 s")) seek_by(-30);
    if (uikit::button(ctx, "-5 s")) seek_by(-5);
    if (uikit::button(ctx, "+5 s")) seek_by(5);
    if (uikit::button(ctx, "+30 s")) seek_by(30);
    if (uikit::button(ctx, "Next kill")) {
        std::string why;
        if (!demo_play_next_kill(&why)) notification_show(why.c_str(), RED, 3.0f);
    }
    if (uikit::button(ctx, "Slower")) demo_play_set_speed(demo_play_speed() / 2);
    char speed[16];
    std::snprintf(speed, sizeof speed, "%gx", static_cast<double>(demo_play_speed()));
    uikit::label(ctx, speed);
    if (uikit::button(ctx, "Faster")) demo_play_set_speed(demo_play_speed() * 2);
    if (uikit::button(ctx, camera_text())) next_camera();
    if (uikit::button(ctx, "Leave")) {
        // The window has to be ended before the screen changes, and the return keeps the code
        // below from asking a closed demo for its times.
        uikit::end_window(ctx);
        leave_playback();
        return;
    }

    const int clock_w = static_cast<int>(w / 8);
    uikit::layout_row(ctx, {-clock_w, -1}, 0);
    const float duration = static_cast<float>(demo_play_duration_ms()) / 1000.0f;
    // Not refreshed during a drag, or the playback time would pull the handle back from under the
    // mouse.
    if (!s.seek_pending) s.timeline = static_cast<float>(demo_play_time_ms()) / 1000.0f;
    // A demo of no length gets a range of 0 to 1, so the slider's ends never coincide.
    if (uikit::has(uikit::slider(ctx, &s.timeline, 0, duration > 0 ? duration : 1, 0, "%.1f s"), uikit::Res::CHANGE)) {
        s.seek_pending = true;
        s.seek_to = s.timeline;
    }
    const std::string clock = clock_text(demo_play_time_ms()) + " / " + clock_text(demo_play_duration_ms());
    uikit::label(ctx, clock.c_str());
    uikit::end_window(ctx);

    // Seeks follow a drag at a pace a seek can keep, and land where it stops.
    const bool held = (ctx->mouse_down & static_cast<uint8_t>(uikit::MouseButton::LEFT)) != 0;
    // While the button is held, a seek 0.05 s after the last one waits and one after 0.2 s goes
    // ahead. The release seeks without waiting and ends the drag; until then the pending seek
    // repeats, even with the mouse at rest.
    if (s.seek_pending && (!held || window_time_precise() - s.last_seek > SEEK_EVERY)) {
        seek(static_cast<uint32_t>(s.seek_to * 1000.0f));
        if (!held) s.seek_pending = false;
    }
}

// The controls are drawn last and in each case, so they stay usable while the world loads and when
// the HUD is hidden.
void playback_render_2d(uikit::Context* ctx, float sx, float sy) {
    const HudFrame f = {static_cast<float>(settings.xres), static_cast<float>(settings.yres), sx, sy, window_time()};
    if (!gamestate_world_shown()) {
        hud_draw_loading_screen(f);
    } else if (!key_state[ACTION_HIDE_HUD]) {
        hud_draw_score_board(f);
        // Health and ammunition belong to one player's view, so they need the eyes camera and
        // someone to follow.
        if (demo_play_camera() == DEMO_CAMERA_EYES && demo_play_followed() >= 0)
            hud_draw_status(f, demo_play_followed());
        hud_draw_chat(f);
        hud_draw_capture_bar(f);
        hud_draw_maps(f);
        hud_draw_notification(f);
    }
    controls(ctx, f.w, f.h);
}

void playback_keyboard(int action, int raw_action, int, int) {
    // Other values are dropped, so holding or releasing a key does not repeat a seek or toggle the
    // pause again.
    if (raw_action != 1) return; // presses
    switch (action) {
    case ACTION_DEMO_PAUSE: demo_play_set_paused(!demo_play_paused()); break;
    case ACTION_DEMO_SLOWER: demo_play_set_speed(demo_play_speed() / 2); break;
    case ACTION_DEMO_FASTER: demo_play_set_speed(demo_play_speed() * 2); break;
    case ACTION_DEMO_BACK_5: seek_by(-5); break;
    case ACTION_DEMO_FORWARD_5: seek_by(5); break;
    case ACTION_DEMO_BACK_30: seek_by(-30); break;
    case ACTION_DEMO_FORWARD_30: seek_by(30); break;
    case ACTION_DEMO_NEXT_KILL: {
        std::string why;
        if (!demo_play_next_kill(&why)) notification_show(why.c_str(), RED, 3.0f);
        break;
    }
    case ACTION_DEMO_CAMERA: next_camera(); break;
    case ACTION_DEMO_NEXT_PLAYER: demo_play_follow(1); break;
    case ACTION_DEMO_PREVIOUS_PLAYER: demo_play_follow(-1); break;
    case ACTION_QUIT_GAME: leave_playback(); break;
    default: break;
    }
}

void playback_mouse_position(double x, double y) {
    // Decided before the movement is passed on, so it applies to this very movement. The
    // recorder's view and the eyes view take their direction from the demo, and the mouse must not
    // turn them.
    camera_look_enabled = state().looking && demo_play_camera() != DEMO_CAMERA_RECORDER &&
                          demo_play_camera() != DEMO_CAMERA_EYES;
    camera_mouse_moved(x, y);
}

// Here action 0 is the press, unlike raw_action in playback_keyboard. The right button turns
// looking on and its release turns it off; a left click on the world goes to the next player.
void playback_mouse_click(double, double y, int button, int action, int) {
    DemoScreensState& s = state();
    if (button == 2) s.looking = action == 0;
    // y grows downwards here, so the strip is the last controls_height pixels. Before the screen
    // has a context, no click counts as on it.
    const bool on_controls = screen_demo_playback.ctx &&
                             y >= settings.yres - controls_height(screen_demo_playback.ctx);
    if (button == 0 && action == 0 && !on_controls &&
        (demo_play_camera() == DEMO_CAMERA_EYES || demo_play_camera() == DEMO_CAMERA_ORBIT))
        demo_play_follow(1);
}

} // namespace

bool demo_play_open_screen(const char* path, std::string* error) {
    // Opened before anything else changes: on failure the title, the message and the current
    // screen stay as they were.
    if (!demo_play_open(path, error)) return false;
    char title[256];
    std::snprintf(title, sizeof title, "%s - %s", PITCHMOOR_TITLE, path);
    window_set_title(title);
    state().message.clear();
    screen_change(&screen_demo_playback);
    return true;
}

Screen screen_demos = {
    .init = demos_init,
    .render_2d = demos_render_2d,
    .ui_image = page_icon,
};

Screen screen_demo_playback = {
    .init = playback_init,
    .render_2d = playback_render_2d,
    .keyboard = playback_keyboard,
    .mouse_position = playback_mouse_position,
    .mouse_click = playback_mouse_click,
    .ui_image = page_icon,
    .render_world = 1,
};
