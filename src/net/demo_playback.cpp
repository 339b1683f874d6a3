// Playing a demo: its records on a clock of their own, through the handlers
// live packets take, and seeks that start from the keyframe before the target.
#include "net/demo.h"

#include "base/log.h"
#include "core/chat.h"
#include "core/coords.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "protocol/protocol.h"
#include "world/blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// One simulation step of a seek, about 16.67 ms: physics_tick and grenades_tick run once per step.
constexpr double TICK_MS = 1000.0 / 60.0;
constexpr float SPEED_MIN = 0.25f, SPEED_MAX = 8.0f;
constexpr uint32_t KILL_LEAD_MS = 2000; // a jump to a kill shows what led to it
// When no view turns up within this many records, the camera holds the last view played instead of
// moving towards the next.
constexpr int VIEW_LOOKAHEAD = 4096;    // records searched for the next view

// The one playback. Records before `cursor` have been played, those from it on have not;
// demo_play_update moves `clock_ms` and play_until brings the cursor up to it. A seek sets both
// anew, from a keyframe or the first record. Opening and closing a demo replace the whole struct,
// so nothing carries over from one demo to the next.
struct PlayState {
    bool playing = false;
    DemoFile file;
    std::string path;
    std::string error;
    uint64_t cursor = 0; // the next record to play
    double clock_ms = 0;
    // In window_time_precise seconds. A seek sets it again at its end, so the time the seek took
    // is not played as demo time.
    double last_real = 0;
    bool paused = false;
    float speed = 1.0f;
    int camera = DEMO_CAMERA_RECORDER;
    int follow = -1;
    // The views around the clock: `a` the last one played, `b` the next.
    bool has_a = false, has_b = false;
    DemoView a, b;
    uint32_t a_time = 0, b_time = 0;
    // While seeking: sounds and effects of the past are not played.
    bool seeking = false;
};

PlayState& state() {
    static PlayState s;
    return s;
}

uint32_t duration() {
    return state().file.duration_ms;
}

