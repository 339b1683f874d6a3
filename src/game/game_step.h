#pragma once
// The game's own part of a frame: what the local player's keys and buttons
// do, the tools, the players' tool effects, the remote guns and the respawn
// beeps. The frame loop (app/app.cpp) runs it after the simulation steps and
// before the drawing, in frames whose screen shows the world; drawing then
// only reads what it left. Main thread only; map queries take the map lock
// for reading, so a caller must not hold it.

#include "core/coords.h"

struct Player;

// One frame, in this order:
//   1. in first person, when the frame ran a variable step (`substeps` > 0):
//      the automatic change from a tool with nothing left, then the keys and
//      mouse buttons become the local slot's keys and buttons (with crouching),
//      and the camera moves with the eye;
//   2. while the world is shown (gamestate_world_shown): damage marks older
//      than 10 s fade out; the local tools (tools_update); then every
//      connected slot in a team in id order: its tool effects
//      (player_tool_effects) and, for the others, the remote gun
//      (player_remote_gun) with the casing at the muzzle as posed this frame;
//      then a tool bar showing in first person ends aiming;
//   3. the respawn countdown's beeps, while it shows.
void game_step(int substeps);

// Where the muzzle of a player's gun is now (render frame, as it is drawn):
// set by app to the drawing's pose (render/player_draw.h: player_muzzle).
// False, or unset, leaves muzzle_pos and muzzle_dir as the last drawing left
// them. id as for the drawing (the slot).
extern bool (*player_muzzle_place)(const Player& p, int id, float now, Vec3f* position, Vec3f* direction);

// The respawn count shown at `now`: delay - trunc(now - death), or -1 when
// more than `delay` seconds have passed since the death.
int respawn_countdown(float now, float death, int delay);
// The beep for count n after `last` was shown: 0 none (the same count, or
// not 1 to 3), 1 for "beep1" (n = 1), 2 for "beep2" (3 and 2).
int respawn_beep(int n, int last);
