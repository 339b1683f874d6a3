/*
 * Moves each fighting player's body on the server between the positions its client reports.
 * motion_spawn sets the body up, motion_input and motion_look feed it, and motion_tick advances it
 * in fixed steps and copies the result to the slot's map-frame position; motion_report then puts
 * the client's position over it. A hurtful landing is held in fall_damage until a report close to
 * the spot, or the wait running out, deals it; a report from elsewhere cancels it.
 */
#include "server/motion.h"

#include "server/combat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FALL_DAMAGE_PER_SPEED = 300.0f; // a fall from near the top of the map kills
// A report this far from the body means the two went separate ways: the
// body's speed belongs to a path the client never took.
constexpr float STRAY_DISTANCE = 4.0f;

// Squared to save the root, so callers compare it with a squared limit.
float distance_sq(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void store_position(Slot& s) {
    Vec3f m = render_to_map_point(s.body.position);
    s.position[0] = m.x;
    s.position[1] = m.y;
    s.position[2] = m.z;
}

void land(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    int damage = s.fall_damage;
    // Cleared before the damage is dealt, so one landing hurts once.
    s.fall_damage = 0;
    combat_hurt(game, id, damage, id, KILL_FALL, DAMAGE_KIND_OTHER, s.position[0], s.position[1], now);
}

} // namespace

int motion_fall_damage(float fall_speed) {
    // Written as a negation so that a NaN speed also gives 0. Above the threshold, 0.1 too fast
    // costs 30, and a third or more costs the full 100.
    if (!(fall_speed > MOVE_HURT_SPEED)) return 0;
    return std::clamp(int(std::lround((fall_speed - MOVE_HURT_SPEED) * FALL_DAMAGE_PER_SPEED)), 1, 100);
}

void motion_spawn(Slot* s, double now) {
    s->body = MoveState{};
    s->body.position = map_to_render_point({s->position[0], s->position[1], s->position[2]});
    s->body.smooth_pos = s->body.position;
    s->body.look_dir = map_to_render_dir({s->orientation[0], s->orientation[1], s->orientation[2]});
    s->body.tool = s->tool;
    s->body.in_air = 1;
    s->body_time = now;
    s->fall_damage = 0;
    s->trail_count = s->trail_next = 0;
    // One step in the past, so the first tick records a trail point at once.
    s->trail_time = now - SLOT_TRAIL_STEP;
}

void motion_report(Game* game, int id, const float p[3], double now) {
    Slot& s = game->slots[id];
    if (s.fall_damage > 0) {
        if (distance_sq(p, s.fall_where) <= FALL_CONFIRM_REACH * FALL_CONFIRM_REACH) land(game, id, now);
        else s.fall_damage = 0;
        // The fall may have killed the player, whose body must then stay where it is.
        if (!s.alive) return;
    }
    if (distance_sq(p, s.position) > STRAY_DISTANCE * STRAY_DISTANCE) s.body.velocity = {0, 0, 0};
    s.body.position = map_to_render_point({p[0], p[1], p[2]});
    s.body.smooth_pos = s.body.position;
    std::copy(p, p + 3, s.position);
}

void motion_input(Slot* s, uint8_t keys) {
    s->body.keys = keys;
    // As every client does for the players it sees: the jump bit starts a jump.
    if (keys & INPUT_JUMP) s->body.want_jump = 1;
}

void motion_look(Slot* s, const float d[3]) { s->body.look_dir = map_to_render_dir({d[0], d[1], d[2]}); }

void motion_tick(Game* game, double now) {
    SimMap map = sim_map_of<blockmap_is_solid>(&game->map.blocks);
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (!game_slot_fights(s)) continue;
        if (s.fall_damage > 0 && now - s.fall_time >= FALL_CONFIRM_SECONDS) {
            land(game, id, now);
            if (!s.alive) continue;
        }
        // After a long stall the older time is dropped, which bounds the steps run in one tick.
        if (now - s.body_time > MOTION_CATCH_UP) s.body_time = now - MOTION_CATCH_UP;
        s.body.buttons = s.buttons;
        s.body.tool = s.tool;
        // Time short of a whole step stays in body_time's lag for the next tick.
        while (s.body_time + MOTION_STEP <= now) {
            s.body_time += MOTION_STEP;
            // Float seconds for the step's own timers; only their differences matter.
            MoveEvents events = sim_player_step(map, &s.body, float(std::fmod(s.body_time, 65536.0)));
            store_position(s);
            // A landing still waiting is not overwritten by a later one.
            if (events.landing == MOVE_SOUND_FALLHURT && s.fall_damage == 0) {
                s.fall_damage = motion_fall_damage(events.landing_speed);
                s.fall_time = now;
                std::copy(s.position, s.position + 3, s.fall_where);
            }
        }
        if (now - s.trail_time >= SLOT_TRAIL_STEP) {
            s.trail_time = now;
            std::copy(s.position, s.position + 3, s.trail[s.trail_next]);
            s.trail_at[s.trail_next] = now;
            // The trail is a ring: once full, the oldest point is replaced.
            s.trail_next = (s.trail_next + 1) % SLOT_TRAIL;
            s.trail_count = std::min(s.trail_count + 1, SLOT_TRAIL);
        }
    }
}
