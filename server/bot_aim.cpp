/*
 * Resolves a bot's shots and plans its grenade throws by running the shared simulation rules on
 * the server's map and slots. A shot goes to whichever the ray meets first, block or body; a throw
 * is chosen by simulating one flight per candidate pitch and keeping the closest end. No state is
 * kept between calls.
 */
#include "server/bot_aim.h"

#include "sim/grenade.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr float GRENADE_STEP = static_cast<float>(GRENADE_STEP_SECONDS);
// Pitches tried for a throw: from a little down to steeply up.
constexpr float PITCH_LOW = -0.4f, PITCH_HIGH = 1.2f, PITCH_STEP = 0.05f;

} // namespace

BodyPose bot_pose_of(const Slot& s) {
    // No drawn look on the server: the body turns with its look.
    return {s.body, s.body.look_dir, 0.0f, 0.0f};
}

// Wrapped while still a double: below 65536 a float resolves 1/256 or finer, but an ever-growing
// clock would get coarser.
float bot_body_clock(const Slot& s) { return float(std::fmod(s.body_time, 65536.0)); }

Vec3f bot_eye(const Slot& s) {
    const Vec3f& p = s.body.smooth_pos;
    return {p.x, p.y + ((s.body.keys & INPUT_CROUCH) ? 1.05f : 1.1f), p.z};
}

BotShot bot_shot(const Game* game, int shooter, Vec3f origin, Vec3f dir, float range) {
    BotShot shot = {-1, 0, false, {}, {}};
    SimMap map = sim_map_of<blockmap_is_solid>(&game->map.blocks);
    BlockRay block = sim_ray_block(map, origin, dir, range);
    float nearest = FLT_MAX;
    if (block.hit) {
        shot.block = true;
        shot.cell = block.cell;
        shot.previous = block.previous;
        nearest = block.distance;
    }
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (id == shooter || !game_slot_fights(s)) continue;
        float dx = s.body.position.x - origin.x, dz = s.body.position.z - origin.z;
        if (dx * dx + dz * dz >= range * range) continue;
        HitPart part = sim_hit_part(sim_player_hit_test(bot_pose_of(s), bot_body_clock(s), origin, dir));
        // The block's distance seeds nearest, so with a block at 10 a body at 12 is skipped, while
        // one at 8 wins until another is nearer.
        if (!part.hit || part.distance >= nearest) continue;
        nearest = part.distance;
        shot.victim = id;
        shot.part = part.part;
        // cell and previous still hold the block behind the victim.
        shot.block = false;
    }
    return shot;
}

Vec3f bot_grenade_flight(const ServerMap* map, Vec3f from, Vec3f velocity, float fuse) {
    SimMap view = sim_map_of<blockmap_is_solid>(&map->blocks);
    Vec3f pos = map_to_render_point(from), vel = map_to_render_dir(velocity);
    // Only whole steps are flown; a fuse shorter than one step leaves the grenade at its start.
    for (float t = 0; t + GRENADE_STEP <= fuse; t += GRENADE_STEP) sim_grenade_step(view, &pos, &vel);
    return render_to_map_point(pos);
}

float bot_grenade_pitch(const ServerMap* map, Vec3f from, Vec3f target, float yaw, Vec3f own, float fuse,
                        float* miss) {
    float best_pitch = 0.3f, best = FLT_MAX;
    // About 33 pitches, each flying the whole fuse, so the cost grows with fuse length. On a tie
    // the lower pitch stays.
    for (float pitch = PITCH_LOW; pitch <= PITCH_HIGH; pitch += PITCH_STEP) {
        // Map frame: z grows down, so looking up is a negative z.
        Vec3f v = {std::cos(pitch) * std::cos(yaw) + own.x, std::cos(pitch) * std::sin(yaw) + own.y,
                   -std::sin(pitch) + own.z};
        Vec3f end = bot_grenade_flight(map, from, v, fuse);
        float dx = end.x - target.x, dy = end.y - target.y, dz = end.z - target.z;
        float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            best_pitch = pitch;
        }
    }
    *miss = std::sqrt(best);
    return best_pitch;
}
