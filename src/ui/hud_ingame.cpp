// The in-game screen: its Screen table, the order in which the 2D layer is drawn
// (the pieces are hud_draw.cpp's and hud_map.cpp's) and the in-game keys.

#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "base/log.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/ray.h"
#include "game/weapon.h"
#include "net/demo.h"
#include "net/network.h"
#include "protocol/protocol.h"
#include "render/context.h"
#include "render/font.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "sound/sound.h"
#include "ui/hud_draw.h"
#include "ui/hud_logic.h"
#include "ui/screens.h"
#include "world/map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

bool exit_confirm = false;

namespace {

constexpr uint32_t NOTICE_RED = 255;
constexpr float COLOR_SAMPLE_RANGE = 128;
constexpr uint8_t SKY_COLOR[3] = {127, 231, 255}; // (0.5, 0.9098, 1.0) x 255
constexpr uint8_t NO_PALETTE_COLOR = 111;
constexpr int KEY_NONE = -1;

struct IngameState {
    // The key whose release last closed a selection screen, until the next
    // press: keys 1 to 3 also select tools, and one release does one of the two.
    int selection_closed_by = KEY_NONE;
};

IngameState& state() {
    static IngameState s;
    return s;
}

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

// The player whose health, tools and sights are shown: the local one in first
// person, the one ridden along with in the spectator modes; -1 for none.
int status_player() {
    if (camera.mode == CAM_FIRST_PERSON) return local_player_id;
    if ((camera.mode == CAM_FOLLOW || camera.mode == CAM_FREE) && camera.follow_attached)
        return camera.follow_id & 0xFF;
    return -1;
}

void ingame_render_2d(uikit::Context*, float sx, float sy) {
    const HudFrame f = {static_cast<float>(settings.xres), static_cast<float>(settings.yres), sx, sy, window_time()};
    screen_ingame.render_localplayer = players[local_player_id].team != TEAM_SPECTATOR &&
                                    (gamestate.selection_screen == 0 || camera.mode != CAM_FIRST_PERSON);
    // The graph shows even while loading and with the HUD hidden.
    if (key_state[ACTION_NETWORK_STATS]) hud_draw_network_graph(f);
    if (!gamestate_world_shown()) {
        hud_draw_loading_screen(f);
        hud_draw_frame_counter(f);
        return;
    }
    if (key_state[ACTION_HIDE_HUD]) return;
    hud_draw_selection_prompts(f);
    hud_draw_score_board(f);
    hud_draw_spectator(f);
    const int status = status_player();
    if (status >= 0) hud_draw_status(f, status);
    hud_draw_death(f);
    hud_draw_capture_bar(f);
    // The chat and kill feed after the maps: the big map leaves them readable.
    if (camera.mode == CAM_OVERVIEW) {
        hud_draw_controls_overview(f);
    } else {
        hud_draw_maps(f);
        hud_draw_chat(f);
    }
    hud_draw_aim_name(f);
    hud_draw_exit_prompt(f);
    hud_draw_notification(f);
    hud_draw_frame_counter(f);
    if (demo_recording()) {
        render_set_color(1, 0, 0);
        font_type = FONT_FIXEDSYS;
        // Beside the minimap's top left corner, covering neither it nor the kill feed.
        hud_text_right("REC", f.w - 152 * f.sy, f.h - 4 * f.sy, 16 * f.sy);
        render_set_color(1, 1, 1);
    }
}

void play_local(const SoundSample* sample) {
    player_sound_request(sample, PLAYER_SOUND_LOCAL, local_player_id, players[local_player_id].position);
}

void stamp_tool_change(Player& local, float now) {
    local.tool_change_time = now;
    local.toolbar_time = now;
    local.toolbar_visible = 1;
}

void send_block_color(const Player& local) {
    network_send_record(PacketSetColor{local_player_id, {local.color[2], local.color[1], local.color[0]}});
}

void change_volume(int delta) {
    settings.volume = delta > 0 ? std::min(settings.volume, 9) + 1 : std::max(settings.volume, 1) - 1;
    sound_set_volume(settings.volume);
    char text[32];
    std::snprintf(text, sizeof text, "Volume: %i", settings.volume);
    chat_add(CHAT_MESSAGES, NOTICE_RED, text);
}

void open_chat(int mode, const char* text) {
    chat_mode = mode;
    std::snprintf(chat_input, sizeof chat_input, "%s", text);
}

// The open chat's keys: Tab completes, Control+V pastes, Enter sends, Escape
// closes, Backspace deletes. Every other key is the chat's own (typed text).
void chat_keyboard(int action, int raw_action, int ctrl) {
    if (action == ACTION_VIEW_SCORE) {
        if (raw_action == 0) chat_input_complete();
        return;
    }
    if (raw_action == 1) return;
    switch (action) {
    case ACTION_PASTE:
        if (ctrl) chat_input_paste(window_clipboard_text());
        return;
    case ACTION_ENTER:
        if (chat_input[0]) {
            const uint8_t kind = chat_mode == 2 ? CHAT_KIND_TEAM : CHAT_KIND_GLOBAL;
            network_send_record(PacketChatMessage{local_player_id, kind, chat_input});
        }
        chat_mode = 0;
        return;
    case ACTION_QUIT_GAME: chat_mode = 0; return;
    case ACTION_BACKSPACE: chat_input_backspace(); return;
    default: return;
    }
}

// Arrow keys over the palette; a colour from elsewhere restarts at grey.
void palette_keyboard(Player& local, int action) {
    int column, row;
    if (palette_find(local.color, &column, &row)) {
        const int dx = action == ACTION_CUBE_COLOR_LEFT ? -1 : action == ACTION_CUBE_COLOR_RIGHT ? 1 : 0;
        const int dy = action == ACTION_CUBE_COLOR_UP ? -1 : action == ACTION_CUBE_COLOR_DOWN ? 1 : 0;
        palette_step(&column, &row, dx, dy);
        const uint32_t c = palette_color(column, row);
        local.color[0] = static_cast<uint8_t>(c);
        local.color[1] = static_cast<uint8_t>(c >> 8);
        local.color[2] = static_cast<uint8_t>(c >> 16);
    } else {
        local.color[0] = local.color[1] = local.color[2] = NO_PALETTE_COLOR;
    }
    send_block_color(local);
}

void reload_start(float now) {
    const Player& local = players[local_player_id];
    const int capacity = weapon_stats(local.weapon).magazine;
    if (local_player.reloading || local_player.ammo_spare == 0) return;
    if (std::min(static_cast<int>(local_player.ammo_spare), capacity) <= 0 || capacity - local_player.ammo <= 0)
        return;
    local_player.reloading = true;
    local_player.reload_start = now;
    if (local.weapon < 3) play_local(event_sounds.reload[local.weapon]);
    network_send_record(PacketWeaponReload{local_player_id, local_player.ammo, local_player.ammo_spare});
}

// The colour under the view: a block's (darker the more it is damaged), a
// player's block colour, or the sky's.
void color_sample(Player& local, float now) {
    stamp_tool_change(local, now);
    const float lift = (local.keys & INPUT_CROUCH) ? 1.05f : 1.1f;
    const Vec3f eye = {local.smooth_pos.x, local.smooth_pos.y + lift, local.smooth_pos.z};
    const RayHit hit = ray_cast(local_player_id, eye, camera_direction(), COLOR_SAMPLE_RANGE);
    if (hit.kind == RAY_HIT_BLOCK) {
        const int x = static_cast<int>(hit.position.x), h = static_cast<int>(hit.position.y),
                  map_y = static_cast<int>(hit.position.z);
        const uint32_t c = map_get_color(x, map_y, map_z_from_height(h));
        float shade = 1;
        if (const BlockDamage* d = hashmap_get(damaged_blocks, damage_key(static_cast<uint32_t>(x),
                                                                          static_cast<uint32_t>(map_y),
                                                                          static_cast<uint32_t>(h))))
            shade = 0.25f + 0.75f * static_cast<float>(100 - d->damage) / 100;
        // The map keeps blue in the low byte.
        local.color[0] = static_cast<uint8_t>(static_cast<float>((c >> 16) & 0xFF) * shade);
        local.color[1] = static_cast<uint8_t>(static_cast<float>((c >> 8) & 0xFF) * shade);
        local.color[2] = static_cast<uint8_t>(static_cast<float>(c & 0xFF) * shade);
    } else if (hit.kind == RAY_HIT_PLAYER) {
        std::memcpy(local.color, players[hit.player_id].color, sizeof local.color);
    } else {
        std::memcpy(local.color, SKY_COLOR, sizeof local.color);
    }
    send_block_color(local);
}

// The join request: the side picked before, the weapon, the gun in hand, no
// kills, the block colour and the player's name.
void send_join(uint8_t weapon) {
    const Player& local = players[local_player_id];
    PacketExistingPlayer join{};
    join.player_id = local_player_id;
    join.team = static_cast<int8_t>(gamestate.pending_team);
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    join.color = {local.color[2], local.color[1], local.color[0]};
    join.name = settings.name;
    network_send_record(join);
}

void close_selection(int key) {
    gamestate.selection_screen = 0;
    state().selection_closed_by = key;
}

// Keys 1, 2 and 3 on the team or weapon screen, and the keys that close it.
// Before joining, a connected player must answer it: its own key and Escape
// then leave it open, and Escape asks whether to leave the game instead.
// True when the action was this screen's.
bool selection_keyboard(int action, int key) {
    if (gamestate.selection_screen != 1 && gamestate.selection_screen != 2) return false;
    const bool joined = network_joined();
    if (action >= ACTION_CHOICE_1 && action <= ACTION_CHOICE_3) {
        const uint8_t choice = static_cast<uint8_t>(action - ACTION_CHOICE_1);
        if (gamestate.selection_screen == 1) {
            const uint8_t team = choice == 2 ? static_cast<uint8_t>(TEAM_SPECTATOR) : choice;
            if (joined) {
                network_send_record(PacketChangeTeam{local_player_id, static_cast<int8_t>(team)});
                close_selection(key);
            } else {
                gamestate.pending_team = team;
                if (team == static_cast<uint8_t>(TEAM_SPECTATOR)) {
                    send_join(WEAPON_RIFLE);
                    close_selection(key);
                } else {
                    gamestate.selection_screen = 2;
                }
            }
        } else {
            if (joined)
                network_send_record(PacketChangeWeapon{local_player_id, choice});
            else
                send_join(choice);
            close_selection(key);
        }
        return true;
    }
    const int own_key = gamestate.selection_screen == 1 ? ACTION_CHANGE_TEAM : ACTION_CHANGE_WEAPON;
    if (action != own_key && action != ACTION_QUIT_GAME) return false;
    if (network_connected() && !joined) {
        if (action == ACTION_QUIT_GAME) set_exit_confirm(!exit_confirm);
    } else {
        close_selection(key);
    }
    return true;
}

void select_tool(Player& local, int tool, float now) {
    if (local.tool == tool) return;
    local_player.previous_tool = local.tool;
    local.tool = static_cast<uint8_t>(tool);
    play_local(event_sounds.switch_tool);
    stamp_tool_change(local, now);
}

// Offline viewing's camera keys and debug actions; true when the key is done.
bool offline_keyboard(Player& local, int action) {
    switch (action) {
    case ACTION_CAMERA_1: camera.mode = CAM_OVERVIEW; return true;
    case ACTION_CAMERA_2: camera.mode = CAM_FIRST_PERSON; return true;
    case ACTION_CAMERA_3: camera.mode = CAM_FREE; return true;
    case ACTION_CAMERA_4: camera.mode = CAM_FOLLOW; return true;
    case ACTION_SNEAK:
        log_debug("%f,%f,%f,%f,%f", camera.position.x, camera.position.y, camera.position.z, camera.yaw,
                  camera.pitch);
        local.position = {256, 63, 256};
        return false; // still toggles riding along below
    case ACTION_CROUCH: local.alive = !local.alive; return true;
    default: return false;
    }
}

// The score board as it opens, into the log: the scores of a match can be
// looked up after it.
void log_score_board() {
    int ids[PLAYERS_MAX];
    const int count = score_board_order(ids);
    for (int team = TEAM_A; team <= TEAM_B; team++) {
        std::string line = std::string("score board, ") + gamestate_team_name(team) + " team:";
        const char* separator = " ";
        for (int i = 0; i < count; i++) {
            const Player& p = players[ids[i]];
            if (p.team != team) continue;
            line += separator + std::string(p.name) + " (" + std::to_string(p.kills) + ")";
            separator = ", ";
        }
        log_info("%s", line.c_str());
    }
}

void ingame_keyboard(int action, int raw_action, int ctrl, int key) {
    if (raw_action == 1) state().selection_closed_by = KEY_NONE; // a new press of any key
    // On the loading screen there is nothing to do but wait, or give the join up.
    if (!gamestate_world_shown() && network_connected() && action == ACTION_QUIT_GAME) {
        if (raw_action == 0) screen_change(&screen_serverlist);
        return;
    }
    if (chat_mode) {
        chat_keyboard(action, raw_action, ctrl);
        return;
    }
    if (raw_action == 1 && action == ACTION_VIEW_SCORE && network_joined()) log_score_board();
    if (raw_action != 0) return; // only releases
    Player& local = players[local_player_id];
    const float now = window_time();
    const bool first_person = camera.mode == CAM_FIRST_PERSON;

    if (!network_connected() && offline_keyboard(local, action)) return;
    switch (action) {
    case ACTION_LAST_TOOL:
        std::swap(local.tool, local_player.previous_tool);
        stamp_tool_change(local, now);
        return;
    case ACTION_VOLUME_UP: change_volume(1); return;
    case ACTION_VOLUME_DOWN: change_volume(-1); return;
    case ACTION_CHAT_COMMAND: open_chat(1, "/"); return;
    case ACTION_CHAT_GLOBAL: open_chat(1, ""); return;
    case ACTION_NO:
        if (exit_confirm) set_exit_confirm(false);
        return;
    case ACTION_YES:
        if (exit_confirm)
            screen_change(&screen_serverlist);
        else
            open_chat(2, "");
        return;
    case ACTION_CUBE_COLOR_UP:
    case ACTION_CUBE_COLOR_DOWN:
    case ACTION_CUBE_COLOR_LEFT:
    case ACTION_CUBE_COLOR_RIGHT:
        if (first_person && local.tool == TOOL_BLOCK) palette_keyboard(local, action);
        return;
    case ACTION_RELOAD:
        if (first_person && local.tool == TOOL_GUN) reload_start(now);
        return;
    case ACTION_SNEAK:
        if (camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) camera.follow_attached = !camera.follow_attached;
        return;
    default: break;
    }

    if (selection_keyboard(action, key)) return;
    if (gamestate.selection_screen == 0) {
        switch (action) {
        case ACTION_TOOL_SPADE:
        case ACTION_TOOL_BLOCK:
        case ACTION_TOOL_GUN:
        case ACTION_TOOL_GRENADE:
            // The release that just closed a selection screen picked a side or a gun, not a tool.
            if (first_person && key != state().selection_closed_by)
                select_tool(local, action - ACTION_TOOL_SPADE, now);
            return;
        case ACTION_CHANGE_TEAM: gamestate.selection_screen = 1; return;
        case ACTION_CHANGE_WEAPON: gamestate.selection_screen = 2; return;
        case ACTION_QUIT_GAME: set_exit_confirm(!exit_confirm); return;
        default: break;
        }
    }
    if (action == ACTION_CUBE_COLOR_SAMPLE && local.tool == TOOL_BLOCK) color_sample(local, now);
}

void ingame_mouse_position(double x, double y) {
    camera_mouse_moved(x, y);
}

} // namespace

Screen screen_ingame = {
    .init = ingame_init,
    .render_3d = [] { player_draw_overlay(gamestate.selection_screen); },
    .render_2d = ingame_render_2d,
    .keyboard = ingame_keyboard,
    .mouse_position = ingame_mouse_position,
    .mouse_click = weapon_mouse_click,
    .scroll = weapon_scroll,
    .render_world = 1,
};
