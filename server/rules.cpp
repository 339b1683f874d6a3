#include "server/rules.h"

#include "core/log.h"
#include "server/outbox.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t MOVE_KEYS = 0x1F;       // forward, backward, left, right, jump
constexpr double STILL_DELAY = 1.5;       // by then a client has reported where it came to rest
constexpr float SPAWN_ABOVE_GROUND = 2.3f; // a standing body reaches 2.25 below its position
constexpr PacketColor SPAWN_COLOR = {111, 111, 111}; // what clients give a fresh spawn
constexpr uint8_t TOOL_GUN_ID = 2;

// Where each side's intel and base stand: on its own quarter of the map.
struct SidePlaces {
    int intel_x, base_x, spawn_x0, spawn_x1;
};
constexpr SidePlaces SIDES[2] = {{48, 96, 16, 128}, {463, 415, 384, 496}};
constexpr int SIDE_Y = 256;
constexpr int SPAWN_Y0 = 160, SPAWN_Y1 = 352;
constexpr int GROUND_SEARCH = 48;

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

const char* team_name(const Game* game, int8_t team) {
    if (team == 0 || team == 1) return game->config.teams[team].name.c_str();
    return "Spectator";
}

// A packet naming a player other than its sender is ignored; said once per slot.
bool own(Game* game, int id, uint8_t claimed) {
    if (claimed == id) return true;
    Slot& s = game->slots[id];
    if (!s.warned_foreign_id) {
        s.warned_foreign_id = true;
        log_warn("player #%d sent packets for player #%d; ignoring them", id, claimed);
    }
    return false;
}

void place_on_ground(const Game* game, int x, int y, float out[3]) {
    int gx, gy, gz;
    server_map_find_ground(&game->map, x, y, GROUND_SEARCH, &gx, &gy, &gz);
    out[0] = float(gx) + 0.5f;
    out[1] = float(gy) + 0.5f;
    out[2] = float(gz);
}

void spawn_point(Game* game, int8_t team, float out[3]) {
    if (team != 0 && team != 1) {
        // Spectators start above the middle of the map, looking on.
        int top = server_map_surface_z(&game->map, 256, 256);
        out[0] = 256.5f;
        out[1] = 256.5f;
        out[2] = float(std::max(0, std::min(top, SERVER_MAP_DEPTH - 1) - 12));
        return;
    }
    const SidePlaces& side = SIDES[team];
    int x = std::uniform_int_distribution<int>(side.spawn_x0, side.spawn_x1 - 1)(game->rng);
    int y = std::uniform_int_distribution<int>(SPAWN_Y0, SPAWN_Y1 - 1)(game->rng);
    place_on_ground(game, x, y, out);
    out[2] -= SPAWN_ABOVE_GROUND;
}

void spawn(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    s.alive = true;
    s.health = 100;
    s.tool = TOOL_GUN_ID;
    s.color = SPAWN_COLOR;
    s.keys = s.buttons = 0;
    s.position_fresh = s.orientation_fresh = false;
    s.still_since = now;
    spawn_point(game, s.team, s.position);
    s.orientation[0] = s.team == 0 ? 1.0f : -1.0f;
    s.orientation[1] = s.orientation[2] = 0.0f;
    PacketCreatePlayer create{};
    create.player_id = uint8_t(id);
    create.weapon = s.weapon;
    create.team = s.team;
    create.x = s.position[0];
    create.y = s.position[1];
    create.z = s.position[2];
    create.name = s.name;
    outbox_put(game, game_in_game(game), create);
}

// Dies by its own choice (team or weapon change) and comes back after the delay.
void respawn_later(Game* game, int id, uint8_t kind, double now) {
    Slot& s = game->slots[id];
    double delay = std::clamp(game->config.respawn_seconds, 0.0, 255.0);
    if (s.alive) {
        PacketKillAction kill{uint8_t(id), uint8_t(id), kind, uint8_t(std::ceil(delay))};
        outbox_put(game, game_in_game(game), kill);
        s.alive = false;
        s.keys = s.buttons = 0;
        s.respawn_at = now + delay;
    }
}

