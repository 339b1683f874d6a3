#pragma once
// Players drawn from their models: body parts placed on the player's position
// and turned by its look direction, the walk swing of the legs, the crouch
// pose, the held tool with its animations, the carried intel, lying bodies,
// name tags in the free camera, and the first-person view model; also the
// in-game screen's 3D overlay (tool bar, team and weapon choice, objective).
// Main thread only.
//
// The placement is computed apart from drawing (player_pose and the small
// functions before it need no GL context); player_draw turns a pose into
// model draws. Angles are degrees unless named otherwise, positions and
// offsets are blocks in the render frame, times are window_time seconds.

#include "core/coords.h"
#include "game/player.h" // spade_swing, which the hit boxes share with the drawing
#include "sim/body.h"     // the walk swing, likewise

#include <cglm/types.h>

struct Kv6Model;

// Multiplies m by the rotation that turns +x onto the direction (x, y, z):
// about +y by -atan2(z, x) of the normalised direction, then about +z by
// asin(y) when y is not 0. A zero direction is not normalised (no turn). The
// angles are the hit boxes' (sim_orient_angles).
void player_orient_matrix(mat4 m, float x, float y, float z);
// The same on matrix_model.
void player_orient(float x, float y, float z);

// The walk swing of the first leg: its turn about the side axis (x, from
// walking forward or back) and about the forward axis (z, from strafing). The
// second leg turns by the negatives. The hit boxes' swing (sim_walk_swing).
using LegSwing = WalkSwing;
LegSwing leg_swing(const Player& p, float now);

// The tool's displacement in a first-person view (x across, y up, z forward
// in the turned frame): the walking bob in every first-person view, and for
// own_first_person (the local player in first person) the gun's recoil, the
// secondary dig's thrust and the grenade's cooking, read with local_player's
// ammo and last shot.
Vec3f first_person_offsets(const Player& p, bool own_first_person, float now);

// Whether slot `id` is drawn as a first-person view (hands and tool only): the
// local player in CAM_FIRST_PERSON, or the followed player while the camera
// rides along. Never for a preview figure (id 256).
bool player_first_person(int id);

// What one player looks like this frame: the models to draw, each with its
// full model matrix (the base matrix the pose was made from, times the
// part's placement), team and tint, and where the muzzle is.
enum PosePart {
    POSE_DEAD,
    POSE_HEAD,
    POSE_TORSO,
    POSE_INTEL,
    POSE_LEG_1,
    POSE_LEG_2,
    POSE_ARMS,
    POSE_TOOL,
};
struct PoseDraw {
    int part; // a PosePart
    Kv6Model* model;
    int team;
    bool tinted;  // draw with `tint` (the held block)
    float tint[3];
    mat4 matrix;
};
constexpr int POSE_DRAWS_MAX = 8;
struct PlayerPose {
    int count;
    PoseDraw draws[POSE_DRAWS_MAX];
    bool first_person;
    bool has_muzzle; // set for a live player (its hands were placed)
    Vec3f muzzle_pos;
    Vec3f muzzle_dir;
};
// The pose of player p in slot id (256: a preview figure that is nobody) on
// top of `base` (the model matrix it is drawn under). Reads the camera, the
// game mode's intel carriers and the models' sizes; draws nothing.
void player_pose(const Player& p, int id, const mat4 base, float now, PlayerPose* pose);

// Draws one player at the current view under matrix_model: light 0 from the
// map at its position, the name tag in CAM_FREE, then the pose; writes
// muzzle_pos and muzzle_dir of the record. id as for player_pose. The frame
// calls it for the remote players in view and, as the view model, for the
// local one with the projection moved (render/frame_draw.cpp).
void player_draw(Player* player, int id);

// Where the muzzle of player p (slot id) is at `now` as the frame draws it,
// under the identity model matrix of the world pass; false for a dead body. The game step's player_muzzle_place.
bool player_muzzle(const Player& p, int id, float now, Vec3f* position, Vec3f* direction);

// The in-game screen's 3D overlay, drawn after the world with an identity
// view and its own projection: the tool bar while it shows (the game step
// ends aiming then), the preview figures on the team choice (selection 1), the
// three guns on the weapon choice (2), and the carried intel or the nearby
// territory off to the side. Draws nothing while the map is loading.
void player_draw_overlay(int selection);
