// The in-game screen: what offline map viewing and joining a game need of it so
// far (cursor capture, mouse look, the camera keys, the map-loading screen, the
// team and weapon choice with the join, the exit prompt, notices and the frame
// counter). Each piece is its own function so the rest of the HUD and keys can
// be put around them in their order.

#include "core/chat.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "core/version.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/network.h"
#include "protocol/protocol.h"
#include "render/context.h"
#include "render/font.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "sound/sound.h"
#include "ui/screens.h"

#include <algorithm>
#include <cstdio>

bool exit_confirm = false;

namespace {

constexpr const char* LOADING_CREDIT = "%s - every map, model, picture and sound made by its own tools";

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

// While the map downloads: the splash picture, the progress bar from the bytes
// received of those announced, the same in kilobytes, and the credit line.
void draw_loading_screen(float sy) {
    const float w = static_cast<float>(settings.xres);
    const float h = static_cast<float>(settings.yres);
    render_set_color(1, 1, 1);
    const float splash_h = 0.7f * h, splash_w = splash_h * 4.0f / 3.0f;
    texture_draw(&texture_splash, (w - splash_w) / 2, 560 * sy, splash_w, splash_h);

    float p = map_total_size > 0 ? static_cast<float>(map_download_size) / static_cast<float>(map_total_size) : 0.0f;
    // A server that sends more than it announced fills the bar, no further.
    p = std::min(p, 1.0f);
    const float bar = 440 * sy, left = (w - bar) / 2, top = 0.25f * h, height = 20 * sy;
    render_set_color_bytes(68, 68, 68);
    texture_draw(&texture_white, left + p * bar, top, bar - p * bar, height);
    render_set_color_bytes(255, 255, 50);
    texture_draw(&texture_white, left, top, p * bar, height);

    char text[64];
    std::snprintf(text, sizeof text, "Loading Map %iKB/%iKB", static_cast<int>(map_download_size / 1024),
                  static_cast<int>(map_total_size / 1024));
    render_set_color_bytes(69, 69, 69);
    draw_centred(text, w / 2, 130 * sy, 27 * sy);

    render_set_color(1, 1, 0);
    font_type = FONT_TERMINAL;
    char credit[128];
    std::snprintf(credit, sizeof credit, LOADING_CREDIT, PITCHMOOR_TITLE);
    font_text_draw(credit, 0, 8 * sy, 8 * sy);
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 1);
}

// The team or weapon choice the keys 1, 2 and 3 answer.
void draw_selection_prompts(float sy) {
    if (selection_screen != 1 && selection_screen != 2) return;
    const float w = static_cast<float>(settings.xres);
    const float y = 61 * sy, size = 18 * sy;
    char text[64];
    render_set_color(1, 0, 0);
    if (selection_screen == 1) {
        std::snprintf(text, sizeof text, "Press 1 to join %s", teams[0].name);
        draw_centred(text, w / 4, y, size);
        std::snprintf(text, sizeof text, "Press 2 to join %s", teams[1].name);
        draw_centred(text, 3 * w / 4, y, size);
        draw_centred("Press 3 to spectate", w / 2, y, size);
    } else {
        draw_centred("Press 1 to select", w / 4, y, size);
        draw_centred("Press 2 to select", 2 * w / 4, y, size);
        draw_centred("Press 3 to select", 3 * w / 4, y, size);
    }
    render_set_color(1, 1, 1);
}

void draw_frame_counter(float sy) {
    if (!settings.show_fps) return;
    const float h = static_cast<float>(settings.yres);
    char text[32];
    render_set_color(1, 1, 1);
    font_type = FONT_FIXEDSYS;
    std::snprintf(text, sizeof text, "%ims", network_ping());
    font_text_draw(text, 11 * sy, 0.33f * h, 20 * sy);
    std::snprintf(text, sizeof text, "%i", fps);
    font_text_draw(text, 11 * sy, 0.33f * h - 20 * sy, 20 * sy);
}

void ingame_render_2d(uikit::Context*, float, float sy) {
    float w = static_cast<float>(settings.xres);
    float h = static_cast<float>(settings.yres);
    hud_ingame.render_localplayer = players[local_player_id].team != TEAM_SPECTATOR &&
                                    (selection_screen == 0 || camera.mode != CAM_FIRST_PERSON);
    if (map_loading) {
        draw_loading_screen(sy);
        draw_frame_counter(sy);
        return;
    }
    if (key_state[ACTION_HIDE_HUD]) return;
    draw_selection_prompts(sy);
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
    draw_frame_counter(sy);
}

void change_volume(int delta) {
    settings.volume = delta > 0 ? std::min(settings.volume, 9) + 1 : std::max(settings.volume, 1) - 1;
    sound_set_volume(settings.volume);
    char text[32];
    std::snprintf(text, sizeof text, "Volume: %i", settings.volume);
    chat_add(CHAT_MESSAGES, 255, text);
}

// The join request: the side picked before, the weapon, the gun in hand, no
// kills, the block colour and the player's name.
void send_join(uint8_t weapon) {
    const Player& local = players[local_player_id];
    PacketExistingPlayer join{};
    join.player_id = local_player_id;
    join.team = static_cast<int8_t>(pending_team);
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    join.color = {local.color[2], local.color[1], local.color[0]};
    join.name = settings.name;
    network_send_record(join);
}

// Keys 1, 2 and 3 on the team or weapon screen, and the keys that close it.
// Before joining, a connected player must answer it: its own key and Escape
// then leave it open, and Escape asks whether to leave the game instead.
// True when the action was this screen's.
bool selection_keyboard(int action) {
    if (selection_screen != 1 && selection_screen != 2) return false;
    const bool joined = network_joined();
    if (action >= ACTION_CHOICE_1 && action <= ACTION_CHOICE_3) {
        const uint8_t choice = static_cast<uint8_t>(action - ACTION_CHOICE_1);
        if (selection_screen == 1) {
            const uint8_t team = choice == 2 ? static_cast<uint8_t>(TEAM_SPECTATOR) : choice;
            if (joined) {
                network_send_record(PacketChangeTeam{local_player_id, static_cast<int8_t>(team)});
                selection_screen = 0;
            } else {
                pending_team = team;
                if (team == static_cast<uint8_t>(TEAM_SPECTATOR)) {
                    send_join(WEAPON_RIFLE);
                    selection_screen = 0;
                } else {
                    selection_screen = 2;
                }
            }
        } else {
            if (joined)
                network_send_record(PacketChangeWeapon{local_player_id, choice});
            else
                send_join(choice);
            selection_screen = 0;
        }
        return true;
    }
    const int own_key = selection_screen == 1 ? ACTION_CHANGE_TEAM : ACTION_CHANGE_WEAPON;
    if (action != own_key && action != ACTION_QUIT_GAME) return false;
    if (network_connected() && !joined) {
        if (action == ACTION_QUIT_GAME) set_exit_confirm(!exit_confirm);
    } else {
        selection_screen = 0;
    }
    return true;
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
    default: break;
    }
    if (selection_keyboard(action)) return;
    if (selection_screen != 0) return;
    switch (action) {
    case ACTION_CHANGE_TEAM: selection_screen = 1; return;
    case ACTION_CHANGE_WEAPON: selection_screen = 2; return;
    case ACTION_QUIT_GAME: set_exit_confirm(!exit_confirm); return;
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
    .mouse_click = weapon_mouse_click,
    .scroll = weapon_scroll,
    .render_world = 1,
};
