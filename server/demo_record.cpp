/*
 * Turns what the game queues for its players into a demo file, with the game's state as keyframes
 * in between. Starting opens the writer, writes the first keyframe and only then hooks on_send
 * into the game, which filters the queued packets and stamps them with the time the loop last
 * stored. Ticks add keyframes and flush; finishing unhooks and closes. A map change finishes and
 * starts again, since a demo's header names one map.
 */
#include "server/demo_record.h"

#include "base/file.h"
#include "base/log.h"
#include "base/version.h"
#include "server/mode.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

namespace {

constexpr size_t NAME_PART = 40;

// Packets that only ever concern the player they are sent to.
bool personal(const uint8_t* packet, size_t length) {
    // The recipients alone cannot tell these apart: with one player in the game, a packet for that
    // player also goes to everyone. Chat is judged by its kind, the third byte, so the length is
    // checked before it is read.
    switch (packet[0]) {
    case PacketSetHP::ID:
    case PacketRestock::ID:
    case PacketProgressBar::ID:
    case PacketStateData::ID:
    case PacketMapStart::ID:
    case PacketMapChunk::ID:
    case PacketExistingPlayer::ID:
    case PacketExtInfo::ID:
    case PacketVersionRequest::ID:
    case PacketHandshakeInit::ID: return true;
    // Replies to one player and kick reasons.
    case PacketChatMessage::ID: return length > 2 && packet[2] == CHAT_KIND_SYSTEM;
    default: return false;
    }
}

// Packets a player's own action makes the server pass on to everyone else.
bool relayed(uint8_t id) {
    switch (id) {
    case PacketInputData::ID:
    case PacketWeaponInput::ID:
    case PacketGrenade::ID:
    case PacketSetTool::ID:
    case PacketSetColor::ID:
    case PacketWeaponReload::ID:
    case PacketChangeWeapon::ID: return true;
    default: return false;
    }
}

uint32_t ms_of(const ServerDemo* d, double now) {
    // A time before the start counts as 0, since a negative value has no unsigned equivalent. With
    // start 12.5, now 14.0 gives 1500.
    const double t = (now - d->start) * 1000.0;
    return t <= 0 ? 0 : uint32_t(t);
}

void on_send(void* context, const Game* game, PlayerMask to, const uint8_t* packet, size_t length) {
    ServerDemo* d = static_cast<ServerDemo*>(context);
    if (!d->open || length == 0 || personal(packet, length)) return;
    const PlayerMask in_game = game_in_game(game);
    // With slots 0, 1 and 2 in the game, a packet to 0 and 2 misses only 1, so it is kept if its
    // kind is relayed. One that also goes to a slot still loading the map is dropped.
    const PlayerMask missing = in_game & ~to;
    // Everyone in the game, or everyone but the one whose action it passes on.
    const bool everyone = (to & ~in_game).none() && (missing.none() || (missing.count() == 1 && relayed(packet[0])));
    if (!everyone) return;
    // The tap is given no clock, so the packet takes the time of the last tick or, before the
    // first one, of the start.
    demo_write_packet(&d->writer, ms_of(d, d->now), packet, length);
}

void put3(float out[3], const float in[3]) {
    for (int i = 0; i < 3; i++) out[i] = in[i];
}

void keyframe(ServerDemo* d, const Game* game, double now) {
    BlockMapBytes vxl = blockmap_encode_whole(&game->map.blocks);
    if (!vxl.data) PM_OUT_OF_MEMORY();
    demo_write_keyframe(&d->writer, ms_of(d, now), server_demo_state(game), vxl.data.get(), vxl.size);
    d->last_keyframe = now;
}

} // namespace

