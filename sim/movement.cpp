#include "sim/movement.h"

#include <cmath>

namespace {

// The movement rules are tuned in single precision; every constant below is
// the float the rules were measured with.
constexpr float DT = static_cast<float>(MOVE_STEP_SECONDS);
constexpr float MOVE_SCALE = DT * 32.0f; // velocity is in blocks per 1/32 s
constexpr float HALF_WIDTH = 0.45f;
constexpr float DIAGONAL = 0.70710677f;
constexpr float PROBE_LOWEST = -1.36f;
constexpr float PROBE_SPACING = 0.9f;
constexpr float STEP_UP_HEIGHTS[4] = {0.35f, -0.55f, -1.45f, -2.35f};
constexpr float WATER_LEVEL_Z = 61.0f; // map z below which a standing body is in water
constexpr float LANDING_SPEED = 0.24f;
constexpr float STEP_INTERVAL = 0.5f;
constexpr float SPRINT_STEP_INTERVAL = 0.3846154f;
constexpr float STEP_SPEED_SQ = 0.015625f;
constexpr float CROUCH_DROP = 0.9f;

// The side of the movement box facing the move: two columns (a and b) probed
// from height `top` down in steps of 0.9 (map frame, relative to nz).
bool side_blocked(const SimMap& map, float ax, float ay, float bx, float by, float nz, float top) {
    for (float z = top; z >= PROBE_LOWEST; z -= PROBE_SPACING) {
        if (sim_clip_point(map, ax, ay, nz + z) || sim_clip_point(map, bx, by, nz + z)) return true;
    }
    return false;
}

// The same two columns one block higher: is there room to step up?
bool step_up_blocked(const SimMap& map, float ax, float ay, float bx, float by, float nz) {
    for (float z : STEP_UP_HEIGHTS) {
        if (sim_clip_point(map, ax, ay, nz + z) || sim_clip_point(map, bx, by, nz + z)) return true;
    }
    return false;
}

bool corners_clear(const SimMap& map, Vec3f p, float z) {
    return !sim_clip_point(map, p.x - HALF_WIDTH, p.y - HALF_WIDTH, z) &&
           !sim_clip_point(map, p.x - HALF_WIDTH, p.y + HALF_WIDTH, z) &&
           !sim_clip_point(map, p.x + HALF_WIDTH, p.y - HALF_WIDTH, z) &&
           !sim_clip_point(map, p.x + HALF_WIDTH, p.y + HALF_WIDTH, z);
}

// clamp(v) of the box scan: 0 at or below 0, the bound at or above it. NaN
// lands on the bound, which leaves the range empty.
int box_cell(float v, int bound) {
    if (v <= 0.0f) return 0;
    if (v < static_cast<float>(bound)) return static_cast<int>(v);
    return bound;
}

} // namespace

bool sim_clip_point(const SimMap& map, float x, float y, float z) {
    // Written as negations so that NaN counts as solid.
    if (!(x >= 0.0f && x < static_cast<float>(MAP_SIZE_X) && y >= 0.0f && y < static_cast<float>(MAP_SIZE_Y)))
        return true;
    if (z < 0.0f) return false;
    if (!(z < static_cast<float>(MAP_SIZE_Z))) return true;
    int iz = static_cast<int>(z);
    // The water layer is walked through: its collision is the layer above.
    if (iz == MAP_BOTTOM) iz = MAP_BOTTOM - 1;
    return sim_map_solid(map, static_cast<int>(x), static_cast<int>(y), iz);
}

bool sim_box_blocked(const SimMap& map, Vec3f min, Vec3f max) {
    const int x0 = box_cell(std::floor(min.x) - 1.0f, MAP_SIZE_X), x1 = box_cell(std::ceil(max.x) + 1.0f, MAP_SIZE_X);
    const int y0 = box_cell(std::floor(min.y) - 1.0f, MAP_SIZE_Z), y1 = box_cell(std::ceil(max.y) + 1.0f, MAP_SIZE_Z);
    const int z0 = box_cell(std::floor(min.z) - 1.0f, MAP_SIZE_Y), z1 = box_cell(std::ceil(max.z) + 1.0f, MAP_SIZE_Y);
    for (int bz = z0; bz < z1; bz++) {
        if (!(static_cast<float>(bz + 1) >= min.z && static_cast<float>(bz) <= max.z)) continue;
        for (int bx = x0; bx < x1; bx++) {
            if (!(static_cast<float>(bx + 1) >= min.x && static_cast<float>(bx) <= max.x)) continue;
            for (int by = y0; by < y1; by++) {
                if (!(static_cast<float>(by + 1) >= min.y && static_cast<float>(by) <= max.y)) continue;
                if (sim_map_solid(map, bx, bz, map_z_from_height(by))) return true;
            }
        }
    }
    return false;
}

