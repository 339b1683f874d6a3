#include "server/sight.h"

#include "sim/view_ray.h"

#include <cmath>

Vec3f sight_eye(const float p[3], bool crouched) {
    return {p[0], p[1], p[2] - (crouched ? SIGHT_EYE_CROUCHED : SIGHT_EYE)};
}

Vec3f sight_point(const float p[3], float above) { return {p[0], p[1], p[2] - above}; }

bool sight_clear(const ServerMap* map, Vec3f a, Vec3f b) {
    const SimMap view = sim_map_of<blockmap_is_solid>(&map->blocks);
    const Vec3f from = map_to_render_point(a), to = map_to_render_point(b);
    // The walk covers 128 steps of its direction: scaled so it ends at b's cell.
    const Vec3f dir = {(to.x - from.x) / 128.0f, (to.y - from.y) / 128.0f, (to.z - from.z) / 128.0f};
    return !sim_block_walk(view, BLOCK_WALK_HIT, from, dir).found;
}
