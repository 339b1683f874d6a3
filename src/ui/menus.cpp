// The settings and controls screens inside the shared page frame: the settings
// table edited in a copy and applied on demand, and the key bindings by group,
// rebound by capturing the next key (a key another action holds asks whether
// to swap the two). A save that fails is shown and logged.

#include "core/config.h"
#include "core/keys.h"
#include "base/log.h"
#include "core/window.h"
#include "sound/sound.h"
#include "ui/page.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uikit::Color TEXT_NORMAL = {230, 230, 230, 255};
constexpr uikit::Color TEXT_CAPTURE = {255, 0, 0, 255};
// Rows from index 64 on are not drawn by settings_render_2d, since each drawn row needs its own
// place in MenusState::values.
constexpr int MAX_ROWS = 64;
constexpr float SAVE_NOTICE_SECONDS = 8.0f;

const char* const HELP_TEXT =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You can also drag "
    "on a container to modify its value relative to its current one.\n\nWhen finished click [Apply changes] so "
    "that your settings are not lost.";

// A key pressed for a binding while another binding holds it, waiting for
// the player's answer.
struct SwapQuestion {
    KeyBinding* binding = nullptr; // the one being rebound
    KeyBinding* holder = nullptr;  // the one that holds the key now
    int key = 0;
};

// A click on a number field that did not drag it, to type a value into.
struct NumberClick {
    uikit::Id id = 0;
    uikit::Vec2 at = {0, 0};
};

struct MenusState {
    KeyBinding* capture_binding = nullptr;
    SwapQuestion swap;
    NumberClick number_click;
    // Slider and number positions: the kit knows a widget by its value's
    // address, so each row keeps one for the life of the program.
    float values[MAX_ROWS] = {};
    char save_error[200] = {};
    // Far enough in the past that save_notice stays hidden: at clock 0 the age is 1000 seconds,
    // beyond the 8 it is shown for.
    float save_error_at = -1000.0f;
};

MenusState& state() {
    static MenusState s;
    return s;
}

int width_of(uikit::Context* ctx, const char* text) {
    return ctx->text_width(ctx->style.font, text, -1);
}

// The kit's check box shows nothing in an unchecked cell but a faint frame:
// an outlined square where the check mark goes makes the box visible.
void checkbox_cell(uikit::Context* ctx, int* value) {
    uikit::checkbox(ctx, "", value);
    const uikit::Rect r = ctx->last_rect;
    const int inset = std::max(2, r.h / 5);
    const uikit::Rect square = {r.x + inset, r.y + inset, r.h - 2 * inset, r.h - 2 * inset};
    uikit::draw_box(ctx, square, ctx->style.colors[uikit::COLOR_TEXT]);
}

// A number field as the kit draws it, dragged to change it, and also typed
// into after a plain click (as after a Shift-click): what a newcomer tries
// first. The click starts with an empty text, so what is typed replaces the value.
uikit::Res number_cell(uikit::Context* ctx, float* slot, float step, const char* fmt) {
    const uikit::Id id = uikit::get_id(ctx, &slot, sizeof slot);
    const bool editing = ctx->number_edit == id;
    const uikit::Res res = uikit::number(ctx, slot, step, fmt);
    if (editing) return res;
    NumberClick& click = state().number_click;
    const uikit::Rect r = ctx->last_rect;
    const bool shift = ctx->key_down & uint8_t(uikit::Key::SHIFT);
    const auto left = uint8_t(uikit::MouseButton::LEFT);
    if ((ctx->mouse_pressed & left) && !shift && uikit::mouse_over(ctx, r)) click = {id, ctx->mouse_pos};
    const bool released = click.id == id && !(ctx->mouse_down & left) && !(ctx->mouse_pressed & left);
    if (released) {
        const int moved = std::abs(ctx->mouse_pos.x - click.at.x) + std::abs(ctx->mouse_pos.y - click.at.y);
        click = {};
        if (moved <= 2) {
            ctx->number_edit = id;
            ctx->number_edit_buf[0] = 0;
            uikit::set_focus(ctx, id);
        }
    }
    return res;
}

// Starts the screen from the live settings, so edits left unapplied in settings_tmp are dropped.
int settings_init() {
    std::memcpy(&settings_tmp, &settings, sizeof settings);
    return 0;
}

