#pragma once
// Tools and weapons of the frame: the local player's tool timing and actions,
// the per-player tool effects, the build preview's target and the hit test of
// a player against the view ray. The frame composition (render/world.cpp)
// calls these in its fixed order; until the tools are built they do nothing.
// Main thread only.

#include "sim/body.h"

#include <cstdint>

// The three guns' fixed figures, indexed by Weapon.
struct WeaponSpec {
    const char* name;
    int magazine;
    int reserve;         // spare bullets at spawn
    float delay;         // seconds between shots
    float spread;
    int pellets;         // per local shot
    int block_damage;    // per pellet
    double recoil_pitch; // radians
    double recoil_yaw;   // factor
    float kick;          // view-model jump back, blocks
    float reload_time;   // seconds: the whole magazine, or one shell
    bool reload_per_shell;
};
// A weapon value outside 0..2 gets all zeros and the name "".
const WeaponSpec& weapon_spec(int weapon);

// The local player's tool timing and tool actions of this frame (reload,
// firing, digging, building, throwing), after the camera is applied and before
// the players are drawn.
void tools_update();

// The first 0.3 s after a tool change hold the local tool back: its use time
// (and its primary time while the primary button is down) follow the clock and
// the secondary button is dropped. True while held; the view model is not
// drawn then.
bool tools_held_back();

// One slot's tool effects of this frame (spade swings and damage, block
// placing, grenade throws, remote shots with their tracers and casings); the
// frame runs it for every connected slot in id order.
void player_tool_effects(int id);

// The blocks the build preview outlines (world cells x, h, map y), at most
// `max`, into `cells`, and how many of them the player can still place; false
// when there is nothing to preview.
bool build_preview_target(int32_t (*cells)[3], int max, int* count, int* available);

// One remote player's hit test against the view ray (camera position and
// direction): hit flags and distances of head, torso, the two legs and the
// arms (BodyHits of the shared rules, sim_player_hit_test). False when nothing
// could be tested.
bool player_hit_test(int id, BodyHits* hits);
