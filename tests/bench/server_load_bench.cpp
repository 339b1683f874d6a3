// The server's tick with 32 players against its budget: every pass of the
// server loop is timed over a minute of play, and the median and the 99th
// percentile are reported beside the budget (the loop's longest wait, 10 ms:
// a pass that takes longer delays the next one). Two kinds of players:
//   32 bots on a generated terrain: a minute of game time, run as fast as it goes;
//   32 scripted clients on loopback that move, turn and shoot as clients do:
//   a minute of real time, the server stepped every 10 ms; once as the bare
//   game (database 0), once with the hosting layer and its database writing
//   every player's statistics each second (database 1).
// Run by hand: build/run/bench_server_load (--benchmark_filter=Bots for the fast one).

#include "base/log.h"
#include "server/bot.h"
#include "server/combat.h"
#include "server/rules.h"
#include "server/server.h"
#include "support/scripted_client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int PLAYERS = 32;
constexpr double PASS = 0.010;      // the server loop's longest wait between passes
constexpr double BUDGET_MS = 10.0;
constexpr uint32_t MAP_SEED = 20240611u;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["passes"] = double(ms.size());
    state.counters["tick_median_ms"] = ms[ms.size() / 2];
    state.counters["tick_p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["tick_max_ms"] = ms.back();
    state.counters["budget_ms"] = BUDGET_MS;
}

void BM_TickWith32Bots(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        auto game = std::make_unique<Game>();
        std::string error;
        if (!server_map_generate(&game->map, MAP_SEED, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        GameConfig config;
        config.seed = 5;
        game_init(game.get(), config);
        Bots bots;
        double now = 1000;
        bots_add(&bots, game.get(), PLAYERS, 5, now);
        std::vector<double> ms;
        for (double end = now + seconds; now < end;) {
            now += PASS;
            double t0 = seconds_now();
            bots_tick(&bots, game.get(), now);
            game_tick(game.get(), now);
            outbox_clear(&game->outbox);
            ms.push_back((seconds_now() - t0) * 1000);
        }
        report(state, std::move(ms));
    }
}
BENCHMARK(BM_TickWith32Bots)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickWith32LoopbackClients(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        auto server = std::make_unique<Server>();
        std::string error;
        if (!server_map_generate(&server->game.map, MAP_SEED, &error) ||
            !connection_open(&server->connection, "127.0.0.1", 0, PLAYERS, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        game_init(&server->game, GameConfig{});
        const bool database = state.range(1) != 0;
        char folder[] = "/tmp/pm-bench-XXXXXX";
        if (database) {
            ServerOptions options;
            if (!mkdtemp(folder)) {
                state.SkipWithError("no scratch folder");
                return;
            }
            options.database = std::string(folder) + "/bench.sqlite";
            if (!hosting_start(server.get(), options, {}, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        std::vector<std::unique_ptr<ScriptedClient>> clients;
        auto pump = [&] {
            server_step(server.get(), 0, server_clock());
            for (auto& c : clients) c->service(0);
        };
        std::vector<uint8_t> ids;
        for (int i = 0; i < PLAYERS; i++) {
            clients.push_back(std::make_unique<ScriptedClient>(pump));
            JoinTranscript t;
            if (!scripted_enter(*clients.back(), server->connection.port, int8_t(i % 2), uint8_t(i % 3), "load",
                                &t)) {
                state.SkipWithError("a client could not join");
                return;
            }
            ids.push_back(t.state.player_id);
        }
        // Pairs face each other on the first stretch of dry land near the middle.
        float ground[3];
        rules_place_on_land(&server->game, 256, 256, ground);
        auto place = [&](int i, double t) {
            float wobble = float(std::sin(t + i)) * 2;
            return PacketPositionData{ground[0] + float(i % 2) * 6 - 3, ground[1] + float(i / 2) * 3 - 24 + wobble,
                                      ground[2] - 2.25f};
        };
        std::vector<double> ms;
        double start = seconds_now(), next_pass = start;
        int frame = 0;
        while (seconds_now() - start < seconds) {
            double t = seconds_now() - start;
            for (int i = 0; i < PLAYERS; i++) {
                ScriptedClient& c = *clients[size_t(i)];
                // As a client: the view every frame while turning, keys when
                // they change, the position once a second, shots at its pace.
                float a = float(t * 0.7 + i);
                c.send(PacketOrientationData{std::cos(a) * (i % 2 ? -1.0f : 1.0f), 0.2f * std::sin(a), 0});
                if (frame % 30 == i % 30)
                    c.send(PacketInputData{ids[size_t(i)], uint8_t(frame / 30 % 2 ? INPUT_LEFT : INPUT_RIGHT)});
                if (frame % 100 == i % 100) c.send(place(i, t));
                const GunRules& w = combat_weapon(uint8_t(i % 3));
                if (frame % int(std::lround(w.delay * 100)) == 0) {
                    c.send(PacketWeaponInput{ids[size_t(i)], BUTTON_PRIMARY});
                    for (int p = 0; p < w.pellets; p++) c.send(PacketHit{ids[size_t(i ^ 1)], HIT_LEGS});
                }
                c.service(0);
                c.inbox.clear();
            }
            double t0 = seconds_now();
            server_step(server.get(), 0, server_clock());
            ms.push_back((seconds_now() - t0) * 1000);
            frame++;
            next_pass += PASS;
            double wait = next_pass - seconds_now();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        int dropped = 0;
        for (auto& c : clients) dropped += c->disconnected;
        state.counters["clients_dropped"] = dropped;
        if (database) {
            std::vector<TopPlayer> top = database_top(&server->hosting.database);
            state.counters["top_players_written"] = double(top.size()); // 0 would mean nothing reached the file
        }
        report(state, std::move(ms));
        clients.clear();
        connection_close(&server->connection);
        if (database) {
            hosting_stop(server.get());
            std::filesystem::remove_all(folder);
        }
    }
}
BENCHMARK(BM_TickWith32LoopbackClients)
    ->ArgNames({"seconds", "database"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
