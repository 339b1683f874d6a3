#include "game/weapon.h"

#include "core/window.h"
#include "game/player.h"

namespace {

const WeaponSpec WEAPON_SPECS[3] = {
    {"Rifle", 10, 50, 0.5f, 0.006f, 1, 50, 0.050000001, 0.0001, 0.3f, 2.5f, false},
    {"SMG", 30, 120, 0.1f, 0.012f, 1, 34, 0.0125, 0.00005, 0.125f, 2.5f, false},
    {"Shotgun", 6, 48, 1.0f, 0.024f, 8, 20, 0.1, 0.0002, 0.75f, 0.5f, true},
};
const WeaponSpec NO_WEAPON = {"", 0, 0, 0.0f, 0.0f, 0, 0, 0.0, 0.0, 0.0f, 0.0f, false};

} // namespace

const WeaponSpec& weapon_spec(int weapon) {
    return weapon >= 0 && weapon < 3 ? WEAPON_SPECS[weapon] : NO_WEAPON;
}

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
