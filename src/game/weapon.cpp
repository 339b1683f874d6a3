/*
 * Runs the local player's tools and shows what other players do with theirs. The mouse and wheel
 * handlers note presses and times; tools_update then fires, reloads, builds or cooks a grenade
 * from that state, while spade_use serves local and remote players alike. Shots and swings go
 * through ray_cast, and the hit is turned into packets, sounds, particles and block damage. Pacing
 * rests on window_time stamps in the player slot and local_player. The tool hold is applied before
 * the firing step and again after it, because a reload step renews it.
 */
#include "game/weapon.h"

#include "core/config.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "protocol/protocol.h"
#include "sim/block_line.h"
#include "sim/spread.h"
#include "world/blocks.h"
#include "world/map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

void (*game_send)(uint8_t id, const void* payload, size_t length) = nullptr;
WeaponSounds weapon_sounds = {};
// The same values stand in tools_reset, so change both together. The last one puts the latest hit
// a thousand seconds back, so none looks recent at the start.
ToolState tool_state = {false, {0, 0, 0}, 0, SPREAD_SEED, -1000.0f};

namespace {

// weapon_stats uses the weapon id as the row number, so the rows must stay in id order.
constexpr WeaponSpec WEAPON_TABLE[3] = {
    {GUN_RULES[WEAPON_RIFLE], "Rifle", 0.050000001, 0.0001, 0.3f},
    {GUN_RULES[WEAPON_SMG], "SMG", 0.0125, 0.00005, 0.125f},
    {GUN_RULES[WEAPON_SHOTGUN], "Shotgun", 0.1, 0.0002, 0.75f},
};
// Returned for an id outside the table, so weapon_stats has a lasting object to refer to in that
// case too.
constexpr WeaponSpec NO_WEAPON = {NO_GUN, "", 0.0, 0.0, 0.0f};

// The shared rules on the client's float clock.
constexpr float SPADE_SWING_DELAY = static_cast<float>(SPADE_RULES.swing_delay);
constexpr float SPADE_DIG_DELAY = static_cast<float>(SPADE_RULES.dig_delay);
constexpr float GUN_RAISE = static_cast<float>(TOOL_RAISE_SECONDS);
constexpr float GRENADE_FUSE = static_cast<float>(GRENADE_RULES.fuse);
constexpr float TOOL_READY = 0.5f;    // a tool is used again this long after its last use
constexpr float CHANGE_HOLD = 0.3f;   // a new tool is held back this long
constexpr float TOOLBAR_SHOWN = 0.5f;
constexpr float BUILD_REACH_SQ = 25.0f; // within 5 blocks of the camera
constexpr int BUILD_LOWEST = 2;         // the two bottom layers are never built on
constexpr int BLOCKS_MAX = 50;
constexpr float TRACER_SPEED = 8.0f; // blocks per 1/32 s along the pellet
constexpr float CASING_SPEED = 3.5f;
constexpr uint32_t BLOOD = 255; // red
constexpr float BLOOD_SPEED = 3.5f;
constexpr float BLOOD_SIZE = 0.4f;
constexpr float EMPTY_NOTICE = 0.4f;
constexpr int PREVIEW_FOLLOWED_BLOCKS = 50; // a followed builder's supply is not known

Player& local() {
    return players[local_player_id];
}

Vec3f add(Vec3f a, Vec3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3f scale(Vec3f a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}

Vec3f cell_centre(SimCell c) {
    return {static_cast<float>(c.x) + 0.5f, static_cast<float>(c.y) + 0.5f, static_cast<float>(c.z) + 0.5f};
}

// The casts cut toward zero, which finds the right cell only for coordinates that are not
// negative. A block hit from ray_cast already holds whole numbers, so nothing is lost there.
SimCell cell_of(Vec3f corner) {
    return {static_cast<int32_t>(corner.x), static_cast<int32_t>(corner.y), static_cast<int32_t>(corner.z)};
}

// Changes render axes to map axes: render z becomes map y, and the height becomes map z. Cell (10,
// 5, 20) turns into x 10, y 20 and the map z for height 5.
BlockLineCell map_cell(SimCell c) {
    return {c.x, c.z, map_z_from_height(c.y)};
}

// Measured from the camera to the cell's corner, not its centre, and the limit itself is out.
// Offsets 3, 4, 0 give 25 and are refused; 3, 3, 2 give 22 and pass.
bool within_reach(SimCell c) {
    const float dx = camera.position.x - static_cast<float>(c.x);
    const float dy = camera.position.y - static_cast<float>(c.y);
    const float dz = camera.position.z - static_cast<float>(c.z);
    return dx * dx + dy * dy + dz * dz < BUILD_REACH_SQ;
}

// A cell the local player may build at or start a line from.
bool buildable_target(SimCell* c) {
    // The order matters: camera_block_target fills the cell that the other two tests read, and
    // leaves it unset when it finds nothing.
    return camera_block_target(c) && c->y >= BUILD_LOWEST && within_reach(*c);
}

void play_local(const SoundSample* sample) {
    player_sound_request(sample, PLAYER_SOUND_LOCAL, local_player_id, camera.position);
}

// A player of the other side: only a hit on one of them hurts.
bool is_enemy(int id) {
    const int own = players[local_player_id].team, theirs = players[id & 0xFF].team;
    return (theirs == TEAM_A || theirs == TEAM_B) && theirs != own;
}

// The marker at the crosshair and its sound, wherever the one hit stands.
void confirm_hit(float now) {
    tool_state.hit_time = now;
    play_local(weapon_sounds.hit_mark);
}

void play_at(const SoundSample* sample, Vec3f at) {
    player_sound_request(sample, PLAYER_SOUND_AT, -1, at);
}

void play_attached(const SoundSample* sample, int id) {
    player_sound_request(sample, PLAYER_SOUND_ATTACHED, id, players[id & (PLAYERS_MAX - 1)].position);
}

// An id outside the three guns gives null instead of reading past the array.
const SoundSample* weapon_sound(const SoundSample* const* samples, int weapon) {
    return weapon >= 0 && weapon < 3 ? samples[weapon] : nullptr;
}

// Four bits of debris in the block's colour, where the ray came from.
void block_debris(const RayHit& hit) {
    const SimCell c = cell_of(hit.position);
    uint32_t color;
    {
        // The colour is read from the map, so the block must still be there when this runs. The
        // lock ends before the particles are made.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        color = blockmap_get_color(&block_map, c.x, c.z, map_z_from_height(c.y));
    }
    particles_debris(block_color_swap(color), cell_centre(hit.previous));
}

// Blood from the part of the victim that was hit.
void blood(int victim, uint8_t part) {
    // Height above or below smooth_pos; the torso and unlisted parts stay at 0.
    float k = 0.0f;
    switch (part) {
    case HIT_HEAD: k = 1.0f; break;
    case HIT_ARMS: k = 0.25f; break;
    case HIT_LEGS: k = -1.0f; break;
    default: break;
    }
    const Player& v = players[victim];
    particles_burst(BLOOD, add(v.smooth_pos, {0.0f, k, 0.0f}), BLOOD_SPEED, BLOOD_SIZE);
}

// Takes a cell in render axes and converts it here, so callers must not convert it first.
void send_block_action(uint8_t action, SimCell c) {
    const BlockLineCell m = map_cell(c);
    game_send_record(PacketBlockAction{local_player_id, action, m.x, m.y, m.z});
}

// Damage from the local player to a block it hit; true when the removal was
// requested (no debris then).
bool local_block_damage(SimCell c, int amount, float now) {
    // The damage call comes before the height test, so a hit on layers 0 and 1 still reaches it
    // but never asks for a removal.
    if (!block_damage_hit(c, amount, now) || c.y <= 1) return false;
    send_block_action(BLOCK_ACTION_DESTROY, c);
    return true;
}

// The same grenade to the server and into the local list.
void grenade_release(float fuse, Vec3f map_velocity) {
    // One record serves both, so the two grenades start with the same fuse, place and velocity.
    // The velocity must arrive in map axes already, while the position is converted here. Callers
    // take the grenade off the supply themselves.
    const Player& p = local();
    const Vec3f at = render_to_map_point(p.position);
    const PacketGrenade g{local_player_id, fuse, at.x, at.y, at.z, map_velocity.x, map_velocity.y, map_velocity.z};
    game_send_record(g);
    grenade_add(g);
}

void recoil(const WeaponSpec& w, const Player& p) {
    double pitch = w.recoil_pitch;
    // A sideways kick whose size and side follow the clock's milliseconds.
    const int64_t ms = static_cast<int64_t>(static_cast<double>(window_time()) * 1000.0);
    // The low nine bits run from 0 to 511, so the offset centres them and never leaves exactly
    // zero. At 1000 ms they are 488, which gives 232.5, and bit 0x200 is set, so the sign stays.
    // At 100 ms the result is -155.5 and is flipped to 155.5.
    double yaw = (static_cast<double>(ms & 0x1ff) - 255.5) * w.recoil_yaw;
    if ((ms & 0x200) == 0) yaw = -yaw;
    const bool moving = p.keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT);
    // The factors multiply: moving without the secondary button and being in the air make four
    // times the kick. Crouching counts only on the ground, so a crouched walk ends at the plain
    // value.
    if (moving && !(p.buttons & BUTTON_SECONDARY)) {
        pitch *= 2;
        yaw *= 2;
    }
    if (p.in_air) {
        pitch *= 2;
        yaw *= 2;
    } else if (p.keys & INPUT_CROUCH) {
        pitch /= 2;
        yaw /= 2;
    }
    // y2 is already a square, so the root below is of 1 - y^4. A level look gets the full sideways
    // kick, y = 0.5 gets about 0.97 of it, and straight up or down gets none. The max keeps
    // rounding from putting a negative number under the root.
    const double y2 = static_cast<double>(p.look_dir.y) * p.look_dir.y;
    const double level = std::sqrt(std::max(0.0, 1.0 - y2 * y2));
    camera_turn(static_cast<float>(level * yaw), static_cast<float>(-pitch));
}

// Called by local_tools on each update while a reload runs. A gun loaded by the shell moves one
// round per reload_time and restarts its own timer; the others move the whole load once at the
// end. Nothing is sent from here, as weapon_reload_start has told the server.
void reload_step(Player& p, float now) {
    LocalPlayer& lp = local_player;
    const WeaponSpec& w = weapon_stats(p.weapon);
    if (w.reload_per_shell) {
        if (now - lp.reload_start >= static_cast<float>(w.reload_time)) {
            if (lp.ammo_spare > 0) {
                lp.ammo_spare--;
                lp.ammo++;
            }
            // With room for 6, 4 loaded and 1 spare, this shell makes it 5 and 0, so the reload
            // ends although the gun is not full.
            if (lp.ammo < w.magazine && lp.ammo_spare > 0) {
                lp.reload_start = now;
                play_local(weapon_sounds.reload[WEAPON_SHOTGUN]);
            } else {
                lp.reloading = false;
                play_local(weapon_sounds.cock);
            }
        }
    } else {
        // The free room, limited by the spare rounds. With a magazine of 10, 3 loaded and 50 spare
        // it is 7, leaving 10 and 43; with 2 spare it is 2. The max with 0 keeps a gun holding
        // more than its magazine from losing rounds.
        const int n = std::max(0, std::min({w.magazine, static_cast<int>(lp.ammo_spare), w.magazine - lp.ammo}));
        if (now - lp.reload_start >= static_cast<float>(w.reload_time)) {
            lp.ammo = static_cast<uint8_t>(lp.ammo + n);
            lp.ammo_spare = static_cast<uint8_t>(lp.ammo_spare - n);
            lp.reloading = false;
        }
    }
    // The gun stays lowered and the tool bar up while the reload runs.
    if (p.tool == TOOL_GUN) {
        p.tool_change_time = p.toolbar_time = now;
        p.toolbar_visible = 1;
    }
}

// Runs on each update while the primary button is down, so tool_use_time sets the pace of one
// block per half second. The supply drops at once, but the map is not touched here: only the
// request goes out.
void place_block(Player& p, float now) {
    LocalPlayer& lp = local_player;
    if (now - p.tool_use_time < TOOL_READY || lp.blocks == 0) return;
    SimCell c;
    if (!buildable_target(&c)) return;
    // Never into the player's own head or body cell.
    const int cx = static_cast<int>(camera.position.x), cy = static_cast<int>(camera.position.y),
              cz = static_cast<int>(camera.position.z);
    // With the camera in cell height 10, targets at heights 10 and 9 in the same column are
    // refused.
    if (cx == c.x && cz == c.z && (cy == c.y || cy == c.y + 1)) return;
    p.tool_use_time = now;
    lp.blocks--;
    send_block_action(BLOCK_ACTION_BUILD, c);
}

void grenade_held_too_long(Player& p, float now) {
    LocalPlayer& lp = local_player;
    // Without a grenade there is nothing to go off.
    if (!(now - p.primary_time > GRENADE_FUSE) || lp.grenades == 0) return;
    lp.grenades--;
    grenade_release(0.0f, {0.0f, 0.0f, 0.0f});
    // Restarts the count, so with the button still down the next grenade gets a full fuse of its
    // own instead of going off on the next update.
    p.primary_time = now;
}

// The spade of one player: a swing every 0.2 s with the primary button, a dig
// every second with the secondary.
void spade_use(int id, float now) {
    Player& p = players[id];
    const bool is_local = id == local_player_id;
    if (!(p.buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
        p.dig_active = 0;
        // dig_kind 1 is a swing and 2 a dig. After a swing dig_time is kept, so fast clicking
        // cannot beat the swing delay; after a dig it is cleared.
        if (p.dig_kind == 1) p.dig_kind = 0;
        if (p.dig_kind == 2) p.dig_time = 0.0f; // a new dig may start at once
        return;
    }
    if (!p.alive || p.tool != TOOL_SPADE || now - p.tool_use_time < TOOL_READY) return;

    if ((p.buttons & BUTTON_PRIMARY) && now - p.dig_time > SPADE_SWING_DELAY) {
        const RayHit r = ray_from_player(id, SPADE_RULES.reach);
        // A block hit on layer 0 falls through to the last branch and sounds like a miss.
        if (r.kind == RAY_HIT_BLOCK && r.position.y != 0.0f) {
            const SimCell c = cell_of(r.position);
            play_at(weapon_sounds.hitground, cell_centre(c));
            bool removed = false;
            if (is_local && local_block_damage(c, SPADE_RULES.block_damage, now)) {
                // The block is credited when its removal is requested, without waiting for an
                // answer. At 50 the count stays at 50.
                local_player.blocks = static_cast<uint8_t>(std::min(local_player.blocks + 1, BLOCKS_MAX));
                removed = true;
            }
            if (!removed) block_debris(r);
        } else if (r.kind == RAY_HIT_PLAYER) {
            play_attached(weapon_sounds.whack, id);
            blood(r.player_id, r.body_part);
            if (is_local) {
                // Sent for a hit on a team mate too; only the marker is kept for the other side.
                game_send_record(PacketHit{r.player_id, HIT_MELEE});
                if (is_enemy(r.player_id)) confirm_hit(now);
            }
        } else {
            play_attached(weapon_sounds.woosh, id);
        }
        p.dig_active = 1;
        p.dig_kind = 1;
        // Swing and dig share this stamp, so with both buttons down the swings keep putting the
        // dig off.
        p.dig_time = now;
    }

    if ((p.buttons & BUTTON_SECONDARY) && now - p.dig_time > SPADE_DIG_DELAY) {
        // The first pass after a release only arms the dig.
        if (p.dig_active) {
            const RayHit r = ray_from_player(id, SPADE_RULES.reach);
            if (r.kind == RAY_HIT_BLOCK && r.position.y > 1.0f) {
                const SimCell c = cell_of(r.position);
                play_at(weapon_sounds.hitground, cell_centre(c));
                // The blocks go when the server's block action comes back.
                if (is_local) send_block_action(BLOCK_ACTION_SPADE, c);
            } else {
                play_attached(weapon_sounds.woosh, id);
            }
        }
        // Set on the arming pass as well. With dig_time cleared by a release, a press at 10.0 s
        // arms at once and the first dig follows just after 11.0 s.
        p.dig_active = 1;
        p.dig_kind = 2;
        p.dig_time = now;
    }
}

// Handles only the press (action 0) and the release; what a held button does is up to local_tools.
// A grenade starts cooking at the press and is thrown at the release with the fuse that is left.
void mouse_left(int action, float now) {
    Player& p = local();
    LocalPlayer& lp = local_player;
    const bool press = action == 0;
    lp.primary_down = press;
    if (camera.mode == CAM_FIRST_PERSON && p.tool == TOOL_GRENADE && lp.grenades > 0 &&
        now - p.tool_use_time >= TOOL_READY) {
        if (press) {
            play_local(weapon_sounds.pin);
        } else {
            lp.grenades--;
            float fuse = GRENADE_FUSE - (now - p.primary_time);
            Vec3f velocity = {0.0f, 0.0f, 0.0f};
            if (fuse > 0.0f)
                velocity = render_to_map_dir(add(p.look_dir, p.velocity));
            else
                fuse = 0.0f; // cooked to the end: it drops at the feet
            grenade_release(fuse, velocity);
            p.tool_use_time = now;
            return;
        }
    }
    if (!press) return;
    // A press with the grenade gets here too, after the pin sound, and this stamp is what its
    // cooking time is measured from.
    p.primary_time = now;
    if (camera.mode == CAM_FIRST_PERSON && p.tool == TOOL_GUN) {
        const WeaponSpec& w = weapon_stats(p.weapon);
        if (lp.reloading && w.reload_per_shell) {
            // The shells loaded so far stay; the gun can fire at once.
            lp.reloading = false;
            // reload_step kept renewing tool_change_time, so clearing it ends the hold and the
            // raise delay together.
            p.tool_use_time = 0.0f;
            p.toolbar_visible = 0;
            p.tool_change_time = 0.0f;
        }
        if (lp.ammo == 0 && now - p.tool_use_time >= TOOL_READY) {
            play_local(weapon_sounds.empty);
            notification_show("RELOAD", 255, EMPTY_NOTICE);
        }
    } else if (camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) {
        camera_pick_follow(0);
    }
}

void mouse_right(int action, float now) {
    Player& p = local();
    LocalPlayer& lp = local_player;
    ToolState& t = tool_state;
    if (action == 0) {
        // Without hold_down_sights each press flips the sights, and the release leaves them as
        // they are. While the tool bar shows, the press does not touch them.
        if (p.tool == TOOL_GUN && !settings.hold_down_sights && !p.toolbar_visible) p.buttons ^= BUTTON_SECONDARY;
        t.line_dragging = false;
        // Only a player seen through its own eyes builds a line.
        SimCell c;
        if (camera.mode == CAM_FIRST_PERSON && p.tool == TOOL_BLOCK && now - p.tool_use_time >= TOOL_READY &&
            buildable_target(&c)) {
            t.line_dragging = true;
            t.line_start = c;
        }
        lp.secondary_down = true;
        p.secondary_time = now;
        if (camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) camera_pick_follow(2);
        return;
    }
    SimCell c;
    // The end cell is tested afresh, since the camera may have moved since the press. A release
    // with no valid target drops the line and does not count as a use.
    if (t.line_dragging && p.tool == TOOL_BLOCK && camera_block_target(&c) && c.y > 1 && within_reach(c)) {
        const BlockLineCell a = map_cell(t.line_start), b = map_cell(c);
        // Called for the count alone. With 10 blocks, a line of 4 is sent and leaves 6, while a
        // line of 12 sends nothing and costs nothing.
        const int n = block_line(a, b, nullptr);
        if (lp.blocks >= n) {
            game_send_record(PacketBlockLine{local_player_id, a.x, a.y, a.z, b.x, b.y, b.z});
            lp.blocks = static_cast<uint8_t>(lp.blocks - n);
        }
        // Too few blocks still counts as a use.
        p.tool_use_time = now;
    }
    t.line_dragging = false;
    lp.secondary_down = false;
}

// Spare rounds count as well, so an empty gun that can still be reloaded stays in the choice.
bool has_gun_ammo() {
    return local_player.ammo + local_player.ammo_spare > 0;
}

// Down goes spade, block, gun, grenade and back to the spade, passing over tools that have run
// out. Up goes the other way but tests only the nearest tool before its fallback: from the spade
// with no grenades it lands on the gun, loaded or not.
uint8_t scrolled_tool(uint8_t tool, bool down) {
    const LocalPlayer& lp = local_player;
    switch (tool) {
    case TOOL_SPADE:
        if (down)
            return lp.blocks > 0 ? TOOL_BLOCK : has_gun_ammo() ? TOOL_GUN : lp.grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        return lp.grenades > 0 ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK:
        if (down) return has_gun_ammo() ? TOOL_GUN : lp.grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        return TOOL_SPADE;
    case TOOL_GUN:
        if (down) return lp.grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        return lp.blocks > 0 ? TOOL_BLOCK : TOOL_SPADE;
    case TOOL_GRENADE:
        if (down) return TOOL_SPADE;
        return has_gun_ammo() ? TOOL_GUN : TOOL_BLOCK;
    default: return tool;
    }
}

} // namespace

const WeaponSpec& weapon_stats(int weapon) {
    return weapon >= 0 && weapon < 3 ? WEAPON_TABLE[weapon] : NO_WEAPON;
}

void tools_reset() {
    // Puts the spread state back to its seed as well, so the scatter starts its sequence over.
    tool_state = {false, {0, 0, 0}, 0, SPREAD_SEED, -1000.0f};
}

// Takes the map lock itself. A thread must not lock a shared_mutex it already holds, so call this
// without the lock.
BlockWalk block_walk(int mode, Vec3f origin, Vec3f dir) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return sim_block_walk(map_rules_view(), mode, origin, dir);
}

