/*
 * Advances a grenade by one fixed step in the map frame, converting from the render frame and
 * back. Gravity is added first, then the target cell is tested with sim_grenade_clip: if open, the
 * grenade moves there; if solid, it stays at its old position and only its velocity changes.
 */
#include "sim/grenade.h"

#include <cmath>

namespace {

constexpr float DT = static_cast<float>(GRENADE_STEP_SECONDS);
constexpr float MOVE_SCALE = 0.53333336f; // 32/60: velocity is in blocks per 1/32 s
constexpr float BOUNCE_KEEP = 0.36f;
constexpr float BOUNCE_HEARD = 0.1f;

// The cell of a coordinate, kept far from int overflow: anything beyond
// 2^30 (or NaN) is simply far outside the map.
int cell_of(float v) {
    constexpr float FAR = 1073741824.0f;
    if (!(v > -FAR)) return -(1 << 30);
    if (!(v < FAR)) return 1 << 30;
    // Floor, not a cast: -0.5 belongs to cell -1, while truncation would put it in cell 0.
    return static_cast<int>(std::floor(v));
}

} // namespace

// Above the map is open and below it solid. The bottom layer answers with the layer over it, and x
// and y wrap around: 512 reads column 0, -1 reads 511.
bool sim_grenade_clip(const SimMap& map, int x, int y, int z) {
    if (z < 0) return false;
    if (z >= MAP_SIZE_Z) return true;
    if (z == MAP_BOTTOM) z = MAP_BOTTOM - 1;
    return sim_map_solid(map, x & (MAP_SIZE_X - 1), y & (MAP_SIZE_Y - 1), z);
}

GrenadeStep sim_grenade_step(const SimMap& map, Vec3f* pos, Vec3f* vel) {
    GrenadeStep result = {};
    Vec3f p = render_to_map_point(*pos);
    Vec3f v = render_to_map_dir(*vel);
    v.z += DT;
    const Vec3f n = {p.x + v.x * MOVE_SCALE, p.y + v.y * MOVE_SCALE, p.z + v.z * MOVE_SCALE};
    const int ox = cell_of(p.x), oy = cell_of(p.y), oz = cell_of(p.z);
    const int cx = cell_of(n.x), cy = cell_of(n.y), cz = cell_of(n.z);
    if (!sim_grenade_clip(map, cx, cy, cz)) {
        *pos = map_to_render_point(n);
        *vel = map_to_render_dir(v);
        return result;
    }

    result.bounced = true;
    // Judged before the damping below, on the speed at impact.
    result.sound = std::fabs(v.x) > BOUNCE_HEARD || std::fabs(v.y) > BOUNCE_HEARD || std::fabs(v.z) > BOUNCE_HEARD;
    // Which faces of the block it met: reflect the axes whose move the
    // neighbouring cells say was blocked.
    bool rx = false, ry = false, rz = false;
    auto rule_j = [&] { ry = !sim_grenade_clip(map, cx, oy, cz); };
    if (cz == oz) {
        if (cx == ox)
            ry = cy != oy;
        else if (cy == oy)
            rx = true;
        else if (sim_grenade_clip(map, ox, cy, cz))
            rule_j();
        else
            rx = true;
    } else if (cx == ox && cy == oy) {
        // Only the layer changed, so it met a floor or ceiling.
        rz = true;
    } else if (sim_grenade_clip(map, cx, cy, oz)) {
        if (cx == ox || sim_grenade_clip(map, ox, cy, cz)) {
            if (cy != oy) rule_j();
        } else {
            rx = true;
        }
    } else {
        // The target column is open at the old height, so the block was met from above or below:
        // going from (10, 10, 50) to (11, 10, 51) with (11, 10, 50) open reverses z.
        rz = true;
    }
    if (rx) v.x = -v.x;
    if (ry) v.y = -v.y;
    if (rz) v.z = -v.z;
    v = {v.x * BOUNCE_KEEP, v.y * BOUNCE_KEEP, v.z * BOUNCE_KEEP};
    *pos = map_to_render_point(p);
    *vel = map_to_render_dir(v);
    return result;
}
