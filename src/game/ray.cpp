/*
 * Finds the nearest thing a ray meets. ray_cast takes the first solid block from the map, then
 * lets the players compete against its distance, so the running minimum in the result decides.
 * Each player is posed as others see it and passed to the shared hit test.
 */
#include "game/ray.h"

#include "core/window.h"
#include "game/player.h"
#include "world/map.h"

#include <cfloat>
#include <mutex>
#include <shared_mutex>

BodyPose ray_body_pose(const Player& p, float now) {
    // The boxes sit where others see the body, the local player's too.
    const SpadeSwing s = p.tool == TOOL_SPADE ? spade_swing(p, false, now) : SpadeSwing{0.0f, 0.0f};
    return {p, p.look_dir_drawn, s.swing_x, s.swing_y};
}

BodyHits ray_player_hits(const Player& p, Vec3f origin, Vec3f dir, float now) {
    return sim_player_hit_test(ray_body_pose(p, now), now, origin, dir);
}

RayHit ray_cast(int shooter, Vec3f origin, Vec3f dir, float range) {
    RayHit result = {};
    result.kind = RAY_HIT_NOTHING;
    result.distance = FLT_MAX;

    BlockRay block;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        block = sim_ray_block(map_rules_view(), origin, dir, range);
    }
    if (block.hit) {
        result.kind = RAY_HIT_BLOCK;
        result.distance = block.distance;
        result.position = {static_cast<float>(block.cell.x), static_cast<float>(block.cell.y),
                           static_cast<float>(block.cell.z)};
        result.previous = block.previous;
    }

    // One clock reading for the whole loop, so all bodies are posed at the same moment.
    const float now = window_time();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (!p.connected || !p.alive || id == shooter || p.team == TEAM_SPECTATOR) continue;
        const float dx = p.position.x - origin.x, dz = p.position.z - origin.z;
        // Height is left out, so a player far above or below is still tested. The negated form
        // also skips a NaN distance.
        if (!(dx * dx + dz * dz < range * range)) continue;
        const HitPart part = sim_hit_part(ray_player_hits(p, origin, dir, now));
        // On a tie the block, or the lower slot id, keeps the hit.
        if (part.hit && part.distance < result.distance) {
            result.kind = RAY_HIT_PLAYER;
            result.distance = part.distance;
            result.position = p.position;
            result.player_id = static_cast<uint8_t>(id);
            result.body_part = part.part;
        }
    }
    return result;
}