// Gives the walk's previous cell, where a new block would go, rather than the block that was met.
// On false the caller's cell is left unchanged.
bool camera_block_target(SimCell* cell) {
    const BlockWalk w = block_walk(BLOCK_WALK_PLACE, camera.position, camera_direction());
    if (!w.found) return false;
    *cell = w.previous;
    return true;
}

RayHit ray_from_player(int id, float range) {
    const Player& p = players[id & (PLAYERS_MAX - 1)];
    // The local player aims with the camera; for others the look direction in their slot has to
    // do. The id goes on to ray_cast as the shooter, so nobody hits their own body.
    const Vec3f dir = id == local_player_id ? camera_direction() : p.look_dir;
    return ray_cast(id, player_eye(p), dir, range);
}

// Local and remote shots share the one spread_state, so both draw from the same sequence.
void spread_apply(const Player& p, Vec3f* dir) {
    sim_spread_apply(&tool_state.spread_state, dir, weapon_stats(p.weapon).spread, p.weapon, p.keys, p.buttons);
}

// Fires one shot with all its pellets. local_tools has already checked the rounds and the delay,
// and takes the round off afterwards. For each pellet the buttons and direction are sent before
// the hit, so the server gets them in the order they depend on each other.
void weapon_fire() {
    Player& p = local();
    const WeaponSpec& w = weapon_stats(p.weapon);
    const float now = window_time();
    const Vec3f eye = player_eye(p);
    bool hit_enemy = false;
    for (int pellet = 0; pellet < w.pellets; pellet++) {
        Vec3f d = p.look_dir;
        spread_apply(p, &d);
        // Sent only on a change, so a steady trigger does not repeat it for each pellet.
        if (p.buttons != tool_state.last_sent_buttons) {
            game_send_record(PacketWeaponInput{local_player_id, static_cast<uint8_t>(p.buttons & 3)});
            tool_state.last_sent_buttons = p.buttons;
        }
        // The pellet's own direction, so the server sees where each one went.
        const Vec3f m = render_to_map_dir(d);
        game_send_record(PacketOrientationData{m.x, m.y, m.z});
        const RayHit r = ray_cast(local_player_id, eye, d, w.reach);
        // The bottom layer takes no damage.
        if (r.kind == RAY_HIT_BLOCK && r.position.y != 0.0f) {
            if (!local_block_damage(cell_of(r.position), w.block_damage, now)) block_debris(r);
        } else if (r.kind == RAY_HIT_PLAYER) {
            play_attached(r.body_part == HIT_HEAD ? weapon_sounds.whack : weapon_sounds.hitplayer, r.player_id);
            blood(r.player_id, r.body_part);
            game_send_record(PacketHit{r.player_id, r.body_part});
            hit_enemy = hit_enemy || is_enemy(r.player_id);
        }
        tracer_add(p.weapon, eye, add(scale(d, TRACER_SPEED), p.velocity));
    }
    // One marker and one sound per shot, however many pellets struck.
    if (hit_enemy) confirm_hit(now);
    // Comes after the loop, so turning the camera cannot bend this shot's later pellets.
    recoil(w, p);
    play_local(weapon_sound(weapon_sounds.shoot, p.weapon));
    casing_add(p.weapon, p.muzzle_pos, scale(p.muzzle_dir, CASING_SPEED), p.look_dir);
}