// Largest preset index whose preset is at most the value; 0 below them all.
int preset_index(const SettingEntry& row, int value) {
    // Keeps the last match, so the presets must be in ascending order: with 1, 2, 4 and a value of
    // 3 the result is 1, the index of preset 2.
    int index = 0;
    for (int i = 0; i < row.defaults_count; i++)
        if (row.defaults[i] <= value) index = i;
    return index;
}

// Rounds a widget's position to the nearest int, halves away from zero: 2.5 gives 3. NaN, the one
// value unequal to itself, becomes 0, and the limits are tested before lround because a float
// outside int's range has no valid conversion.
int to_int(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT_MAX; // the largest float below 2^31
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(std::lround(v));
}

void value_cell(uikit::Context* ctx, const SettingEntry& row, float* slot) {
    const bool unlimited = row.max == INT_MAX;
    if (row.type == SETTING_STRING) {
        uikit::textbox(ctx, static_cast<char*>(row.value), row.max + 1);
        return;
    }
    if (row.type == SETTING_FLOAT) {
        float* value = static_cast<float*>(row.value);
        *slot = *value;
        if (unlimited) {
            if (uikit::has(number_cell(ctx, slot, 0.1f, "%.2f"), uikit::Res::CHANGE)) *value = *slot;
            if (*value < static_cast<float>(row.min)) *value = static_cast<float>(row.min);
        } else if (uikit::has(uikit::slider(ctx, slot, static_cast<float>(row.min), static_cast<float>(row.max), 0,
                                            "%.2f"),
                              uikit::Res::CHANGE)) {
            *value = *slot;
        }
        return;
    }
    int* value = static_cast<int*>(row.value);
    if (row.max == 1 && row.min == 0) {
        checkbox_cell(ctx, value);
    } else if (row.defaults_count > 0) {
        int index = preset_index(row, *value);
        *slot = static_cast<float>(index);
        if (uikit::has(uikit::slider(ctx, slot, 0, static_cast<float>(row.defaults_count - 1), 0, nullptr),
                       uikit::Res::CHANGE)) {
            index = std::clamp(to_int(*slot), 0, row.defaults_count - 1);
            *value = row.defaults[index];
        }
        if (row.label) {
            char text[64];
            row.label(text, sizeof text, row.defaults[index], index);
            uikit::draw_control_text(ctx, text, ctx->last_rect, uikit::COLOR_TEXT, uikit::Opt::ALIGN_CENTER);
        }
    } else if (unlimited) {
        *slot = static_cast<float>(*value);
        if (uikit::has(number_cell(ctx, slot, 1.0f, "%.0f"), uikit::Res::CHANGE)) {
            int v = to_int(*slot);
            *value = v > 0 ? v : 0;
        }
    } else {
        *slot = static_cast<float>(*value);
        if (uikit::has(uikit::slider(ctx, slot, static_cast<float>(row.min), static_cast<float>(row.max), 0, "%.0f"),
                       uikit::Res::CHANGE))
            *value = to_int(*slot);
    }
}

// The "?" button and its popup, under the row's own id.
void help_cell(uikit::Context* ctx, const char* help) {
    if (!help[0]) {
        uikit::layout_next(ctx);
        return;
    }
    const int text_w = width_of(ctx, help) + 2 * ctx->style.padding;
    // Opened at the pointer, a popup would reach past the window's right or
    // bottom edge near them: it is moved in by its size, the one its text
    // needs when it opens, then the one the kit gave it.
    auto keep_inside = [](uikit::Rect& r, int w, int h) {
        r.x = std::max(0, std::min(r.x, settings.xres - w));
        r.y = std::max(0, std::min(r.y, settings.yres - h));
    };
    if (uikit::button(ctx, "?", 0, uikit::Opt::ALIGN_CENTER)) {
        uikit::open_popup(ctx, "Help");
        const int pad = ctx->style.padding;
        keep_inside(uikit::get_container(ctx, "Help")->rect, text_w + 2 * pad, ctx->style.size.y + 4 * pad);
    }
    if (uikit::begin_popup(ctx, "Help")) {
        uikit::Container* popup = uikit::get_current_container(ctx);
        keep_inside(popup->rect, popup->rect.w, popup->rect.h);
        uikit::layout_row(ctx, {text_w}, 0);
        uikit::label(ctx, help);
        uikit::end_popup(ctx);
    }
}

