// The map's part of a join, without the network: decode, mesh and upload.
// From the map start of a generated 512 x 512 x 64 terrain map, through its
// zlib pieces and the state data (decompression and the map replaced), until
// every chunk of its rebuild has been uploaded (the frame then draws the map
// whole), in milliseconds, against the whole-map copies of the former design
// in interleaved rounds, for 1, 2, 4 and 8 workers. The packets go through the
// client's real dispatch; the chunk workers and the GL upload are the real
// ones. (The first figures of this benchmark, before region snapshots and the
// rebuild handed out at once: about 130 ms with 1 worker and 53 ms with 4.)
// The whole join against a server is bench_connect's. Needs a display: run
// under xvfb-run (with LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer),
// by hand.

#include "core/config.h"
#include "base/log.h"
#include "core/window.h"
#include "game/gamestate.h"
#include "net/handlers.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "render/chunk.h"
#include "render/displaylist.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "world/map.h"

#include "gl_window.h"
#include "interleave.h"
#include "mapgen/mapgen.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr size_t PIECE = 8192;

std::vector<uint8_t> compressed_map;

bool open_window() {
    if (!bench::open_gl_window(320, 240, "map install bench", false)) return false;
    texture_generate();
    world_init();
    displaylist_choose_path(2, 0);
    map_init();
    return true;
}

bool make_map() {
    BlockMap map{};
    if (!mapgen_generate(&map, "terrain", 7)) return false;
    std::vector<uint8_t> vxl(blockmap_encode_bound(&map));
    size_t length = 0;
    blockmap_encode(&map, vxl.data(), &length);
    blockmap_free(&map);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    compressed_map.resize(libdeflate_zlib_compress_bound(c, length));
    compressed_map.resize(libdeflate_zlib_compress(c, vxl.data(), length, compressed_map.data(), compressed_map.size()));
    libdeflate_free_compressor(c);
    return !compressed_map.empty();
}

template <class T> void deliver(const T& record) {
    const std::vector<uint8_t> bytes = packet_to_bytes(record);
    network_dispatch(bytes.data(), bytes.size());
}

enum Snapshots { REGION = 0, FULL = 1 };

// One install: from the map start until the frame could draw the map whole
// (every chunk of its rebuild uploaded), in seconds.
double install_once(int snapshots) {
    chunk_full_snapshots = snapshots == FULL;
    // The last install's duplicate jobs (ring corners) finish outside the timing.
    while (channel_size(chunk_jobs) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    chunk_upload_results();
    PacketStateData game{};
    game.player_id = 0;
    game.gamemode = PACKET_GAMEMODE_CTF;
    const auto start = std::chrono::steady_clock::now();
    deliver(PacketMapStart{static_cast<uint32_t>(compressed_map.size()), false, 0, ""});
    for (size_t at = 0; at < compressed_map.size(); at += PIECE) {
        const size_t n = std::min(PIECE, compressed_map.size() - at);
        deliver(PacketMapChunk{{compressed_map.begin() + static_cast<long>(at),
                                compressed_map.begin() + static_cast<long>(at + n)}});
    }
    deliver(game);
    // The network's part of each frame: the map goes into play once it is
    // decompressed (on a thread of its own).
    while (!map_transfer_update()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The frame loop's part: uploads at the start of each frame until the map is whole.
    while (chunk_rebuild_waiting() > 0) {
        chunk_upload_results();
        if (chunk_rebuild_waiting() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MapDecodeMeshUpload(benchmark::State& state) {
    chunk_init(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(10), 1, install_once);
        bench::report(state, seconds, REGION, FULL, benchmark::kMillisecond);
    }
    chunk_full_snapshots = false;
    const MapInflateStats inflate = map_transfer_last_inflate();
    state.counters["compressed_KiB"] = static_cast<double>(compressed_map.size()) / 1024.0;
    state.counters["map_KiB"] = static_cast<double>(inflate.size) / 1024.0;
    state.SetLabel("reference: whole-map copies");
    chunk_stop_workers();
}

BENCHMARK(BM_MapDecodeMeshUpload)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LOG_WARN);
    config_defaults(settings);
    if (!open_window()) {
        std::fprintf(stderr, "map install bench: no window (run under xvfb-run)\n");
        return 1;
    }
    handlers_install(network_handlers);
    gamestate_remesh_all = chunk_rebuild_all;
    if (!make_map()) {
        std::fprintf(stderr, "map install bench: could not make the map\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    glfwTerminate();
    return 0;
}
