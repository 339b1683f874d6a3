#include "game/gamestate.h"

#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "world/map.h"

TeamInfo teams[2] = {{"Blue", 0, 0, 255}, {"Green", 0, 255, 0}};
uint8_t gamemode = GAMEMODE_CTF;
CtfState ctf_state = {};
TcState tc_state = {};
TcProgress tc_progress = {};
int map_loading = 0;
int map_meshing = 0;
uint32_t map_download_size = 0;
uint32_t map_total_size = 0;
void (*gamestate_remesh_all)() = nullptr;
float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
int selection_screen = 0;
unsigned char pending_team = 0;
float damage_time = -1000.0f;
float damage_source[2] = {0, 0};
float death_time = 0;
uint8_t respawn_delay = 0;
int respawn_countdown_shown = -1;

int gamestate_territory_count() {
    return tc_state.territory_count < TERRITORIES_MAX ? tc_state.territory_count : TERRITORIES_MAX;
}

void gamestate_team_color(int team, uint8_t rgb[3]) {
    if (team == 0 || team == 1) {
        rgb[0] = teams[team].red;
        rgb[1] = teams[team].green;
        rgb[2] = teams[team].blue;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

uint32_t gamestate_team_color_packed(int team) {
    uint8_t rgb[3];
    gamestate_team_color(team, rgb);
    return static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
}

const char* gamestate_team_name(int team) {
    return team == 0 || team == 1 ? teams[team].name : "Spectator";
}

void gamestate_weapon_ammo(int weapon, int* magazine, int* reserve) {
    const WeaponSpec& w = weapon_stats(weapon);
    *magazine = w.magazine;
    *reserve = w.reserve;
}

bool gamestate_replace_map(const unsigned char* data, size_t length) {
    const bool whole = map_replace(data, length) != 0;
    if (gamestate_remesh_all) gamestate_remesh_all();
    return whole;
}

bool gamestate_install_map(const unsigned char* data, size_t length) {
    const bool whole = gamestate_replace_map(data, length);
    map_loading = 0;

    Player& local = players[local_player_id];
    local.position = {256, 63, 256};
    local.smooth_pos = local.position;
    local.velocity = {0, 0, 0};
    camera.mode = CAM_FIRST_PERSON;
    return whole;
}
