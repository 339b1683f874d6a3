#pragma once
// The game the server runs: player slots, teams and the join sequence (the
// rules of play that a joined player's packets meet are in server/rules.h).
// Transport-free: the connection module feeds it decoded senders and raw
// packets and ships what it leaves in the outbox, so tests, benchmarks and the
// fuzz target drive it directly.
//
//     Game game;
//     game_init(&game, config);              // after loading or generating game.map
//     int id = game_connect(&game, now);     // a client of the right version arrived
//     game_receive(&game, id, bytes, n, now);// one whole packet, id byte first
//     game_tick(&game, now);                 // often: world updates, respawns, map transfers
//     // ... ship game.outbox, then outbox_clear(&game.outbox)
//     game_disconnect(&game, id, now);       // the transport lost the peer
//
// Time is seconds on any monotonic clock the caller chooses (injected, so a
// test or a bot run can go faster than real time). One thread owns a Game.
//
// Join sequence per slot: map start (size, CRC, name) -> wait for the client's
// map-cached reply (or MAP_CACHED_WAIT seconds) -> the map pieces unless cached
// (all at once, or over the ticks at GameConfig::map_rate) -> state data, the
// players present, their positions, the block edits made since the map image
// was taken -> the client's join request -> create-player to everyone. Everything goes on one ordered channel, so the client
// sees it in this order; all of it reliably but the regular world updates,
// which the next one supersedes (and which never overtake what went before).

#include "protocol/protocol.h"
#include "server/map.h"
#include "server/meter.h"
#include "sim/movement.h"
#include "sim/player_types.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

constexpr int GAME_MAX_SLOTS = 32;
constexpr uint8_t SYSTEM_PLAYER_ID = 255;   // the sender of system messages
constexpr int PLAYER_NAME_MAX = 15;         // room for a number within the client's 19
constexpr size_t CHAT_TEXT_MAX = 255;
constexpr double MAP_CACHED_WAIT = 2.0;     // seconds a client has to say it has the map
constexpr size_t MAP_PIECE_SIZE = 8192;     // bytes of zlib stream per map piece
constexpr double WORLD_UPDATE_INTERVAL = 0.1;
// World updates may be lost on the way: a player at rest is in one again
// this long after the last that carried it, so where it came to rest arrives.
constexpr double WORLD_UPDATE_REPEAT = 1.0;
constexpr int SLOT_TRAIL = 6;            // positions kept of each body ...
constexpr double SLOT_TRAIL_STEP = 0.1;  // ... one every this many seconds

// Disconnect codes clients understand.
enum DisconnectCode : uint32_t {
    DISCONNECT_BANNED = 1,
    DISCONNECT_CONNECTION_LIMIT = 2,
    DISCONNECT_WRONG_PROTOCOL = 3,
    DISCONNECT_SERVER_FULL = 4,
    DISCONNECT_SHUTDOWN = 5,
    DISCONNECT_KICKED = 10,
    DISCONNECT_INVALID_NAME = 20,
};

constexpr int8_t TEAM_SPECTATOR_ID = -1;


struct TeamConfig {
    std::string name; // at most 10 characters go on the wire
    PacketColor color;
};

struct GameConfig {
    std::string server_name = "Pitchmoor server";
    int max_players = GAME_MAX_SLOTS;
    TeamConfig teams[2] = {{"Blue", {255, 96, 0}}, {"Green", {0, 192, 0}}}; // colours are blue, green, red
    PacketColor fog = {255, 232, 128};
    uint8_t game_mode = PACKET_GAMEMODE_CTF; // one of the modes of server/mode.h
    uint8_t capture_limit = 10;
    double respawn_seconds = 5.0;  // after any death
    uint32_t seed = 1;             // spawn points
    // Tests and practice: bots spawn in the middle of the map, each team on
    // its own side of it and facing the other, so fights start at once.
    bool practice_spawns = false;
    // Bytes per second of map download per joining client, so a slow link is
    // not flooded; 0 hands the whole map to the transport at once.
    double map_rate = 0;
    bool log_chat = true; // chat lines go to the log
};

// Which slots a message goes to.
using PlayerMask = std::bitset<GAME_MAX_SLOTS>;

// What the game wants sent: packets (whole, id byte first) and disconnects.
// The bytes of all messages share one buffer that keeps its capacity between
// ticks, so a steady game allocates nothing here.
struct OutMessage {
    PlayerMask to;
    uint32_t offset, length;  // of the packet in Outbox::bytes
    uint32_t disconnect_code; // a disconnect when non-zero (no packet), sent after the packets before it
    // False for what the next one supersedes (world updates): the transport
    // may lose it rather than hold up what follows while it is sent again.
    bool reliable = true;
    // The join sequence, which its client waits on, goes out in the pass it
    // was queued in; the rest of the game's traffic waits for the next world
    // update and shares its datagrams.
    bool at_once = false;
};
struct Outbox {
    std::vector<uint8_t> bytes;
    std::vector<OutMessage> messages;
    uint64_t world_updates = 0; // regular world updates queued so far: the send ticks
};
void outbox_clear(Outbox* outbox);

