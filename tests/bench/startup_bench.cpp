// Start-up figures, each from the start of a fresh process (fork and exec) to
// a point it reports, against a bare window of the same size opened the same
// way by a program linked with the window system and GL alone
// (bench_bare_window: the window shown, one cleared frame swapped), in
// interleaved rounds:
//   - first_frame: the program's whole start-up and its first frame (the
//     server browser);
//   - map_whole: the program started with a generated 512 x 512 terrain map
//     file, until the frame that draws that map whole, every chunk uploaded;
//   - in a game: the program started with -kro:// against pitchmoor-server on
//     loopback (its generated terrain, no map cache), until the map is
//     playable and drawn whole; only its memory is reported here (the join's
//     time is bench_connect's).
// Beside the times, each child's peak resident set then, against the bare
// window's. Sounds load through OpenAL's file-writing backend, so that the
// figures include them on a machine without an audio device. Needs a display
// and the data files: run under xvfb-run (LIBGL_ALWAYS_SOFTWARE=1 for Mesa's
// software renderer), by hand.

#include "app/app.h"
#include "core/config.h"
#include "game/gamestate.h"
#include "render/chunk.h"
#include "render/screen.h"
#include "ui/screens.h"

#include "interleave.h"
#include "process.h"
#include "mapgen/mapgen.h"
#include "support/server_process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The child's report: the monotonic clock at its point and its peak resident
// set so far (KiB).
// PM_BENCH_SMAPS=FILE keeps the child's memory map then (/proc/self/smaps),
// to see where the resident set goes.
[[noreturn]] void report_and_leave() {
    if (const char* keep = std::getenv("PM_BENCH_SMAPS")) {
        // Read through: /proc files have no size to copy by.
        FILE* in = std::fopen("/proc/self/smaps", "r");
        FILE* out = std::fopen(keep, "w");
        char buffer[4096];
        for (size_t n; in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        // And the allocator's own account (in use and free, per arena) beside it.
        if (FILE* heap = std::fopen((std::string(keep) + ".malloc").c_str(), "w")) {
            malloc_info(0, heap);
            std::fclose(heap);
        }
    }
    bench::child_report({bench::monotonic_seconds(), bench::peak_rss_kib()});
}

int child_program(int argc, char** argv, bool until_map) {
    if (app_start(argc, argv) >= 0) return 1;
    for (int frames = 0; frames < 100000; frames++) {
        main_frame();
        if (!until_map) report_and_leave();
        if (until_map && screen_active == &screen_ingame && gamestate_world_shown() && chunk_rebuild_waiting() == 0)
            report_and_leave();
    }
    return 1;
}

struct Setup {
    std::string self;
    std::string bare; // bench_bare_window beside this program
    std::string map_path;
    std::string sound_conf;
    std::string join_dir; // the joining child's scratch run directory
    std::string join_address; // -kro://127.0.0.1:PORT
    int width = 800, height = 600;
};
Setup setup;

// Seconds from just before the fork to the child's report, and the child's
// peak resident set (KiB) then; -1 seconds on failure.
struct Run {
    double seconds = -1, peak_kib = 0;
};
Run run_child(const std::vector<std::string>& args) {
    const bench::ChildRun child =
        bench::run_child(args, {"ALSOFT_CONF=" + setup.sound_conf}, std::getenv("PM_BENCH_VERBOSE") == nullptr);
    if (!child.ok || child.figures.size() < 2) return {};
    return {child.figures[0] - child.started, child.figures[1]};
}

enum { BARE = 0, FIRST_FRAME = 1, MAP_WHOLE = 2, IN_GAME = 3, CONFIGS = 4 };

ServerProcess server;

// Peak resident sets (KiB) of the runs, by configuration.
std::vector<std::vector<double>> peaks(CONFIGS);

const std::vector<std::vector<double>>& samples() {
    static std::vector<std::vector<double>> seconds;
    if (!seconds.empty()) return seconds;
    const std::string size[2] = {std::to_string(setup.width), std::to_string(setup.height)};
    int round_run = 0;
    seconds = bench::interleaved(CONFIGS, bench::rounds(10), 1, [&](int config) {
        Run run;
        switch (config) {
        case BARE: run = run_child({setup.bare, size[0], size[1]}); break;
        case FIRST_FRAME: run = run_child({setup.self, "--child-program"}); break;
        case MAP_WHOLE: run = run_child({setup.self, "--child-map", setup.map_path}); break;
        default: {
            // A newcomer: the map is downloaded, not found in the cache.
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::path(setup.join_dir) / "cache", error);
            run = run_child({setup.self, "--child-join", setup.join_dir, setup.join_address});
            break;
        }
        }
        // The warm-up round's figures are dropped with its times.
        if (round_run++ >= CONFIGS) peaks[static_cast<size_t>(config)].push_back(run.peak_kib);
        return run.seconds;
    });
    return seconds;
}

