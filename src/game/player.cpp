#include "game/player.h"

#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "core/window.h"
#include "game/camera.h"
#include "world/map.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

Player players[PLAYERS_MAX];
uint8_t local_player_id = 0;
LocalPlayer local_player = {100, 50, 3, 0, 0, TOOL_GUN, false, 0, 0, 0, false, false, false};

MovementSounds movement_sounds = {};
void (*player_sound_play)(const SoundSample* sample, int route, int player_id, Vec3f render_pos) = nullptr;
void (*player_sound_observer)(const SoundSample* sample, int route, int player_id) = nullptr;

namespace {

// The movement rules are tuned in single precision; every constant below is
// the float the rules were measured with.
constexpr float DT = 1.0f / 60.0f;
constexpr float MOVE_SCALE = DT * 32.0f; // velocity is in blocks per 1/32 s
constexpr float HALF_WIDTH = 0.45f;
constexpr float DIAGONAL = 0.70710677f;
constexpr float PROBE_LOWEST = -1.36f;
constexpr float PROBE_SPACING = 0.9f;
constexpr float STEP_UP_HEIGHTS[4] = {0.35f, -0.55f, -1.45f, -2.35f};
constexpr float WATER_LEVEL_Z = 61.0f; // map z below which a standing body is in water
constexpr float LANDING_SPEED = 0.24f;
constexpr float HURT_SPEED = 0.58f;
constexpr float STEP_INTERVAL = 0.5f;
constexpr float SPRINT_STEP_INTERVAL = 0.3846154f;
constexpr float STEP_SPEED_SQ = 0.015625f;
constexpr float CROUCH_DROP = 0.9f;

struct PlayerState {
    uint32_t rng = 0x2545F491u; // footstep choice; xorshift32, never zero
};

PlayerState& state() {
    static PlayerState s;
    return s;
}

// Uniform in 0..3: the top two bits of a xorshift32 step.
int footstep_choice() {
    uint32_t x = state().rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state().rng = x;
    return static_cast<int>(x >> 30);
}

void request_sound(const SoundSample* sample, int route, int id, Vec3f render_pos) {
    if (player_sound_observer) player_sound_observer(sample, route, id);
    if (player_sound_play) player_sound_play(sample, route, id, render_pos);
}

// The side of the movement box facing the move: two columns (a and b) probed
// from height `top` down in steps of 0.9 (map frame, relative to nz).
bool side_blocked(float ax, float ay, float bx, float by, float nz, float top) {
    for (float z = top; z >= PROBE_LOWEST; z -= PROBE_SPACING) {
        if (clip_point(ax, ay, nz + z) || clip_point(bx, by, nz + z)) return true;
    }
    return false;
}

// The same two columns one block higher: is there room to step up?
bool step_up_blocked(float ax, float ay, float bx, float by, float nz) {
    for (float z : STEP_UP_HEIGHTS) {
        if (clip_point(ax, ay, nz + z) || clip_point(bx, by, nz + z)) return true;
    }
    return false;
}

bool corners_clear(Vec3f p, float z) {
    return !clip_point(p.x - HALF_WIDTH, p.y - HALF_WIDTH, z) && !clip_point(p.x - HALF_WIDTH, p.y + HALF_WIDTH, z) &&
           !clip_point(p.x + HALF_WIDTH, p.y - HALF_WIDTH, z) && !clip_point(p.x + HALF_WIDTH, p.y + HALF_WIDTH, z);
}

// clamp(v) of the box scan: 0 at or below 0, the bound at or above it. NaN
// lands on the bound, which leaves the range empty.
int box_cell(float v, int bound) {
    if (v <= 0.0f) return 0;
    if (v < static_cast<float>(bound)) return static_cast<int>(v);
    return bound;
}

} // namespace

void player_reset_all() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.tool = TOOL_GUN;
        p.color[0] = p.color[1] = p.color[2] = 111;
        p.velocity = {0, 0, 0};
        p.want_jump = p.in_air = p.in_water = 0;
        p.keys = p.buttons = 0;
        p.kills = 0;
    }
}

