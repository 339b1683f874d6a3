/*
 * Turns packets into changes of the client's game state. handlers_install fills a table indexed by
 * packet id; a reader that uses its payload decodes it into a record first and changes nothing if
 * that fails. The readers share the players table, gamestate, local_player and the camera, so
 * packets build on earlier ones: a block edit takes the colour last set for its player, and a
 * capture message the place last given to its territory. Player positions are stored in render
 * coordinates, while intel, bases and territories stay in map coordinates.
 */
#include "net/handlers.h"

#include "core/chat.h"
#include "core/coords.h"
#include "base/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/map_transfer.h"
#include "world/blocks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Packed colours hold red in the low byte, so 255 is pure red and 0xFFFF, red plus green, is
// yellow.
constexpr uint32_t RED = 255;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t YELLOW = 0xFFFF;
constexpr float NOTICE_SECONDS = 5.0f;
constexpr float MIN_MOVE_SQ = 0.01f; // corrections under 0.1 blocks are left to the simulation
// The two headings lie half a turn apart (4.71225 - 1.57075 = 3.1415), to go with the opposite
// look directions that read_PacketCreatePlayer gives the teams.
constexpr float YAW_TEAM_A = 1.57075f;
constexpr float YAW_OTHER = 4.71225f;
constexpr float PITCH_LEVEL = 1.57075f;
// Added to the capturing player's kills; the team's own score goes up by 1.
constexpr int INTEL_POINTS = 10;

// A direction a server sends is a unit vector; rounding aside, anything longer
// (or not a number) is refused.
constexpr double DIRECTION_MAX_SQ = 4.0;
// A thrown grenade flies at a few blocks per 1/32 s and goes off within a few
// seconds; a fuse beyond a minute would keep it in the list for good.
constexpr double GRENADE_SPEED_MAX_SQ = 64.0 * 64.0;
constexpr float GRENADE_FUSE_MAX = 60.0f;

// Serves both horizontal axes against MAP_SIZE_X, so it relies on the map being square. The limits
// are inclusive.
bool horizontal_ok(float v) {
    return v >= -HANDLERS_POINT_MARGIN && v <= static_cast<float>(MAP_SIZE_X) + HANDLERS_POINT_MARGIN;
}

bool point_ok(float x, float y, float z) {
    return handlers_point_ok(x, y, z);
}

// Works in double because the squares of large floats overflow: 1e30 squared is 1e60, far beyond a
// float's range of about 3.4e38.
double length_sq(float x, float y, float z) {
    const double dx = x, dy = y, dz = z;
    return dx * dx + dy * dy + dz * dz;
}

// The limit is on the squared length, so vectors up to length 2 pass. They are stored as sent;
// nothing is normalised here.
bool direction_ok(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && length_sq(x, y, z) <= DIRECTION_MAX_SQ;
}

// The speed limit is on the whole vector, not on each axis: (40, 40, 40) gives 4800 against 4096
// and is refused. A NaN fuse fails both comparisons.
bool grenade_ok(const PacketGrenade& g) {
    return point_ok(g.x, g.y, g.z) && std::isfinite(g.vx) && std::isfinite(g.vy) && std::isfinite(g.vz) &&
           length_sq(g.vx, g.vy, g.vz) <= GRENADE_SPEED_MAX_SQ && g.fuse >= 0.0f && g.fuse <= GRENADE_FUSE_MAX;
}

bool is_local(uint8_t id) {
    return id == local_player_id;
}

// A player's block colour as block edits take it, red in the low byte.
uint32_t block_color_of(uint8_t id) {
    // Red 255, green 128, blue 0 gives 0x0080FF. The casts come before the shifts so that the
    // arithmetic is unsigned.
    const uint8_t* c = players[id].color;
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
}

// Taking the array by reference ties the limit to its real size: at most 19 bytes of text and a
// terminator.
void copy_name(char (&name)[20], const std::string& text) {
    const size_t n = text.size() < sizeof name - 1 ? text.size() : sizeof name - 1;
    std::memcpy(name, text.data(), n);
    name[n] = 0;
}

void play_local(const SoundSample* sample) {
    player_sound_request(sample, PLAYER_SOUND_LOCAL, -1, {0, 0, 0});
}

