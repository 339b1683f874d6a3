/*
 * Steps every player slot through the shared movement rules and turns the local keys, buttons and
 * camera into the local slot's input and look. Once a frame local_input_update writes keys,
 * buttons and want_jump; physics_tick later feeds them to sim_player_step, and the events that
 * come back choose the sounds. The map is read under a shared lock taken here, so callers must not
 * already hold map_lock. The smoothing functions keep look_dir_drawn, and spade_swing derives the
 * spade's angles from the dig time and buttons without storing anything.
 */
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
LocalPlayer local_player = LOCAL_PLAYER_START;

MovementSounds movement_sounds = {};
EventSounds event_sounds = {};
void (*player_sound_play)(const SoundSample* sample, int route, int player_id, Vec3f render_pos) = nullptr;
void (*player_sound_observer)(const SoundSample* sample, int route, int player_id) = nullptr;

namespace {

struct PlayerState {
    uint32_t rng = 0x2545F491u; // footstep choice; xorshift32, never zero
};

PlayerState& state() {
    static PlayerState s;
    return s;
}

// Uniform in 0..3: the top two bits of a xorshift32 step.
int footstep_choice() {
    // Xorshift maps zero to zero, so a zero state would pick sample 0 for ever.
    uint32_t x = state().rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state().rng = x;
    return static_cast<int>(x >> 30);
}

// The observer is told first and does not depend on playback being wired. Movement sounds come
// here directly, so a sample that is not set reaches the hooks as null; player_sound_request
// filters those out.
void request_sound(const SoundSample* sample, int route, int id, Vec3f render_pos) {
    if (player_sound_observer) player_sound_observer(sample, route, id);
    if (player_sound_play) player_sound_play(sample, route, id, render_pos);
}

// Any value other than the two named cases plays the plain landing.
const SoundSample* landing_sample(uint8_t sound) {
    switch (sound) {
    case MOVE_SOUND_FALLHURT: return movement_sounds.fallhurt;
    case MOVE_SOUND_WATERLAND: return movement_sounds.waterland;
    default: return movement_sounds.land;
    }
}

} // namespace

void player_sound_request(const SoundSample* sample, int route, int player_id, Vec3f render_pos) {
    if (sample) request_sound(sample, route, player_id, render_pos);
}

// Leaves names, positions, ammunition and timers as they were; a caller that wants those cleared
// too must zero the slots first.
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
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return sim_clip_point(map_rules_view(), x, y, z);
}

bool box_blocked(Vec3f min, Vec3f max) {
    // One read lock for the whole box: the cells are a handful of bit reads.
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return sim_box_blocked(map_rules_view(), min, max);
}

void player_step(Player* pl, int id) {
    const float now = window_time();
    const bool local_fp = id == local_player_id && camera.mode == CAM_FIRST_PERSON;
    // Kept because the step moves the body: a jump sounds where it took off, a landing or footstep
    // where the body is afterwards.
    const Vec3f before = pl->position;
    MoveEvents events;
    {
        // One read lock for the step's few dozen probes.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        // The lock's scope ends with this call, so the sound hooks below run without map_lock
        // held.
        events = sim_player_step(map_rules_view(), pl, now);
    }
    if (events.easing && id == local_player_id) local_player.viewmodel_y = pl->smooth_pos.y;

    const int route = local_fp ? PLAYER_SOUND_LOCAL : PLAYER_SOUND_AT;
    if (events.jump)
        request_sound(events.jump == MOVE_SOUND_WATERJUMP ? movement_sounds.waterjump : movement_sounds.jump, route,
                      id, before);
    if (events.landing) request_sound(landing_sample(events.landing), route, id, pl->position);
    if (events.footstep) {
        const int choice = footstep_choice();
        const SoundSample* sample =
            events.footstep == MOVE_SOUND_WADE ? movement_sounds.wade[choice] : movement_sounds.footstep[choice];
        // Outside the local first-person view a footstep is attached to the slot, while jumps and
        // landings stay at a fixed position.
        request_sound(sample, local_fp ? PLAYER_SOUND_LOCAL : PLAYER_SOUND_ATTACHED, id, pl->position);
    }
}