enum SlotPhase : uint8_t {
    SLOT_FREE = 0,
    SLOT_MAP_START,  // map start sent; waiting for the cache reply
    SLOT_IN_GAME,    // state data sent; not yet spawned (team and weapon choice)
    SLOT_JOINED,     // spawned at least once: has a name, team and weapon
};

// The client program behind a slot, as it described itself.
struct ClientInfo {
    bool has_version = false;
    uint8_t identifier = 0;
    uint8_t version[3] = {0, 0, 0};
    std::string text;
    std::vector<PacketExtInfoEntry> extensions;
};

struct Slot {
    SlotPhase phase = SLOT_FREE;
    double phase_time = 0;
    uint32_t serial = 0;      // which connection holds the slot: a new one for every game_connect
    ClientInfo client;

    // The map being sent, and the block edits made after its image was taken
    // (whole packets), delivered right after the state data.
    std::shared_ptr<const MapImage> image;
    std::vector<std::vector<uint8_t>> pending_edits;
    bool map_sending = false; // the reply came; pieces go out as the rate allows
    size_t map_sent = 0;      // bytes of image->zlib queued so far
    double map_since = 0;     // when the first piece went
    int map_starts = 0;       // map starts not yet answered: only the answer to the last one counts
    bool rejoin = false;      // joined before a map change: spawns again with its name, team and weapon

    // The player, once joined.
    std::string name;
    int8_t team = TEAM_SPECTATOR_ID;
    uint8_t weapon = 0;
    uint8_t tool = TOOL_GUN;
    uint32_t kills = 0;
    PacketColor color = {111, 111, 111};
    bool alive = false;
    uint32_t lives = 0;               // spawns so far: a new life, also one that began while alive
    double spawned_at = -1e9;         // when this life began
    uint8_t health = 0;
    double respawn_at = 0;
    uint8_t keys = 0, buttons = 0;
    float position[3] = {0, 0, 0};    // map frame: where the server has the player now (server/motion.h)
    float reported[3] = {0, 0, 0};    // map frame, as last reported or spawned: what world updates carry
    float orientation[3] = {1, 0, 0}; // map frame, unit
    bool position_fresh = false;      // reported since the last world update
    bool orientation_fresh = false;
    double world_sent_at = -1e9;      // when a world update last carried this player
    double still_since = 0;           // when the movement keys were last released
    bool warned_foreign_id = false;   // logged once per slot
    bool bot = false;                 // played by the server itself (server/bot.h): no peer behind it

    // What the player may still use, as the server counts it: the client
    // keeps its own counts, the server's decide what is accepted.
    uint8_t blocks = 0;
    uint8_t grenades = 0;
    bool used_supplies = false;       // fired, reloaded, built, threw or was hurt since the last restock
    double restocked_at = -1e9;
    // Rates the client's own tool timing allows, with room for packets bunched by the network.
    RateMeter shots, swings, builds, digs;
    // What a client may send at all: packets of every kind, of the kinds
    // relayed to everyone, chat lines; and the strikes it has left for
    // packets that are malformed, speak for another player or exceed those
    // rates. Out of strikes, it is kicked.
    RateMeter intake, relays, chats, strikes;

    // The body the server moves by the movement rules between reports (live
    // players on a team), to the game time body_time.
    MoveState body{};
    double body_time = 0;
    // A hard landing's damage, held until the next report agrees the player
    // came down there (the server's body may have strayed from the client's).
    int fall_damage = 0;
    double fall_time = 0;
    float fall_where[3] = {0, 0, 0};

    // Where the body was lately, a sample every SLOT_TRAIL_STEP seconds, newest
    // at trail[(trail_next + SLOT_TRAIL - 1) % SLOT_TRAIL]: hits are checked
    // against these too, since a client aims at a view of its target that
    // trails the server's.
    float trail[SLOT_TRAIL][3] = {};
    double trail_at[SLOT_TRAIL] = {}; // when each was taken
    int trail_count = 0, trail_next = 0;
    double trail_time = 0;

    // Territory control: the territory whose capture this player last heard
    // of (-1: none) and that capture's serial number then.
    int bar_territory = -1;
    uint32_t bar_serial = 0;
};

// A live player on a side: it moves by the movement rules, fights and can be hit.
// A life's first seconds: nobody may hurt the player, nor the player anybody
// (its hits and throws are refused, whatever its client says), and no bot
// takes it for a target; so a player who has just spawned is not shot down
// before it can see where it is, and cannot shoot from the spawn either.
constexpr double SPAWN_PROTECTION_SECONDS = 3.0;
inline bool game_slot_protected(const Slot& s, double now) { return now - s.spawned_at < SPAWN_PROTECTION_SECONDS; }

inline bool game_slot_fights(const Slot& s) {
    return s.phase == SLOT_JOINED && s.alive && (s.team == 0 || s.team == 1);
}

