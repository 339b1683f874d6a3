/*
 * Keeps the one game-state record, with helpers that read it and that put a new map in play.
 * Start-up and reset take their values from the same constexpr builder, so the two cannot drift
 * apart. Team numbers, the territory count and killer ids are limited before they index an array.
 * Map data goes through map_replace and then the re-mesh hook, if one is set; the install path
 * goes on to clear map_loading and place the local player.
 */
#include "game/gamestate.h"

#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "protocol/protocol.h"
#include "world/map.h"

#include <cstdio>

namespace {

constexpr GameState start_state() {
    GameState g = {};
    g.teams[0] = TeamInfo{"Blue", 0, 0, 255};
    g.teams[1] = TeamInfo{"Green", 0, 255, 0};
    g.gamemode = GAMEMODE_CTF;
    for (int i = 0; i < 4; i++) g.fog_color[i] = FOG_COLOR_START[i];
    // Far in the past, so that a hit's age (now - damage_time) is already large when window_time
    // is near 0.
    g.damage_time = -1000.0f;
    // Differs from every count respawn_countdown can show (0 or more), so the first one after this
    // registers as a change.
    g.respawn_countdown_shown = -1;
    return g;
}

} // namespace

// Constant-initialised: whatever runs before main sees the start state.
constinit GameState gamestate = start_state();
void (*gamestate_remesh_all)() = nullptr;

void gamestate_reset() {
    gamestate = start_state();
}

int gamestate_territory_count() {
    // A received count of 200 reads as 16, so a loop up to the result stays inside territory[].
    return gamestate.tc_state.territory_count < TERRITORIES_MAX ? gamestate.tc_state.territory_count : TERRITORIES_MAX;
}

void gamestate_team_color(int team, uint8_t rgb[3]) {
    if (team == 0 || team == 1) {
        rgb[0] = gamestate.teams[team].red;
        rgb[1] = gamestate.teams[team].green;
        rgb[2] = gamestate.teams[team].blue;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

uint32_t gamestate_team_color_packed(int team) {
    uint8_t rgb[3];
    gamestate_team_color(team, rgb);
    // Green (0, 255, 0) packs to 0x00FF00 and blue (0, 0, 255) to 0xFF0000; the top byte stays 0.
    return static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
}

void gamestate_record_death(int killer_id, int kind) {
    char* out = gamestate.death_line;
    const size_t n = sizeof gamestate.death_line;
    // The mask keeps the index inside the 256 slots: an id of 256 reads slot 0.
    const Player& killer = players[killer_id & 0xFF];
    const char* weapon = killer.weapon <= WEAPON_SHOTGUN ? weapon_stats(killer.weapon).name : "Weapon";
    if ((killer_id & 0xFF) == local_player_id) {
        // Of its own doing: only a grenade or a fall is worth a word.
        if (kind == KILL_GRENADE) std::snprintf(out, n, "Killed by your own grenade");
        else if (kind == KILL_FALL) std::snprintf(out, n, "You fell too far");
        else out[0] = 0;
        return;
    }
    // snprintf cuts the text to fit death_line and ends it with a zero; killer.name must itself be
    // zero-terminated.
    switch (kind) {
    case KILL_HEADSHOT: std::snprintf(out, n, "Killed by %s (%s, headshot)", killer.name, weapon); break;
    case KILL_SPADE: std::snprintf(out, n, "Killed by %s (Spade)", killer.name); break;
    case KILL_GRENADE: std::snprintf(out, n, "Killed by %s (Grenade)", killer.name); break;
    case KILL_WEAPON: std::snprintf(out, n, "Killed by %s (%s)", killer.name, weapon); break;
    default: std::snprintf(out, n, "Killed by %s", killer.name); break;
    }
}

const char* gamestate_team_name(int team) {
    return team == 0 || team == 1 ? gamestate.teams[team].name : "Spectator";
}

void gamestate_weapon_ammo(int weapon, int* magazine, int* reserve) {
    const WeaponSpec& w = weapon_stats(weapon);
    *magazine = w.magazine;
    *reserve = w.reserve;
}

bool gamestate_replace_map(const unsigned char* data, size_t length) {
    // Re-meshing follows even when this is false, because the map has been replaced all the same.
    const bool whole = map_replace(data, length) != 0;
    if (gamestate_remesh_all) gamestate_remesh_all();
    return whole;
}

bool gamestate_install_map(const unsigned char* data, size_t length) {
    const bool whole = map_replace(data, length) != 0;
    gamestate_install_replaced_map();
    return whole;
}

void gamestate_install_replaced_map() {
    if (gamestate_remesh_all) gamestate_remesh_all();
    gamestate.map_loading = 0;

    Player& local = players[local_player_id];
    local.position = {256, 63, 256};
    // player_eye reads smooth_pos, so without this the camera would start from the old place.
    local.smooth_pos = local.position;
    local.velocity = {0, 0, 0};
    camera.mode = CAM_FIRST_PERSON;
}