// Fills the local player's own counters, which are bytes, by way of two ints because
// gamestate_weapon_ammo writes through int pointers. The counts in the players table are separate
// and are filled by set_full_ammo.
void set_local_ammo(int weapon) {
    int magazine, reserve;
    gamestate_weapon_ammo(weapon, &magazine, &reserve);
    local_player.ammo = static_cast<uint8_t>(magazine);
    local_player.ammo_spare = static_cast<uint8_t>(reserve);
}

// Looks up the ammo by p.weapon, so the weapon must be assigned before this is called.
void set_full_ammo(Player& p) {
    gamestate_weapon_ammo(p.weapon, &p.mag_ammo, &p.spare_ammo);
}

// "%s joined the %s team", for a slot that was not in use.
void announce_join(const Player& p, const std::string& name, int team) {
    // The readers call this before they set connected, otherwise the join would go unannounced.
    // The name is passed in because p.name still holds the slot's former text at that moment; it
    // is cut to the length that will be stored.
    if (p.connected) return;
    char line[256];
    char cut[20];
    copy_name(cut, name);
    std::snprintf(line, sizeof line, "%s joined the %s team", cut, gamestate_team_name(team));
    chat_add(CHAT_MESSAGES, RED, line);
}

// A grid square's letter or digit for a map coordinate: 64 blocks a square,
// eight squares a side; a coordinate off the map counts as its nearest edge.
int grid_square(float coordinate) {
    // A coordinate of 130 gives 130 / 64 = 2.03 and so square 2, shown as C or 3. NaN and negative
    // values take the first return.
    if (!(coordinate >= 0.0f)) return 0;
    if (coordinate >= static_cast<float>(MAP_SIZE_X)) return 7;
    return static_cast<int>(coordinate / 64.0f);
}

void announce_win(int team) {
    char text[64];
    std::snprintf(text, sizeof text, "%s Team Wins!", gamestate_team_name(team));
    notification_show(text, RED, NOTICE_SECONDS);
}

} // namespace

// Gives code outside this file the same test as the readers use; the demo restore holds recorded
// players to it.
bool handlers_direction_ok(float x, float y, float z) {
    return direction_ok(x, y, z);
}

// The margin applies at both ends of each axis, so points slightly off the map pass. The readers
// and the demo restore share this test, and changing it changes what both accept.
bool handlers_point_ok(float x, float y, float z) {
    // NaN fails every comparison.
    return horizontal_ok(x) && horizontal_ok(y) && z >= -HANDLERS_POINT_MARGIN &&
           z <= static_cast<float>(MAP_SIZE_Z) + HANDLERS_POINT_MARGIN;
}

// Carries no player id: it places the local player. The new position is taken however small the
// step, without the threshold of read_PacketWorldUpdate.
void read_PacketPositionData(const uint8_t* payload, size_t length) {
    PacketPositionData p;
    if (!packet_decode(payload, length, &p) || !point_ok(p.x, p.y, p.z)) return;
    players[local_player_id].position = map_to_render_point({p.x, p.y, p.z});
}

void read_PacketOrientationData(const uint8_t* payload, size_t length) {
    PacketOrientationData p;
    if (!packet_decode(payload, length, &p) || !direction_ok(p.x, p.y, p.z)) return;
    players[local_player_id].look_dir = map_to_render_dir({p.x, p.y, p.z});
}

// Moves the other players. Entries are handled one by one, so an entry that is skipped or half
// refused does not hold back the rest.
void read_PacketWorldUpdate(const uint8_t* payload, size_t length) {
    PacketWorldUpdate update;
    if (!packet_decode(payload, length, &update)) return;
    for (const PacketWorldUpdateEntry& e : update.entries) {
        Player& p = players[e.player_id];
        // The local player's place is not taken from here; read_PacketPositionData sets it. Unused
        // and dead slots keep what they have.
        if (!p.connected || !p.alive || is_local(e.player_id)) continue;
        // A refused point or direction leaves that half as it was.
        if (point_ok(e.x, e.y, e.z)) {
            const Vec3f position = map_to_render_point({e.x, e.y, e.z});
            const float dx = position.x - p.position.x, dy = position.y - p.position.y,
                        dz = position.z - p.position.z;
            // Compares squared distances, which saves the root: a step of 0.2 gives 0.04 and is
            // taken, one of 0.05 gives 0.0025 and is not. The distance is measured from the
            // current position, so small differences that add up are corrected once they pass the
            // limit.
            if (dx * dx + dy * dy + dz * dz > MIN_MOVE_SQ) p.position = position;
        }
        if (direction_ok(e.dx, e.dy, e.dz)) p.look_dir = map_to_render_dir({e.dx, e.dy, e.dz});
    }
}

