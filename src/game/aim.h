#pragma once
// What a ray from a player's eye meets first: a block of the map or a player's
// body. The colour pick of the in-game keys looks along the view with it. Main
// thread only; the map is read under the map lock.

#include "core/coords.h"

#include <cstdint>

enum AimKind : uint8_t { AIM_NOTHING = 0, AIM_BLOCK = 1, AIM_PLAYER = 2 };

struct AimHit {
    uint8_t kind;      // AimKind
    int32_t cell[3];   // AIM_BLOCK: the block, render frame (x, y, z)
    uint8_t player_id; // AIM_PLAYER: the player hit
    uint8_t part;      // AIM_PLAYER: HitKind of the body part
    float distance;    // blocks along the ray; the largest float for nothing
};

// The first block (its corner within `range` of the origin) or body along the
// ray from `origin` (render frame) in the unit direction `dir`. Bodies are
// those of connected, alive players in a team, other than `shooter` (-1: no
// one is left out), whose horizontal distance is below `range`; held spades
// are tested unswung.
AimHit aim_ray_cast(int shooter, Vec3f origin, Vec3f dir, float range);

// The local player's eye (smooth_pos lifted 1.05 crouched, else 1.1) along
// the camera's direction.
AimHit aim_from_local_view(float range);
