#pragma once
// The movement rules of a player's body, one fixed 1/60 s step at a time:
// walking, friction, gravity, the movement box against the map with the
// step-up onto one-block ledges, crouching and standing up, water, jumps and
// landings; and the fall of a dead body. The client runs them for every slot
// between server updates and the server for the bodies it moves itself; both
// get the same results to the last bit, because these single-precision
// expressions are evaluated in one fixed order (keep it when editing).
//
// Pure functions: the state is passed in and out, there is no global state
// and no sound; the step reports the sounds it calls for as events. Any
// thread, as long as the map is not edited during the call (sim/map.h).

#include "sim/frames.h"
#include "sim/map.h"
#include "sim/player_types.h"

#include <cstdint>

// The step's length in seconds: a caller on its own clock steps once per this.
constexpr double MOVE_STEP_SECONDS = 1.0 / 60.0;
// A landing faster than this (blocks per 1/32 s, downwards) hurts.
constexpr float MOVE_HURT_SPEED = 0.58f;
// A standing body's box reaches this far below its reference point: its feet.
constexpr float MOVE_FEET = 2.25f;

// The part of a player the movement rules read and write. Vectors in the
// render frame (the step converts to the map frame and back); times are the
// caller's clock in seconds, as float.
struct MoveState {
    Vec3f position;   // reference point of the box: it reaches 0.45 above, 2.25 below (1.35 crouched)
    Vec3f velocity;   // blocks per 1/32 s
    Vec3f look_dir;   // read only: walking direction, and no step-up while looking down
    Vec3f smooth_pos; // written: position with the step-up easing (camera, drawn body, shots)
    uint8_t keys;     // InputBits; INPUT_JUMP itself is not read, want_jump is
    uint8_t buttons;  // ButtonBits: aiming a gun walks slower
    uint8_t tool;     // Tool
    uint8_t want_jump; // start a jump at the next step; cleared by it
    uint8_t in_air;
    uint8_t in_water;
    float climb_time;  // last step-up
    float step_time;   // last footstep
    float stride_time; // last walk-cycle flip
    uint8_t stride_phase;
};

enum MoveSound : uint8_t {
    MOVE_SOUND_NONE = 0,
    MOVE_SOUND_JUMP,
    MOVE_SOUND_WATERJUMP,
    MOVE_SOUND_LAND,
    MOVE_SOUND_WATERLAND,
    MOVE_SOUND_FALLHURT,
    MOVE_SOUND_FOOTSTEP, // one of four footstep samples, the caller's choice
    MOVE_SOUND_WADE,     // one of four wading samples
};

// What a step calls for besides the new state. A caller with sound plays them
// in field order: the jump at the position before the step, the landing at the
// position after it, the footstep following the player.
struct MoveEvents {
    uint8_t jump;        // MOVE_SOUND_NONE, _JUMP or _WATERJUMP
    uint8_t landing;     // MOVE_SOUND_NONE, _LAND, _WATERLAND or _FALLHURT
    uint8_t footstep;    // MOVE_SOUND_NONE, _FOOTSTEP or _WADE
    bool easing;         // smooth_pos is still rising after a step-up (a first-person view model follows it)
    float landing_speed; // with a landing: how fast the body fell into it (blocks per 1/32 s, down); else 0
};

// Map frame: true when the point is inside a solid block for the movement
// box. Outside 0..512 horizontally is solid (NaN too), above the map is air,
// the water layer (z 63) collides like layer 62, below the map is solid.
bool sim_clip_point(const SimMap& map, float x, float y, float z);

// Render frame: true when a solid block touches the box from min to max
// (touching faces count). Cells outside the map are never solid here.
bool sim_box_blocked(const SimMap& map, Vec3f min, Vec3f max);

// One step of an alive body at time `now`.
MoveEvents sim_player_step(const SimMap& map, MoveState* s, float now);

// One step of a dead body: gravity, then a bounce off any block it would
// touch. Reads and writes position and velocity only.
void sim_corpse_step(const SimMap& map, MoveState* s);

// The crouch key's effect on a body, called before a step with the key's
// state: pressing it sets INPUT_CROUCH and sinks the body 0.9 when on the
// ground (in the air the legs are pulled up instead); releasing it clears the
// bit when the body fits standing: in the air with the legs extended
// downwards, else by rising 0.9; with no room it stays crouched. Returns how
// far position and smooth_pos moved in render y (-0.9, 0.9 or 0).
float sim_crouch(const SimMap& map, MoveState* s, bool crouch_down);
