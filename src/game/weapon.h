#pragma once
// The four tools and the three guns: the local player's tool timing and
// actions (firing with spread, recoil and pellets; reloading; digging;
// building single blocks and lines; cooking and throwing grenades), what the
// mouse buttons and the wheel do in the game, the automatic tool change, the
// build preview's target, and the tool effects every player shows (spade
// swings, and the predicted shots of remote players, which only make sound,
// tracers, casings, debris and blood: health comes from the server).
//
// The game step (game/game_step.h) calls tool_auto_switch, tools_update,
// player_tool_effects and player_remote_gun in its fixed order; the frame
// draws the build preview; the in-game screen routes its mouse_click and
// scroll slots here.
//
// Main thread only. Map queries take the map lock for reading, so a caller
// must not hold it. Vectors and cells are in the render frame (y up) unless a
// name says map; times are window_time seconds.

#include "core/coords.h"
#include "game/ray.h"
#include "protocol/protocol.h"
#include "sim/body.h"
#include "sim/view_ray.h"
#include "sim/weapons.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A gun as the client knows it: the shared rules (sim/weapons.h) and how it
// looks and feels, indexed by Weapon.
struct WeaponSpec : GunRules {
    const char* name;
    double recoil_pitch; // radians
    double recoil_yaw;   // factor
    float kick;          // view-model jump back, blocks
};
// A weapon value outside 0..2 gets all zeros and the name "".
const WeaponSpec& weapon_stats(int weapon);

// Where the tools' packets go: an id and the payload after it, as the protocol
// records encode them (protocol/protocol.h). Set by app to the connection's
// send, which drops them while no server is connected; the inventory changes
// as if they had gone. Empty: nothing is sent.
extern void (*game_send)(uint8_t id, const void* payload, size_t length);
// Encodes a record and hands it to game_send.
template <class T> void game_send_record(const T& record) {
    if (!game_send) return;
    std::vector<uint8_t> payload(packet_size(record));
    size_t length = 0;
    if (packet_encode(record, payload.data(), payload.size(), &length)) game_send(T::ID, payload.data(), length);
}

// The samples the tools play, through player_sound_request (game/player.h).
// Set by app from the sound module (sound_weapon_samples); empty (silent)
// until then.
struct SoundSample;
struct WeaponSounds {
    const SoundSample* shoot[3];  // rifle, SMG, shotgun
    const SoundSample* reload[3]; // a magazine, or one shotgun shell
    const SoundSample* cock;      // the last shell is in
    const SoundSample* empty;     // pulling the trigger on an empty magazine
    const SoundSample* pin;       // a grenade's pin pulled
    const SoundSample* switch_tool;
    const SoundSample* hitground; // the spade on a block
    const SoundSample* hitplayer; // a shot hits a body
    const SoundSample* whack;     // a head shot, the spade on a body
    const SoundSample* woosh;     // the spade meets nothing
    const SoundSample* hit_mark;  // the local player's shot or swing hit an enemy (heard at the listener)
};
extern WeaponSounds weapon_sounds;

// The local player's tool state besides its LocalPlayer fields.
struct ToolState {
    bool line_dragging;        // a block line is being dragged with the right button
    SimCell line_start;        // where it started (render frame cell)
    uint8_t last_sent_buttons; // the buttons the last shot reported
    uint32_t spread_state;     // the spread generator's state (sim/spread.h); used only for spread
    float hit_time;            // window_time when a shot or swing of the local player last hit an enemy
};
extern ToolState tool_state;
// How long the hit marker shows at the crosshair after a hit (seconds).
constexpr float HIT_MARKER_SECONDS = 0.25f;
// Back to the start: no line, buttons 0, the spread generator at its seed, no hit.
void tools_reset();

// The view ray's cell walk (sim_block_walk) on the client's map: the first
// solid cell (BLOCK_WALK_HIT) or the empty cell in front of it
// (BLOCK_WALK_PLACE) along origin + t dir, t in 0..128.
BlockWalk block_walk(int mode, Vec3f origin, Vec3f dir);
// Where a block would go: the PLACE walk from the camera along its direction.
// False when the walk finds nothing.
bool camera_block_target(SimCell* cell);
// A shot or swing from a player's eye (smooth_pos + 1.1, or 1.05 crouching)
// along the camera direction for the local player, its look_dir for others.
RayHit ray_from_player(int id, float range);
// Scatters a direction by the player's weapon's spread (halved while aiming,
// again while crouching but for the shotgun), drawing from tool_state.
void spread_apply(const Player& p, Vec3f* dir);

// One local shot of every pellet: the weapon-input (when the buttons changed
// since the last shot) and orientation packets per pellet, block damage and
// removal requests, hits with their sounds, blood and hit packets, tracers,
// then the recoil, the shot's sound and a casing; when a pellet hit an enemy,
// the hit marker's time and its sound, once for the shot.
void weapon_fire();

// The local player's tool timing and tool actions of this frame: the hold
// after a tool change, the tool bar timeout, and in first person the reload
// in progress, firing, block placing and a grenade held too long; then the
// hold again (a reload step lowers the gun).
void tools_update();

// The first 0.3 s after a tool change hold the local tool back: its use time
// (and its primary time while the primary button is down) follow the clock and
// the secondary button is dropped. True while held.
bool tools_held_back();
// Whether the tool is held back now, changing nothing: the view model is not
// drawn then.
bool tools_holding_back();

// A slot's spade use of this frame (swings, secondary digs, block damage and
// the requests and hit packets of the local player); the game step runs it
// for every connected slot in a team, in id order.
void player_tool_effects(int id);
// A remote slot's predicted shot, when its gun fires this frame: one pellet
// with sound, tracer, casing, debris or blood; nothing is sent. The game step
// runs it for every connected remote slot in a team after its tool effects
// (the casing starts at muzzle_pos, which the step places first).
void player_remote_gun(int id);

// The blocks the build preview outlines (render cells: x, height, map y), at
// most `max`, into `cells`, and how many of them the viewed player can still
// place; false when there is nothing to preview.
bool build_preview_target(int32_t (*cells)[3], int max, int* count, int* available);

// One remote player's hit test against the view ray (camera position and
// direction): hit flags and distances of head, torso, the two legs and the
// arms. False when nothing could be tested.
bool player_hit_test(int id, BodyHits* hits);

// The in-game screen's mouse buttons (0 left, 1 middle, 2 right; action 0
// press, 1 release) and wheel (y > 0 up). The cursor position and ctrl are
// not used.
void weapon_mouse_click(double x, double y, int button, int action, int ctrl);
void weapon_scroll(double y);
// The tool changes by itself from a tool with nothing left: the game step
// calls it in first person before the keys become buttons.
void tool_auto_switch();
// The reload key (in first person; the key handler checks the camera): starts
// a reload of the held gun when there is room in the magazine and bullets to
// fill it (sound and weapon-reload packet). True when it started.
bool weapon_reload_start();
