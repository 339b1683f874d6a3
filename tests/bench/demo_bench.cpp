// Demos of a long game: a 30-minute match of 16 bots on a generated terrain,
// played by the server faster than real time and recorded from its side
// (what every player was sent). Its size in megabytes (the goal: under 60),
// and the client's seeks in it (the goal: each under 300 ms): the keyframe
// before the target restored, then the packets from there with the movement
// steps between them, to targets spread over the whole match.
//
//     build/run/bench_demo [--benchmark_filter=Seek]
// PM_DEMO_BENCH_MINUTES shortens the match for a quick look (default 30).

#include "base/log.h"
#include "game/client_state.h"
#include "net/demo.h"
#include "net/handlers.h"
#include "server/bot.h"
#include "server/demo_record.h"
#include "world/collapse.h"
#include "world/map.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

constexpr double STEP = 1.0 / 60.0;
constexpr int BOTS = 16;

struct Recording {
    std::string path;
    double seconds = 0;     // of game time
    double made_in = 0;     // real seconds the match took
    uintmax_t bytes = 0;
};

std::string made_in_dir; // removed at the end

const Recording& recording() {
    static Recording r;
    if (!r.path.empty()) return r;
    log_set_threshold(LOG_WARN);
    const char* minutes = std::getenv("PM_DEMO_BENCH_MINUTES");
    r.seconds = 60.0 * (minutes ? std::atof(minutes) : 30.0);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pitchmoor-demo-bench-" + std::to_string(getpid()));
    auto game = std::make_unique<Game>();
    Bots bots;
    std::string error;
    if (!server_map_generate(&game->map, 20240611u, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    GameConfig config;
    config.seed = 16;
    game_init(game.get(), config);
    double now = 1000.0;
    ServerDemo demo;
    if (!server_demo_start(&demo, game.get(), dir.string(), "kro://127.0.0.1:32887", now, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    bots_add(&bots, game.get(), BOTS, 16, now);
    const auto start = std::chrono::steady_clock::now();
    for (const double end = now + r.seconds; now < end;) {
        now += STEP;
        demo.now = now;
        bots_tick(&bots, game.get(), now);
        game_tick(game.get(), now);
        server_demo_tick(&demo, game.get(), now);
        outbox_clear(&game->outbox);
    }
    r.made_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.path = demo.writer.path;
    made_in_dir = dir.string();
    server_demo_finish(&demo, game.get(), now);
    r.bytes = std::filesystem::file_size(r.path);
    return r;
}

void BM_DemoSize(benchmark::State& state) {
    const Recording& r = recording();
    for (auto _ : state) benchmark::DoNotOptimize(r.bytes);
    DemoFile f;
    std::string error;
    demo_load(r.path.c_str(), &f, &error);
    state.counters["minutes"] = r.seconds / 60.0;
    state.counters["players"] = BOTS;
    state.counters["MB"] = double(r.bytes) / 1e6;
    state.counters["goal_MB"] = 60;
    state.counters["keyframes"] = double(f.keyframes.size());
    state.counters["packets"] = f.packet_count;
    state.counters["match_real_s"] = r.made_in;
}
BENCHMARK(BM_DemoSize)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seeks to targets spread over the match, each from wherever the last one
// left the playback (forward and back).
void BM_DemoSeek(benchmark::State& state) {
    const Recording& r = recording();
    map_init();
    collapse_init();
    collapse_start_worker();
    handlers_install(network_handlers);
    client_state_reset();
    std::string error;
    if (!demo_play_open(r.path.c_str(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::mt19937 rng(7);
    std::vector<double> times;
    for (auto _ : state) {
        const uint32_t target = uint32_t(rng() % uint32_t(r.seconds * 1000.0));
        const auto start = std::chrono::steady_clock::now();
        if (!demo_play_seek(target, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1000.0);
    }
    demo_play_close();
    collapse_stop_worker();
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_DemoSeek)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup() {
        std::error_code error;
        if (!made_in_dir.empty()) std::filesystem::remove_all(made_in_dir, error);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        Cleanup cleanup;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
