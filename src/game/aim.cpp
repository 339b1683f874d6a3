/*
 * Finds what a ray meets first by casting it against the map and then testing player bodies,
 * keeping the nearest hit so far in one result. The local-view variant only works out the eye and
 * direction and hands them to the general cast.
 */
#include "game/aim.h"

#include "core/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "sim/body.h"
#include "sim/view_ray.h"
#include "world/map.h"

#include <cfloat>
#include <shared_mutex>

namespace {

// Takes the smoothed position, whereas the range check in aim_ray_cast uses the plain one.
BodyPose body_pose_of(const Player& p) {
    BodyPose pose = {};
    pose.smooth_pos = p.smooth_pos;
    pose.look_dir = p.look_dir;
    pose.look_dir_drawn = p.look_dir_drawn;
    pose.velocity = p.velocity;
    pose.keys = p.keys;
    pose.stride_time = p.stride_time;
    pose.stride_phase = p.stride_phase;
    return pose;
}

} // namespace

AimHit aim_ray_cast(int shooter, Vec3f origin, Vec3f dir, float range) {
    AimHit result = {};
    result.kind = AIM_NOTHING;
    // Starting at the largest float lets any real hit win the comparison below.
    result.distance = FLT_MAX;
    {
        // Held for the block cast only; the body tests run after it is released.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        const BlockRay block = sim_ray_block(map_rules_view(), origin, dir, range);
        if (block.hit) {
            result.kind = AIM_BLOCK;
            result.cell[0] = block.cell.x;
            result.cell[1] = block.cell.y;
            result.cell[2] = block.cell.z;
            result.distance = block.distance;
        }
    }
    const float now = window_time();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (!p.connected || !p.alive || id == shooter) continue;
        if (p.team != TEAM_A && p.team != TEAM_B) continue;
        const float dx = p.position.x - origin.x, dz = p.position.z - origin.z;
        // Compares squares to avoid a root: with range 10, an offset of 6 and 8 gives 100 and is
        // skipped. Height plays no part.
        if (dx * dx + dz * dz >= range * range) continue;
        const HitPart part = sim_hit_part(sim_player_hit_test(body_pose_of(p), now, origin, dir));
        // With a block at 12.0, a body at 9.5 wins; on a tie the earlier hit stays. The block's
        // cell remains filled in then, so read it only when kind is AIM_BLOCK.
        if (part.hit && part.distance < result.distance) {
            result.kind = AIM_PLAYER;
            result.player_id = static_cast<uint8_t>(id);
            result.part = part.part;
            result.distance = part.distance;
        }
    }
    return result;
}

AimHit aim_from_local_view(float range) {
    const Player& local = players[local_player_id];
    const float lift = (local.keys & INPUT_CROUCH) ? 1.05f : 1.1f;
    const Vec3f eye = {local.smooth_pos.x, local.smooth_pos.y + lift, local.smooth_pos.z};
    return aim_ray_cast(local_player_id, eye, camera_direction(), range);
}