namespace {

void local_tools() {
    Player& p = local();
    LocalPlayer& lp = local_player;
    const float now = window_time();
    // Has to come first: during the hold it renews tool_use_time, and that is what stops
    // place_block further down.
    tools_held_back();
    if (p.toolbar_visible && now - p.toolbar_time >= TOOLBAR_SHOWN) p.toolbar_visible = 0;
    if (camera.mode != CAM_FIRST_PERSON) return;

    const bool primary = p.buttons & BUTTON_PRIMARY;
    if (lp.reloading) {
        reload_step(p, now);
    } else if (gamestate.selection_screen == 0 && now - p.tool_change_time >= GUN_RAISE && primary &&
               p.tool == TOOL_GUN && lp.ammo > 0) {
        // Held down, every gun keeps firing at its shot delay.
        if (now - lp.last_shot >= static_cast<float>(weapon_stats(p.weapon).delay)) {
            weapon_fire();
            if (lp.ammo > 0) lp.ammo--;
            lp.last_shot = now;
        }
    }

    if (primary) {
        if (p.tool == TOOL_BLOCK) place_block(p, now);
        if (p.tool == TOOL_GRENADE) grenade_held_too_long(p, now);
    }
}

} // namespace

void tools_update() {
    local_tools();
    // A reload step has just lowered the gun again: held back from now on.
    tools_held_back();
}