void read_PacketInputData(const uint8_t* payload, size_t length) {
    PacketInputData input;
    if (!packet_decode(payload, length, &input)) return;
    Player& p = players[input.player_id];
    // The local player's keys are left alone, so a packet about them cannot overwrite the input
    // held here.
    if (!is_local(input.player_id)) p.keys = input.keys;
    // The server may make even the local player jump.
    p.want_jump = (input.keys & INPUT_JUMP) ? 1 : 0;
}

void read_PacketWeaponInput(const uint8_t* payload, size_t length) {
    PacketWeaponInput input;
    if (!packet_decode(payload, length, &input) || is_local(input.player_id)) return;
    Player& p = players[input.player_id];
    // Replaces the two low bits and keeps the other six: buttons 5 with input 2 gives 4 | 2 = 6.
    p.buttons = static_cast<uint8_t>((p.buttons & 0xFC) | (input.buttons & 3));
    const float now = window_time();
    // Stamped by each packet that has the button down, not just by the one in which it goes down.
    if (input.buttons & BUTTON_PRIMARY) p.primary_time = now;
    if (input.buttons & BUTTON_SECONDARY) p.secondary_time = now;
}

// Concerns the local player alone. Health is set first, so it counts even when the damage source
// is refused further down.
void read_PacketSetHP(const uint8_t* payload, size_t length) {
    PacketSetHP hp;
    if (!packet_decode(payload, length, &hp)) return;
    local_player.health = hp.health;
    // Other kinds of damage change the health without a hit sound or a new damage time.
    if (hp.damage_kind == DAMAGE_KIND_PLAYER) {
        gamestate.damage_time = window_time();
        play_local(event_sounds.hitplayer);
    }
    // Map x and y are render x and z. A source off the map is not stored.
    if (!horizontal_ok(hp.source_x) || !horizontal_ok(hp.source_y)) return;
    gamestate.damage_source[0] = hp.source_x;
    gamestate.damage_source[1] = hp.source_y;
}

void read_PacketGrenade(const uint8_t* payload, size_t length) {
    PacketGrenade grenade;
    if (!packet_decode(payload, length, &grenade) || !grenade_ok(grenade)) return;
    grenade_add(grenade);
}

void read_PacketSetTool(const uint8_t* payload, size_t length) {
    PacketSetTool tool;
    if (!packet_decode(payload, length, &tool) || tool.tool > TOOL_GRENADE) return;
    players[tool.player_id].tool = tool.tool;
}

void read_PacketSetColor(const uint8_t* payload, size_t length) {
    PacketSetColor c;
    if (!packet_decode(payload, length, &c)) return;
    Player& p = players[c.player_id];
    p.color[0] = c.color.red;
    p.color[1] = c.color.green;
    p.color[2] = c.color.blue;
}

// Fills a slot for someone already in the game. No position is set, so the slot keeps its old one
// until another packet moves it.
void read_PacketExistingPlayer(const uint8_t* payload, size_t length) {
    PacketExistingPlayer e;
    if (!packet_decode(payload, length, &e)) return;
    Player& p = players[e.player_id];
    announce_join(p, e.name, e.team);
    p.velocity = {0, 0, 0};
    // Movement flags and keys are cleared here and below because the slot may still hold those of
    // an earlier player.
    p.want_jump = p.in_air = 0;
    p.alive = p.connected = 1;
    p.team = e.team;
    p.weapon = e.weapon;
    p.tool = e.tool;
    p.kills = static_cast<int32_t>(e.kills);
    p.in_water = 0;
    p.keys = p.buttons = 0;
    p.color[0] = e.color.red;
    p.color[1] = e.color.green;
    p.color[2] = e.color.blue;
    // Needs p.weapon from above.
    set_full_ammo(p);
    copy_name(p.name, e.name);
}

void read_PacketShortPlayerData(const uint8_t*, size_t) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