bool failed(benchmark::State& state) {
    static const char* const WHAT[CONFIGS] = {"the bare window", "the first frame", "the map file", "the join"};
    for (size_t c = 0; c < samples().size(); c++)
        for (double s : samples()[c])
            if (s < 0) {
                // PM_BENCH_VERBOSE=1 shows the children's output.
                static std::string message;
                message = std::string("a child process failed: ") + WHAT[c];
                state.SkipWithError(message.c_str());
                return true;
            }
    return false;
}

void BM_BareWindow(benchmark::State& state) {
    for (auto _ : state)
        if (!failed(state)) bench::report_alone(state, samples()[BARE]);
}
void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state)
        if (!failed(state)) bench::report(state, samples(), FIRST_FRAME, BARE, benchmark::kMillisecond);
    state.SetLabel("reference: bare window");
}
void BM_StartToMapWhole(benchmark::State& state) {
    for (auto _ : state)
        if (!failed(state)) bench::report(state, samples(), MAP_WHOLE, BARE, benchmark::kMillisecond);
    state.SetLabel("512 x 512 terrain map file; reference: bare window");
}
// Peak resident set of configuration `config` against the bare window's.
void report_peak(benchmark::State& state, int config, const char* label) {
    for (auto _ : state)
        if (!failed(state)) state.SetIterationTime(0);
    const double value = bench::median(peaks[static_cast<size_t>(config)]) / 1024.0;
    const double ref = bench::median(peaks[BARE]) / 1024.0;
    state.counters["value_MiB"] = value;
    state.counters["reference_MiB"] = ref;
    state.counters["ratio"] = ref > 0 ? value / ref : 0;
    state.counters["runs"] = static_cast<double>(peaks[static_cast<size_t>(config)].size());
    state.SetLabel(label);
}
void BM_PeakMemoryFirstFrame(benchmark::State& state) {
    report_peak(state, FIRST_FRAME, "peak resident set at the first frame; reference: bare window");
}
void BM_PeakMemoryMapWhole(benchmark::State& state) {
    report_peak(state, MAP_WHOLE, "peak resident set, map file drawn whole; reference: bare window");
}
void BM_PeakMemoryInGame(benchmark::State& state) {
    report_peak(state, IN_GAME, "peak resident set, joined to pitchmoor-server, map playable; reference: bare window");
}
BENCHMARK(BM_BareWindow)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToMapWhole)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryMapWhole)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryInGame)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

bool prepare(const char* argv0) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    setup.self = error ? argv0 : exe.string();
    setup.bare = (std::filesystem::path(setup.self).parent_path() / "bench_bare_window").string();
    // The program finds its data beside itself, as a player starts it.
    if (!error) std::filesystem::current_path(exe.parent_path(), error);
    config_defaults(settings);
    config_reload();
    setup.width = settings.xres;
    setup.height = settings.yres;

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pitchmoor-startup-bench";
    std::filesystem::create_directories(dir, error);
    setup.map_path = (dir / "terrain.vxl").string();
    setup.sound_conf = (dir / "alsoft.conf").string();
    FILE* conf = std::fopen(setup.sound_conf.c_str(), "w");
    if (!conf) return false;
    std::fprintf(conf, "[general]\ndrivers=wave\n[wave]\nfile=%s\n", (dir / "sound.wav").string().c_str());
    std::fclose(conf);
    setup.join_dir =
        bench::scratch_run_directory("pitchmoor-startup-join", (std::filesystem::path(PM_SOURCE_DIR) / "data" / "config.ini").string());
    if (setup.join_dir.empty() || !server.start({"--generate", "1"})) return false;
    setup.join_address = "-kro://127.0.0.1:" + std::to_string(server.port);
    BlockMap map{};
    if (!mapgen_generate(&map, "terrain", 1)) return false;
    const size_t written = blockmap_write_file(&map, setup.map_path.c_str());
    blockmap_free(&map);
    return written > 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child-program") == 0) {
        char* args[] = {argv[0], nullptr};
        return child_program(1, args, false);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--child-map") == 0) {
        char* args[] = {argv[0], argv[2], nullptr};
        return child_program(2, args, true);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--child-join") == 0) {
        if (chdir(argv[2]) != 0) return 1;
        char* args[] = {argv[0], argv[3], nullptr};
        return child_program(2, args, true);
    }
    if (!prepare(argv[0])) {
        std::fprintf(stderr, "startup bench: could not write the map or the sound configuration, or start the server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    // The map, the sound configuration and the joining child's run directory go with the run.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(setup.map_path).parent_path(), error);
    std::filesystem::remove_all(setup.join_dir, error);
    return 0;
}