// Only asks whether the hold is on; tools_held_back also changes the player's stamps and buttons.
bool tools_holding_back() {
    return window_time() - local().tool_change_time < CHANGE_HOLD;
}

// While the hold lasts, the last use keeps moving along with the clock, so a tool that waits for
// TOOL_READY can be used about 0.3 + 0.5 = 0.8 s after a change. A held primary button is treated
// as pressed just now, so a grenade does not cook meanwhile, and the sights are dropped.
bool tools_held_back() {
    Player& p = local();
    const float now = window_time();
    if (now - p.tool_change_time < CHANGE_HOLD) {
        p.tool_use_time = now;
        if (p.buttons & BUTTON_PRIMARY) p.primary_time = now;
        p.buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
        return true;
    }
    return false;
}

void player_tool_effects(int id) {
    if (id < 0 || id >= PLAYERS_MAX || !players[id].connected || players[id].team == TEAM_SPECTATOR) return;
    // Dead players are passed on as well: spade_use handles released buttons before it looks at
    // alive, so their dig state is still cleared.
    spade_use(id, window_time());
}

// Plays another player's shot from the buttons in its slot. It sends nothing and damages no block;
// the hit only picks sounds and particles.
void player_remote_gun(int id) {
    if (id < 0 || id >= PLAYERS_MAX || id == local_player_id) return;
    Player& p = players[id];
    if (!p.connected || p.team == TEAM_SPECTATOR || !p.alive || p.tool != TOOL_GUN || !(p.buttons & BUTTON_PRIMARY))
        return;
    const float now = window_time();
    const WeaponSpec& w = weapon_stats(p.weapon);
    if (!(now - p.shot_time > static_cast<float>(w.delay))) return;
    // Stamped before the ammo test, so an empty gun is looked at again only once per shot delay.
    p.shot_time = now;
    if (p.mag_ammo < 1) return;
    p.mag_ammo--;
    play_attached(weapon_sound(weapon_sounds.shoot, p.weapon), id);
    // One pellet whatever the gun: only the look of the shot is predicted.
    Vec3f d = p.look_dir;
    spread_apply(p, &d);
    const Vec3f eye = player_eye(p);
    const RayHit r = ray_cast(id, eye, d, w.reach);
    tracer_add(p.weapon, eye, add(scale(d, TRACER_SPEED), p.velocity));
    casing_add(p.weapon, p.muzzle_pos, scale(p.muzzle_dir, CASING_SPEED), p.look_dir);
    if (r.kind == RAY_HIT_BLOCK) {
        block_debris(r);
    } else if (r.kind == RAY_HIT_PLAYER) {
        play_attached(r.body_part == HIT_HEAD ? weapon_sounds.whack : weapon_sounds.hitplayer, r.player_id);
        blood(r.player_id, r.body_part);
    }
}

