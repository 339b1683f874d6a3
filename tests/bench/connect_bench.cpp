// The real join: from the click on a server (serverlist_join, as the browser
// calls it) until the map can be played, drawn whole (every chunk of its
// rebuild uploaded, the team screen up), against pitchmoor-server on
// loopback serving its generated terrain. The whole program runs in this
// process, in a scratch run directory with the shipped config.ini; the map
// cache is emptied before every join, so each downloads the map as a
// newcomer does. Whatever the connection code does on the way (version
// attempts, waits) is in the figure. Needs a display: run under xvfb-run
// (LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer), by hand.

#include "app/app.h"
#include "core/config.h"
#include "game/gamestate.h"
#include "net/network.h"
#include "render/chunk.h"
#include "render/screen.h"
#include "ui/screens.h"

#include "interleave.h"
#include "process.h"
#include "support/server_process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

ServerProcess server;
fs::path scratch;

bool playable() {
    return screen_active == &screen_ingame && gamestate_world_shown() && chunk_rebuild_waiting() == 0;
}

// One join, in seconds; -1 when the map was not playable within 20 s.
double join_once() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratch / "cache", error)) fs::remove_all(entry.path(), error);
    const std::string address = "kro://127.0.0.1:" + std::to_string(server.port);
    const double start = bench::monotonic_seconds();
    serverlist_join(address.c_str(), nullptr, false);
    while (!playable() && bench::monotonic_seconds() - start < 20.0) main_frame();
    const double seconds = playable() ? bench::monotonic_seconds() - start : -1;
    // Back to the browser, the server told, its slot freed before the next join.
    network_disconnect();
    screen_change(&screen_serverlist);
    for (int i = 0; i < 5; i++) {
        main_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.read_available();
    return seconds;
}

void BM_ConnectToPlayable(benchmark::State& state) {
    for (auto _ : state) {
        const auto seconds = bench::interleaved(1, bench::rounds(10), 1, [](int) { return join_once(); });
        for (double s : seconds[0])
            if (s < 0) {
                state.SkipWithError("a join did not reach a playable map");
                return;
            }
        bench::report_alone(state, seconds[0]);
    }
    state.SetLabel("pitchmoor-server on loopback, its generated terrain, no map cache; goal 200 ms");
}
BENCHMARK(BM_ConnectToPlayable)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

bool prepare_run_directory() {
    scratch = bench::scratch_run_directory("pitchmoor-connect-bench",
                                           (fs::path(PM_SOURCE_DIR) / "data" / "config.ini").string());
    return !scratch.empty() && chdir(scratch.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!server.start({"--generate", "1"})) {
        std::fprintf(stderr, "connect bench: pitchmoor-server did not start:\n%s\n", server.output.c_str());
        return 1;
    }
    if (!prepare_run_directory()) {
        std::fprintf(stderr, "connect bench: could not make the scratch run directory\n");
        return 1;
    }
    char program[] = "pitchmoor";
    char* app_argv[] = {program, nullptr};
    if (app_start(1, app_argv) != -1) {
        std::fprintf(stderr, "connect bench: the program did not start (display?)\n");
        return 1;
    }
    main_frame();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    std::error_code error;
    fs::remove_all(scratch, error);
    // The program's exit handler disconnects and closes the window.
    return 0;
}