DemoKeyframe server_demo_state(const Game* game) {
    DemoKeyframe k;
    DemoGame& g = k.game;
    g.local_player_id = SERVER_DEMO_OBSERVER;
    g.gamemode = game->mode->gamemode;
    for (int t = 0; t < 2; t++) {
        const TeamConfig& team = game->config.teams[t];
        g.teams[t] = {team.name.substr(0, 10), team.color.red, team.color.green, team.color.blue};
    }
    g.fog[0] = game->config.fog.red;
    g.fog[1] = game->config.fog.green;
    g.fog[2] = game->config.fog.blue;
    // The mode's records in their wire layout, as the state data carries them.
    PacketStateData state{};
    state.gamemode = game->mode->gamemode;
    game->mode->fill_state(game, &state);
    std::vector<uint8_t> bytes(packet_size(state));
    size_t n = 0;
    // Skipping the packet's fixed head leaves the mode's records. Each copy is capped at its
    // array, and a failed encoding or one without records leaves both arrays as constructed.
    if (packet_encode(state, bytes.data(), bytes.size(), &n) && n > STATE_DATA_FIXED) {
        const size_t mode_bytes = n - STATE_DATA_FIXED;
        if (state.gamemode == PACKET_GAMEMODE_TC)
            std::memcpy(g.tc, bytes.data() + STATE_DATA_FIXED, std::min(mode_bytes, sizeof g.tc));
        else
            std::memcpy(g.ctf, bytes.data() + STATE_DATA_FIXED, std::min(mode_bytes, sizeof g.ctf));
    }
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        // Slots still loading or not yet joined are skipped, so an entry's place in the list is
        // not its id.
        if (s.phase != SLOT_JOINED) continue;
        DemoPlayer p;
        p.id = uint8_t(id);
        p.flags = uint8_t((s.alive ? DEMO_PLAYER_ALIVE : 0) | (s.body.in_air ? DEMO_PLAYER_IN_AIR : 0) |
                          (s.body.in_water ? DEMO_PLAYER_IN_WATER : 0));
        p.team = s.team;
        p.weapon = s.weapon;
        p.tool = s.tool;
        p.keys = s.keys;
        p.buttons = s.buttons;
        p.color[0] = s.color.red;
        p.color[1] = s.color.green;
        p.color[2] = s.color.blue;
        p.kills = int32_t(s.kills);
        put3(p.position, s.position);
        const Vec3f v = render_to_map_dir(s.body.velocity);
        p.velocity[0] = v.x;
        p.velocity[1] = v.y;
        p.velocity[2] = v.z;
        put3(p.orientation, s.orientation);
        p.name = s.name.substr(0, 19);
        k.players.push_back(std::move(p));
    }
    return k;
}

bool server_demo_start(ServerDemo* d, Game* game, const std::string& dir, const std::string& address, double now,
                       std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    const time_t wall = std::time(nullptr);
    struct tm local;
    localtime_r(&wall, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M", &local);
    const std::string base = dir + "/" + date + "_" + demo_safe_name(game->config.server_name, NAME_PART) + "_" +
                             demo_safe_name(game->map.name, NAME_PART);
    std::string path = base + ".demo";
    // A second demo of the same name within the minute gets "_2", the next "_3", so an earlier one
    // is not overwritten.
    for (int i = 2; file_exists(path.c_str()); i++) path = base + "_" + std::to_string(i) + ".demo";

    std::shared_ptr<const MapImage> image = server_map_image(&game->map);
    DemoHeader h;
    h.flags = DEMO_FLAG_SERVER;
    h.program_version = PITCHMOOR_VERSION;
    h.start_time = int64_t(wall);
    h.server_name = game->config.server_name;
    h.server_address = address;
    h.map_name = game->map.name;
    h.map_crc = image->crc32;
    h.game_mode = game->mode->gamemode;
    // Failing here leaves `open` and the game's tap as they were.
    if (!demo_writer_open(&d->writer, path.c_str(), h, error)) return false;
    d->open = true;
    d->failure_told = false;
    d->dir = dir;
    d->address = address;
    d->start = now;
    d->now = now;
    // Needs `start` set first, so that it lands at time 0, and comes before the tap, so that
    // packets follow the state they change.
    keyframe(d, game, now);
    demo_writer_flush(&d->writer);
    game->send_tap = on_send;
    // The game keeps this raw pointer, so the demo must stay at its address until
    // server_demo_finish.
    game->send_tap_context = d;
    log_info("recording the game to %s", path.c_str());
    return true;
}

void server_demo_tick(ServerDemo* d, Game* game, double now) {
    if (!d->open) return;
    d->now = now;
    if ((now - d->last_keyframe) * 1000.0 >= DEMO_KEYFRAME_INTERVAL_MS) keyframe(d, game, now);
    demo_writer_flush(&d->writer);
    if (d->writer.failed && !d->failure_told) {
        log_error("the demo %s is not being written: %s", d->writer.path.c_str(), d->writer.error.c_str());
        d->failure_told = true;
    }
}

void server_demo_next_map(ServerDemo* d, Game* game, double now) {
    if (!d->open) return;
    const std::string dir = d->dir, address = d->address;
    // Both demos use the same writer, so the old one is closed first. This also clears `open`,
    // which stays false if the new start fails.
    server_demo_finish(d, game, now);
    std::string error;
    if (!server_demo_start(d, game, dir, address, now, &error))
        log_error("recording stops: the next map's demo cannot be made: %s", error.c_str());
}

void server_demo_finish(ServerDemo* d, Game* game, double now) {
    if (!d->open) return;
    // A tap that another recording has since put on the game stays.
    if (game->send_tap_context == d) {
        game->send_tap = nullptr;
        game->send_tap_context = nullptr;
    }
    const std::string path = d->writer.path;
    std::string error;
    if (demo_writer_finish(&d->writer, ms_of(d, now), &error))
        log_info("saved the demo %s", path.c_str());
    else
        log_error("the demo %s may be incomplete: %s", path.c_str(), error.c_str());
    // Cleared even when finishing failed, so a second call does nothing.
    d->open = false;
}
