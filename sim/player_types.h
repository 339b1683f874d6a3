#pragma once
// The values that describe a player to the rules and on the wire: team, tool,
// weapon, the movement key bits, the mouse action bits and the body parts a
// hit names. The client's player slots and the server both use these.

#include <cstdint>

enum Team : int8_t { TEAM_A = 0, TEAM_B = 1, TEAM_SPECTATOR = -1 };
enum Tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum Weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };

enum InputBits : uint8_t {
    INPUT_FORWARD = 0x01,
    INPUT_BACKWARD = 0x02,
    INPUT_LEFT = 0x04,
    INPUT_RIGHT = 0x08,
    INPUT_JUMP = 0x10,
    INPUT_CROUCH = 0x20,
    INPUT_SNEAK = 0x40,
    INPUT_SPRINT = 0x80,
};
enum ButtonBits : uint8_t { BUTTON_PRIMARY = 0x01, BUTTON_SECONDARY = 0x02 };

enum HitKind : uint8_t { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_MELEE = 4 };
