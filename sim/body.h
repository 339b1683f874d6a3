#pragma once
// A player's body for hit tests: the fixed boxes of head, torso, legs and
// arms, placed from the player's state the way the drawn parts are placed
// (head turned by the look, legs swinging with the walk, arms tilted while
// sprinting and swung with the spade), and a ray tested against them. Render
// frame, blocks. Pure functions, any thread.

#include "sim/frames.h"
#include "sim/matrix.h"
#include "sim/movement.h"
#include "sim/player_types.h"

#include <cstdint>

// A box in model space, in voxels of 0.1 block (KV6 axes: x; y is render z;
// z is render y). It spans x in [-0.1 px, 0.1 (sx - px)], render y in
// [-0.1 pz, 0.1 (sz - pz)] and render z in [-0.1 py, 0.1 (sy - py)].
struct BodyBox {
    float pivot_x, pivot_y, pivot_z;
    float size_x, size_y, size_z;
};

constexpr BodyBox BODY_HEAD = {2.5f, 2.5f, 0.5f, 6, 6, 6};
constexpr BodyBox BODY_TORSO = {3.5f, 1.5f, 9.5f, 8, 4, 9};
constexpr BodyBox BODY_TORSO_CROUCHED = {3.5f, 6.5f, 6.5f, 8, 8, 7};
constexpr BodyBox BODY_LEG = {1, 1.5f, 12, 3, 5, 12};
constexpr BodyBox BODY_LEG_CROUCHED = {1, 1.5f, 7, 3, 7, 8};
constexpr BodyBox BODY_ARMS = {5.5f, -0.5f, 5.5f, 2, 9, 6};
constexpr BodyBox BODY_ARMS_SECOND = {-3.5f, 4.25f, 1.5f, 3, 14, 2};

// What placing the parts needs of a player, render frame: the body as the
// movement rules keep it, of which the parts read smooth_pos, look_dir (its
// length scales the head, its horizontal part faces the legs), velocity (its
// horizontal part swings the legs), keys (INPUT_CROUCH, INPUT_SPRINT) and the
// walk cycle; and how the body is turned and swung.
struct BodyPose : MoveState {
    Vec3f look_dir_drawn;   // turns head, torso and arms (normalised here)
    float swing_x, swing_y; // the spade's swing in degrees; 0 unless holding the spade
};

// The walk swing of the first leg in degrees, about its x and z axes (the
// second leg swings the opposite way): forward speed along the facing swings
// about x, sideways speed about z, over the walk cycle. No swing when the look
// has no horizontal part.
struct WalkSwing {
    float about_x;
    float about_z;
};
WalkSwing sim_walk_swing(const MoveState& body, float now);

// The model matrices of the parts (the arms have two boxes, the second turned
// from the first), with the box each is tested against.
enum BodyPart { BODY_PART_HEAD, BODY_PART_TORSO, BODY_PART_LEG1, BODY_PART_LEG2, BODY_PART_ARMS, BODY_PART_ARMS2 };
constexpr int BODY_PARTS = 6;
struct BodyParts {
    SimMat4 matrix[BODY_PARTS];
    BodyBox box[BODY_PARTS];
};
void sim_body_parts(const BodyPose& pose, float now, BodyParts* out);

// Per part whether the ray (origin, direction; any length) passes through it
// and how far along it does (the direction's length in the part's space times
// the ray parameter). The arms count as hit when either box is, at the
// distance of the later one hit.
struct BodyHits {
    bool head, torso, leg1, leg2, arms;
    float head_distance, torso_distance, leg1_distance, leg2_distance, arms_distance;
};
BodyHits sim_player_hit_test(const BodyPose& pose, float now, Vec3f origin, Vec3f dir);

// The part a shot counts: the arms, replaced by a strictly nearer leg, then
// torso, then head. hit is false when no part was hit.
struct HitPart {
    bool hit;
    uint8_t part; // HitKind
    float distance;
};
HitPart sim_hit_part(const BodyHits& hits);