Vec3f vec(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// Looks ahead from `from` without moving the cursor. A damaged record just ends the search with
// has_b false; play_until reports the damage when playback gets there.
void find_next_view(uint64_t from) {
    PlayState& s = state();
    s.has_b = false;
    std::string ignored;
    DemoRecord r;
    int searched = 0;
    for (uint64_t at = from; at < s.file.records_end && searched < VIEW_LOOKAHEAD; at = r.next, searched++) {
        if (!demo_record_read(s.file, at, &r, &ignored)) return;
        if (r.type == DEMO_RECORD_VIEW && demo_view_decode(r.payload, r.length, &s.b)) {
            s.has_b = true;
            s.b_time = r.time_ms;
            return;
        }
    }
}

// The recording player's body follows its view.
void apply_view(const DemoView& v) {
    // One coordinate that is not finite drops the whole view for the body, which keeps its last
    // position, tool and keys.
    for (float c : v.position)
        if (!std::isfinite(c)) return;
    Player& p = players[v.player_id];
    p.position = p.smooth_pos = map_to_render_point(vec(v.position));
    p.look_dir = p.look_dir_drawn = map_to_render_dir(vec(v.orientation));
    p.tool = v.tool;
    p.keys = v.keys;
    p.buttons = v.buttons;
}

// Past handler stamps of window_time become the times they had in the game.
void backdate(float wall, double target_ms, uint32_t record_ms) {
    // With wall 50 s, a target of 10000 ms and a record at 7500 ms, the stamp becomes 47.499 s:
    // 2.5 s old on arrival. The extra millisecond puts it below `wall` even for a record right at
    // the target, so that the pass after the next record does not take it for a new stamp.
    const float when = wall - static_cast<float>((target_ms - record_ms) / 1000.0) - 0.001f;
    // A stamp at or after `wall` was made by a handler during this seek; older ones came with the
    // keyframe or were already moved, and stay.
    for (auto& channel : chat_history)
        for (ChatLine& line : channel)
            if (line.text[0] && line.time >= wall) line.time = when;
    if (notification.start >= wall) notification.start = when;
    if (gamestate.death_time >= wall) gamestate.death_time = when;
    if (gamestate.damage_time >= wall) gamestate.damage_time = when;
}

void play_record(const DemoRecord& r) {
    PlayState& s = state();
    if (r.type == DEMO_RECORD_PACKET) {
        network_dispatch(r.payload, r.length);
        // The map a state data hands to the decompression thread is put in
        // play before the next record, which applies to it: there is no
        // network_update in playback to do it later.
        map_transfer_finish();
        // There is nothing to choose in a demo: the recording player chose.
        gamestate.selection_screen = 0;
    } else if (r.type == DEMO_RECORD_VIEW) {
        DemoView v;
        if (!demo_view_decode(r.payload, r.length, &v)) return;
        s.a = v;
        s.a_time = r.time_ms;
        s.has_a = true;
        apply_view(v);
        // A seek may play many views in a row, so it leaves the search to demo_play_seek, which
        // does it once at the end.
        if (!s.seeking) find_next_view(r.next);
    }
}

// Plays the records due by `until`; with `simulate`, the movement steps run
// up to each record's time first (a seek, where no frames run in between).
bool play_until(double until, bool simulate, double* sim_ms, float wall) {
    PlayState& s = state();
    DemoRecord r;
    // The cursor moves on only after a record has been played, so one that is not due yet is read
    // again by the next call.
    while (s.cursor < s.file.records_end) {
        if (!demo_record_read(s.file, s.cursor, &r, &s.error)) {
            log_error("Demo %s: %s", s.path.c_str(), s.error.c_str());
            s.paused = true;
            // Without this each later frame would read the same damaged record and log it again.
            // Seeking back to an earlier part still works.
            s.file.records_end = s.cursor; // it plays no further
            return false;
        }
        if (r.time_ms > until) break;
        if (simulate) {
            // From sim_ms 0 to a record at 40 ms this runs two steps, to 33.3 ms; the remaining
            // 6.7 ms stay in *sim_ms and count towards the next record.
            for (; *sim_ms + TICK_MS <= r.time_ms; *sim_ms += TICK_MS) {
                physics_tick();
                grenades_tick();
            }
        }
        play_record(r);
        if (simulate) backdate(wall, until, r.time_ms);
        s.cursor = r.next;
    }
    return true;
}

// Silences sounds and block particles for as long as it lives. The member initializers save the
// hooks before the constructor body clears them, and the destructor puts them back on whichever
// return ends the seek.
struct Muted {
    void (*play)(const SoundSample*, int, int, Vec3f) = player_sound_play;
    BlockHooks hooks = block_hooks;
    Muted() {
        player_sound_play = nullptr;
        block_hooks.play_sound = nullptr;
        block_hooks.particles_burst = nullptr;
        block_hooks.particle_add = nullptr;
    }
    ~Muted() {
        player_sound_play = play;
        block_hooks = hooks;
    }
};

// Tracers and particles from before a jump, or added by the steps replayed in it, belong to
// another moment, so both lists start over.
void clear_effects() {
    locked_list_init(tracer_list, 256);
    locked_list_init(particle_list, 256);
}

// Runs after every update, seek and change of camera, so the chosen view overrides what the packet
// handlers did to the camera. demo_play_close takes camera_follow_any back.
void place_camera() {
    PlayState& s = state();
    camera_follow_any = true;
    switch (s.camera) {
    case DEMO_CAMERA_RECORDER: {
        DemoView v;
        // Before the first view (the map still loading) the camera is the handlers'.
        if (!demo_play_view(&v)) return;
        const Vec3f d = map_to_render_dir(vec(v.camera_direction));
        // Both vectors are converted first so that one sum can test all six numbers: a NaN or an
        // infinity in any of them survives the addition.
        const Vec3f eye = map_to_render_point(vec(v.camera_position));
        // A damaged view leaves the camera where it was.
        if (!std::isfinite(d.x + d.y + d.z + eye.x + eye.y + eye.z)) return;
        camera.mode = CAM_FREE;
        camera.follow_attached = false;
        camera.free_step = {0, 0, 0};
        camera.position = eye;
        // Pitch is measured from straight up: d.y 1 gives 0, a level view 1.571. The clamp is
        // needed because rounding can leave d.y just above 1, where acos returns NaN.
        camera.pitch = std::acos(std::clamp(d.y, -1.0f, 1.0f));
        // Yaw 0 looks along +z. atan2 gives -pi..pi, and negative angles are moved up a turn: d =
        // (-1, 0, 0) gives -1.571, then 4.712.
        camera.yaw = std::atan2(d.x, d.z);
        if (camera.yaw < 0) camera.yaw += 6.2831853f;
        // Keeps the view just off straight up and straight down, where yaw has no meaning.
        camera.pitch = std::clamp(camera.pitch, 0.005f, 3.14f);
        return;
    }
    case DEMO_CAMERA_EYES:
    case DEMO_CAMERA_ORBIT:
        // A followed player who left or went to the spectators is replaced by the next one by id.
        // With nobody to follow, the camera stays as it is.
        if (s.follow < 0 || !players[s.follow].connected || players[s.follow].team == TEAM_SPECTATOR)
            demo_play_follow(1);
        if (s.follow < 0) return;
        camera.follow_id = s.follow;
        camera.mode = s.camera == DEMO_CAMERA_EYES ? CAM_FREE : CAM_FOLLOW;
        // The eyes are the free camera attached to the player, the orbit is the follow camera
        // unattached.
        camera.follow_attached = s.camera == DEMO_CAMERA_EYES;
        return;
    default:
        // Acts only when coming from another camera; after that the position and angles belong to
        // whoever flies it.
        if (camera.mode != CAM_FREE || camera.follow_attached) {
            camera.mode = CAM_FREE;
            camera.follow_attached = false;
        }
        return;
    }
}

} // namespace

