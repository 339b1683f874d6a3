#include "net/map_transfer.h"

#include "base/file.h"
#include "base/paths.h"
#include "base/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/handlers.h"
#include "net/network.h"
#include "protocol/protocol.h"
#include "world/map.h"

#include <libdeflate.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

// 1 while the current transfer's map came from the cache file; state data then discards the
// download instead of inflating it. Each map start clears it first.
int map_cached = 0;

namespace {

// The buffers come from malloc because the download grows with realloc, so they must be released
// with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompression, run on a thread of its own: the worker owns it until
// `done`, the main thread after.
struct InflateJob {
    Bytes input;
    size_t input_size = 0;
    Bytes output;
    size_t produced = 0;
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    uint32_t generation = 0; // map_generation when it started
    std::atomic<bool> done{false};
};

struct MapTransferState {
    Bytes download;
    size_t size = 0;
    size_t capacity = 0;
    bool overflowed = false; // logged once per transfer
    bool receiving = false;  // from map start until the state data
    float last_piece = 0;    // window_time of the map start or the last piece
    MapInflateStats last_inflate = {};
    std::unique_ptr<InflateJob> job;
    std::thread worker;
    ~MapTransferState() {
        // A process ending mid-decompression waits for it (a fraction of a second).
        if (worker.joinable()) worker.join();
    }
};

MapTransferState& state() {
    static MapTransferState s;
    return s;
}

// Size and capacity drop to 0 together with the pointer, so a later chunk sees no room and
// allocates anew: realloc on null acts as malloc.
void release_download() {
    MapTransferState& s = state();
    s.download.reset();
    s.size = s.capacity = 0;
}

// The wire name fills its 10 bytes and may lack a terminator, so one is added at index 10;
// team.name needs room for 11.
void copy_team(TeamInfo& team, const char (&name)[10], PacketColor color) {
    std::memcpy(team.name, name, sizeof name);
    team.name[sizeof name] = 0;
    team.red = color.red;
    team.green = color.green;
    team.blue = color.blue;
}

// Points the handlers would refuse (net/handlers.h) keep what was there before.
void copy_ctf(const StateDataCtf& in) {
    CtfState& out = gamestate.ctf_state;
    out.score[0] = in.score[0];
    out.score[1] = in.score[1];
    out.capture_limit = in.capture_limit;
    out.intel_flags = in.intel_flags;
    for (int team = 0; team < 2; team++) {
        const auto& intel = in.intel[team];
        if (in.intel_flags & (1u << team)) {
            out.intel[team] = {};
            out.intel[team].carrier = intel.carrier;
        } else if (handlers_point_ok(intel.x, intel.y, intel.z)) {
            out.intel[team] = {};
            out.intel[team].pos = {intel.x, intel.y, intel.z};
        }
        const auto& base = in.base[team];
        if (!handlers_point_ok(base.x, base.y, base.z)) continue;
        out.base[team][0] = base.x;
        out.base[team][1] = base.y;
        out.base[team][2] = base.z;
    }
}

void copy_tc(const StateDataTc& in) {
    gamestate.tc_state.territory_count = in.territory_count;
    for (int i = 0; i < TERRITORIES_MAX; i++) {
        const auto& t = in.territory[i];
        Territory& out = gamestate.tc_state.territory[i];
        out.team = t.team;
        if (!handlers_point_ok(t.x, t.y, t.z)) continue;
        out.x = t.x;
        out.y = t.y;
        out.z = t.z;
    }
}

// One pass into a buffer of the largest size a map can have: the pages a real
// map does not reach are never touched, and a stream that would inflate past
// it (a bomb) is refused after writing it once, not retried ever larger.
void inflate_run(InflateJob* job) {
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) PM_OUT_OF_MEMORY();
    job->output.reset(static_cast<uint8_t*>(std::malloc(MAP_DATA_LIMIT)));
    if (!job->output) PM_OUT_OF_MEMORY();
    job->result = libdeflate_zlib_decompress(decompressor.get(), job->input.get(), job->input_size,
                                             job->output.get(), MAP_DATA_LIMIT, &job->produced);
    job->input.reset();
    job->done.store(true, std::memory_order_release);
}

// Hands the download to a decompression thread; the map goes into play when
// it is done (finish_inflate).
void start_inflate() {
    MapTransferState& s = state();
    auto job = std::make_unique<InflateJob>();
    job->input = std::move(s.download);
    job->input_size = s.size;
    job->generation = map_generation.load();
    release_download();
    InflateJob* raw = job.get();
    s.job = std::move(job);
    try {
        s.worker = std::thread(inflate_run, raw);
    } catch (const std::system_error&) {
        inflate_run(raw); // no thread to be had: here, then
    }
}

// Main thread, once the job is done: puts the map in play (unless another map
// was put in play meanwhile) and ends the loading screen.
void finish_inflate() {
    MapTransferState& s = state();
    if (s.worker.joinable()) s.worker.join();
    std::unique_ptr<InflateJob> job = std::move(s.job);
    MapInflateStats& stats = s.last_inflate;
    stats = {1, MAP_DATA_LIMIT, 0, false};
    gamestate.map_loading = 0;
    if (job->result != LIBDEFLATE_SUCCESS) {
        log_error("Map data is damaged or inflates past %zu bytes, keeping the previous map", MAP_DATA_LIMIT);
        return;
    }
    if (job->generation != map_generation.load()) {
        log_warn("Another map was put in play while this one was decompressed; it is dropped");
        return;
    }
    stats.size = job->produced;
    if (!gamestate_replace_map(job->output.get(), stats.size))
        log_warn("Map data ends early: the rest of the map is solid");
    stats.installed = true;
}

} // namespace

// A view, not a copy: the pointer stays owned here and may become invalid with the next chunk, map
// start or state data.
MapDownload map_download() {
    const MapTransferState& s = state();
    return {s.download.get(), s.size, s.capacity};
}

MapInflateStats map_transfer_last_inflate() {
    return state().last_inflate;
}

bool map_transfer_update() {
    MapTransferState& s = state();
    if (!s.job) return true;
    if (!s.job->done.load(std::memory_order_acquire)) return false;
    finish_inflate();
    return true;
}

void map_transfer_finish() {
    if (state().job) finish_inflate();
}

void map_cache_path(uint32_t crc32, char* path, size_t size) {
    char name[16];
    std::snprintf(name, sizeof name, "%02X%02X%02X%02X.vxl", crc32 & 255, (crc32 >> 8) & 255, (crc32 >> 16) & 255,
                  crc32 >> 24);
    std::snprintf(path, size, "%s", paths_user_file(USER_CACHE, name).c_str());
}

void read_PacketMapStart(const uint8_t* payload, size_t length) {
    PacketMapStart start;
    if (!packet_decode(payload, length, &start)) return;
    map_transfer_finish();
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
        char path[4096];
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
    MapTransferState& s = state();
    s.receiving = false;
    release_download();
    // A map the last connection was still decompressing is not this one's.
    if (s.worker.joinable()) s.worker.join();
    s.job.reset();
}

void read_PacketStateData(const uint8_t* payload, size_t length) {
    PacketStateData data;
    if (!packet_decode(payload, length, &data)) return;
    map_transfer_finish();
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
    notification.duration = 0;

    MapTransferState& s = state();
    log_info("map data was %i bytes", static_cast<int>(s.size));
    if (map_cached) {
        gamestate.map_loading = 0;
        s.last_inflate = {};
        release_download();
        return;
    }
    // The loading screen stays until the map is in play.
    start_inflate();
}
