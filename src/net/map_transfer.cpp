#include "net/map_transfer.h"

#include "base/file.h"
#include "base/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/network.h"
#include "protocol/protocol.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int map_cached = 0;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct MapTransferState {
    Bytes download;
    size_t size = 0;
    size_t capacity = 0;
    bool overflowed = false; // logged once per transfer
    bool receiving = false;  // from map start until the state data
    float last_piece = 0;    // window_time of the map start or the last piece
    MapInflateStats last_inflate = {};
};

MapTransferState& state() {
    static MapTransferState s;
    return s;
}

void release_download() {
    MapTransferState& s = state();
    s.download.reset();
    s.size = s.capacity = 0;
}

void copy_team(TeamInfo& team, const char (&name)[10], PacketColor color) {
    std::memcpy(team.name, name, sizeof name);
    team.name[sizeof name] = 0;
    team.red = color.red;
    team.green = color.green;
    team.blue = color.blue;
}

void copy_ctf(const StateDataCtf& in) {
    CtfState& out = gamestate.ctf_state;
    out.score[0] = in.score[0];
    out.score[1] = in.score[1];
    out.capture_limit = in.capture_limit;
    out.intel_flags = in.intel_flags;
    for (int team = 0; team < 2; team++) {
        out.intel[team] = {};
        if (in.intel_flags & (1u << team))
            out.intel[team].carrier = in.intel[team].carrier;
        else
            out.intel[team].pos = {in.intel[team].x, in.intel[team].y, in.intel[team].z};
        out.base[team][0] = in.base[team].x;
        out.base[team][1] = in.base[team].y;
        out.base[team][2] = in.base[team].z;
    }
}

void copy_tc(const StateDataTc& in) {
    gamestate.tc_state.territory_count = in.territory_count;
    for (int i = 0; i < TERRITORIES_MAX; i++)
        gamestate.tc_state.territory[i] = {in.territory[i].x, in.territory[i].y, in.territory[i].z,
                                           in.territory[i].team};
}

// Runs the decompressor over the download into a buffer growing by MAP_GROWTH
// until the stream fits, then puts the map in play. False keeps the old map.
bool inflate_and_install() {
    MapTransferState& s = state();
    MapInflateStats& stats = s.last_inflate;
    stats = {};
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) PM_OUT_OF_MEMORY();
    size_t capacity = MAP_GROWTH;
    Bytes out(static_cast<uint8_t*>(std::malloc(capacity)));
    if (!out) PM_OUT_OF_MEMORY();
    for (;;) {
        stats.attempts++;
        stats.capacity = capacity;
        size_t produced = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(decompressor.get(), s.download.get(), s.size,
                                                                     out.get(), capacity, &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            stats.size = produced;
            break;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= MAP_DATA_LIMIT) {
            log_error("Map data is damaged, keeping the previous map");
            release_download();
            return false;
        }
        capacity += MAP_GROWTH;
        // Starts over anyway: the old contents need not move.
        out.reset(static_cast<uint8_t*>(std::malloc(capacity)));
        if (!out) PM_OUT_OF_MEMORY();
    }
    if (!gamestate_replace_map(out.get(), stats.size)) log_warn("Map data ends early: the rest of the map is solid");
    stats.installed = true;
    release_download();
    return true;
}

} // namespace

MapDownload map_download() {
    const MapTransferState& s = state();
    return {s.download.get(), s.size, s.capacity};
}

MapInflateStats map_transfer_last_inflate() {
    return state().last_inflate;
}

void map_cache_path(uint32_t crc32, char* path, size_t size) {
    std::snprintf(path, size, "cache/%02X%02X%02X%02X.vxl", crc32 & 255, (crc32 >> 8) & 255, (crc32 >> 16) & 255,
                  crc32 >> 24);
}