MoveEvents sim_player_step(const SimMap& map, MoveState* s, float now) {
    MoveEvents events = {};
    const uint8_t keys = s->keys;
    const bool crouch = keys & INPUT_CROUCH;

    // The rules work in the map frame (z down); smooth_pos is rebuilt from p.
    Vec3f p = render_to_map_point(s->position);
    Vec3f v = render_to_map_dir(s->velocity);
    const Vec3f f = render_to_map_dir(s->look_dir);

    if (s->want_jump) {
        events.jump = s->in_water ? MOVE_SOUND_WATERJUMP : MOVE_SOUND_JUMP;
        s->want_jump = 0;
        v.z = -0.36f;
    }

    float a;
    if (s->in_air)
        a = 0.1f * DT;
    else if (crouch)
        a = 0.3f * DT;
    else if (((s->buttons & BUTTON_SECONDARY) && s->tool == TOOL_GUN) || (keys & INPUT_SNEAK))
        a = 0.5f * DT;
    else if (keys & INPUT_SPRINT)
        a = 1.3f * DT;
    else
        a = DT;
    if ((keys & (INPUT_FORWARD | INPUT_BACKWARD)) && (keys & (INPUT_LEFT | INPUT_RIGHT))) a *= DIAGONAL;

    // Forward uses the unnormalised horizontal look, so looking up or down walks slower.
    if (keys & INPUT_FORWARD) {
        v.x += f.x * a;
        v.y += f.y * a;
    } else if (keys & INPUT_BACKWARD) {
        v.x -= f.x * a;
        v.y -= f.y * a;
    }
    if (keys & (INPUT_LEFT | INPUT_RIGHT)) {
        const float len = std::sqrt(f.x * f.x + f.y * f.y);
        // Looking straight up or down has no sideways direction.
        if (len > 0.0f) {
            const float sx = -f.y / len, sy = f.x / len;
            if (keys & INPUT_LEFT) {
                v.x -= sx * a;
                v.y -= sy * a;
            } else {
                v.x += sx * a;
                v.y += sy * a;
            }
        }
    }

    v.z = (v.z + DT) / (DT + 1.0f);
    const float fall_speed = v.z;

    const float friction = s->in_water ? 1.1f : (s->in_air ? 1.0166667f : 1.0666667f);
    v.x /= friction;
    v.y /= friction;

    // Horizontal move, one axis at a time, with the one-block step-up.
    const float nx = p.x + v.x * MOVE_SCALE;
    const float ny = p.y + v.y * MOVE_SCALE;
    const float offset = crouch ? 0.45f : 0.9f;
    const float top = crouch ? 0.9f : 1.35f;
    float nz = p.z + offset;
    const bool may_climb = !crouch && f.z < 0.5f && !(keys & INPUT_SPRINT);
    bool climb = false;

    const float sx = v.x < 0.0f ? -HALF_WIDTH : HALF_WIDTH;
    if (!side_blocked(map, nx + sx, p.y - HALF_WIDTH, nx + sx, p.y + HALF_WIDTH, nz, top)) {
        p.x = nx;
    } else if (may_climb && !step_up_blocked(map, nx + sx, p.y - HALF_WIDTH, nx + sx, p.y + HALF_WIDTH, nz)) {
        climb = true;
        p.x = nx;
    } else {
        v.x = 0.0f;
    }

    const float sy = v.y < 0.0f ? -HALF_WIDTH : HALF_WIDTH;
    if (!side_blocked(map, p.x - HALF_WIDTH, ny + sy, p.x + HALF_WIDTH, ny + sy, nz, top)) {
        p.y = ny;
    } else if (climb) {
        // Already stepping up along x: y waits for the next tick.
    } else if (may_climb && !step_up_blocked(map, p.x - HALF_WIDTH, ny + sy, p.x + HALF_WIDTH, ny + sy, nz)) {
        climb = true;
        p.y = ny;
    } else {
        v.y = 0.0f;
    }

    float probe;
    if (climb) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        s->climb_time = now;
        nz -= 1.0f;
        probe = -1.35f;
    } else {
        probe = v.z < 0.0f ? -top : top;
        nz += v.z * MOVE_SCALE;
    }

    s->in_air = 1;
    if (!corners_clear(map, p, nz + probe)) {
        if (v.z >= 0.0f) {
            s->in_air = 0;
            s->in_water = p.z > WATER_LEVEL_Z;
        }
        v.z = 0.0f;
    } else {
        p.z = nz - offset;
    }

    // The view rises over a quarter second after a step-up instead of jumping.
    Vec3f smooth = p;
    const float since_climb = s->climb_time - now;
    if (since_climb > -0.25f && !crouch) {
        smooth.z += (since_climb + 0.25f) * 4.0f;
        events.easing = true;
    }

    if (v.z == 0.0f && fall_speed > LANDING_SPEED) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        events.landing_speed = fall_speed;
        events.landing = fall_speed > MOVE_HURT_SPEED ? MOVE_SOUND_FALLHURT
                         : s->in_water           ? MOVE_SOUND_WATERLAND
                                                 : MOVE_SOUND_LAND;
    }

    s->position = map_to_render_point(p);
    s->smooth_pos = map_to_render_point(smooth);
    s->velocity = map_to_render_dir(v);

    if (keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)) {
        const float interval = (keys & INPUT_SPRINT) ? SPRINT_STEP_INTERVAL : STEP_INTERVAL;
        const Vec3f& vel = s->velocity;
        if (now - s->step_time > interval && !(keys & (INPUT_CROUCH | INPUT_SNEAK)) && !s->in_air &&
            vel.x * vel.x + vel.z * vel.z > STEP_SPEED_SQ) {
            events.footstep = s->in_water ? MOVE_SOUND_WADE : MOVE_SOUND_FOOTSTEP;
            s->step_time = now;
        }
        if (now - s->stride_time > interval) {
            s->stride_time = now;
            s->stride_phase = !s->stride_phase;
        }
    }
    return events;
}