bool clip_point(float x, float y, float z) {
    // Written as negations so that NaN counts as solid.
    if (!(x >= 0.0f && x < static_cast<float>(MAP_SIZE_X) && y >= 0.0f && y < static_cast<float>(MAP_SIZE_Y)))
        return true;
    if (z < 0.0f) return false;
    if (!(z < static_cast<float>(MAP_SIZE_Z))) return true;
    int iz = static_cast<int>(z);
    // The water layer is walked through: its collision is the layer above.
    if (iz == MAP_BOTTOM) iz = MAP_BOTTOM - 1;
    return map_is_solid(static_cast<int>(x), static_cast<int>(y), iz);
}

bool box_blocked(Vec3f min, Vec3f max) {
    const int x0 = box_cell(std::floor(min.x) - 1.0f, MAP_SIZE_X), x1 = box_cell(std::ceil(max.x) + 1.0f, MAP_SIZE_X);
    const int y0 = box_cell(std::floor(min.y) - 1.0f, MAP_SIZE_Z), y1 = box_cell(std::ceil(max.y) + 1.0f, MAP_SIZE_Z);
    const int z0 = box_cell(std::floor(min.z) - 1.0f, MAP_SIZE_Y), z1 = box_cell(std::ceil(max.z) + 1.0f, MAP_SIZE_Y);
    // One read lock for the whole box: the cells are a handful of bit reads.
    std::shared_lock<std::shared_mutex> guard(map_lock);
    for (int bz = z0; bz < z1; bz++) {
        if (!(static_cast<float>(bz + 1) >= min.z && static_cast<float>(bz) <= max.z)) continue;
        for (int bx = x0; bx < x1; bx++) {
            if (!(static_cast<float>(bx + 1) >= min.x && static_cast<float>(bx) <= max.x)) continue;
            for (int by = y0; by < y1; by++) {
                if (!(static_cast<float>(by + 1) >= min.y && static_cast<float>(by) <= max.y)) continue;
                if (blockmap_is_solid(&block_map, bx, bz, map_z_from_height(by))) return true;
            }
        }
    }
    return false;
}

