/*
 * Finds what a view ray meets: first a walk from cell to cell through the map, then a slab test on
 * the one cube the walk returns. The walk yields cells but no distance, so sim_ray_block runs it,
 * checks the range and then asks sim_ray_box for the entry parameter. A walk or block ray that
 * finds nothing returns a zeroed result, so the other fields mean something only when found or hit
 * is set.
 */
#include "sim/view_ray.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float WALK_LENGTH = 128.0f;
constexpr double FAR_OFF = 1e7;

// The sideways test comes first, so a cell both beside and below the map counts as empty.
bool cell_solid(const SimMap& map, int x, int y, int z) {
    if (x < 0 || x >= MAP_SIZE_X || z < 0 || z >= MAP_SIZE_Y) return false;
    if (y < 0) return true;
    if (y > MAP_BOTTOM) return false;
    return sim_map_solid(map, x, z, map_z_from_height(y));
}

bool all_finite(Vec3f v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

BlockWalk sim_block_walk(const SimMap& map, int mode, Vec3f origin, Vec3f dir) {
    BlockWalk result = {};
    const double o[3] = {origin.x, origin.y, origin.z};
    const double end[3] = {origin.x + WALK_LENGTH * dir.x, origin.y + WALK_LENGTH * dir.y,
                           origin.z + WALK_LENGTH * dir.z};
    for (int i = 0; i < 3; i++) {
        // Bounding the values here keeps the casts to int below in range.
        if (!std::isfinite(o[i]) || !std::isfinite(end[i]) || std::fabs(o[i]) > FAR_OFF || std::fabs(end[i]) > FAR_OFF)
            return result;
    }

    int cell[3], last[3], step[3];
    double extent[3];
    for (int i = 0; i < 3; i++) {
        cell[i] = static_cast<int>(std::floor(o[i]));
        last[i] = static_cast<int>(std::floor(end[i]));
        step[i] = last[i] > cell[i] ? 1 : (last[i] < cell[i] ? -1 : 0);
        // An axis that takes no steps gets extent 1, so that it does not turn the other axes'
        // products into 0.
        extent[i] = step[i] != 0 ? std::fabs(end[i] - o[i]) : 1.0;
    }
    // Distances to the next boundary, each multiplied by the other two
    // extents: ray parameters all scaled by the same product, so comparable.
    double next[3], increment[3];
    // With extents 4, 2 and 1 (no step on z), crossing a cell costs 2 on x and 4 on y, so x steps
    // about twice as often as y.
    for (int i = 0; i < 3; i++) {
        const double others = extent[(i + 1) % 3] * extent[(i + 2) % 3];
        const double boundary = step[i] > 0 ? cell[i] + 1.0 : static_cast<double>(cell[i]);
        next[i] = std::fabs(boundary - o[i]) * others;
        increment[i] = others;
    }

    int previous[3] = {cell[0], cell[1], cell[2]};
    for (;;) {
        const bool solid = cell_solid(map, cell[0], cell[1], cell[2]);
        // In PLACE mode a walk that starts inside solid blocks goes on until it enters one from an
        // empty cell; at the origin previous equals cell, so that cell never qualifies.
        if (solid && (mode != BLOCK_WALK_PLACE || !cell_solid(map, previous[0], previous[1], previous[2]))) {
            result.found = true;
            result.cell = {cell[0], cell[1], cell[2]};
            result.previous = {previous[0], previous[1], previous[2]};
            return result;
        }
        // Above the map and climbing: nothing solid lies ahead.
        if (cell[1] > MAP_BOTTOM && step[1] >= 0) return result;

        // An axis that has reached the end's cell takes no more steps, so the
        // walk ends at the end's cell whatever the rounding.
        int axis = -1;
        // The strict comparison below keeps the axis tried first on a tie, so this order decides
        // ties.
        for (int i : {2, 1, 0}) {
            if (cell[i] == last[i]) continue;
            if (axis < 0 || next[i] < next[axis]) axis = i;
        }
        if (axis < 0) return result;
        previous[0] = cell[0];
        previous[1] = cell[1];
        previous[2] = cell[2];
        cell[axis] += step[axis];
        next[axis] += increment[axis];
        // Leaving downwards ends the walk before the solid cells under the map are tested; only an
        // origin already down there meets them.
        if (cell[0] < 0 || cell[0] >= MAP_SIZE_X || cell[2] < 0 || cell[2] >= MAP_SIZE_Y || cell[1] < 0) return result;
    }
}

bool sim_ray_box(Vec3f origin, Vec3f dir, Vec3f box_min, Vec3f box_max, float* t) {
    if (!all_finite(origin) || !all_finite(dir)) return false;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {box_min.x, box_min.y, box_min.z};
    const float hi[3] = {box_max.x, box_max.y, box_max.z};
    float entry = -INFINITY, exit = INFINITY;
    for (int i = 0; i < 3; i++) {
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        float t0 = (lo[i] - o[i]) / d[i];
        float t1 = (hi[i] - o[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        entry = std::max(entry, t0);
        exit = std::min(exit, t1);
    }
    const float at = std::max(entry, 0.0f);
    // Strict, so a ray that only grazes an edge misses: slabs crossed from 2 to 3 on x and 3 to 4
    // on y give at 3 and exit 3.
    if (!(at < exit)) return false;
    *t = at;
    return true;
}

BlockRay sim_ray_block(const SimMap& map, Vec3f origin, Vec3f dir, float range) {
    BlockRay result = {};
    const BlockWalk walk = sim_block_walk(map, BLOCK_WALK_HIT, origin, dir);
    if (!walk.found) return result;
    const Vec3f corner = {static_cast<float>(walk.cell.x), static_cast<float>(walk.cell.y),
                          static_cast<float>(walk.cell.z)};
    const float dx = corner.x - origin.x, dy = corner.y - origin.y, dz = corner.z - origin.z;
    if (range * range < dx * dx + dy * dy + dz * dz) return result;
    float t;
    if (!sim_ray_box(origin, dir, corner, {corner.x + 1.0f, corner.y + 1.0f, corner.z + 1.0f}, &t)) return result;
    result.hit = true;
    result.cell = walk.cell;
    result.previous = walk.previous;
    // t counts in lengths of dir: with a dir of length 2 and t 3 the distance is 6.
    result.distance = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z) * t;
    return result;
}
