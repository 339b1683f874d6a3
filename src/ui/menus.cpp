// The settings and controls screens inside the shared page frame: the settings
// table edited in a copy and applied on demand, and the key bindings by group,
// rebound by capturing the next key. A save that fails is shown and logged.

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
constexpr int MAX_ROWS = 64;
constexpr float SAVE_NOTICE_SECONDS = 8.0f;

const char* const HELP_TEXT =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You can also drag "
    "on a container to modify its value relative to its current one.\n\nWhen finished click [Apply changes] so "
    "that your settings are not lost.";

struct MenusState {
    KeyBinding* capture_binding = nullptr;
    // Slider and number positions: the kit knows a widget by its value's
    // address, so each row keeps one for the life of the program.
    float values[MAX_ROWS] = {};
    char save_error[200] = {};
    float save_error_at = -1000.0f;
};

MenusState& state() {
    static MenusState s;
    return s;
}

int width_of(uikit::Context* ctx, const char* text) {
    return ctx->text_width(ctx->style.font, text, -1);
}

int settings_init() {
    std::memcpy(&settings_tmp, &settings, sizeof settings);
    return 0;
}

// Largest preset index whose preset is at most the value; 0 below them all.
int preset_index(const SettingEntry& row, int value) {
    int index = 0;
    for (int i = 0; i < row.defaults_count; i++)
        if (row.defaults[i] <= value) index = i;
    return index;
}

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
            if (uikit::has(uikit::number(ctx, slot, 0.1f, "%.2f"), uikit::Res::CHANGE)) *value = *slot;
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
        uikit::checkbox(ctx, "", value);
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
        if (uikit::has(uikit::number(ctx, slot, 1.0f, "%.0f"), uikit::Res::CHANGE)) {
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
    if (uikit::button(ctx, "?", 0, uikit::Opt::ALIGN_CENTER)) uikit::open_popup(ctx, "Help");
    if (uikit::begin_popup(ctx, "Help")) {
        uikit::layout_row(ctx, {width_of(ctx, help) + 2 * ctx->style.padding}, 0);
        uikit::label(ctx, help);
        uikit::end_popup(ctx);
    }
}

void save_and_report() {
    if (config_save()) return;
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
    return 0;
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
    save_notice(ctx, sy);
}

void controls_keyboard(int, int, int, int key) {
    MenusState& s = state();
    // A key the window system cannot identify cannot be bound: keep waiting.
    if (!s.capture_binding || key < 0) return;
    s.capture_binding->key = key;
    s.capture_binding = nullptr;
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