// The meaning of object_id depends on the game mode. In CTF, 0 and 1 are the intels and 2 and 3
// the bases; in TC it is an index into the territories, checked against their count before use.
void read_PacketMoveObject(const uint8_t* payload, size_t length) {
    PacketMoveObject m;
    if (!packet_decode(payload, length, &m) || !point_ok(m.x, m.y, m.z)) return;
    if (gamestate.gamemode == GAMEMODE_CTF) {
        switch (m.object_id) {
        case 0:
        case 1:
            // Intel that is given a place is no longer carried, so its bit is cleared: for object
            // 1, flags of 3 become 1.
            gamestate.ctf_state.intel_flags &= static_cast<uint8_t>(~(1u << m.object_id));
            gamestate.ctf_state.intel[m.object_id].pos = {m.x, m.y, m.z};
            break;
        case 2:
        case 3: {
            // Objects 2 and 3 map to bases 0 and 1.
            float* base = gamestate.ctf_state.base[m.object_id - 2];
            base[0] = m.x;
            base[1] = m.y;
            base[2] = m.z;
            break;
        }
        default: break;
        }
    } else if (gamestate.gamemode == GAMEMODE_TC && m.object_id < gamestate_territory_count()) {
        Territory& t = gamestate.tc_state.territory[m.object_id];
        t.x = m.x;
        t.y = m.y;
        t.z = m.z;
        t.team = m.team;
    }
}

// Handles first spawns and respawns alike. The first part sets up the slot for whoever spawns;
// what follows the early return prepares the camera and counters for the local player alone.
void read_PacketCreatePlayer(const uint8_t* payload, size_t length) {
    PacketCreatePlayer c;
    // No spawn at all rather than one nowhere.
    if (!packet_decode(payload, length, &c) || !point_ok(c.x, c.y, c.z)) return;
    Player& p = players[c.player_id];
    announce_join(p, c.name, c.team);
    p.velocity = {0, 0, 0};
    // A placeholder grey until read_PacketSetColor gives the slot its own colour.
    p.color[0] = p.color[1] = p.color[2] = 111;
    p.alive = p.connected = 1;
    p.want_jump = p.in_air = 0;
    p.team = c.team;
    p.weapon = c.weapon;
    p.tool = TOOL_GUN;
    p.in_water = 0;
    p.keys = p.buttons = 0;
    p.position = map_to_render_point({c.x, c.y, c.z});
    copy_name(p.name, c.name);
    // Team A looks along +x and everyone else along -x. The drawn copy is set too, so both agree
    // from the start.
    p.look_dir = p.look_dir_drawn = c.team == TEAM_A ? Vec3f{1, 0, 0} : Vec3f{-1, 0, 0};
    set_full_ammo(p);
    if (!is_local(c.player_id)) return;

    if (c.team == TEAM_SPECTATOR)
        log_info("joined as a spectator");
    else
        log_info("spawned on the %s team with the %s at (%.1f, %.1f, %.1f)", gamestate_team_name(c.team),
                 c.weapon <= WEAPON_SHOTGUN ? weapon_stats(c.weapon).name : "weapon", static_cast<double>(c.x),
                 static_cast<double>(c.y), static_cast<double>(c.z));
    if (c.team == TEAM_SPECTATOR) {
        // A spectator gets a free camera at the spawn point; everyone else sees through the
        // player's eyes.
        camera.mode = CAM_FREE;
        camera.position = p.position;
    } else {
        camera.mode = CAM_FIRST_PERSON;
    }
    camera.yaw = c.team == TEAM_A ? YAW_TEAM_A : YAW_OTHER;
    camera.pitch = PITCH_LEVEL;
    network_set_joined(true);
    // The same amounts as in read_PacketRestock; a change to one probably belongs in the other as
    // well.
    local_player.health = 100;
    local_player.blocks = 50;
    local_player.grenades = 3;
    local_player.previous_tool = TOOL_GUN;
    set_local_ammo(c.weapon);
    local_player.reloading = false;
}

void read_PacketBlockAction(const uint8_t* payload, size_t length) {
    PacketBlockAction action;
    if (!packet_decode(payload, length, &action)) return;
    // The packet names a player and not a colour, so the block gets that player's current one. A
    // colour change therefore has to be applied before the edits that follow it.
    block_action_apply(action.action, action.x, action.y, action.z, block_color_of(action.player_id));
}

void read_PacketBlockLine(const uint8_t* payload, size_t length) {
    PacketBlockLine line;
    if (!packet_decode(payload, length, &line)) return;
    block_line_apply({line.start_x, line.start_y, line.start_z}, {line.end_x, line.end_y, line.end_z},
                     block_color_of(line.player_id));
}

