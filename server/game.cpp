#include "server/game.h"

#include "core/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t MOVE_KEYS = 0x1F;       // forward, backward, left, right, jump
constexpr double STILL_DELAY = 1.5;       // by then a client has reported where it came to rest
constexpr float SPAWN_ABOVE_GROUND = 2.3f; // a standing body reaches 2.25 below its position
constexpr PacketColor SPAWN_COLOR = {111, 111, 111}; // what clients give a fresh spawn
constexpr uint8_t TOOL_GUN_ID = 2;

// Behaviours beyond the base packet tables that this server uses: 0xC0 world
// updates with player ids, 0xC1 the kick reason as system chat from player
// 255, 0xC2 the big-message chat kinds.
const std::vector<PacketExtInfoEntry> SERVER_EXTENSIONS = {{0xC0, 1}, {0xC1, 1}, {0xC2, 1}};

// Where each side's intel and base stand: on its own quarter of the map.
struct SidePlaces {
    int intel_x, base_x, spawn_x0, spawn_x1;
};
constexpr SidePlaces SIDES[2] = {{48, 96, 16, 128}, {463, 415, 384, 496}};
constexpr int SIDE_Y = 256;
constexpr int SPAWN_Y0 = 160, SPAWN_Y1 = 352;
constexpr int GROUND_SEARCH = 48;

PlayerMask only(int id) {
    PlayerMask m;
    m.set(size_t(id));
    return m;
}

template <class T> void put(Game* game, PlayerMask to, const T& record) {
    if (to.none()) return;
    Outbox& o = game->outbox;
    size_t size = packet_size(record);
    size_t at = o.bytes.size();
    o.bytes.resize(at + 1 + size);
    o.bytes[at] = T::ID;
    size_t n = 0;
    if (!packet_encode(record, o.bytes.data() + at + 1, size, &n)) {
        o.bytes.resize(at);
        log_error("cannot encode packet %d", T::ID);
        return;
    }
    o.messages.push_back({to, uint32_t(at), uint32_t(1 + n), 0});
}

void put_bytes(Game* game, PlayerMask to, const uint8_t* bytes, size_t length) {
    if (to.none()) return;
    Outbox& o = game->outbox;
    size_t at = o.bytes.size();
    o.bytes.insert(o.bytes.end(), bytes, bytes + length);
    o.messages.push_back({to, uint32_t(at), uint32_t(length), 0});
}

void put_disconnect(Game* game, int id, uint32_t code) {
    game->outbox.messages.push_back({only(id), 0, 0, code});
}

PlayerMask in_game_except(const Game* game, int id) {
    PlayerMask m = game_in_game(game);
    m.reset(size_t(id));
    return m;
}

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

const char* team_name(const Game* game, int8_t team) {
    if (team == 0 || team == 1) return game->config.teams[team].name.c_str();
    return "Spectator";
}

// Text from a client, made safe to show and log: no control bytes, bounded.
std::string clean_text(std::string_view raw, size_t limit) {
    std::string out;
    for (char c : raw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) continue;
        out.push_back(c);
        if (out.size() == limit) break;
    }
    return out;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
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
    put(game, game_in_game(game), create);
}

// Dies by its own choice (team or weapon change) and comes back after the delay.
void respawn_later(Game* game, int id, uint8_t kind, double now) {
    Slot& s = game->slots[id];
    double delay = std::clamp(game->config.respawn_seconds, 0.0, 255.0);
    if (s.alive) {
        PacketKillAction kill{uint8_t(id), uint8_t(id), kind, uint8_t(std::ceil(delay))};
        put(game, game_in_game(game), kill);
        s.alive = false;
        s.keys = s.buttons = 0;
        s.respawn_at = now + delay;
    }
}

PacketWorldUpdateEntry entry_of(const Slot& s, int id) {
    return {uint8_t(id), s.position[0], s.position[1], s.position[2],
            s.orientation[0], s.orientation[1], s.orientation[2]};
}

// The id-tagged form: a count that is a multiple of 24 would read as the
// other form, so such an update goes out as two packets.
void send_world_update(Game* game, PlayerMask to, PacketWorldUpdate& update) {
    if (update.entries.empty() || to.none()) return;
    update.entry_size = WORLD_UPDATE_ENTRY_WITH_ID;
    if (update.entries.size() % 24 == 0) {
        PacketWorldUpdate tail{WORLD_UPDATE_ENTRY_WITH_ID, {update.entries.back()}};
        update.entries.pop_back();
        put(game, to, update);
        put(game, to, tail);
        return;
    }
    put(game, to, update);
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
            update.entries.push_back(entry_of(s, id));
            s.position_fresh = s.orientation_fresh = false;
        }
    }
    send_world_update(game, game_in_game(game), update);
}

void send_edit(Game* game, const uint8_t* bytes, size_t length) {
    put_bytes(game, game_in_game(game), bytes, length);
    for (Slot& s : game->slots) {
        if (s.phase == SLOT_MAP_START) s.pending_edits.emplace_back(bytes, bytes + length);
    }
}