void player_step(Player* pl, int id) {
    const float now = window_time();
    const bool local_fp = id == local_player_id && camera.mode == CAM_FIRST_PERSON;
    const uint8_t keys = pl->keys;
    const bool crouch = keys & INPUT_CROUCH;

    // The rules work in the map frame (z down); smooth_pos is rebuilt from p.
    Vec3f p = render_to_map_point(pl->position);
    Vec3f v = render_to_map_dir(pl->velocity);
    const Vec3f f = render_to_map_dir(pl->look_dir);

    if (pl->want_jump) {
        request_sound(pl->in_water ? movement_sounds.waterjump : movement_sounds.jump,
                      local_fp ? PLAYER_SOUND_LOCAL : PLAYER_SOUND_AT, id, pl->position);
        pl->want_jump = 0;
        v.z = -0.36f;
    }

    float a;
    if (pl->in_air)
        a = 0.1f * DT;
    else if (crouch)
        a = 0.3f * DT;
    else if (((pl->buttons & BUTTON_SECONDARY) && pl->tool == TOOL_GUN) || (keys & INPUT_SNEAK))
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

    const float friction = pl->in_water ? 1.1f : (pl->in_air ? 1.0166667f : 1.0666667f);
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
    if (!side_blocked(nx + sx, p.y - HALF_WIDTH, nx + sx, p.y + HALF_WIDTH, nz, top)) {
        p.x = nx;
    } else if (may_climb && !step_up_blocked(nx + sx, p.y - HALF_WIDTH, nx + sx, p.y + HALF_WIDTH, nz)) {
        climb = true;
        p.x = nx;
    } else {
        v.x = 0.0f;
    }

    const float sy = v.y < 0.0f ? -HALF_WIDTH : HALF_WIDTH;
    if (!side_blocked(p.x - HALF_WIDTH, ny + sy, p.x + HALF_WIDTH, ny + sy, nz, top)) {
        p.y = ny;
    } else if (climb) {
        // Already stepping up along x: y waits for the next tick.
    } else if (may_climb && !step_up_blocked(p.x - HALF_WIDTH, ny + sy, p.x + HALF_WIDTH, ny + sy, nz)) {
        climb = true;
        p.y = ny;
    } else {
        v.y = 0.0f;
    }

    float probe;
    if (climb) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        pl->climb_time = now;
        nz -= 1.0f;
        probe = -1.35f;
    } else {
        probe = v.z < 0.0f ? -top : top;
        nz += v.z * MOVE_SCALE;
    }

    pl->in_air = 1;
    if (!corners_clear(p, nz + probe)) {
        if (v.z >= 0.0f) {
            pl->in_air = 0;
            pl->in_water = p.z > WATER_LEVEL_Z;
        }
        v.z = 0.0f;
    } else {
        p.z = nz - offset;
    }

    // The view rises over a quarter second after a step-up instead of jumping.
    Vec3f smooth = p;
    const float since_climb = pl->climb_time - now;
    if (since_climb > -0.25f && !crouch) {
        smooth.z += (since_climb + 0.25f) * 4.0f;
        if (id == local_player_id) local_player.viewmodel_y = height_from_map_z(smooth.z);
    }

    if (v.z == 0.0f && fall_speed > LANDING_SPEED) {
        v.x *= 0.5f;
        v.y *= 0.5f;
        const SoundSample* sample = fall_speed > HURT_SPEED ? movement_sounds.fallhurt
                                    : pl->in_water          ? movement_sounds.waterland
                                                            : movement_sounds.land;
        request_sound(sample, local_fp ? PLAYER_SOUND_LOCAL : PLAYER_SOUND_AT, id, map_to_render_point(p));
    }

    pl->position = map_to_render_point(p);
    pl->smooth_pos = map_to_render_point(smooth);
    pl->velocity = map_to_render_dir(v);

    if (keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)) {
        const float interval = (keys & INPUT_SPRINT) ? SPRINT_STEP_INTERVAL : STEP_INTERVAL;
        const Vec3f& vel = pl->velocity;
        if (now - pl->step_time > interval && !(keys & (INPUT_CROUCH | INPUT_SNEAK)) && !pl->in_air &&
            vel.x * vel.x + vel.z * vel.z > STEP_SPEED_SQ) {
            const int choice = footstep_choice();
            request_sound(pl->in_water ? movement_sounds.wade[choice] : movement_sounds.footstep[choice],
                          local_fp ? PLAYER_SOUND_LOCAL : PLAYER_SOUND_ATTACHED, id, pl->position);
            pl->step_time = now;
        }
        if (now - pl->stride_time > interval) {
            pl->stride_time = now;
            pl->stride_phase = !pl->stride_phase;
        }
    }
}

void corpse_step(Player* pl) {
    pl->velocity.y -= DT;
    const Vec3f c = {pl->position.x + pl->velocity.x * DT * 32.0f, pl->position.y + pl->velocity.y * DT * 32.0f,
                     pl->position.z + pl->velocity.z * DT * 32.0f};
    if (box_blocked({c.x - 0.35f, c.y - 0.075f, c.z - 0.35f}, {c.x + 0.35f, c.y + 0.075f, c.z + 0.35f})) {
        pl->velocity.x *= 0.36f;
        pl->velocity.y *= -0.36f;
        pl->velocity.z *= 0.36f;
    } else {
        pl->position = c;
    }
}

void physics_tick() {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player* pl = &players[id];
        if (!pl->connected) continue;
        if (pl->alive)
            player_step(pl, id);
        else
            corpse_step(pl);
    }
}