void save_and_report() {
    if (config_save()) return;
    // Read before the calls below, which may change errno.
    int error = errno;
    MenusState& s = state();
    log_error("Could not save %s: %s; the file was left as it was", config_path, std::strerror(error));
    std::snprintf(s.save_error, sizeof s.save_error,
                  "Your settings could not be written (%s). The file on disk is unchanged.", std::strerror(error));
    s.save_error_at = window_time();
}

// Text the file would not give back as typed (a blank at either end, a blank
// before ';') is refused with the reason, rather than saved and lost.
bool texts_storable() {
    // Covers rows past MAX_ROWS too and stops at the first problem. The message shares save_error
    // with failed saves, so a later one replaces an earlier one.
    for (int i = 0; i < list_size(config_settings); i++) {
        const SettingEntry& row = *list_get(config_settings, i);
        if (row.type != SETTING_STRING) continue;
        const char* problem = config_text_problem(static_cast<const char*>(row.value));
        if (!problem) continue;
        MenusState& s = state();
        std::snprintf(s.save_error, sizeof s.save_error, "%s: %s. Nothing was applied; change it and apply again.",
                      row.name, problem);
        s.save_error_at = window_time();
        return false;
    }
    return true;
}

// The text check comes first so that a refusal leaves settings untouched. After the copy nothing
// is undone: if the save fails, the new values stay in settings.
void apply_changes() {
    if (!texts_storable()) return;
    std::memcpy(&settings, &settings_tmp, sizeof settings);
    window_apply_video(settings.xres, settings.yres, settings.vsync, settings.fullscreen, settings.multisamples);
    if (sound_enabled) sound_set_volume(settings.volume);
    save_and_report();
}