// Works in three steps: effects for the local player if they died, then the victim's state and the
// killer's score, then the line for the event chat. Kinds above KILL_WEAPON_CHANGE are refused
// here, which is why the default case below can stand for that one kind.
void read_PacketKillAction(const uint8_t* payload, size_t length) {
    PacketKillAction k;
    if (!packet_decode(payload, length, &k) || k.kind > KILL_WEAPON_CHANGE) return;
    Player& victim = players[k.victim_id];
    Player& killer = players[k.killer_id];
    const float now = window_time();
    if (is_local(k.victim_id)) {
        gamestate.respawn_countdown_shown = -1;
        gamestate.death_time = now;
        gamestate.respawn_delay = k.respawn_time;
        play_local(event_sounds.death);
        // A death by one's own hand has no direction to point at, so the damage source and time
        // stay as they were.
        if (k.killer_id != k.victim_id) {
            // Player positions are in render coordinates, whose x and z are map x and y. That
            // matches what read_PacketSetHP stores in the same two fields.
            gamestate.damage_source[0] = killer.position.x;
            gamestate.damage_source[1] = killer.position.z;
            gamestate.damage_time = now;
        }
        camera_start_deathfall(k.killer_id);
        gamestate_record_death(k.killer_id, k.kind);
    }
    victim.alive = 0;
    // Without this the dead player would keep the keys and buttons held at the moment of death, as
    // world updates skip dead slots and do not carry keys.
    victim.keys = victim.buttons = 0;
    // An unused killer slot still scores, under its stale name.
    if (k.killer_id != k.victim_id) killer.kills++;

    char line[256];
    switch (k.kind) {
    case KILL_WEAPON:
        // The weapon's name is looked up just for ids up to WEAPON_SHOTGUN; others read "Weapon".
        std::snprintf(line, sizeof line, "%s killed %s (%s)", killer.name, victim.name,
                      killer.weapon <= WEAPON_SHOTGUN ? weapon_stats(killer.weapon).name : "Weapon");
        break;
    case KILL_HEADSHOT: std::snprintf(line, sizeof line, "%s killed %s (Headshot)", killer.name, victim.name); break;
    case KILL_SPADE: std::snprintf(line, sizeof line, "%s killed %s (Spade)", killer.name, victim.name); break;
    case KILL_GRENADE: std::snprintf(line, sizeof line, "%s killed %s (Grenade)", killer.name, victim.name); break;
    case KILL_FALL: std::snprintf(line, sizeof line, "%s fell too far", victim.name); break;
    case KILL_TEAM_CHANGE: std::snprintf(line, sizeof line, "%s changed teams", victim.name); break;
    default: std::snprintf(line, sizeof line, "%s changed weapons", victim.name); break;
    }
    // Lines that involve the local player are red, others take the killer's team colour. When the
    // killer is on neither team, no line is added.
    if (is_local(k.killer_id) || is_local(k.victim_id))
        chat_add(CHAT_EVENTS, RED, line);
    else if (killer.team == TEAM_A || killer.team == TEAM_B)
        chat_add(CHAT_EVENTS, gamestate_team_color_packed(killer.team), line);
}

// The big kinds become a notice and return at once. What remains goes to the chat, apart from the
// one system case below.
void read_PacketChatMessage(const uint8_t* payload, size_t length) {
    PacketChatMessage m;
    if (!packet_decode(payload, length, &m)) return;
    const char* text = m.text.c_str();
    switch (m.kind) {
    case CHAT_KIND_BIG_RED: notification_show(text, RED, NOTICE_SECONDS); return;
    case CHAT_KIND_BIG_WHITE: notification_show(text, WHITE, NOTICE_SECONDS); return;
    case CHAT_KIND_BIG_YELLOW_BEEP:
        notification_show(text, YELLOW, NOTICE_SECONDS);
        play_local(event_sounds.beep1);
        return;
    case CHAT_KIND_BIG_RED_BEEP:
        notification_show(text, RED, NOTICE_SECONDS);
        play_local(event_sounds.beep2);
        return;
    default: break;
    }
    // A system message from id 255 is kept as disconnect_reason and adds no chat line. It is dealt
    // with before the sender is looked up.
    if (m.kind == CHAT_KIND_SYSTEM && m.player_id == 255) {
        std::snprintf(disconnect_reason, sizeof disconnect_reason, "%s", text);
        return;
    }

    const Player& sender = players[m.player_id];
    // Decides the form of the line: a connected sender on a known team gives "name (team): text",
    // anyone else just ": text".
    const bool known_team = sender.team == TEAM_A || sender.team == TEAM_B || sender.team == TEAM_SPECTATOR;
    char line[256];
    if (m.kind == CHAT_KIND_SYSTEM)
        std::snprintf(line, sizeof line, "%s", text);
    else if (sender.connected && known_team)
        std::snprintf(line, sizeof line, "%s (%s): %s", sender.name, gamestate_team_name(sender.team), text);
    else
        std::snprintf(line, sizeof line, ": %s", text);

    uint32_t color = WHITE;
    // If the sender's slot is not in use it has no team to go by, so the local player's team gives
    // the colour.
    if (m.kind == CHAT_KIND_TEAM)
        color = gamestate_team_color_packed(sender.connected ? sender.team : players[local_player_id].team);
    else if (m.kind == CHAT_KIND_SYSTEM)
        color = RED;
    chat_add(CHAT_MESSAGES, color, line);
}

