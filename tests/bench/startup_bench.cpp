// Start-up figures, each from the start of a fresh process (fork and exec) to
// a point it reports, against a bare window of the same size opened the same
// way by a program linked with the window system and GL alone
// (bench_bare_window: the window shown, one cleared frame swapped), in
// interleaved rounds:
//   - first_frame: the program's whole start-up and its first frame (the
//     server browser);
//   - map_whole: the program started with a generated 512 x 512 terrain map
//     file, until the frame that draws that map whole, every chunk uploaded.
// Sounds load through OpenAL's file-writing backend, so that the figures
// include them on a machine without an audio device. Needs a display and the
// data files: run under xvfb-run (LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software
// renderer), by hand.

#include "app/app.h"
#include "core/config.h"
#include "game/gamestate.h"
#include "render/chunk.h"

#include "interleave.h"
#include "mapgen/mapgen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child's report: the monotonic clock at its point, on standard output.
[[noreturn]] void report_and_leave() {
    std::printf("%.9f\n", monotonic_seconds());
    std::fflush(stdout);
    std::_Exit(0);
}

int child_program(int argc, char** argv, bool until_map) {
    if (app_start(argc, argv) >= 0) return 1;
    for (int frames = 0; frames < 100000; frames++) {
        main_frame();
        if (!until_map) report_and_leave();
        if (until_map && gamestate_world_shown() && chunk_rebuild_waiting() == 0) report_and_leave();
    }
    return 1;
}

struct Setup {
    std::string self;
    std::string bare; // bench_bare_window beside this program
    std::string map_path;
    std::string sound_conf;
    int width = 800, height = 600;
};
Setup setup;

// Seconds from just before the fork to the child's report; -1 on failure.
double run_child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const double start = monotonic_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        setenv("ALSOFT_CONF", setup.sound_conf.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::_Exit(127);
    }
    close(out[1]);
    char text[64] = {};
    size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<size_t>(n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text, nullptr) - start;
}

enum { BARE = 0, FIRST_FRAME = 1, MAP_WHOLE = 2 };

const std::vector<std::vector<double>>& samples() {
    static std::vector<std::vector<double>> seconds;
    if (!seconds.empty()) return seconds;
    const std::string size[2] = {std::to_string(setup.width), std::to_string(setup.height)};
    seconds = bench::interleaved(3, bench::rounds(10), 1, [&](int config) {
        switch (config) {
        case BARE: return run_child({setup.bare, size[0], size[1]});
        case FIRST_FRAME: return run_child({setup.self, "--child-program"});
        default: return run_child({setup.self, "--child-map", setup.map_path});
        }
    });
    return seconds;
}

bool failed(benchmark::State& state) {
    for (const auto& runs : samples())
        for (double s : runs)
            if (s < 0) {
                state.SkipWithError("a child process failed (display, data files?)");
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
BENCHMARK(BM_BareWindow)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToMapWhole)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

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
    if (!prepare(argv[0])) {
        std::fprintf(stderr, "startup bench: could not write the map or the sound configuration\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map and the sound configuration go with the run.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(setup.map_path).parent_path(), error);
    return 0;
}
