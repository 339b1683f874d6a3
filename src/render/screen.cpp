/*
 * Replaces the active screen: toggle keys are released, the new screen becomes active, then its
 * context is rebuilt and its init run. This happens at once or, while a frame is being drawn, from
 * screen_frame_end.
 */
#include "render/screen.h"

#include "core/keys.h"
#include "render/font.h"
#include "uikit/uikit.h"

Screen* screen_active = nullptr;

namespace {

struct HudState {
    bool drawing = false;
    Screen* pending = nullptr; // the switch asked for while drawing
};

HudState& state() {
    static HudState s;
    return s;
}

} // namespace

int screen_change(Screen* hud) {
    if (state().drawing) {
        state().pending = hud;
        return 0;
    }
    for (int i = 0; i < list_size(key_bindings); i++) {
        const KeyBinding* binding = list_get(key_bindings, i);
        if (binding->toggle && binding->id >= 0 && binding->id < KEY_STATE_SIZE) key_state[binding->id] = 0;
    }
    screen_active = hud;
    if (hud->ctx) {
        // A fresh context every time: no UI state survives a switch.
        uikit::context_init(hud->ctx);
        // Set after context_init, because a context started afresh would not keep these text hooks
        // and colours.
        hud->ctx->text_width = ui_text_width;
        hud->ctx->text_height = ui_text_height;
        hud->ctx->style.colors[uikit::COLOR_PANEL_BG] = {10, 10, 10, 192};
        hud->ctx->style.colors[uikit::COLOR_BUTTON_HOVER] = {95, 95, 70, 255};
        hud->ctx->style.colors[uikit::COLOR_SCROLL_THUMB] = {128, 128, 128, 255};
    }
    return hud->init ? hud->init() : 0;
}

void screen_frame_begin() {
    state().drawing = true;
}

void screen_frame_end() {
    HudState& s = state();
    // Cleared before the switch: with drawing still true, screen_change would only store the
    // request again.
    s.drawing = false;
    if (Screen* next = s.pending) {
        s.pending = nullptr;
        screen_change(next);
    }
}
