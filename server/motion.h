#pragma once
// The server's run of the movement rules: every live player on a team has a
// body that the server moves in the rules' fixed steps from its keys and view
// direction, the same rules every client runs, so between the position
// reports (at most one a second) the server knows where the player is: for
// the objectives, the grenade blasts, and the hard landings that hurt. A
// report puts the body where the client says it is. Main thread only.

#include "server/game.h"
#include "sim/movement.h"

constexpr double MOTION_STEP = MOVE_STEP_SECONDS;
constexpr double MOTION_CATCH_UP = 1.0;     // at most this much time is stepped in one tick
constexpr double FALL_CONFIRM_SECONDS = 1.5; // a landing no report contradicts by then counts
constexpr float FALL_CONFIRM_REACH = 2.5f;   // blocks between the landing and the report that confirms it

// Health a landing at fall speed (blocks per 1/32 s, map z down) takes; 0
// unless the rules call the landing a hurting one.
int motion_fall_damage(float fall_speed);

// The body of a fresh spawn at slot->position, at rest.
void motion_spawn(Slot* slot, double now);
// A position report (map frame) of a live player.
void motion_report(Game* game, int id, const float position[3], double now);
// The keys and view direction (map frame, unit) as the player last sent them.
void motion_input(Slot* slot, uint8_t keys);
void motion_look(Slot* slot, const float direction[3]);
// Moves every live body up to now; lands the hard landings.
void motion_tick(Game* game, double now);
