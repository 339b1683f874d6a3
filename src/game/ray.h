#pragma once
// What a shot, a swing or a tracer hits: the first solid block along a ray
// and the nearest body part of a player in the way, the player placed by the
// shared body rules (sim/body.h). Render frame, blocks. Main thread only (it
// reads the player slots); map queries take the map lock for reading, so a
// caller must not hold it for writing.

#include "core/coords.h"
#include "sim/body.h"
#include "sim/view_ray.h"

#include <cstdint>

struct Player;

enum RayHitKind : uint8_t { RAY_HIT_NOTHING = 0, RAY_HIT_BLOCK = 1, RAY_HIT_PLAYER = 2 };

struct RayHit {
    uint8_t kind;     // RayHitKind
    Vec3f position;   // the block's cell (its corner), or the hit player's position
    float distance;   // along the ray in blocks (for a unit direction); FLT_MAX for nothing
    SimCell previous; // a block hit: the empty cell the ray came from
    uint8_t player_id;
    uint8_t body_part; // a HitKind for a player hit
};

// What placing a player's hit boxes needs of its slot at time `now`
// (window_time seconds): its drawn look, walk cycle and, holding the spade,
// the swing everyone else sees.
BodyPose ray_body_pose(const Player& p, float now);

// Per body part whether the ray (origin, direction of any length) passes
// through player p now, and how far along it.
BodyHits ray_player_hits(const Player& p, Vec3f origin, Vec3f dir, float now);

// Casts a ray of `range` blocks from origin along dir (unit length: the
// distances are then in blocks). The block part finds the first solid cell of
// the view-ray walk whose corner lies within range and that the ray enters.
// Then every connected, alive player but spectators and `shooter` (a slot
// id, or -1 for none) whose position lies horizontally within range is
// tested: its part is the arms, replaced by a strictly nearer leg, torso or
// head; it wins when nearer than the block (or the player found so far).
RayHit ray_cast(int shooter, Vec3f origin, Vec3f dir, float range);