// Writes cells as render x, height and z. Both counts are zeroed first, so an early false leaves
// them at 0. The cells come from the player being looked through: the local one in first person,
// or the one the camera is attached to.
bool build_preview_target(int32_t (*cells)[3], int max, int* count, int* available) {
    *count = 0;
    *available = 0;
    if (max <= 0) return false;
    int viewed = -1;
    if (camera.mode == CAM_FIRST_PERSON)
        viewed = local_player_id;
    else if ((camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) && camera.follow_attached)
        viewed = camera.follow_id & (PLAYERS_MAX - 1);
    if (viewed < 0) return false;
    const Player& p = players[viewed];
    if (p.tool != TOOL_BLOCK || (p.keys & INPUT_SPRINT) || (p.team != TEAM_A && p.team != TEAM_B)) return false;
    const bool own = viewed == local_player_id && camera.mode == CAM_FIRST_PERSON;
    if (!own && !p.alive) return false; // riding along needs a live body

    SimCell target;
    if (own) {
        if (!camera_block_target(&target)) return false;
    } else {
        // A followed player's target starts at the camera but uses that player's drawn look, not
        // the camera's direction.
        const BlockWalk w = block_walk(BLOCK_WALK_PLACE, camera.position, p.look_dir_drawn);
        if (!w.found) return false;
        target = w.previous;
    }
    if (target.y < BUILD_LOWEST || !within_reach(target)) return false;

    *available = own ? local_player.blocks : PREVIEW_FOLLOWED_BLOCKS;
    if (own && tool_state.line_dragging && local_player.secondary_down) {
        BlockLineCell line[BLOCK_LINE_MAX];
        // The line goes into a local buffer because max may be smaller than its length; only the
        // first max cells are copied out. The supply does not shorten it: 12 cells with 10 blocks
        // give a count of 12 and 10 available.
        const int n = std::min(block_line(map_cell(tool_state.line_start), map_cell(target), line), max);
        for (int i = 0; i < n; i++) {
            // The reverse of map_cell: map y goes back to render z, and map z to a height.
            cells[i][0] = line[i].x;
            cells[i][1] = height_from_map_z(line[i].z);
            cells[i][2] = line[i].y;
        }
        *count = n;
        return n > 0;
    }
    cells[0][0] = target.x;
    cells[0][1] = target.y;
    cells[0][2] = target.z;
    *count = 1;
    return true;
}

