/*
 * Keeps one global camera and moves it by its mode: fixed overhead, at the local player's eye,
 * flying free, circling or riding a player, or falling after a death. Mouse movement and recoil
 * change only the angles; camera_update then works out position and velocity for the step, and
 * camera_view derives the eye, the point looked at and the field of view. The free and follow
 * modes share follow_id, and the death fall switches to follow mode by itself once it has slowed
 * down. The visibility test reads the frustum planes, so it depends on camera_apply having filled
 * them.
 */
#include "game/camera.h"

#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "game/player.h"

#include <cmath>
#include <cstring>

Camera camera;
bool camera_look_enabled = true;
bool camera_follow_any = false;

namespace {

// Both pitch limits stop just short of straight up and straight down, so the view direction keeps
// a small horizontal part.
constexpr float PITCH_MIN = 0.005f;
constexpr float PITCH_MAX = 3.14f;
constexpr float YAW_WRAP = 6.283f;
constexpr float ZOOM_FOV = 0.8228485f;
constexpr float FREE_SPEED = 32.0f;     // blocks per second
constexpr float FREE_GLIDE = 0.0025f;   // fraction of the step left after one second
constexpr float FREE_HALF_SIZE = 0.4f;  // the free and death cameras are 0.8 cubes
constexpr float ORBIT_HALF_SIZE = 0.2f; // probe cube of the orbit camera
constexpr float ORBIT_DISTANCE = 5.0f;
constexpr float ORBIT_BACK_SPEED = 8.0f; // blocks per second
constexpr int ORBIT_PROBES = 100;
constexpr float FALL_GRAVITY = 32.0f; // blocks per second squared
constexpr float FALL_REST_SPEED = 0.05f;
// Two rounds of the 256 slots; the limit ends the search when no slot is valid.
constexpr int FOLLOW_SEARCH = 512;

struct CameraState {
    double cursor_x = 0, cursor_y = 0;
    bool have_cursor = false; // the first cursor report only sets the origin
};

CameraState& state() {
    static CameraState s;
    return s;
}

Vec3f add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f sub(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f scale(Vec3f a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(Vec3f a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Unit vector of `a`, or `fallback` for a zero (or non-finite) vector.
Vec3f normalise_or(Vec3f a, Vec3f fallback) {
    const float len = length(a);
    // Written as !(len > 0) so that a NaN length takes the fallback too.
    if (!(len > 0.0f) || !std::isfinite(len)) return fallback;
    return scale(a, 1.0f / len);
}

bool cube_blocked(Vec3f centre, float half) {
    return box_blocked({centre.x - half, centre.y - half, centre.z - half},
                       {centre.x + half, centre.y + half, centre.z + half});
}


// Being alive is not required: a dead player stays a valid target, and the callers decide what to
// show for it. A spectator may follow either side, a player in a team only that team.
bool valid_follow(int id) {
    const Player& p = players[id & 0xFF];
    if (!p.connected) return false;
    if (camera_follow_any) return p.team != TEAM_SPECTATOR;
    const int8_t own = players[local_player_id].team;
    if (own == TEAM_SPECTATOR) return p.team != TEAM_SPECTATOR;
    return p.team == own;
}

// From follow_id itself forward to the first valid target; unchanged when none.
void choose_follow() {
    int id = camera.follow_id & 0xFF;
    // The mask wraps the slot number, so after 255 the search goes on at 0. A target that is still
    // valid is kept, because the test comes before the first increment.
    for (int i = 0; i < FOLLOW_SEARCH && !valid_follow(id); i++) id = (id + 1) & 0xFF;
    camera.follow_id = id;
}

bool riding_along(const Player& target) { return camera.follow_attached && target.alive; }

bool aiming(const Player& p) {
    return p.tool == TOOL_GUN && (p.buttons & BUTTON_SECONDARY) && !(p.keys & INPUT_SPRINT) && p.alive;
}

void clamp_angles() {
    if (camera.pitch < PITCH_MIN) camera.pitch = PITCH_MIN;
    if (camera.pitch > PITCH_MAX) camera.pitch = PITCH_MAX;
    // Yaw is moved by one turn at most, so a single change has to stay below a full turn. A yaw of
    // -0.1 becomes 6.183.
    if (camera.yaw > YAW_WRAP) camera.yaw -= YAW_WRAP;
    if (camera.yaw < 0.0f) camera.yaw += YAW_WRAP;
}

// free_step is the movement of one step in blocks, not a speed. It outlives the call, which is
// what lets the camera glide on after the keys are released.
void update_free(float s) {
    const Vec3f d = camera_direction();
    Vec3f w = {0, 0, 0};
    // Typing a chat line must not fly the camera.
    if (chat_mode == 0) {
        if (key_state[ACTION_MOVE_FORWARD])
            w = d;
        else if (key_state[ACTION_MOVE_BACKWARD])
            w = scale(d, -1.0f);
        if (key_state[ACTION_MOVE_LEFT])
            w = add(w, {std::sin(camera.yaw + 1.57f), 0.0f, std::cos(camera.yaw + 1.57f)});
        else if (key_state[ACTION_MOVE_RIGHT])
            w = add(w, {std::sin(camera.yaw - 1.57f), 0.0f, std::cos(camera.yaw - 1.57f)});
        if (key_state[ACTION_JUMP])
            w.y += 1.0f;
        else if (key_state[ACTION_CROUCH])
            w.y -= 1.0f;
    }
    const float len = length(w);
    // Dividing by the length keeps diagonal flight at the same speed as straight flight: a step of
    // 0.01 s covers 0.32 blocks either way. Without a key the old step stays and only decays.
    if (len > 0.0f) camera.free_step = scale(w, FREE_SPEED * s / len);

    // Small steps decay every step, so the camera glides to a stop.
    const float glide = std::pow(FREE_GLIDE, s);
    Vec3f& step = camera.free_step;
    if (std::fabs(step.x) < 1.0f) step.x *= glide;
    if (std::fabs(step.y) < 1.0f) step.y *= glide;
    if (std::fabs(step.z) < 1.0f) step.z *= glide;

    // The axes are tested one after another, each with the movement already accepted on the axes
    // before it. A blocked axis loses only its own movement, so the camera slides along walls
    // instead of sticking to them.
    const Vec3f pos = camera.position;
    const float x = pos.x + step.x;
    if (x < 0.0f || x > static_cast<float>(MAP_SIZE_X) || cube_blocked({x, pos.y, pos.z}, FREE_HALF_SIZE))
        step.x = 0.0f;
    const float y = pos.y + step.y;
    // No ceiling: the camera may rise as high as it likes.
    if (y < 0.0f || cube_blocked({pos.x + step.x, y, pos.z}, FREE_HALF_SIZE)) step.y = 0.0f;
    const float z = pos.z + step.z;
    if (z < 0.0f || z > static_cast<float>(MAP_SIZE_Y) ||
        cube_blocked({pos.x + step.x, pos.y + step.y, z}, FREE_HALF_SIZE))
        step.z = 0.0f;

    // Riding a living target replaces the flown position. When the target is dead, the camera
    // flies on from where it is but stays attached.
    if (camera.follow_attached) {
        choose_follow();
        const Player& target = players[camera.follow_id];
        if (target.alive) {
            camera.position = player_eye(target);
            camera.velocity = target.velocity;
            return;
        }
    }
    camera.position = add(camera.position, step);
    camera.velocity = step;
}

// Where the orbit camera sits relative to its target; negative is in front.
float orbit_distance(Vec3f centre, Vec3f d) {
    float hit = -1.0f, free = -1.0f;
    for (int i = 0; i < ORBIT_PROBES && (hit < 0.0f || free < 0.0f); i++) {
        const float t = static_cast<float>(i) * 0.05f;
        if (hit < 0.0f && cube_blocked(sub(centre, scale(d, t)), ORBIT_HALF_SIZE)) hit = std::fmax(t - 0.1f, 0.0f);
        if (free < 0.0f && !cube_blocked(add(centre, scale(d, t)), ORBIT_HALF_SIZE)) free = std::fmax(t - 0.1f, 0.0f);
    }
    if (hit < 0.0f) return ORBIT_DISTANCE;
    // Blocked right behind the target: look back at it from the front.
    if (hit == 0.0f) return -(free < 0.0f ? ORBIT_DISTANCE : free);
    return hit;
}

Vec3f orbit_centre(const Player& target) {
    const float lift = target.alive ? 0.0f : 1.0f; // a body lies lower
    return add(target.position, {0.0f, lift, 0.0f});
}

void update_follow(float s) {
    choose_follow();
    const Player& target = players[camera.follow_id];
    const Vec3f d = camera_direction();
    const Vec3f centre = orbit_centre(target);
    const float wanted = orbit_distance(centre, d);
    // Moving back is gradual: from 2 with 5 wanted, a step of 0.1 s gives 2.8. Moving in is
    // immediate, since easing in would leave the camera inside the obstacle for some frames.
    if (camera.follow_distance <= wanted)
        camera.follow_distance = std::fmin(wanted, camera.follow_distance + ORBIT_BACK_SPEED * s);
    else
        camera.follow_distance = wanted; // jump in front of obstacles at once
    camera.position = sub(centre, scale(d, camera.follow_distance));
    camera.velocity = target.velocity;
    // Comes last so that the eye of a living target wins over the orbit position; the orbit
    // distance is kept up to date meanwhile.
    if (riding_along(target)) camera.position = player_eye(target);
}

void update_deathfall(float s) {
    Vec3f& v = camera.fall_velocity;
    const Vec3f& pos = camera.position;
    // The position this step would reach, with gravity already applied. Velocity and position
    // change only if the cube fits there, so the camera does not enter a block.
    const Vec3f c = {pos.x + s * v.x, pos.y + s * (v.y - FALL_GRAVITY * s), pos.z + s * v.z};
    if (!cube_blocked(c, FREE_HALF_SIZE)) {
        v.y -= FALL_GRAVITY * s;
        camera.position = add(pos, scale(v, s));
        return;
    }
    // A blocked step moves nothing, halves the speed and turns the vertical part round as a
    // bounce. Six blocked steps in a row bring 3 blocks per second down to about 0.047, below the
    // rest speed, and follow mode takes over.
    v.x *= 0.5f;
    v.y *= -0.5f;
    v.z *= 0.5f;
    if (length(v) < FALL_REST_SPEED) camera.mode = CAM_FOLLOW;
}

} // namespace

void camera_reset() {
    // Zeroing also detaches the camera and clears the steps and the frustum. The last cursor
    // position lives outside this struct and survives, so the next mouse report causes no jump.
    std::memset(&camera, 0, sizeof camera);
    camera.pitch = 1.79f;
    camera.yaw = 2.04f;
    camera.position = {256.0f, 60.0f, 256.0f};
    camera.mode = CAM_FREE;
}

Vec3f camera_direction() {
    // Has unit length by construction. A level pitch with yaw 0 looks along +z, and a growing yaw
    // turns toward +x.
    return {std::sin(camera.yaw) * std::sin(camera.pitch), std::cos(camera.pitch),
            std::cos(camera.yaw) * std::sin(camera.pitch)};
}

void camera_turn(float yaw, float pitch) {
    camera.yaw += yaw;
    camera.pitch += pitch;
    clamp_angles();
}

void camera_mouse_moved(double x, double y) {
    const bool had_cursor = state().have_cursor;
    const float dx = static_cast<float>(x - state().cursor_x);
    const float dy = static_cast<float>(y - state().cursor_y);
    // The position is stored even while looking is disabled; otherwise the whole distance the
    // cursor travelled in a menu would turn the camera once looking is enabled again.
    state().cursor_x = x;
    state().cursor_y = y;
    state().have_cursor = true;
    if (!camera_look_enabled || !had_cursor) return;

    const Player& local = players[local_player_id];
    const float k = (camera.mode == CAM_FIRST_PERSON && local.tool == TOOL_GUN && (local.buttons & BUTTON_SECONDARY))
                        ? 0.5f
                        : 1.0f;
    const float sens = settings.mouse_sensitivity;
    // At sensitivity 5 a pixel turns 0.002 radians, so 100 pixels give 0.2, or 0.1 while aiming.
    // Moving right lowers yaw, and moving down raises pitch unless inverted.
    camera.yaw = camera.yaw - k * dx * sens / 5.0f * 0.002f;
    camera.pitch = camera.pitch + k * (settings.inverty ? -dy : dy) * sens / 5.0f * 0.002f;
    clamp_angles();
}

void camera_update(float step) {
    switch (camera.mode) {
    case CAM_OVERVIEW:
        camera.position = {256.0f, 79.0f, 256.0f};
        camera.velocity = {0, 0, 0};
        break;
    case CAM_FIRST_PERSON:
        player_smooth_local_look(step);
        camera_first_person_follow();
        break;
    case CAM_FREE: update_free(step); break;
    case CAM_FOLLOW: update_follow(step); break;
    case CAM_DEATHFALL: update_deathfall(step); break;
    default: break;
    }
}

void camera_first_person_follow() {
    const Player& local = players[local_player_id];
    camera.position = player_eye(local);
    camera.velocity = local.velocity;
}

CameraView camera_view() {
    const Vec3f d = camera_direction();
    const Vec3f pos = camera.position;

    // Whose aiming narrows the field of view; null in the other modes, which use the configured
    // angle, converted here from degrees.
    const Player* viewed = nullptr;
    if (camera.mode == CAM_FIRST_PERSON)
        viewed = &players[local_player_id];
    else if ((camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) && camera.follow_attached)
        viewed = &players[camera.follow_id & 0xFF];

    CameraView view;
    view.fov = (viewed && aiming(*viewed)) ? ZOOM_FOV : settings.camera_fov * 3.14159265f / 180.0f;
    view.overview = camera.mode == CAM_OVERVIEW;
    view.eye = pos;
    view.centre = add(pos, d);
    switch (camera.mode) {
    case CAM_OVERVIEW: view.centre = pos; break;
    case CAM_FREE: {
        const Player& target = players[camera.follow_id & 0xFF];
        // While riding, the view follows the target's own look direction and ignores the mouse
        // angles, which serve only if that direction is zero or not finite.
        if (riding_along(target)) view.centre = add(pos, normalise_or(target.look_dir_drawn, d));
        break;
    }
    case CAM_FOLLOW: {
        const Player& target = players[camera.follow_id & 0xFF];
        if (riding_along(target)) {
            view.centre = add(pos, normalise_or(target.look_dir_drawn, d));
        } else {
            view.centre = orbit_centre(target);
            // Uses the same formula as update_follow but the target's position as of now, with the
            // distance left by the last update.
            view.eye = sub(view.centre, scale(d, camera.follow_distance));
        }
        break;
    }
    // The falling camera keeps looking where the local player looked; the mouse angles have no
    // effect on this view.
    case CAM_DEATHFALL: view.centre = add(pos, players[local_player_id].look_dir); break;
    default: break;
    }
    return view;
}

int camera_box_visible(float x, float y, float z, float w, float h) {
    const float xs[2] = {x - w, x + w}, ys[2] = {y - w, y + h}, zs[2] = {z - w, z + w};
    bool all_inside = true;
    for (const auto& pl : camera.frustum) {
        int inside = 0;
        for (int i = 0; i < 8; i++) {
            // The three bits of i choose the corner: i = 5 takes the high x, low y and high z.
            const float px = xs[i & 1], py = ys[(i >> 1) & 1], pz = zs[i >> 2];
            if (pl[0] * px + pl[1] * py + pl[2] * pz + pl[3] > 0.0f) inside++;
        }
        // All corners behind a single plane prove the box is outside. A box that no one plane
        // excludes counts as at least partly visible.
        if (inside == 0) return 0;
        if (inside < 8) all_inside = false;
    }
    return all_inside ? 2 : 1;
}

void camera_pick_follow(int direction) {
    if (camera.mode != CAM_FREE && camera.mode != CAM_FOLLOW) return;
    if (direction == 1) {
        if (camera.mode != CAM_FOLLOW) return;
        int best = -1;
        float best_distance = 0.0f;
        for (int id = 0; id < PLAYERS_MAX; id++) {
            // Skipping the current target makes a repeated press move to another player. Squared
            // distances are enough for comparing, and with no candidate the target stays.
            if (id == camera.follow_id || !valid_follow(id) || !players[id].alive) continue;
            const Vec3f delta = sub(players[id].position, camera.position);
            const float distance = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
            if (best < 0 || distance < best_distance) {
                best = id;
                best_distance = distance;
            }
        }
        if (best >= 0) camera.follow_id = best;
        return;
    }
    const int stride = direction == 0 ? -1 : 1;
    // Starts beside the current slot and wraps through the mask, so going back from 0 tries 255.
    // The search can come round to the current slot, which is then kept if it is the only valid
    // one.
    int id = (camera.follow_id + stride) & 0xFF;
    for (int i = 0; i < FOLLOW_SEARCH; i++, id = (id + stride) & 0xFF) {
        if (!valid_follow(id)) continue;
        camera.follow_id = id;
        break;
    }
    // Starts the orbit at the new target itself; with a clear view the camera then takes 0.625 s
    // to draw back the full 5 blocks.
    camera.follow_distance = 0.0f;
    if (camera.mode == CAM_FREE) camera.follow_attached = true;
}

void camera_start_deathfall(int killer_id) {
    camera.mode = CAM_DEATHFALL;
    camera.follow_distance = 0.0f;
    // Makes the local player's own body the first candidate when the fall ends in follow mode.
    camera.follow_id = local_player_id;
    // Killed by oneself (falls, team and weapon changes): away from the origin.
    Vec3f away = camera.position;
    if (killer_id >= 0 && killer_id < PLAYERS_MAX && killer_id != local_player_id)
        away = sub(camera.position, players[killer_id].position);
    // Throws the camera at 3 blocks per second away from the killer. If both are at the same point
    // the velocity is zero and the camera just drops.
    camera.fall_velocity = scale(normalise_or(away, {0.0f, 0.0f, 0.0f}), 3.0f);
}