// Shown over either menu while a failed save is recent.
void save_notice(uikit::Context* ctx, float sy) {
    MenusState& s = state();
    if (window_time() - s.save_error_at >= SAVE_NOTICE_SECONDS) return;
    float w = static_cast<float>(settings.xres);
    uikit::Rect rect = {static_cast<int>((w - 300 * sy) / 2), static_cast<int>(250 * sy), static_cast<int>(300 * sy),
                        static_cast<int>(100 * sy)};
    uikit::Opt opt = uikit::Opt::HOLD_FOCUS | uikit::Opt::NO_CLOSE | uikit::Opt::NO_RESIZE | uikit::Opt::FORCE_RECT;
    if (!uikit::begin_window(ctx, "Settings not saved", rect, opt)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    uikit::layout_row(ctx, {-1}, -1);
    uikit::text(ctx, s.save_error);
    uikit::end_window(ctx);
}

bool menu_begin(uikit::Context* ctx, Screen* screen) {
    if (!page_begin(ctx, screen, "")) return false;
    uikit::layout_row(ctx, {-1}, -1);
    uikit::begin_panel(ctx, "Content");
    return true;
}

void menu_end(uikit::Context* ctx) {
    uikit::end_panel(ctx);
    page_end(ctx);
}

void settings_render_2d(uikit::Context* ctx, float, float sy) {
    if (menu_begin(ctx, &screen_settings)) {
        int pw = uikit::get_current_container(ctx)->body.w;
        std::initializer_list<int> widths = {static_cast<int>(0.65f * pw), static_cast<int>(-0.05f * pw), -1};
        if (uikit::header(ctx, "All settings")) {
            int rows = std::min(list_size(config_settings), MAX_ROWS);
            for (int i = 0; i < rows; i++) {
                const SettingEntry& row = *list_get(config_settings, i);
                uikit::layout_row(ctx, widths, 0);
                uikit::push_id(ctx, &i, sizeof i);
                uikit::label(ctx, row.name);
                value_cell(ctx, row, &state().values[i]);
                help_cell(ctx, row.help);
                uikit::pop_id(ctx);
            }
            uikit::layout_row(ctx, widths, 0);
            uikit::layout_next(ctx);
            if (uikit::button(ctx, "Apply changes")) apply_changes();
        }
        if (uikit::header(ctx, "Help")) {
            uikit::layout_row(ctx, {-1}, -1);
            uikit::text(ctx, HELP_TEXT);
        }
        menu_end(ctx);
    }
    save_notice(ctx, sy);
}

int controls_init() {
    state().capture_binding = nullptr;
    state().swap = {};
    return 0;
}

// The binding shown in the menu, other than `except`, that holds `key`; null when none.
KeyBinding* holder_of(int key, const KeyBinding* except) {
    for (int i = 0; i < list_size(key_bindings); i++) {
        KeyBinding* b = list_get(key_bindings, i);
        if (b != except && b->display[0] && b->key == key) return b;
    }
    return nullptr;
}

// "Space is already Jump. Swap?" over the menu, until answered.
void swap_question(uikit::Context* ctx, float sy) {
    SwapQuestion& q = state().swap;
    if (!q.binding) return;
    const float w = static_cast<float>(settings.xres);
    const uikit::Rect rect = {static_cast<int>((w - 360 * sy) / 2), static_cast<int>(220 * sy),
                              static_cast<int>(360 * sy), static_cast<int>(110 * sy)};
    const uikit::Opt opt = uikit::Opt::NO_CLOSE | uikit::Opt::NO_RESIZE | uikit::Opt::FORCE_RECT;
    if (!uikit::begin_window(ctx, "Key already in use", rect, opt)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    char line[160];
    std::snprintf(line, sizeof line, "%s is bound to %s. Swap the keys of %s and %s?", window_key_name(q.key),
                  q.holder->display, q.binding->display, q.holder->display);
    uikit::layout_row(ctx, {-1}, static_cast<int>(40 * sy));
    uikit::text(ctx, line);
    const int half = (uikit::get_current_container(ctx)->body.w - ctx->style.spacing) / 2;
    uikit::layout_row(ctx, {half, -1}, 0);
    if (uikit::button(ctx, "Swap", 0, uikit::Opt::ALIGN_CENTER)) {
        q.holder->key = q.binding->key;
        q.binding->key = q.key;
        q = {};
        save_and_report();
    }
    if (q.binding && uikit::button(ctx, "Cancel", 0, uikit::Opt::ALIGN_CENTER)) q = {};
    uikit::end_window(ctx);
}

void controls_render_2d(uikit::Context* ctx, float, float sy) {
    MenusState& s = state();
    if (menu_begin(ctx, &screen_controls)) {
        int pw = uikit::get_current_container(ctx)->body.w;
        int label_w = static_cast<int>(0.65f * pw);
        int key_w = static_cast<int>(-0.05f * pw);
        int reset_w = static_cast<int>(1.5f * width_of(ctx, "Reset"));
        const char* group = nullptr;
        bool expanded = false;
        for (int i = 0; i < list_size(key_bindings); i++) {
            KeyBinding* binding = list_get(key_bindings, i);
            if (!binding->display[0]) continue;
            if (!group || std::strcmp(group, binding->group) != 0) {
                group = binding->group;
                expanded = uikit::header(ctx, group);
            }
            if (!expanded) continue;
            bool changed = binding->key != binding->default_key;
            if (changed)
                uikit::layout_row(ctx, {label_w, reset_w, key_w, -1}, 0);
            else
                uikit::layout_row(ctx, {label_w, key_w, -1}, 0);
            uikit::push_id(ctx, binding->display);
            uikit::label(ctx, binding->display);
            if (changed && uikit::button(ctx, "Reset", 0, uikit::Opt::ALIGN_CENTER)) {
                binding->key = binding->default_key;
                save_and_report();
            }
            if (s.capture_binding == binding) ctx->style.colors[uikit::COLOR_TEXT] = TEXT_CAPTURE;
            if (uikit::button(ctx, window_key_name(binding->key), 0, uikit::Opt::ALIGN_CENTER))
                s.capture_binding = s.capture_binding == binding ? nullptr : binding;
            ctx->style.colors[uikit::COLOR_TEXT] = TEXT_NORMAL;
            uikit::pop_id(ctx);
            uikit::push_id(ctx, binding->name);
            help_cell(ctx, binding->name);
            uikit::pop_id(ctx);
        }
        menu_end(ctx);
    }
    swap_question(ctx, sy);
    save_notice(ctx, sy);
}

void controls_keyboard(int, int, int, int key) {
    MenusState& s = state();
    // A key the window system cannot identify cannot be bound: keep waiting.
    if (!s.capture_binding || key < 0) return;
    KeyBinding* binding = s.capture_binding;
    s.capture_binding = nullptr;
    if (KeyBinding* holder = holder_of(key, binding)) {
        s.swap = {binding, holder, key};
        return;
    }
    binding->key = key;
    save_and_report();
}

} // namespace

Screen screen_settings = {
    .init = settings_init,
    .render_2d = settings_render_2d,
    .ui_image = page_icon,
};

Screen screen_controls = {
    .init = controls_init,
    .render_2d = controls_render_2d,
    .keyboard = controls_keyboard,
    .ui_image = page_icon,
};