bool demo_play_open(const char* path, std::string* error) {
    PlayState& s = state();
    // These two come before the load, so a demo that fails to open has still ended the recording
    // and the connection.
    demo_record_stop();
    network_disconnect();
    // Loaded into a local first: when the load fails, the playback state has not been touched.
    DemoFile file;
    if (!demo_load(path, &file, error)) return false;
    if (file.records_end <= demo_records_begin(file)) {
        *error = "the demo holds no records";
        return false;
    }
    if (file.cut_off) log_warn("Demo %s: %s; it plays up to there", path, file.warning.c_str());
    s = PlayState{};
    s.file = std::move(file);
    s.path = path;
    s.playing = true;
    // Chosen before the first seek, whose place_camera already uses it.
    s.camera = (s.file.header.flags & DEMO_FLAG_SERVER) ? DEMO_CAMERA_ORBIT : DEMO_CAMERA_RECORDER;
    s.last_real = window_time_precise();
    log_info("Playing the demo %s (%.1f s)", path, s.file.duration_ms / 1000.0);
    // The seek needs `playing` set. On failure demo_play_close wipes the state including its error
    // text, so the reason remains only in *error.
    if (!demo_play_seek(0, error)) {
        demo_play_close();
        return false;
    }
    return true;
}

void demo_play_close() {
    PlayState& s = state();
    // Without this check, a call while no demo plays would reset the client state of a live game.
    if (!s.playing) return;
    s = PlayState{};
    camera_follow_any = false;
    client_state_reset();
}

bool demo_playing() {
    return state().playing;
}

const DemoFile* demo_play_file() {
    // Points into the playback state: closing this demo or opening another changes what it refers
    // to.
    return state().playing ? &state().file : nullptr;
}

const std::string& demo_play_path() {
    return state().path;
}