// Tests the slot without asking whether its player is connected or alive, so that is up to the
// caller. A bad id leaves hits unchanged.
bool player_hit_test(int id, BodyHits* hits) {
    if (id < 0 || id >= PLAYERS_MAX) return false;
    *hits = ray_player_hits(players[id], camera.position, camera_direction(), window_time());
    return true;
}

// The buttons are numbered 0 left, 1 middle and 2 right here, and action 0 is the press.
void weapon_mouse_click(double, double, int button, int action, int) {
    const float now = window_time();
    switch (button) {
    case 0: mouse_left(action, now); break;
    case 2: mouse_right(action, now); break;
    case 1:
        local_player.middle_down = action == 0;
        if (action == 0 && camera.mode == CAM_FOLLOW) camera_pick_follow(1);
        break;
    default: break;
    }
}

void weapon_scroll(double y) {
    if (camera.mode != CAM_FIRST_PERSON || y == 0.0) return;
    Player& p = local();
    // Remembered only while the tool bar is hidden, so several notches in a row count as one
    // change. Going from spade past block to gun leaves the spade as the previous tool.
    if (!p.toolbar_visible) local_player.previous_tool = p.tool;
    p.tool = scrolled_tool(p.tool, y < 0.0);
    const float now = window_time();
    play_local(weapon_sounds.switch_tool);
    p.tool_change_time = p.toolbar_time = now;
    p.toolbar_visible = 1;
}

