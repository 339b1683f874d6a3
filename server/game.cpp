#include "server/game.h"

#include "base/log.h"
#include "server/mode.h"
#include "server/outbox.h"
#include "server/rules.h"

#include <algorithm>
#include <cctype>

namespace {

// Behaviours beyond the base packet tables that this server uses: 0xC0 world
// updates with player ids, 0xC1 the kick reason as system chat from player
// 255, 0xC2 the big-message chat kinds.
const std::vector<PacketExtInfoEntry> SERVER_EXTENSIONS = {{0xC0, 1}, {0xC1, 1}, {0xC2, 1}};

// What a client may send. A real one sends its view direction at most 120
// times a second, its keys, buttons and tool when they change and a few shots'
// worth of hits; the caps leave room for packets the network delivers in a
// bunch. Every packet beyond a cap, malformed or speaking for another player
// costs a strike; strikes come back one a second, and a client that runs out
// is kicked, so a faulty or hostile one never holds up the others for long.
constexpr double INTAKE_RATE = 300, INTAKE_BURST = 600;
constexpr double RELAY_RATE = 60, RELAY_BURST = 120; // the kinds passed on to every other player
constexpr double CHAT_RATE = 2, CHAT_BURST = 6;
constexpr double STRIKE_RATE = 1, STRIKE_BURST = 20;

// A fault of slot id's: it costs a strike, and the last strike a kick.
void strike(Game* game, int id, const char* fault, double now) {
    if (!meter_take(&game->slots[id].strikes, STRIKE_RATE, STRIKE_BURST, now)) game_kick(game, id, fault, now);
}

// Whether slot id may go on with a packet of n payload bytes that decoded as
// record r: the exact size of a record of one size, its own id where the
// record names its sender, and the rates of its kind. A refused packet costs a
// strike and is not handled.
template <class T> bool admit(Game* game, int id, const T& r, size_t n, double now) {
    constexpr const PacketInfo& info = packet_info(T::ID, PACKET_TO_SERVER);
    Slot& s = game->slots[id];
    bool sender = true;
    if constexpr (info.sender_id) sender = r.player_id == id;
    const char* fault = nullptr;
    if ((info.fixed && n != size_t(info.min_payload)) || !sender) fault = "Bad packets";
    else if (info.relayed && !meter_take(&s.relays, RELAY_RATE, RELAY_BURST, now)) fault = "Flooding";
    else if (std::is_same_v<T, PacketChatMessage> && !meter_take(&s.chats, CHAT_RATE, CHAT_BURST, now))
        fault = "Chat flood";
    if (!fault) return true;
    strike(game, id, fault, now);
    return false;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Queues the pieces of the slot's map that the rate allows by `now` (each one
// once the bytes before it fit, so the first goes at once); every piece when
// the game has no rate. True when the whole map is queued.
bool send_map_pieces(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    const std::vector<uint8_t>& z = s.image->zlib;
    const double rate = game->config.map_rate;
    PlayerMask me = outbox_one(id);
    PacketMapChunk piece;
    while (s.map_sent < z.size() && (rate <= 0 || double(s.map_sent) <= rate * (now - s.map_since))) {
        size_t n = std::min(MAP_PIECE_SIZE, z.size() - s.map_sent);
        piece.data.assign(z.begin() + long(s.map_sent), z.begin() + long(s.map_sent + n));
        outbox_put_at_once(game, me, piece);
        s.map_sent += n;
    }
    return s.map_sent == z.size();
}

// The rest of the join sequence once the whole map is on its way (or not needed).
void enter_game(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    PlayerMask me = outbox_one(id);
    PacketStateData state{};
    state.player_id = uint8_t(id);
    state.fog = game->config.fog;
    state.team_a = game->config.teams[0].color;
    state.team_b = game->config.teams[1].color;
    packet_set_text_field(state.team_a_name, sizeof state.team_a_name, game->config.teams[0].name);
    packet_set_text_field(state.team_b_name, sizeof state.team_b_name, game->config.teams[1].name);
    state.gamemode = game->mode->gamemode;
    game->mode->fill_state(game, &state);
    outbox_put_at_once(game, me, state);

    // The edits made since the map's image was taken, each build in the
    // colour its player had then; then who is here, in their colours now.
    bool own_color = false;
    for (const std::vector<uint8_t>& edit : s.pending_edits) {
        outbox_put_bytes(game, me, edit.data(), edit.size());
        game->outbox.messages.back().at_once = true;
        own_color = own_color || (edit[0] == PacketSetColor::ID && edit.size() > 1 && edit[1] == id);
    }
    s.pending_edits.clear();
    if (own_color) outbox_put_at_once(game, me, PacketSetColor{uint8_t(id), s.color}); // a slot someone left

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
        outbox_put_at_once(game, me, existing);
        if (o.alive) update.entries.push_back(world_entry_of(o, other));
    }
    // Where everyone is now, reliably: the regular updates only carry what changes.
    outbox_put_world_update(game, me, update, false);

    s.image.reset();
    s.phase = SLOT_IN_GAME;
    s.phase_time = now;
    if (s.rejoin) {
        s.rejoin = false;
        rules_rejoin(game, id, now);
    }
}

void send_map_start(Game* game, int id) {
    Slot& s = game->slots[id];
    PacketMapStart start{};
    start.size = uint32_t(s.image->zlib.size());
    start.has_crc = true;
    start.crc32 = s.image->crc32;
    start.name = game->map.name;
    outbox_put_at_once(game, outbox_one(id), start);
    s.map_starts++;
}

// The client said whether it has the map (or stayed silent): its download starts.
void finish_transfer(Game* game, int id, bool cached, double now) {
    Slot& s = game->slots[id];
    if (s.phase != SLOT_MAP_START || s.map_sending) return;
    if (!cached && s.image) {
        s.map_sending = true;
        s.map_since = now;
        if (!send_map_pieces(game, id, now)) return; // the ticks send the rest
    }
    enter_game(game, id, now);
}

// Frees the slot; the others hear of it when they knew the player.
void release(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    bool joined = s.phase == SLOT_JOINED;
    if (joined) rules_leave(game, id, now);
    s = Slot{};
    if (joined) outbox_put(game, game_in_game(game), PacketPlayerLeft{uint8_t(id)});
}

// The packets any connected slot may send, before the state data too.
void receive(Game* game, int id, const PacketMapCached& r, double now) {
    Slot& s = game->slots[id];
    if (s.map_starts > 1) { // the answer to a map start that a map change overtook
        s.map_starts--;
        return;
    }
    s.map_starts = 0;
    finish_transfer(game, id, r.cached != 0, now);
}

void receive(Game* game, int id, const PacketVersionResponse& r, double) {
    Slot& s = game->slots[id];
    if (s.client.has_version) return;
    s.client.has_version = true;
    s.client.identifier = r.client_identifier;
    s.client.version[0] = r.major;
    s.client.version[1] = r.minor;
    s.client.version[2] = r.revision;
    s.client.text = text_clean(r.text, 64);
    char letter = std::isprint(r.client_identifier) ? char(r.client_identifier) : '?';
    log_info("player #%d runs client '%c' %d.%d.%d (%s)", id, letter, r.major, r.minor, r.revision,
             s.client.text.c_str());
}

void receive(Game* game, int id, PacketExtInfo& r, double) {
    game->slots[id].client.extensions = std::move(r.extensions);
}

// The challenge is not checked: it only has to come back.
void receive(Game*, int, const PacketHandshakeReturn&, double) {}

} // namespace

