#include "game/player.h"

#include <cstring>

Player players[PLAYERS_MAX];
uint8_t local_player_id = 0;
LocalPlayer local_player = {100, 50, 3, 0, 0, TOOL_GUN, false, 0, 0, 0, false, false, false};

void player_reset_all() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.tool = TOOL_GUN;
        p.color[0] = p.color[1] = p.color[2] = 111;
        p.velocity = {0, 0, 0};
        p.want_jump = p.in_air = p.in_water = 0;
        p.keys = p.buttons = 0;
        p.kills = 0;
    }
}