void read_PacketMapStart(const uint8_t* payload, size_t length) {
    PacketMapStart start;
    if (!packet_decode(payload, length, &start)) return;
    MapTransferState& s = state();
    s.download.reset(static_cast<uint8_t*>(std::malloc(MAP_GROWTH)));
    if (!s.download) PM_OUT_OF_MEMORY();
    s.size = 0;
    s.capacity = MAP_GROWTH;
    s.overflowed = false;
    s.receiving = true;
    s.last_piece = window_time();
    network_set_joined(false);
    gamestate.map_loading = 1;
    map_cached = 0;
    gamestate.map_total_size = start.size;
    gamestate.map_download_size = 0;

    if (start.has_crc) {
        log_info("map name: %s", start.name.c_str());
        log_info("map crc32: 0x%08X", start.crc32);
        char path[32];
        map_cache_path(start.crc32, path, sizeof path);
        log_info("%s", path);
        FileBuffer file;
        // A cache file that cannot be read is as good as none: the download goes ahead.
        if (file_exists(path) && file_try_load(path, file)) {
            map_cached = 1;
            gamestate_replace_map(file.bytes(), file.size);
        }
        network_send_record(PacketMapCached{static_cast<uint8_t>(map_cached)});
    }
    player_reset_all();
    camera.mode = CAM_OVERVIEW;
}

void read_PacketMapChunk(const uint8_t* payload, size_t length) {
    MapTransferState& s = state();
    s.last_piece = window_time();
    if (s.size + length > MAP_DATA_LIMIT) {
        if (!s.overflowed) log_error("Map data exceeds %zu bytes; the rest is dropped", MAP_DATA_LIMIT);
        s.overflowed = true;
        return;
    }
    if (s.size + length > s.capacity) {
        size_t capacity = s.capacity;
        // One step may not be enough for one large piece.
        while (s.size + length > capacity) capacity += MAP_GROWTH;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s.download.get(), capacity));
        if (!grown) PM_OUT_OF_MEMORY();
        (void)s.download.release();
        s.download.reset(grown);
        s.capacity = capacity;
    }
    if (length) std::memcpy(s.download.get() + s.size, payload, length);
    s.size += length;
    gamestate.map_download_size = static_cast<uint32_t>(s.size);
}

bool map_transfer_stalled(float now) {
    const MapTransferState& s = state();
    return s.receiving && now - s.last_piece >= MAP_STALL_SECONDS;
}

void map_transfer_abandon() {
    state().receiving = false;
    release_download();
}

void read_PacketStateData(const uint8_t* payload, size_t length) {
    PacketStateData data;
    if (!packet_decode(payload, length, &data)) return;
    state().receiving = false;
    copy_team(gamestate.teams[0], data.team_a_name, data.team_a);
    copy_team(gamestate.teams[1], data.team_b_name, data.team_b);

    gamestate.gamemode = data.gamemode;
    if (data.gamemode == PACKET_GAMEMODE_CTF)
        copy_ctf(data.ctf);
    else if (data.gamemode == PACKET_GAMEMODE_TC)
        copy_tc(data.tc);
    else
        log_error("Unknown gamemode!");

    player_sound_request(event_sounds.intro, PLAYER_SOUND_LOCAL, -1, {0, 0, 0});
    gamestate.fog_color[0] = data.fog.red / 255.0f;
    gamestate.fog_color[1] = data.fog.green / 255.0f;
    gamestate.fog_color[2] = data.fog.blue / 255.0f;

    local_player_id = data.player_id;
    Player& local = players[local_player_id];
    local_player.health = 100;
    local_player.blocks = 50;
    local_player.grenades = 3;
    int magazine, reserve;
    gamestate_weapon_ammo(local.weapon, &magazine, &reserve);
    local_player.ammo = static_cast<uint8_t>(magazine);
    local_player.ammo_spare = static_cast<uint8_t>(reserve);
    local.color[0] = local.color[1] = local.color[2] = 111;
    local_player.reloading = false;

    camera.mode = CAM_OVERVIEW;
    gamestate.selection_screen = 1;
    gamestate.map_loading = 0;
    notification.duration = 0;

    MapTransferState& s = state();
    log_info("map data was %i bytes", static_cast<int>(s.size));
    if (map_cached) {
        s.last_inflate = {};
        release_download();
        return;
    }
    inflate_and_install();
}