void local_input_update() {
    Player* pl = &players[local_player_id];
    const float now = window_time();

    // The first-person tools lag behind vertical motion.
    local_player.viewmodel_y = pl->smooth_pos.y - pl->velocity.y * 0.4f;

    pl->alive = 1;
    pl->connected = 1;

    const bool chatting = chat_mode != 0;
    const bool sprint_down = key_state[ACTION_SPRINT] != 0;
    if (!chatting) {
        uint8_t keys = pl->keys & 0xF0;
        if (key_state[ACTION_MOVE_FORWARD]) keys |= INPUT_FORWARD;
        if (key_state[ACTION_MOVE_BACKWARD]) keys |= INPUT_BACKWARD;
        if (key_state[ACTION_MOVE_LEFT]) keys |= INPUT_LEFT;
        if (key_state[ACTION_MOVE_RIGHT]) keys |= INPUT_RIGHT;

        const bool crouch_down = key_state[ACTION_CROUCH] != 0;
        if (!(keys & INPUT_CROUCH)) {
            if (crouch_down) {
                // On the ground the body sinks; in the air the legs are pulled up instead.
                if (!pl->in_air) {
                    pl->position.y -= CROUCH_DROP;
                    pl->smooth_pos.y -= CROUCH_DROP;
                    local_player.viewmodel_y -= CROUCH_DROP;
                }
                keys |= INPUT_CROUCH;
            }
        } else if (!crouch_down) {
            const Vec3f p = render_to_map_point(pl->position);
            if (pl->in_air && corners_clear(p, p.z + 2.25f)) {
                keys &= ~INPUT_CROUCH;
            } else if (corners_clear(p, p.z - 1.35f)) {
                pl->position.y += CROUCH_DROP;
                pl->smooth_pos.y += CROUCH_DROP;
                local_player.viewmodel_y += CROUCH_DROP;
                keys &= ~INPUT_CROUCH;
            }
        }

        keys &= ~(INPUT_SNEAK | INPUT_JUMP | INPUT_SPRINT);
        if (key_state[ACTION_SNEAK]) keys |= INPUT_SNEAK;
        if (key_state[ACTION_JUMP]) keys |= INPUT_JUMP;
        if (sprint_down) keys |= INPUT_SPRINT;
        pl->keys = keys;
        if (key_state[ACTION_JUMP] && !pl->in_air) pl->want_jump = 1;

        if (sprint_down) pl->tool_change_time = now;
    }

    // Shown once when sprinting ends.
    if ((!sprint_down || chatting) && now - pl->tool_change_time < 0.4f && !pl->toolbar_visible) {
        pl->toolbar_time = now;
        pl->toolbar_visible = 1;
    }

    uint8_t buttons = pl->buttons;
    buttons = local_player.primary_down ? (buttons | BUTTON_PRIMARY) : (buttons & ~BUTTON_PRIMARY);
    // With toggled aiming the right-click handler owns the secondary bit.
    if (pl->tool != TOOL_GUN || (settings.hold_down_sights && !pl->toolbar_visible))
        buttons = local_player.secondary_down ? (buttons | BUTTON_SECONDARY) : (buttons & ~BUTTON_SECONDARY);
    pl->buttons = buttons;

    if (chatting) {
        pl->keys = 0;
        pl->buttons = 0;
    }
}

void player_smooth_remote_looks(float step) {
    // Not renormalised: above 60 frames a second the drawn look turns faster.
    const float keep = std::pow(0.9f, 60.0f * step);
    const float take = std::pow(0.1f, 60.0f * step);
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& pl = players[id];
        if (!pl.connected || id == local_player_id) continue;
        pl.look_dir_drawn.x = pl.look_dir_drawn.x * keep + pl.look_dir.x * take;
        pl.look_dir_drawn.y = pl.look_dir_drawn.y * keep + pl.look_dir.y * take;
        pl.look_dir_drawn.z = pl.look_dir_drawn.z * keep + pl.look_dir.z * take;
    }
}

void player_smooth_local_look(float step) {
    Player& pl = players[local_player_id];
    const float k = std::pow(0.7f, 60.0f * step);
    const Vec3f d = camera_direction();
    Vec3f& s = pl.look_dir_drawn;
    s.x = s.x * k + d.x * (1.0f - k);
    s.y = s.y * k + d.y * (1.0f - k);
    s.z = s.z * k + d.z * (1.0f - k);
    const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // A sudden half turn can cancel the smoothed vector; keep the last look then.
    if (len > 0.0f) pl.look_dir = {s.x / len, s.y / len, s.z / len};
}