void world_update_tick(Game* game, double now) {
    PacketWorldUpdate& update = game->world_update;
    update.entries.clear();
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase != SLOT_JOINED || !s.alive) continue;
        // A position goes out only as reported: clients correct their own
        // simulation of a moving player towards it, so a stale one would pull
        // the player back. A turn alone therefore waits while the player moves.
        bool still = (s.keys & MOVE_KEYS) == 0 && now - s.still_since >= STILL_DELAY;
        if (s.position_fresh || (s.orientation_fresh && still)) {
            update.entries.push_back(world_entry_of(s, id));
            s.position_fresh = s.orientation_fresh = false;
        }
    }
    outbox_put_world_update(game, game_in_game(game), update);
}

void send_edit(Game* game, const uint8_t* bytes, size_t length) {
    outbox_put_bytes(game, game_in_game(game), bytes, length);
    for (Slot& s : game->slots) {
        if (s.phase == SLOT_MAP_START) s.pending_edits.emplace_back(bytes, bytes + length);
    }
}

void on_join(Game* game, int id, const PacketExistingPlayer& join, double now) {
    Slot& s = game->slots[id];
    if (s.phase != SLOT_IN_GAME) return;
    if (join.team != 0 && join.team != 1 && join.team != TEAM_SPECTATOR_ID) return;
    bool spectator = join.team == TEAM_SPECTATOR_ID;
    if (!spectator && join.weapon > 2) return;
    s.name = game_unique_name(game, id, player_name_clean(join.name));
    s.team = join.team;
    s.weapon = spectator ? 0 : join.weapon;
    s.kills = 0;
    s.phase = SLOT_JOINED;
    spawn(game, id, now);
    log_info("player #%d \"%s\" joined the %s team", id, s.name.c_str(), team_name(game, s.team));
}

void on_chat(Game* game, int id, const PacketChatMessage& chat) {
    Slot& s = game->slots[id];
    std::string text = text_clean(chat.text, CHAT_TEXT_MAX);
    if (text.empty()) return;
    if (text[0] == '/') {
        PacketChatMessage reply{uint8_t(id), CHAT_KIND_SYSTEM, "Unknown command: " + text_clean(text, 40)};
        outbox_put(game, outbox_one(id), reply);
        return;
    }
    bool team = chat.kind == CHAT_KIND_TEAM;
    PlayerMask to = game_in_game(game);
    if (team) {
        to.reset();
        for (int other = 0; other < GAME_MAX_SLOTS; other++) {
            const Slot& o = game->slots[other];
            if (o.phase == SLOT_JOINED && o.team == s.team) to.set(size_t(other));
        }
    }
    PacketChatMessage relay{uint8_t(id), team ? uint8_t(CHAT_KIND_TEAM) : uint8_t(CHAT_KIND_GLOBAL), text};
    outbox_put(game, to, relay);
    log_info("%s#%d %s: %s", team ? "team chat " : "chat ", id, s.name.c_str(), text.c_str());
}

