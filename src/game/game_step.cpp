#include "game/game_step.h"

#include "core/keys.h"
#include "core/window.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"

bool (*player_muzzle_place)(const Player& p, int id, float now, Vec3f* position, Vec3f* direction) = nullptr;

namespace {

void local_input(int substeps) {
    if (substeps <= 0 || camera.mode != CAM_FIRST_PERSON) return;
    tool_auto_switch();
    local_input_update();
    // Crouching moved the eye the camera sits at.
    camera_first_person_follow();
}

void players_tool_effects(float now) {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected || p.team == TEAM_SPECTATOR) continue;
        player_tool_effects(id);
        if (id == local_player_id) continue;
        // A shot's casing leaves the gun where the body is drawn this frame.
        if (player_muzzle_place && p.alive && p.tool == TOOL_GUN && (p.buttons & BUTTON_PRIMARY)) {
            Vec3f position, direction;
            if (player_muzzle_place(p, id, now, &position, &direction)) {
                p.muzzle_pos = position;
                p.muzzle_dir = direction;
            }
        }
        player_remote_gun(id);
    }
}

// The tool bar and the sights do not show together.
void toolbar_ends_aiming() {
    Player& local = players[local_player_id];
    if (camera.mode == CAM_FIRST_PERSON && local.toolbar_visible)
        local.buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
}

void respawn_beeps(float now) {
    // The countdown shows to a spectating camera, and not while the HUD is hidden.
    if (!gamestate_world_shown() || key_state[ACTION_HIDE_HUD]) return;
    if (camera.mode != CAM_FOLLOW && !(camera.mode == CAM_FREE && camera.follow_attached)) return;
    const int n = respawn_countdown(now, gamestate.death_time, gamestate.respawn_delay);
    if (n < 0 || n == gamestate.respawn_countdown_shown) return;
    const int beep = respawn_beep(n, gamestate.respawn_countdown_shown);
    if (beep)
        player_sound_request(beep == 1 ? event_sounds.beep1 : event_sounds.beep2, PLAYER_SOUND_LOCAL, local_player_id,
                             players[local_player_id].position);
    gamestate.respawn_countdown_shown = n;
}

} // namespace

void game_step(int substeps) {
    local_input(substeps);
    const float now = window_time();
    if (gamestate_world_shown()) {
        block_damage_forget(now);
        tools_update();
        players_tool_effects(now);
        toolbar_ends_aiming();
    }
    respawn_beeps(now);
}

int respawn_countdown(float now, float death, int delay) {
    const float since = now - death;
    if (static_cast<float>(delay) < since) return -1;
    return delay - static_cast<int>(since);
}

int respawn_beep(int n, int last) {
    // A count of 0 lasts at most the frame the delay ends in: no beep for it.
    if (n == last || n > 3 || n < 1) return 0;
    return n == 1 ? 1 : 2;
}
