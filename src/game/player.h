#pragma once
// The 256 player slots, the local player's inventory, and the movement of
// every slot by the shared movement rules (sim/movement.h), with the sounds
// they call for. Main thread only; map queries take the map lock.

#include "core/coords.h"
#include "sim/movement.h"
#include "sim/player_types.h"

#include <cstdint>

constexpr int PLAYERS_MAX = 256;

// All vectors in the render frame (y up). Times are window_time seconds.
// The body the movement rules step (position, velocity, look_dir, smooth_pos,
// keys, buttons, tool, the jump, air and water flags and the step timers) is
// the slot's MoveState part, so the rules take the slot itself.
struct Player : MoveState {
    char name[20];
    Vec3f look_dir_drawn;
    Vec3f muzzle_pos;
    Vec3f muzzle_dir;
    float shot_time;
    int32_t mag_ammo;
    int32_t spare_ammo;
    float dig_time;
    uint8_t dig_active;
    uint8_t dig_kind;
    int32_t kills;
    int8_t team; // TEAM_A, TEAM_B, TEAM_SPECTATOR (255 on the wire)
    uint8_t weapon;
    uint8_t alive;
    uint8_t connected;
    float tool_use_time;
    float tool_change_time;
    float toolbar_time;
    uint8_t toolbar_visible;
    uint8_t color[3]; // block colour r, g, b
    float primary_time;
    float secondary_time;
};

struct LocalPlayer {
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t ammo_spare;
    uint8_t previous_tool;
    bool reloading;
    float reload_start;
    float last_shot;
    float viewmodel_y;
    bool primary_down;
    bool secondary_down;
    bool middle_down;
};

// The inventory the program starts with (main_init then loads the gun).
constexpr LocalPlayer LOCAL_PLAYER_START = {100, 50, 3, 0, 0, TOOL_GUN, false, 0, 0, 0, false, false, false};

extern Player players[PLAYERS_MAX];
extern uint8_t local_player_id;
extern LocalPlayer local_player;

// Clears every slot: not connected, not alive, gun, colour (111, 111, 111),
// zero velocity and input.
void player_reset_all();

// One fixed 1/60 s step over all connected slots: player_step for the alive,
// corpse_step for the dead. Time is window_time(); sounds are requested
// through player_sound_play.
void physics_tick();
// Movement of one alive slot (id is its index; the local slot in first person
// hears its own sounds non-positionally). Reads keys, buttons and tool; writes
// position, velocity, smooth_pos, the air/water flags and the step timers.
void player_step(Player* p, int id);
// The fall of a dead body: gravity, then a bounce off any block it would touch.
void corpse_step(Player* p);
// Map frame; outside 0..512 horizontally is solid, above the map is air, the
// water layer (z 63) collides like layer 62 and below the map is solid.
// Takes the map lock for reading.
bool clip_point(float x, float y, float z);
// Render frame; true when a solid block touches the box (touching faces count;
// cells outside the map never do). Takes the map lock for reading.
bool box_blocked(Vec3f min, Vec3f max);
// Copies the local key and button state into the local slot, with crouching
// and standing up (the game step, in first person, once a frame).
void local_input_update();
// Smoothing of the drawn view direction of remote players; step in seconds.
void player_smooth_remote_looks(float step);
// The local player's look smoothing towards the camera angles; step in seconds.
void player_smooth_local_look(float step);

// Where a player's eyes are: smooth_pos raised by 1.1, or 1.05 crouching
// (render frame). The camera sits there and shots and swings start there.
Vec3f player_eye(const Player& p);

// The spade's turn about x and y (degrees) for this frame: the drawn arms and
// the hit boxes both turn by it. own_first_person: the local player seen
// through its own eyes (the dig animation); everyone else swings while a
// button is held.
struct SpadeSwing {
    float swing_x;
    float swing_y;
};
SpadeSwing spade_swing(const Player& p, bool own_first_person, float now);

// How a movement sound is played: non-positional for the local first-person
// view, at the body's position (jumps, landings), or attached to the slot (steps).
enum PlayerSoundRoute { PLAYER_SOUND_LOCAL = 0, PLAYER_SOUND_AT = 1, PLAYER_SOUND_ATTACHED = 2 };
// The samples are the sound module's; the movement rules only name them.
struct SoundSample;
struct MovementSounds {
    const SoundSample* footstep[4];
    const SoundSample* wade[4];
    const SoundSample* jump;
    const SoundSample* waterjump;
    const SoundSample* land;
    const SoundSample* waterland;
    const SoundSample* fallhurt;
};
// Set by app from the sound module (sound_movement_samples); empty until then.
extern MovementSounds movement_sounds;
// The samples of game events the server reports (hits, deaths, captures,
// restocks, reloads, messages). Set by app (sound_event_samples); empty until then.
struct EventSounds {
    const SoundSample* hitplayer;
    const SoundSample* death;
    const SoundSample* beep1;
    const SoundSample* beep2;
    const SoundSample* horn;
    const SoundSample* pickup;
    const SoundSample* switch_tool;
    const SoundSample* intro;
    const SoundSample* reload[3]; // rifle, SMG, shotgun
};
extern EventSounds event_sounds;
// Plays a requested sound along its route; set by app (sound_play_routed).
// Empty: nothing is played.
extern void (*player_sound_play)(const SoundSample* sample, int route, int player_id, Vec3f render_pos);
// Test seam: when set, told of every sound the movement rules request, whether
// or not sound output is on. Null in the program.
extern void (*player_sound_observer)(const SoundSample* sample, int route, int player_id);
// Requests a sound along a route: tells player_sound_observer, then plays it
// through player_sound_play. A null sample (not wired) is skipped.
void player_sound_request(const SoundSample* sample, int route, int player_id, Vec3f render_pos);