// The name stays in the slot, which the line below depends on. Kills are zeroed here because
// read_PacketCreatePlayer does not touch them, so a newcomer in this slot would otherwise inherit
// the old score.
void read_PacketPlayerLeft(const uint8_t* payload, size_t length) {
    PacketPlayerLeft left;
    if (!packet_decode(payload, length, &left)) return;
    Player& p = players[left.player_id];
    p.alive = p.connected = 0;
    p.kills = 0;
    char line[64];
    std::snprintf(line, sizeof line, "%s disconnected", p.name);
    chat_add(CHAT_MESSAGES, RED, line);
}

void read_PacketTerritoryCapture(const uint8_t* payload, size_t length) {
    PacketTerritoryCapture c;
    if (!packet_decode(payload, length, &c)) return;
    if (gamestate.gamemode != GAMEMODE_TC || c.territory >= gamestate_territory_count()) return;
    Territory& t = gamestate.tc_state.territory[c.territory];
    // Just the owner changes; the place comes from the territory's record. At x = 130, y = 70 the
    // line below says C2: 130 / 64 gives 2, hence C, and 70 / 64 gives 1, hence 2.
    t.team = c.team;
    play_local(c.winning ? event_sounds.horn : event_sounds.pickup);
    char line[64];
    std::snprintf(line, sizeof line, "%s have captured %c%c", gamestate_team_name(c.team), 'A' + grid_square(t.x),
                  '1' + grid_square(t.y));
    chat_add(CHAT_MESSAGES, RED, line);
    if (c.winning) announce_win(c.team);
}

// Replaces the whole bar at once and stamps it with the arrival time. That stamp is what a demo
// keyframe later turns into an age.
void read_PacketProgressBar(const uint8_t* payload, size_t length) {
    PacketProgressBar bar;
    if (!packet_decode(payload, length, &bar)) return;
    if (gamestate.gamemode != GAMEMODE_TC || bar.territory >= gamestate_territory_count()) return;
    float progress = bar.progress;
    if (!(progress >= 0.0f)) progress = 0.0f; // NaN too
    if (progress > 1.0f) progress = 1.0f;
    gamestate.tc_progress = {bar.territory, bar.team, progress, static_cast<float>(bar.rate), window_time()};
}

// Scores for the team and the player. The carried bit is left alone here; read_PacketMoveObject
// clears it when the intel is given a place again.
void read_PacketIntelCapture(const uint8_t* payload, size_t length) {
    PacketIntelCapture c;
    if (!packet_decode(payload, length, &c) || gamestate.gamemode != GAMEMODE_CTF) return;
    Player& p = players[c.player_id];
    // This also keeps other team values from being used as an index into score.
    if (p.team != TEAM_A && p.team != TEAM_B) return; // only a side can capture
    const int other = p.team == TEAM_A ? 1 : 0;
    gamestate.ctf_state.score[p.team]++;
    play_local(c.winning ? event_sounds.horn : event_sounds.pickup);
    p.kills += INTEL_POINTS;
    char line[128];
    std::snprintf(line, sizeof line, "%s has captured the %s Intel", p.name, gamestate.teams[other].name);
    chat_add(CHAT_MESSAGES, RED, line);
    if (c.winning) {
        announce_win(p.team);
        // Both scores start again from 0 after a win, once the announcement has been made.
        gamestate.ctf_state.score[0] = gamestate.ctf_state.score[1] = 0;
    }
}

