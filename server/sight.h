#pragma once
// Lines of sight on the server's map, walked by the shared view ray: the hit
// check and the bots ask whether a segment between two points crosses a
// solid block. Map frame (x, y horizontal, z down), blocks. Main thread, like
// the map.

#include "server/map.h"
#include "sim/frames.h"

// Above the reference point of a body (map z grows down): its eye, and the
// middles of its head, chest and legs, as the body boxes are placed.
constexpr float SIGHT_EYE = 1.1f, SIGHT_EYE_CROUCHED = 1.05f;
constexpr float SIGHT_HEAD = 1.1f, SIGHT_CHEST = 0.4f, SIGHT_LEGS = -0.6f;

// The eye of a body whose reference point is `position`.
Vec3f sight_eye(const float position[3], bool crouched);
// The point `above` blocks over the reference point.
Vec3f sight_point(const float position[3], float above);

// True when no solid block lies on the segment from a to b, the cells of both
// ends included (a point inside a block is not in sight). Beyond the map's
// sides nothing is solid, below it everything.
bool sight_clear(const ServerMap* map, Vec3f a, Vec3f b);