uint32_t demo_play_time_ms() {
    return static_cast<uint32_t>(state().clock_ms);
}

uint32_t demo_play_duration_ms() {
    return duration();
}

bool demo_play_paused() {
    return state().paused;
}

void demo_play_set_paused(bool paused) {
    state().paused = paused;
}

float demo_play_speed() {
    return state().speed;
}

void demo_play_set_speed(float speed) {
    state().speed = std::clamp(speed, SPEED_MIN, SPEED_MAX);
}

double demo_play_time_scale() {
    const PlayState& s = state();
    if (!s.playing) return 1.0;
    return s.paused ? 0.0 : s.speed;
}

const std::string& demo_play_error() {
    return state().error;
}

int demo_play_camera() {
    return state().camera;
}

void demo_play_set_camera(int which) {
    PlayState& s = state();
    s.camera = std::clamp(which, 0, 3);
    // The recorder's view needs a view already played; in a demo without any, or before the first,
    // the eyes are used.
    if (s.camera == DEMO_CAMERA_RECORDER && !s.has_a) s.camera = DEMO_CAMERA_EYES;
    camera.follow_distance = 0;
    place_camera();
}

void demo_play_follow(int direction) {
    PlayState& s = state();
    // With nobody followed, the first id tried is 0 going forward (from -1) and PLAYERS_MAX - 1
    // going back (from 0).
    int id = s.follow < 0 ? (direction > 0 ? -1 : 0) : s.follow;
    // The last of the PLAYERS_MAX steps comes back to the id it started from, so a player who is
    // alone on the sides stays followed.
    for (int i = 0; i < PLAYERS_MAX; i++) {
        id = (id + (direction > 0 ? 1 : -1) + PLAYERS_MAX) % PLAYERS_MAX;
        const Player& p = players[id];
        if (p.connected && p.team != TEAM_SPECTATOR) {
            s.follow = id;
            camera.follow_id = id;
            camera.follow_distance = 0;
            return;
        }
    }
    s.follow = -1;
}

int demo_play_followed() {
    return state().follow;
}

bool demo_play_seek(uint32_t time_ms, std::string* error) {
    PlayState& s = state();
    if (!s.playing) {
        *error = "no demo is playing";
        return false;
    }
    time_ms = std::min(time_ms, duration());
    // Taken once for the whole seek: backdate tells new stamps from old ones by comparing them
    // with this value.
    const float wall = window_time();
    Muted muted;
    s.seeking = true;
    s.has_a = s.has_b = false;
    const DemoIndexEntry* k = demo_keyframe_before(s.file, time_ms);
    double sim_ms = 0;
    if (k) {
        DemoKeyframe state_then;
        std::vector<uint8_t> vxl;
        DemoRecord r;
        // The keyframe is read for its contents and again as a plain record for `next`, where
        // playing goes on. A failure here comes before the restore, so the game state is still the
        // old one.
        if (!demo_keyframe_read(s.file, k->offset, &state_then, &vxl, error) ||
            !demo_record_read(s.file, k->offset, &r, error)) {
            s.seeking = false;
            s.error = *error;
            return false;
        }
        if (!demo_state_restore(state_then, vxl.data(), vxl.size(),
                                wall - static_cast<float>((time_ms - k->time_ms) / 1000.0))) {
            char what[80];
            std::snprintf(what, sizeof what, "the keyframe at %.1f s holds a map that does not decode",
                          k->time_ms / 1000.0);
            s.seeking = false;
            s.error = *error = what;
            log_error("Demo %s: %s", s.path.c_str(), what);
            return false;
        }
        // Gives the recorder's camera a view at once, without waiting for the first view record
        // after the keyframe.
        if (state_then.has_view) {
            s.a = state_then.view;
            s.a_time = k->time_ms;
            s.has_a = true;
        }
        s.cursor = r.next;
        sim_ms = k->time_ms;
    } else {
        // With no keyframe before the target, everything is replayed from the first record on a
        // fresh state.
        client_state_reset();
        s.cursor = demo_records_begin(s.file);
    }
    const bool ok = play_until(time_ms, true, &sim_ms, wall);
    // The steps between the last record played and the target; without them, bodies and grenades
    // would stop at that record's time.
    for (; sim_ms + TICK_MS <= time_ms; sim_ms += TICK_MS) {
        physics_tick();
        grenades_tick();
    }
    s.seeking = false;
    s.clock_ms = time_ms;
    s.last_real = window_time_precise();
    clear_effects();
    // Searched only now, from the final cursor, and before place_camera, which interpolates
    // towards it.
    find_next_view(s.cursor);
    camera.follow_distance = 0;
    place_camera();
    if (!ok) *error = s.error;
    return ok;
}