// The rest of the join sequence once the client has said whether it has the map.
void finish_transfer(Game* game, int id, bool cached, double now) {
    Slot& s = game->slots[id];
    if (s.phase != SLOT_MAP_START) return;
    PlayerMask me = only(id);
    if (!cached && s.image) {
        const std::vector<uint8_t>& z = s.image->zlib;
        PacketMapChunk piece;
        for (size_t at = 0; at < z.size(); at += MAP_PIECE_SIZE) {
            size_t n = std::min(MAP_PIECE_SIZE, z.size() - at);
            piece.data.assign(z.begin() + long(at), z.begin() + long(at + n));
            put(game, me, piece);
        }
    }

    PacketStateData state{};
    state.player_id = uint8_t(id);
    state.fog = game->config.fog;
    state.team_a = game->config.teams[0].color;
    state.team_b = game->config.teams[1].color;
    packet_set_text_field(state.team_a_name, sizeof state.team_a_name, game->config.teams[0].name);
    packet_set_text_field(state.team_b_name, sizeof state.team_b_name, game->config.teams[1].name);
    state.gamemode = PACKET_GAMEMODE_CTF;
    state.ctf = game->ctf;
    put(game, me, state);

    PacketWorldUpdate& update = game->world_update;
    update.entries.clear();
    for (int other = 0; other < GAME_MAX_SLOTS; other++) {
        const Slot& o = game->slots[other];
        if (other == id || o.phase != SLOT_JOINED) continue;
        PacketExistingPlayer existing{};
        existing.player_id = uint8_t(other);
        existing.team = o.team;
        existing.weapon = o.weapon;
        existing.tool = o.tool;
        existing.kills = o.kills;
        existing.color = o.color;
        existing.name = o.name;
        put(game, me, existing);
        if (o.alive) update.entries.push_back(entry_of(o, other));
    }
    // Where everyone is now: the regular updates only carry what changes.
    send_world_update(game, me, update);

    for (const std::vector<uint8_t>& edit : s.pending_edits) put_bytes(game, me, edit.data(), edit.size());
    s.pending_edits.clear();
    s.image.reset();
    s.phase = SLOT_IN_GAME;
    s.phase_time = now;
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
    std::string text = clean_text(chat.text, CHAT_TEXT_MAX);
    if (text.empty()) return;
    if (text[0] == '/') {
        PacketChatMessage reply{uint8_t(id), CHAT_KIND_SYSTEM, "Unknown command: " + clean_text(text, 40)};
        put(game, only(id), reply);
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
    put(game, to, relay);
    log_info("%s#%d %s: %s", team ? "team chat " : "chat ", id, s.name.c_str(), text.c_str());
}

// Packets of a player in the game; the others wait for the state data.
void receive_game_packet(Game* game, int id, uint8_t pid, const uint8_t* p, size_t n, double now) {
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
        put(game, in_game_except(game, id), r);
        return;
    }
    case PacketWeaponInput::ID: {
        PacketWeaponInput r;
        if (!playing || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        r.buttons &= 3;
        s.buttons = r.buttons;
        put(game, in_game_except(game, id), r);
        return;
    }
    case PacketGrenade::ID: {
        PacketGrenade r;
        if (!builder || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        if (!finite3(r.x, r.y, r.z) || !finite3(r.vx, r.vy, r.vz) || !std::isfinite(r.fuse)) return;
        put(game, in_game_except(game, id), r);
        return;
    }
    case PacketSetTool::ID: {
        PacketSetTool r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id) || r.tool > 3) return;
        s.tool = r.tool;
        put(game, in_game_except(game, id), r);
        return;
    }
    case PacketSetColor::ID: {
        PacketSetColor r;
        if (!joined || !packet_decode(p, n, &r) || !own(game, id, r.player_id)) return;
        s.color = r.color;
        put(game, in_game_except(game, id), r);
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
        put(game, in_game_except(game, id), r);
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
        put(game, in_game_except(game, id), r);
        respawn_later(game, id, KILL_WEAPON_CHANGE, now);
        return;
    }
    default:
        return;
    }
}

// Frees the slot; the others hear of it when they knew the player.
void release(Game* game, int id) {
    Slot& s = game->slots[id];
    bool joined = s.phase == SLOT_JOINED;
    s = Slot{};
    if (joined) put(game, game_in_game(game), PacketPlayerLeft{uint8_t(id)});
}

} // namespace

void outbox_clear(Outbox* outbox) {
    outbox->bytes.clear();
    outbox->messages.clear();
}

void game_init(Game* game, const GameConfig& config) {
    game->config = config;
    game->config.max_players = std::clamp(config.max_players, 1, GAME_MAX_SLOTS);
    for (Slot& s : game->slots) s = Slot{};
    game->rng.seed(config.seed);
    outbox_clear(&game->outbox);
    game->next_world_update = 0;

    StateDataCtf& ctf = game->ctf;
    ctf = StateDataCtf{};
    ctf.capture_limit = config.capture_limit;
    for (int team = 0; team < 2; team++) {
        float at[3];
        place_on_ground(game, SIDES[team].intel_x, SIDE_Y, at);
        ctf.intel[team] = {0, at[0], at[1], at[2]};
        place_on_ground(game, SIDES[team].base_x, SIDE_Y, at);
        ctf.base[team] = {at[0], at[1], at[2]};
    }
}