void corpse_step(Player* pl) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    sim_corpse_step(map_rules_view(), pl);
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

    // Set on every call, so the local slot counts as alive and connected whenever this runs, and
    // physics_tick moves it as a living player.
    pl->alive = 1;
    pl->connected = 1;

    const bool chatting = chat_mode != 0;
    const bool sprint_down = key_state[ACTION_SPRINT] != 0;
    if (!chatting) {
        // Only the four movement bits are rebuilt here; the upper four carry over from the last
        // frame until the code below deals with them.
        uint8_t keys = pl->keys & 0xF0;
        if (key_state[ACTION_MOVE_FORWARD]) keys |= INPUT_FORWARD;
        if (key_state[ACTION_MOVE_BACKWARD]) keys |= INPUT_BACKWARD;
        if (key_state[ACTION_MOVE_LEFT]) keys |= INPUT_LEFT;
        if (key_state[ACTION_MOVE_RIGHT]) keys |= INPUT_RIGHT;

        pl->keys = keys;
        float moved;
        {
            std::shared_lock<std::shared_mutex> guard(map_lock);
            // sim_crouch works on the slot, hence the store before it and the read back after.
            // Sneak, jump and sprint are rebuilt below but crouch is not, so its bit stays as this
            // call left it.
            moved = sim_crouch(map_rules_view(), pl, key_state[ACTION_CROUCH] != 0);
        }
        keys = pl->keys;
        // Shifts the held tool by the same height the body moved, so that it does not lag behind a
        // crouch.
        if (moved != 0.0f) local_player.viewmodel_y += moved;

        keys &= ~(INPUT_SNEAK | INPUT_JUMP | INPUT_SPRINT);
        if (key_state[ACTION_SNEAK]) keys |= INPUT_SNEAK;
        if (key_state[ACTION_JUMP]) keys |= INPUT_JUMP;
        if (sprint_down) keys |= INPUT_SPRINT;
        pl->keys = keys;
        // Only ever set here: releasing the key does not withdraw the request, and holding it in
        // the air makes none.
        if (key_state[ACTION_JUMP] && !pl->in_air) pl->want_jump = 1;

        // Stamped on each frame of sprinting, so the 0.4 s window below starts at the last
        // sprinting frame.
        if (sprint_down) pl->tool_change_time = now;
    }

    // Shown once when sprinting ends.
    if ((!sprint_down || chatting) && now - pl->tool_change_time < 0.4f && !pl->toolbar_visible) {
        // The toolbar_visible test above keeps this start time from being pushed forward on each
        // frame of the window.
        pl->toolbar_time = now;
        pl->toolbar_visible = 1;
    }

    uint8_t buttons = pl->buttons;
    buttons = local_player.primary_down ? (buttons | BUTTON_PRIMARY) : (buttons & ~BUTTON_PRIMARY);
    // With toggled aiming the right-click handler owns the secondary bit.
    if (pl->tool != TOOL_GUN || (settings.hold_down_sights && !pl->toolbar_visible))
        buttons = local_player.secondary_down ? (buttons | BUTTON_SECONDARY) : (buttons & ~BUTTON_SECONDARY);
    pl->buttons = buttons;

    // Comes last so that it overrides the buttons just computed: opening chat releases everything
    // that was held, crouch included.
    if (chatting) {
        pl->keys = 0;
        pl->buttons = 0;
    }
}