bool demo_play_next_kill(std::string* error) {
    PlayState& s = state();
    DemoRecord r;
    for (uint64_t at = s.cursor; at < s.file.records_end; at = r.next) {
        if (!demo_record_read(s.file, at, &r, error)) return false;
        // Four bytes are the least that hold the kill type at payload[3], read on the next line.
        if (r.type != DEMO_RECORD_PACKET || r.length < 4 || r.payload[0] != PacketKillAction::ID) continue;
        if (r.payload[3] > KILL_WEAPON_CHANGE || r.time_ms <= s.clock_ms) continue;
        // Never goes back: with the clock at 10000 ms, a kill at 15000 leads to 13000, but one at
        // 11000 leads to 10001 instead of 9000.
        const double lead = r.time_ms > KILL_LEAD_MS ? r.time_ms - KILL_LEAD_MS : 0;
        return demo_play_seek(static_cast<uint32_t>(std::max(lead, s.clock_ms + 1)), error);
    }
    *error = "no kill after this";
    return false;
}

bool demo_play_view(DemoView* view) {
    const PlayState& s = state();
    if (!s.has_a) return false;
    *view = s.a;
    // No interpolation without a later view, across a change of player, or between equal times,
    // where the division below would be by zero.
    if (!s.has_b || s.b_time <= s.a_time || s.b.player_id != s.a.player_id) return true;
    // Views at 1000 and 1050 ms with the clock at 1020 give t = 0.4.
    const float t = static_cast<float>(std::clamp((s.clock_ms - s.a_time) / (s.b_time - s.a_time), 0.0, 1.0));
    float len = 0;
    for (int i = 0; i < 3; i++) {
        view->camera_position[i] = s.a.camera_position[i] + (s.b.camera_position[i] - s.a.camera_position[i]) * t;
        view->camera_direction[i] = s.a.camera_direction[i] + (s.b.camera_direction[i] - s.a.camera_direction[i]) * t;
        len += view->camera_direction[i] * view->camera_direction[i];
    }
    // A straight line between two unit vectors cuts inside the sphere: halfway between directions
    // at right angles the length is 0.707. Opposite directions can meet at zero, which is left
    // undivided.
    len = std::sqrt(len);
    if (len > 1e-6f)
        for (float& c : view->camera_direction) c /= len;
    return true;
}

void demo_play_update() {
    PlayState& s = state();
    if (!s.playing) return;
    const double now = window_time_precise();
    const double dt = now - s.last_real;
    // Moved on while paused too, or resuming would jump ahead by the length of the pause.
    s.last_real = now;
    if (!s.paused && dt > 0) s.clock_ms = std::min(s.clock_ms + dt * 1000.0 * s.speed, double(duration()));
    // Stops at the end, and pauses again on the next frame if resumed there. The records due are
    // still played below, up to the last one.
    if (s.clock_ms >= duration()) s.paused = true;
    double unused = 0;
    // No steps are simulated here, so the last two arguments have no effect: the frames run the
    // simulation themselves, at demo_play_time_scale.
    play_until(s.clock_ms, false, &unused, 0);
    place_camera();
}