int game_connect(Game* game, double now) {
    int id = -1;
    for (int i = 0; i < game->config.max_players; i++) {
        if (game->slots[i].phase == SLOT_FREE) {
            id = i;
            break;
        }
    }
    if (id < 0) return -1;
    Slot& s = game->slots[id];
    s = Slot{};
    s.phase = SLOT_MAP_START;
    s.phase_time = now;
    s.image = server_map_image(&game->map);

    PlayerMask me = only(id);
    put(game, me, PacketExtInfo{SERVER_EXTENSIONS});
    put(game, me, PacketVersionRequest{});
    PacketMapStart start{};
    start.size = uint32_t(s.image->zlib.size());
    start.has_crc = true;
    start.crc32 = s.image->crc32;
    start.name = game->map.name;
    put(game, me, start);
    return id;
}

void game_receive(Game* game, int id, const uint8_t* packet, size_t length, double now) {
    if (id < 0 || id >= GAME_MAX_SLOTS || length < 1) return;
    Slot& s = game->slots[id];
    if (s.phase == SLOT_FREE) return;
    uint8_t pid = packet[0];
    const uint8_t* p = packet + 1;
    size_t n = length - 1;
    switch (pid) {
    case PacketMapCached::ID: {
        PacketMapCached r;
        if (packet_decode(p, n, &r)) finish_transfer(game, id, r.cached != 0, now);
        return;
    }
    case PacketVersionResponse::ID: {
        PacketVersionResponse r;
        if (s.client.has_version || !packet_decode(p, n, &r)) return;
        s.client.has_version = true;
        s.client.identifier = r.client_identifier;
        s.client.version[0] = r.major;
        s.client.version[1] = r.minor;
        s.client.version[2] = r.revision;
        s.client.text = clean_text(r.text, 64);
        char letter = std::isprint(r.client_identifier) ? char(r.client_identifier) : '?';
        log_info("player #%d runs client '%c' %d.%d.%d (%s)", id, letter, r.major, r.minor, r.revision,
                 s.client.text.c_str());
        return;
    }
    case PacketExtInfo::ID: {
        PacketExtInfo r;
        if (packet_decode(p, n, &r)) s.client.extensions = std::move(r.extensions);
        return;
    }
    default:
        if (s.phase >= SLOT_IN_GAME) receive_game_packet(game, id, pid, p, n, now);
        return;
    }
}

void game_disconnect(Game* game, int id, double) {
    if (id < 0 || id >= GAME_MAX_SLOTS || game->slots[id].phase == SLOT_FREE) return;
    const Slot& s = game->slots[id];
    if (s.phase == SLOT_JOINED) log_info("player #%d \"%s\" left", id, s.name.c_str());
    else log_info("player #%d left before joining", id);
    release(game, id);
}

bool game_kick(Game* game, int id, const char* reason, double) {
    if (id < 0 || id >= GAME_MAX_SLOTS || game->slots[id].phase == SLOT_FREE) return false;
    std::string text = clean_text(reason ? reason : "", CHAT_TEXT_MAX);
    put(game, only(id), PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_SYSTEM, text});
    put_disconnect(game, id, DISCONNECT_KICKED);
    const Slot& s = game->slots[id];
    log_info("player #%d \"%s\" kicked: %s", id, s.name.c_str(), text.c_str());
    release(game, id);
    return true;
}

void game_tick(Game* game, double now) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_MAP_START && now - s.phase_time >= MAP_CACHED_WAIT) finish_transfer(game, id, false, now);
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

PlayerMask game_in_game(const Game* game) {
    PlayerMask m;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        if (game->slots[id].phase >= SLOT_IN_GAME) m.set(size_t(id));
    }
    return m;
}

int game_player_count(const Game* game) {
    int n = 0;
    for (const Slot& s : game->slots) n += s.phase != SLOT_FREE;
    return n;
}

std::string player_name_clean(std::string_view raw) {
    std::string name = clean_text(raw, raw.size());
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    name.erase(0, first);
    if (name.size() > size_t(PLAYER_NAME_MAX)) name.resize(PLAYER_NAME_MAX);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string game_unique_name(const Game* game, int self, const std::string& clean) {
    auto taken = [&](const std::string& name) {
        for (int id = 0; id < GAME_MAX_SLOTS; id++) {
            const Slot& s = game->slots[id];
            if (id != self && s.phase == SLOT_JOINED && same_name(s.name, name)) return true;
        }
        return false;
    };
    std::string base = clean.empty() ? std::string("Player") : clean;
    if (!clean.empty() && !taken(base)) return base;
    for (int n = clean.empty() ? 1 : 2;; n++) {
        std::string number = std::to_string(n);
        std::string name = base.substr(0, size_t(PLAYER_NAME_MAX) - number.size());
        name.erase(name.find_last_not_of(' ') + 1);
        name += number;
        if (!taken(name)) return name;
    }
}