void sim_corpse_step(const SimMap& map, MoveState* s) {
    s->velocity.y -= DT;
    const Vec3f c = {s->position.x + s->velocity.x * DT * 32.0f, s->position.y + s->velocity.y * DT * 32.0f,
                     s->position.z + s->velocity.z * DT * 32.0f};
    if (sim_box_blocked(map, {c.x - 0.35f, c.y - 0.075f, c.z - 0.35f}, {c.x + 0.35f, c.y + 0.075f, c.z + 0.35f})) {
        s->velocity.x *= 0.36f;
        s->velocity.y *= -0.36f;
        s->velocity.z *= 0.36f;
    } else {
        s->position = c;
    }
}

float sim_crouch(const SimMap& map, MoveState* s, bool crouch_down) {
    if (!(s->keys & INPUT_CROUCH)) {
        if (!crouch_down) return 0.0f;
        s->keys |= INPUT_CROUCH;
        // On the ground the body sinks; in the air the legs are pulled up instead.
        if (s->in_air) return 0.0f;
        s->position.y -= CROUCH_DROP;
        s->smooth_pos.y -= CROUCH_DROP;
        return -CROUCH_DROP;
    }
    if (crouch_down) return 0.0f;
    const Vec3f p = render_to_map_point(s->position);
    if (s->in_air && corners_clear(map, p, p.z + MOVE_FEET)) {
        s->keys &= static_cast<uint8_t>(~INPUT_CROUCH);
        return 0.0f;
    }
    if (corners_clear(map, p, p.z - 1.35f)) {
        s->position.y += CROUCH_DROP;
        s->smooth_pos.y += CROUCH_DROP;
        s->keys &= static_cast<uint8_t>(~INPUT_CROUCH);
        return CROUCH_DROP;
    }
    return 0.0f;
}