void outbox_clear(Outbox* outbox) {
    outbox->bytes.clear();
    outbox->messages.clear();
}

void game_init(Game* game, const GameConfig& config) {
    game->config = config;
    game->config.max_players = std::clamp(config.max_players, 1, GAME_MAX_SLOTS);
    for (Slot& s : game->slots) s = Slot{};
    game->mode = mode_find(config.game_mode);
    game->config.game_mode = game->mode->gamemode;
    game->rng.seed(config.seed);
    outbox_clear(&game->outbox);
    game->next_world_update = 0;

    rules_init(game);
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
    s.serial = ++game->serials;
    s.image = server_map_image(&game->map);
    meter_fill(&s.intake, INTAKE_BURST, now);
    meter_fill(&s.relays, RELAY_BURST, now);
    meter_fill(&s.chats, CHAT_BURST, now);
    meter_fill(&s.strikes, STRIKE_BURST, now);

    PlayerMask me = outbox_one(id);
    outbox_put_at_once(game, me, PacketExtInfo{SERVER_EXTENSIONS});
    outbox_put_at_once(game, me, PacketVersionRequest{});
    send_map_start(game, id);
    return id;
}

void game_receive(Game* game, int id, const uint8_t* packet, size_t length, double now) {
    if (id < 0 || id >= GAME_MAX_SLOTS || length < 1) return;
    Slot& s = game->slots[id];
    if (s.phase == SLOT_FREE) return;
    const uint8_t* p = packet + 1;
    size_t n = length - 1;
    if (!meter_take(&s.intake, INTAKE_RATE, INTAKE_BURST, now)) {
        strike(game, id, "Flooding", now);
        return;
    }
    // One decode serves the checks and the handling. The rules take what they
    // have a handler for once the slot has the state data; the rest any slot
    // may send. An id no client sends, or a payload its record cannot be read
    // from, is a bad packet.
    bool decoded = packet_visit<PACKET_TO_SERVER>(packet[0], p, n, [&](auto& r) {
        if (!admit(game, id, r, n, now)) return;
        if constexpr (requires { rules_receive(game, id, r, now); }) {
            if (s.phase >= SLOT_IN_GAME) rules_receive(game, id, r, now);
        } else {
            receive(game, id, r, now);
        }
    });
    if (!decoded) strike(game, id, "Bad packets", now);
}