// Marks the other side's intel as carried. For a team A player that is intel 1, so flags of 0
// become 2, and from then on carrier is what counts and not pos.
void read_PacketIntelPickup(const uint8_t* payload, size_t length) {
    PacketIntelPickup pickup;
    if (!packet_decode(payload, length, &pickup) || gamestate.gamemode != GAMEMODE_CTF) return;
    const Player& p = players[pickup.player_id];
    if (p.team != TEAM_A && p.team != TEAM_B) return;
    const int intel = p.team == TEAM_A ? 1 : 0; // the other side's
    gamestate.ctf_state.intel_flags |= static_cast<uint8_t>(1u << intel);
    gamestate.ctf_state.intel[intel].carrier = pickup.player_id;
    char line[128];
    std::snprintf(line, sizeof line, "%s has the %s Intel", p.name, gamestate.teams[intel].name);
    chat_add(CHAT_MESSAGES, RED, line);
    play_local(event_sounds.pickup);
}

// Undoes the pickup: the bit is cleared and pos holds a place again. The point is checked first,
// so a refused drop leaves the intel with its carrier.
void read_PacketIntelDrop(const uint8_t* payload, size_t length) {
    PacketIntelDrop drop;
    if (!packet_decode(payload, length, &drop) || gamestate.gamemode != GAMEMODE_CTF) return;
    if (!point_ok(drop.x, drop.y, drop.z)) return;
    const Player& p = players[drop.player_id];
    if (p.team != TEAM_A && p.team != TEAM_B) return;
    const int intel = p.team == TEAM_A ? 1 : 0;
    gamestate.ctf_state.intel_flags &= static_cast<uint8_t>(~(1u << intel));
    gamestate.ctf_state.intel[intel].pos = {drop.x, drop.y, drop.z};
    char line[128];
    std::snprintf(line, sizeof line, "%s has dropped the %s Intel", p.name, gamestate.teams[intel].name);
    chat_add(CHAT_MESSAGES, RED, line);
}

// Needs no payload: the packet's arrival is the whole message. It refills the local player as a
// spawn does, with ammo for the weapon held in the players table.
void read_PacketRestock(const uint8_t*, size_t) {
    local_player.health = 100;
    local_player.blocks = 50;
    local_player.grenades = 3;
    set_local_ammo(players[local_player_id].weapon);
    local_player.reloading = false;
    play_local(event_sounds.switch_tool);
}

// Channels become 0..1 floats; byte_of in the demo capture turns them back into the same bytes.
void read_PacketFogColor(const uint8_t* payload, size_t length) {
    PacketFogColor fog;
    if (!packet_decode(payload, length, &fog)) return;
    gamestate.fog_color[0] = fog.color.red / 255.0f;
    gamestate.fog_color[1] = fog.color.green / 255.0f;
    gamestate.fog_color[2] = fog.color.blue / 255.0f;
}

// The local player takes the counts from the packet and hears nothing from here. For others the
// counts are not used: the sound plays at their position and their ammo is set to full.
void read_PacketWeaponReload(const uint8_t* payload, size_t length) {
    PacketWeaponReload r;
    if (!packet_decode(payload, length, &r)) return;
    Player& p = players[r.player_id];
    if (is_local(r.player_id)) {
        local_player.ammo = r.mag_ammo;
        local_player.ammo_spare = r.spare_ammo;
        return;
    }
    // The check keeps the index within the three reload sounds.
    if (p.weapon < 3) player_sound_request(event_sounds.reload[p.weapon], PLAYER_SOUND_AT, r.player_id, p.position);
    set_full_ammo(p);
}

// Changes the weapon of other players and nothing else, so their ammo counts stay as they were.
// The local player's weapon is set on spawning, in read_PacketCreatePlayer.
void read_PacketChangeWeapon(const uint8_t* payload, size_t length) {
    PacketChangeWeapon c;
    if (!packet_decode(payload, length, &c)) return;
    if (is_local(c.player_id)) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    players[c.player_id].weapon = c.weapon;
}

void read_PacketHandshakeInit(const uint8_t* payload, size_t length) {
    PacketHandshakeInit init;
    if (!packet_decode(payload, length, &init)) return;
    // Sends the challenge back unchanged.
    network_send_record(PacketHandshakeReturn{init.challenge});
}