// A grenade thrown by a player, on its way to going off.
struct ServerGrenade {
    int owner;          // slot id; -1 once the thrower left (the blast then hurts nobody)
    int8_t team;        // the thrower's team when it was thrown
    double explode_at;  // on the game's clock
    double flown_to;    // the flight is simulated up to this time
    float position[3];  // map frame
    float velocity[3];  // map frame, blocks per 1/32 s
};

// Territory control's capture of one territory under way (the state data's
// record holds its place and owner). Progress runs at rate / 20 per second
// towards `team` taking it over, as every client extrapolates it.
struct TerritoryCapture {
    uint8_t team = 2;     // whose capture is under way; the owner when none is
    int8_t rate = 0;      // + gaining, - falling back, 0 held
    float progress = 0;   // 0..1
    uint32_t serial = 0;  // changes with team and rate, so the players near it hear of it
    uint8_t first_owner = 2; // the owner when a round starts
};

struct GameMode;
struct Game;

// What a host running the game adds to it (server/hosting.h); every hook is optional.
struct GameHooks {
    void* user = nullptr;
    // A chat line (cleaned, not empty) from joined slot id. True when the host
    // took it (a command, a muted player's line): it is then not relayed.
    bool (*chat)(void* user, Game* game, int id, const std::string& text, bool team, double now) = nullptr;
    // The outbox is about to be shipped: the host reads what happened in it.
    void (*shipping)(void* user, const Game* game) = nullptr;
};

struct Game {
    GameConfig config;
    const GameMode* mode = nullptr; // set by game_init from config.game_mode
    ServerMap map;
    Slot slots[GAME_MAX_SLOTS];
    StateDataCtf ctf{};             // capture the flag's objects and scores
    StateDataTc tc{};               // territory control's territories and owners
    TerritoryCapture captures[STATE_DATA_TERRITORIES];
    double mode_time = 0;           // the mode's clock: when its tick last ran
    std::vector<ServerGrenade> grenades;
    Outbox outbox;
    double next_world_update = 0;
    uint32_t serials = 0;           // connections so far (Slot::serial)
    GameHooks hooks;
    std::mt19937 rng;
    // Scratch for world updates.
    PacketWorldUpdate world_update;
    // Told of every packet queued, with its receivers, before it is sent (a
    // demo recording); empty: nobody is.
    void (*send_tap)(void* context, const Game* game, PlayerMask to, const uint8_t* packet, size_t length) = nullptr;
    void* send_tap_context = nullptr;
};

// Prepares a game on the map already in game->map (bases and intels go on its
// surface). max_players is clamped to 1..GAME_MAX_SLOTS.
void game_init(Game* game, const GameConfig& config);

// A client of the accepted protocol connected: takes the lowest free slot and
// starts its join sequence. Returns the slot id, or -1 when the game is full
// (the caller refuses the peer with DISCONNECT_SERVER_FULL).
int game_connect(Game* game, double now);
// One packet from slot id, id byte first. Anything malformed, out of turn or
// naming another player is ignored. Malformed packets (an id or size no client
// sends), packets naming another player and packets beyond the rates a client
// keeps cost the slot a strike; one that runs out of strikes (20, one back a
// second) is kicked with the reason ("Bad packets", "Flooding", "Chat flood").
void game_receive(Game* game, int id, const uint8_t* packet, size_t length, double now);
// The transport lost slot id; frees it and tells the others.
void game_disconnect(Game* game, int id, double now);
// Sends the reason as a system message, then disconnects with DISCONNECT_KICKED.
// False when the slot is not in use.
bool game_kick(Game* game, int id, const char* reason, double now);
// game->map was replaced (and game->config.game_mode may name another mode):
// the mode's objects go on the new map, and every slot in use starts the join
// sequence again from the map start, as a new joiner; those who had joined
// keep name, team and weapon and spawn once they have the state data. Bots
// have the map at once and spawn right away.
void game_change_map(Game* game, double now);
// Periodic work: world updates every WORLD_UPDATE_INTERVAL, respawns, map
// transfers whose cache reply did not come, the next pieces of paced transfers.
void game_tick(Game* game, double now);

// Slots that have received the state data (they take part in the game's traffic).
PlayerMask game_in_game(const Game* game);
int game_player_count(const Game* game);

// Text from a client made safe to show and log: control bytes dropped, at
// most limit bytes kept.
std::string text_clean(std::string_view raw, size_t limit);
// A name as sent, made displayable: control bytes dropped, blanks at the ends
// trimmed, cut to PLAYER_NAME_MAX. May return an empty name.
std::string player_name_clean(std::string_view raw);
// A clean name unique among the joined players other than slot `self`
// (case-insensitively): an empty name becomes "Player1", "Player2", ...; a
// taken one gets the lowest number from 2 that frees it, cut to fit.
std::string game_unique_name(const Game* game, int self, const std::string& clean);