// The tests run in the order the tools fall back, so one call can pass through several. With no
// grenades, no rounds and 20 blocks, a grenade holder goes to the gun without setting switched,
// then on to the block, and previous_tool becomes the gun.
void tool_auto_switch() {
    Player& p = local();
    LocalPlayer& lp = local_player;
    bool switched = false;
    if (p.tool == TOOL_GRENADE && lp.grenades == 0) {
        if (has_gun_ammo()) {
            p.tool = TOOL_GUN;
            lp.previous_tool = TOOL_GRENADE;
            switched = true;
        } else {
            p.tool = TOOL_GUN; // and on from an empty gun
        }
    }
    if (!switched && p.tool == TOOL_GUN && !has_gun_ammo()) {
        if (lp.blocks > 0) {
            p.tool = TOOL_BLOCK;
            lp.previous_tool = TOOL_GUN;
        } else {
            p.tool = TOOL_SPADE;
            lp.previous_tool = TOOL_BLOCK;
        }
        switched = true;
    }
    if (!switched && p.tool == TOOL_BLOCK && lp.blocks == 0) {
        p.tool = TOOL_SPADE;
        lp.previous_tool = TOOL_BLOCK;
        switched = true;
    }
    if (!switched) return;
    const float now = window_time();
    // Starts the same hold as a scroll does, but without the switch sound.
    p.tool_change_time = p.toolbar_time = now;
    p.toolbar_visible = 1;
}

bool weapon_reload_start() {
    const Player& p = local();
    LocalPlayer& lp = local_player;
    const WeaponSpec& w = weapon_stats(p.weapon);
    if (p.tool != TOOL_GUN || lp.reloading || lp.ammo_spare == 0) return false;
    // The same amount reload_step will load; a full gun gives 0 and refuses the reload.
    if (std::min({w.magazine, static_cast<int>(lp.ammo_spare), w.magazine - lp.ammo}) <= 0) return false;
    lp.reloading = true;
    lp.reload_start = window_time();
    play_local(weapon_sound(weapon_sounds.reload, p.weapon));
    // Carries the counts from before the reload, since the rounds move only later in reload_step.
    game_send_record(PacketWeaponReload{local_player_id, lp.ammo, lp.ammo_spare});
    return true;
}
