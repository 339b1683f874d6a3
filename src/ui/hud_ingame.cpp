// The in-game screen: what offline map viewing needs of it so far (cursor
// capture, mouse look, the camera keys, the exit prompt, notices and the frame
// counter).

#include "core/chat.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/network.h"
#include "render/context.h"
#include "render/font.h"
#include "render/player_draw.h"
#include "sound/sound.h"
#include "ui/screens.h"

#include <algorithm>
#include <cstdio>

bool exit_confirm = false;
int selection_screen = 0;
unsigned char pending_team = 0;

namespace {

void set_exit_confirm(bool on) {
    exit_confirm = on;
    camera_look_enabled = !on;
    if (on && window_cursor_mode() == CURSOR_DISABLED) window_set_cursor_mode(CURSOR_NORMAL);
    if (!on && window_cursor_mode() == CURSOR_NORMAL) window_set_cursor_mode(CURSOR_DISABLED);
}

int ingame_init() {
    chat_mode = 0;
    exit_confirm = false;
    camera_look_enabled = true;
    if (window_cursor_mode() == CURSOR_NORMAL) window_set_cursor_mode(CURSOR_DISABLED);
    return 0;
}

void draw_centred(const char* text, float x, float y, float size) {
    font_text_draw(text, x - font_text_width(text, size) / 2, y, size);
}

void ingame_render_2d(uikit::Context*, float, float sy) {
    float w = static_cast<float>(settings.xres);
    float h = static_cast<float>(settings.yres);
    hud_ingame.render_localplayer = players[local_player_id].team != TEAM_SPECTATOR &&
                                    (selection_screen == 0 || camera.mode != CAM_FIRST_PERSON);
    if (key_state[ACTION_HIDE_HUD]) return;
    float now = window_time();
    char text[64];
    if (exit_confirm) {
        render_set_color(1, 0, 0);
        draw_centred("EXIT GAME? Y/N", w / 2, 0.5f * h + 53 * sy, 53 * sy);
        int seconds = static_cast<int>(now);
        std::snprintf(text, sizeof text, "Playing for %im%is", seconds / 60, seconds % 60);
        font_text_draw(text, w - font_text_width(text, 27 * sy), h, 27 * sy);
    }
    if (now - notification.start < notification.duration) {
        render_set_color_packed(notification.color);
        draw_centred(notification.text, w / 2, 0.5f * h, 53 * sy);
    }
    render_set_color(1, 1, 1);
    if (settings.show_fps) {
        font_type = FONT_FIXEDSYS;
        std::snprintf(text, sizeof text, "%ims", 0);
        font_text_draw(text, 11 * sy, 0.33f * h, 20 * sy);
        std::snprintf(text, sizeof text, "%i", fps);
        font_text_draw(text, 11 * sy, 0.33f * h - 20 * sy, 20 * sy);
    }
}

void change_volume(int delta) {
    settings.volume = delta > 0 ? std::min(settings.volume, 9) + 1 : std::max(settings.volume, 1) - 1;
    sound_set_volume(settings.volume);
    char text[32];
    std::snprintf(text, sizeof text, "Volume: %i", settings.volume);
    chat_add(CHAT_MESSAGES, 255, text);
}

void ingame_keyboard(int action, int raw_action, int, int) {
    if (chat_mode) return;
    if (raw_action != 0) return; // only releases
    Player& local = players[local_player_id];
    if (!network_connected()) {
        switch (action) {
        case ACTION_CAMERA_1: camera.mode = CAM_OVERVIEW; return;
        case ACTION_CAMERA_2: camera.mode = CAM_FIRST_PERSON; return;
        case ACTION_CAMERA_3: camera.mode = CAM_FREE; return;
        case ACTION_CAMERA_4: camera.mode = CAM_FOLLOW; return;
        case ACTION_SNEAK:
            log_debug("%f,%f,%f,%f,%f", camera.position.x, camera.position.y, camera.position.z, camera.yaw,
                      camera.pitch);
            local.position = {256, 63, 256};
            break;
        case ACTION_CROUCH: local.alive = !local.alive; break;
        default: break;
        }
    }
    switch (action) {
    case ACTION_VOLUME_UP: change_volume(1); return;
    case ACTION_VOLUME_DOWN: change_volume(-1); return;
    case ACTION_NO:
        if (exit_confirm) set_exit_confirm(false);
        return;
    case ACTION_YES:
        if (exit_confirm) hud_change(&hud_serverlist);
        return;
    case ACTION_SNEAK:
        if (camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) camera.follow_attached = !camera.follow_attached;
        return;
    case ACTION_QUIT_GAME:
        if (selection_screen == 0) set_exit_confirm(!exit_confirm);
        return;
    default: return;
    }
}

void ingame_mouse_position(double x, double y) {
    camera_mouse_moved(x, y);
}

} // namespace

Hud hud_ingame = {
    .init = ingame_init,
    .render_3d = [] { player_draw_overlay(selection_screen); },
    .render_2d = ingame_render_2d,
    .keyboard = ingame_keyboard,
    .mouse_position = ingame_mouse_position,
    .render_world = 1,
};