void read_PacketVersionRequest(const uint8_t*, size_t) {
    network_send_record(network_version_response());
}

void read_PacketExtInfo(const uint8_t* payload, size_t length) {
    PacketExtInfo info;
    if (!packet_decode(payload, length, &info)) return;
    if (info.extensions.empty()) {
        log_info("Server does not support extensions");
    } else {
        log_info("Server supports the following extensions:");
        for (const PacketExtInfoEntry& e : info.extensions)
            log_info("Extension 0x%02X of version %i%s", e.id, e.version,
                     e.id >= EXT_PACKETLESS_FIRST ? " (which is packetless)" : "");
    }
    // Our own list goes out even when the server's was empty.
    network_send_record(network_ext_info_reply());
}

// Sets exact counts where other readers assume full ammo; other sub-kinds are ignored. The
// packet's score replaces kills, including any points added here since.
void read_PacketPlayerProperties(const uint8_t* payload, size_t length) {
    PacketPlayerProperties props;
    if (!packet_decode(payload, length, &props) || props.sub_kind != 0) return;
    Player& p = players[props.player_id];
    p.mag_ammo = props.mag_ammo;
    p.spare_ammo = props.spare_ammo;
    p.kills = props.score;
    if (!is_local(props.player_id)) return;
    // The local player's counters are kept apart from the players table, so ammo is written to
    // both. Health, blocks and grenades are stored for the local player alone.
    local_player.health = props.health;
    local_player.blocks = props.blocks;
    local_player.grenades = props.grenades;
    local_player.ammo = props.mag_ammo;
    local_player.ammo_spare = props.spare_ammo;
}

// Clears the table first, so an id without a reader stays null and the caller has to test for that
// before calling. With 256 entries, any one-byte id is a valid index. The ids must differ, since a
// later line would replace an earlier one with the same id.
void handlers_install(NetworkHandler table[256]) {
    for (int i = 0; i < 256; i++) table[i] = nullptr;
    table[PacketPositionData::ID] = read_PacketPositionData;
    table[PacketOrientationData::ID] = read_PacketOrientationData;
    table[PacketWorldUpdate::ID] = read_PacketWorldUpdate;
    table[PacketInputData::ID] = read_PacketInputData;
    table[PacketWeaponInput::ID] = read_PacketWeaponInput;
    table[PacketSetHP::ID] = read_PacketSetHP;
    table[PacketGrenade::ID] = read_PacketGrenade;
    table[PacketSetTool::ID] = read_PacketSetTool;
    table[PacketSetColor::ID] = read_PacketSetColor;
    table[PacketExistingPlayer::ID] = read_PacketExistingPlayer;
    table[PacketShortPlayerData::ID] = read_PacketShortPlayerData;
    table[PacketMoveObject::ID] = read_PacketMoveObject;
    table[PacketCreatePlayer::ID] = read_PacketCreatePlayer;
    table[PacketBlockAction::ID] = read_PacketBlockAction;
    table[PacketBlockLine::ID] = read_PacketBlockLine;
    table[PacketStateData::ID] = read_PacketStateData;
    table[PacketKillAction::ID] = read_PacketKillAction;
    table[PacketChatMessage::ID] = read_PacketChatMessage;
    table[PacketMapStart::ID] = read_PacketMapStart;
    table[PacketMapChunk::ID] = read_PacketMapChunk;
    table[PacketPlayerLeft::ID] = read_PacketPlayerLeft;
    table[PacketTerritoryCapture::ID] = read_PacketTerritoryCapture;
    table[PacketProgressBar::ID] = read_PacketProgressBar;
    table[PacketIntelCapture::ID] = read_PacketIntelCapture;
    table[PacketIntelPickup::ID] = read_PacketIntelPickup;
    table[PacketIntelDrop::ID] = read_PacketIntelDrop;
    table[PacketRestock::ID] = read_PacketRestock;
    table[PacketFogColor::ID] = read_PacketFogColor;
    table[PacketWeaponReload::ID] = read_PacketWeaponReload;
    table[PacketChangeWeapon::ID] = read_PacketChangeWeapon;
    table[PacketHandshakeInit::ID] = read_PacketHandshakeInit;
    table[PacketVersionRequest::ID] = read_PacketVersionRequest;
    table[PacketExtInfo::ID] = read_PacketExtInfo;
    table[PacketPlayerProperties::ID] = read_PacketPlayerProperties;
}
