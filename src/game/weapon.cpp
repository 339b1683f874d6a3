#include "game/weapon.h"

#include "core/window.h"
#include "game/player.h"

void tools_update() {}

bool tools_held_back() {
    Player& local = players[local_player_id];
    const float now = window_time();
    if (now - local.tool_change_time < 0.3f) {
        local.tool_use_time = now;
        if (local.buttons & BUTTON_PRIMARY) local.primary_time = now;
        local.buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
        return true;
    }
    return false;
}

void player_tool_effects(int) {}

bool build_preview_target(int32_t (*)[3], int, int*, int*) {
    return false;
}

bool player_hit_test(int, BodyHits*) {
    return false;
}