// Packets of a player in the game; the others wait for the state data.
void receive(Game* game, int id, uint8_t pid, const uint8_t* p, size_t n, double now) {
    Slot& s = game->slots[id];
    bool joined = s.phase == SLOT_JOINED;
    bool playing = joined && s.alive;
    bool builder = playing && s.team != TEAM_SPECTATOR_ID;
    switch (pid) {
    case PacketPositionData::ID: {
        PacketPositionData r;
        if (!playing || !packet_decode(p, n, &r) || !finite3(r.x, r.y, r.z)) return;
        if (r.x < 0 || r.x > SERVER_MAP_SIZE || r.y < 0 || r.y > SERVER_MAP_SIZE || r.z < -SERVER_MAP_DEPTH ||
            r.z > SERVER_MAP_DEPTH)
            return;
        s.position[0] = r.x;
        s.position[1] = r.y;
        s.position[2] = r.z;
        s.position_fresh = true;
        return;
    }
    case PacketOrientationData::ID: {
        PacketOrientationData r;
        if (!playing || !packet_decode(p, n, &r) || !finite3(r.x, r.y, r.z)) return;
        float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        if (!(length > 1e-6f) || !std::isfinite(length)) return;
        s.orientation[0] = r.x / length;
        s.orientation[1] = r.y / length;
        s.orientation[2] = r.z / length;
        s.orientation_fresh = true;
        return;
    }
    case PacketInputData::ID: {
        PacketInputData r;
        if (!playing || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        bool was_moving = (s.keys & MOVE_KEYS) != 0;
        s.keys = r.keys;
        if (was_moving && !(s.keys & MOVE_KEYS)) s.still_since = now;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketWeaponInput::ID: {
        PacketWeaponInput r;
        if (!playing || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        r.buttons &= 3;
        s.buttons = r.buttons;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketGrenade::ID: {
        PacketGrenade r;
        if (!builder || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        if (!finite3(r.x, r.y, r.z) || !finite3(r.vx, r.vy, r.vz) || !std::isfinite(r.fuse)) return;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketSetTool::ID: {
        PacketSetTool r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id) || r.tool > 3) return;
        s.tool = r.tool;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketSetColor::ID: {
        PacketSetColor r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        s.color = r.color;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketExistingPlayer::ID: {
        PacketExistingPlayer r;
        if (!packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        on_join(game, id, r, now);
        return;
    }
    case PacketBlockAction::ID: {
        PacketBlockAction r;
        if (!builder || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        // Grenade blasts are the server's to announce, never a client's.
        if (r.action > BLOCK_ACTION_SPADE || !server_map_inside(r.x, r.y, r.z)) return;
        if (server_map_block_action(&game->map, r.action, r.x, r.y, r.z, s.color) == 0) return;
        std::vector<uint8_t> bytes = packet_to_bytes(r);
        send_edit(game, bytes.data(), bytes.size());
        return;
    }
    case PacketBlockLine::ID: {
        PacketBlockLine r;
        if (!builder || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        if (!server_map_inside(r.start_x, r.start_y, r.start_z) || !server_map_inside(r.end_x, r.end_y, r.end_z))
            return;
        if (server_map_block_line(&game->map, r.start_x, r.start_y, r.start_z, r.end_x, r.end_y, r.end_z,
                                  s.color) == 0)
            return;
        std::vector<uint8_t> bytes = packet_to_bytes(r);
        send_edit(game, bytes.data(), bytes.size());
        return;
    }
    case PacketChatMessage::ID: {
        PacketChatMessage r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        on_chat(game, id, r);
        return;
    }
    case PacketWeaponReload::ID: {
        PacketWeaponReload r;
        if (!builder || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        outbox_put(game, outbox_others(game, id), r);
        return;
    }
    case PacketChangeTeam::ID: {
        PacketChangeTeam r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        if ((r.team != 0 && r.team != 1 && r.team != TEAM_SPECTATOR_ID) || r.team == s.team) return;
        respawn_later(game, id, KILL_TEAM_CHANGE, now);
        log_info("player #%d \"%s\" moves from the %s team to the %s team", id, s.name.c_str(),
                 team_name(game, s.team), team_name(game, r.team));
        s.team = r.team;
        return;
    }
    case PacketChangeWeapon::ID: {
        PacketChangeWeapon r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        if (r.weapon > 2 || r.weapon == s.weapon || s.team == TEAM_SPECTATOR_ID) return;
        s.weapon = r.weapon;
        outbox_put(game, outbox_others(game, id), r);
        respawn_later(game, id, KILL_WEAPON_CHANGE, now);
        return;
    }
    default:
        return;
    }
}

} // namespace

void rules_init(Game* game) {
    StateDataCtf& ctf = game->ctf;
    ctf = StateDataCtf{};
    ctf.capture_limit = game->config.capture_limit;
    for (int team = 0; team < 2; team++) {
        float at[3];
        place_on_ground(game, SIDES[team].intel_x, SIDE_Y, at);
        ctf.intel[team] = {0, at[0], at[1], at[2]};
        place_on_ground(game, SIDES[team].base_x, SIDE_Y, at);
        ctf.base[team] = {at[0], at[1], at[2]};
    }
}

void rules_receive(Game* game, int id, uint8_t packet_id, const uint8_t* payload, size_t length, double now) {
    receive(game, id, packet_id, payload, length, now);
}

void rules_tick(Game* game, double now) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_JOINED && !s.alive && now >= s.respawn_at) spawn(game, id, now);
    }
    if (now >= game->next_world_update) {
        world_update_tick(game, now);
        // A steady rate: the next one is due an interval after this one was,
        // unless the loop fell far behind.
        game->next_world_update += WORLD_UPDATE_INTERVAL;
        if (game->next_world_update <= now) game->next_world_update = now + WORLD_UPDATE_INTERVAL;
    }
}