void player_smooth_remote_looks(float step) {
    // Not renormalised: above 60 frames a second the drawn look turns faster.
    const float keep = std::pow(0.9f, 60.0f * step);
    // At a step of 1/60 s the weights are 0.9 and 0.1 and add up to 1; at 1/120 s they are about
    // 0.95 and 0.32.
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
    // The share kept depends on elapsed time, not on frames: one step of 1/30 s keeps 0.49, the
    // same as two of 1/60 s at 0.7 each.
    const float k = std::pow(0.7f, 60.0f * step);
    const Vec3f d = camera_direction();
    // look_dir_drawn holds the running, unnormalised blend; look_dir gets the unit vector made
    // from it.
    Vec3f& s = pl.look_dir_drawn;
    s.x = s.x * k + d.x * (1.0f - k);
    s.y = s.y * k + d.y * (1.0f - k);
    s.z = s.z * k + d.z * (1.0f - k);
    const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // A sudden half turn can cancel the smoothed vector; keep the last look then.
    if (len > 0.0f) pl.look_dir = {s.x / len, s.y / len, s.z / len};
}

namespace {

// Truncates towards zero, so a negative x gives a negative result: -0.25 stays -0.25.
float frac(float x) {
    return x - std::trunc(x);
}

// -1 .. 1 .. -1 over u in [0, 1).
float triangle(float u) {
    // u = 0 gives -1, 0.25 gives 0, 0.5 gives 1 and 0.75 gives 0 again.
    return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
}

} // namespace

Vec3f player_eye(const Player& p) {
    const float height = (p.keys & INPUT_CROUCH) ? 1.05f : 1.1f;
    return {p.smooth_pos.x, p.smooth_pos.y + height, p.smooth_pos.z};
}

SpadeSwing spade_swing(const Player& p, bool own_first_person, float now) {
    SpadeSwing s = {0.0f, 0.0f};
    const float e = now - p.dig_time;
    // Applies to both views: once a dig of kind 1 is 0.2 s old, or of kind 2 is 1 s old, the spade
    // rests even if a button is still held.
    if ((p.dig_kind == 1 && e > 0.2f) || (p.dig_kind == 2 && e > 1.0f)) return s;
    if (own_first_person) {
        if (p.dig_kind == 1) {
            // One stroke falling from 90 degrees towards 0 over 0.2 s: at e = 0.1 the fraction is
            // 0.5 and the turn 45.
            s.swing_x = (1.0f - frac(5.0f * e)) * 90.0f;
        } else if (p.dig_kind == 2) {
            if (e <= 0.4f) {
                // Wind-up: both angles grow evenly from 0 over 0.4 s. At e = 0.2 they are 30 and
                // -11.25 degrees.
                s.swing_x = 60.0f - (1.0f - frac(2.5f * e)) * 60.0f;
                s.swing_y = -e / 0.4f * 22.5f;
            } else if (e <= 0.7f) {
                // Holds the raised pose from 0.4 to 0.7 s, at the angles the wind-up approaches.
                s.swing_x = 60.0f;
                s.swing_y = -22.5f;
            } else {
                // The two fives cancel, leaving g as the part of the last 0.3 s that has gone by.
                // At e = 0.85, g is 0.5, so swing_x is 30 and swing_y about -14.1.
                const float g = (e - 0.7f) / 5.0f / 0.3f * 5.0f;
                s.swing_x = (1.0f - frac(g)) * 60.0f;
                s.swing_y = (e - 0.7f) / 0.4f * 22.5f - 22.5f;
            }
        }
        return s;
    }
    // Swings per second: a full back and forth takes 0.4 s with the primary button and 2 s with
    // the secondary; primary wins when both are held.
    float speed;
    if (p.buttons & BUTTON_PRIMARY)
        speed = 2.5f;
    else if (p.buttons & BUTTON_SECONDARY)
        speed = 0.5f;
    else
        return s;
    // Maps the triangle's -1..1 onto 0..60 degrees. With the primary button, e = 0.1 gives u =
    // 0.25 and 30 degrees, and e = 0.2 gives the full 60.
    s.swing_x = (triangle(frac(e * speed)) + 1.0f) * 0.5f * 60.0f;
    return s;
}