void game_disconnect(Game* game, int id, double now) {
    if (id < 0 || id >= GAME_MAX_SLOTS || game->slots[id].phase == SLOT_FREE) return;
    const Slot& s = game->slots[id];
    if (s.phase == SLOT_JOINED) log_info("player #%d \"%s\" left", id, s.name.c_str());
    else log_info("player #%d left before joining", id);
    release(game, id, now);
}

bool game_kick(Game* game, int id, const char* reason, double now) {
    if (id < 0 || id >= GAME_MAX_SLOTS || game->slots[id].phase == SLOT_FREE) return false;
    std::string text = text_clean(reason ? reason : "", CHAT_TEXT_MAX);
    outbox_put(game, outbox_one(id), PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_SYSTEM, text});
    outbox_put_disconnect(game, id, DISCONNECT_KICKED);
    const Slot& s = game->slots[id];
    log_info("player #%d \"%s\" kicked: %s", id, s.name.c_str(), text.c_str());
    release(game, id, now);
    return true;
}

void game_change_map(Game* game, double now) {
    // What the old map's play queued goes before the new map starts, not
    // after the map start that would otherwise overtake it.
    for (OutMessage& m : game->outbox.messages) m.at_once = true;
    game->mode = mode_find(game->config.game_mode);
    game->config.game_mode = game->mode->gamemode;
    rules_init(game); // the old map's grenades and objectives go with it
    std::shared_ptr<const MapImage> image = server_map_image(&game->map);
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_FREE) continue;
        s.rejoin = s.rejoin || s.phase == SLOT_JOINED;
        s.phase = SLOT_MAP_START;
        s.phase_time = now;
        s.alive = false;
        s.kills = 0; // every client starts the scores of a new map at 0
        s.image = image;
        s.pending_edits.clear();
        s.map_sending = false;
        s.map_sent = 0;
        s.bar_territory = -1;
    }
    // Only once nobody is left on the old map: a bot spawning now is news to nobody there.
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_FREE) continue;
        if (s.bot) finish_transfer(game, id, true, now);
        else send_map_start(game, id);
    }
}

void game_tick(Game* game, double now) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (s.phase != SLOT_MAP_START) continue;
        if (s.map_sending) {
            if (send_map_pieces(game, id, now)) enter_game(game, id, now);
        } else if (now - s.phase_time >= MAP_CACHED_WAIT) {
            finish_transfer(game, id, false, now);
        }
    }
    rules_tick(game, now);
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

std::string text_clean(std::string_view raw, size_t limit) {
    std::string out;
    for (char c : raw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) continue;
        if (out.size() == limit) break;
        out.push_back(c);
    }
    return out;
}

std::string player_name_clean(std::string_view raw) {
    std::string name = text_clean(raw, raw.size());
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
