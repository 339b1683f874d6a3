#include "game/gamestate.h"

#include "game/camera.h"
#include "game/player.h"
#include "world/map.h"

TeamInfo teams[2] = {{"Blue", 0, 0, 255}, {"Green", 0, 255, 0}};
uint8_t gamemode = GAMEMODE_CTF;
CtfState ctf_state = {};
TcState tc_state = {};
TcProgress tc_progress = {};
int map_loading = 0;
uint32_t map_download_size = 0;
uint32_t map_total_size = 0;
void (*gamestate_remesh_all)() = nullptr;

void gamestate_team_color(int team, uint8_t rgb[3]) {
    if (team == 0 || team == 1) {
        rgb[0] = teams[team].red;
        rgb[1] = teams[team].green;
        rgb[2] = teams[team].blue;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

bool gamestate_install_map(const unsigned char* data, size_t length) {
    const bool whole = map_replace(data, length) != 0;
    if (gamestate_remesh_all) gamestate_remesh_all();
    map_loading = 0;

    Player& local = players[local_player_id];
    local.position = {256, 63, 256};
    local.smooth_pos = local.position;
    local.velocity = {0, 0, 0};
    camera.mode = CAM_FIRST_PERSON;
    return whole;
}
