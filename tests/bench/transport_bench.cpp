// What the transport costs a player: joins over slow links, and the bytes a
// server sends each client in play, at IP level. pitchmoor-server's own loop
// (server_run) runs on a thread of this process; clients of the protocol with
// ENet's defaults (support/scripted_client.h) reach it through the project's
// link emulator (support/link_relay.h) on loopback.
//
//   JoinOverLink/rtt_ms/loss_pct: connect to the state data (the map in whole,
//     its CRC checked: the loading bar done, the team screen open) with the
//     generated map of seed 5, through a link of that round trip (each way
//     half of it, +-10 ms of jitter) and loss (each way), against the same
//     join on plain loopback in the same interleaved rounds; and the median
//     of the longest wait between two pieces (the loading bar standing still).
//   LeanTraffic/playing: 8 bots fighting and 2 clients, at rest (sending
//     nothing, as while watching) or playing (turning, walking, reporting
//     their position as the program does): what the server sends each client
//     per second at IP level, beside the world-update minimum (every world
//     update it received, each alone in the smallest datagram that can carry
//     it). A playing client's every datagram is acknowledged, in a datagram
//     of its own: the protocol's clients send everything reliably.
//   Bandwidth32: 30 bots fighting in the middle of the map and 2 clients, one
//     in the fight and one far from it, playing as above: KiB a second each
//     receives at IP level, beside the 20 KiB/s a home uplink carries per
//     player of a full server.
// Run by hand: build/run/bench_transport (--benchmark_filter=Join for the joins).

#include "base/log.h"
#include "server/server.h"
#include "support/link_relay.h"
#include "support/scripted_client.h"

#include "interleave.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t MAP_SEED = 5;
constexpr double JITTER = 0.010;         // seconds each way: +-20 ms of round trip
// IPv4 and UDP headers, ENet's header and one send command: the least a
// datagram carrying one world update can add to it.
constexpr double WORLD_UPDATE_WRAP = 28 + 2 + 8;
constexpr double HOME_UPLINK_SHARE_KIB = 20;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// pitchmoor-server's loop on a thread of its own.
class ServerThread {
public:
    bool start(const ServerOptions& options, std::string* error) {
        server_ = std::make_unique<Server>();
        if (!server_start(server_.get(), options, error)) return false;
        thread_ = std::thread([this] { server_run(server_.get(), stop_); });
        return true;
    }
    ~ServerThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_->connection.port; }

private:
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The map of seed 5 as a file, made once: each join starts a fresh server on it.
const std::string& map_file() {
    static std::string path;
    if (!path.empty()) return path;
    ServerMap map;
    std::string error;
    if (!server_map_generate(&map, MAP_SEED, &error)) return path;
    std::shared_ptr<const MapImage> image = server_map_image(&map);
    std::vector<uint8_t> vxl;
    if (!map_image_inflate(*image, &vxl)) return path;
    std::string file = (std::filesystem::temp_directory_path() /
                        ("pitchmoor-transport-bench-" + std::to_string(getpid()) + ".vxl"))
                           .string();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return path;
    bool ok = std::fwrite(vxl.data(), 1, vxl.size(), f) == vxl.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) path = file;
    return path;
}

struct MapFileRemover {
    ~MapFileRemover() {
        std::error_code ignored;
        if (!map_file().empty()) std::filesystem::remove(map_file(), ignored);
    }
};

ServerOptions quiet_server() {
    ServerOptions o;
    o.port = 0;
    o.bind = "127.0.0.1";
    o.lan = false;
    o.http_port = -1;
    return o;
}

// One join: seconds from the connect to the state data, the map checked;
// -1 on failure (with the reason).
// The longest the download stood still: the longest wait for the next piece
// (the loading bar does not move meanwhile), seconds.
double join_once(bool through_link, const LinkSettings& link, uint32_t seed, double* longest_wait,
                 std::string* error) {
    ServerOptions options = quiet_server();
    options.map_path = map_file();
    ServerThread server;
    if (options.map_path.empty() || !server.start(options, error)) return -1;
    LinkRelay relay;
    uint16_t port = server.port();
    if (through_link) {
        if (!relay.start("127.0.0.1", server.port(), link, link, seed)) {
            *error = "no relay";
            return -1;
        }
        port = relay.port();
    }
    ScriptedClient client;
    JoinTranscript t;
    double start = seconds_now();
    if (!client.connect(port, 3, 10.0)) {
        *error = "no connection";
        return -1;
    }
    // Answered as the program answers, the pieces timed as they come.
    bool done = false;
    double last_piece = 0;
    *longest_wait = 0;
    auto take = [&] {
        while (!client.inbox.empty() && !done) {
            std::vector<uint8_t> p = std::move(client.inbox.front());
            client.inbox.pop_front();
            switch (p[0]) {
            case PacketExtInfo::ID: client.send(PacketExtInfo{{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}}); break;
            case PacketVersionRequest::ID: client.send(PacketVersionResponse{'b', 0, 1, 5, "transport bench"}); break;
            case PacketMapStart::ID:
                packet_from_bytes(p.data(), p.size(), &t.map_start);
                client.send(PacketMapCached{0});
                break;
            case PacketMapChunk::ID: {
                double now = seconds_now();
                if (last_piece > 0) *longest_wait = std::max(*longest_wait, now - last_piece);
                last_piece = now;
                t.zlib.insert(t.zlib.end(), p.begin() + 1, p.end());
                break;
            }
            case PacketStateData::ID: done = true; break;
            default: break;
            }
        }
        return done;
    };
    if (!client.wait_until(take, 30.0)) {
        *error = "the join did not finish";
        return -1;
    }
    double seconds = seconds_now() - start;
    std::vector<uint8_t> vxl;
    if (!scripted_inflate(t.zlib, &vxl) || t.zlib.size() != t.map_start.size ||
        libdeflate_crc32(0, vxl.data(), vxl.size()) != t.map_start.crc32) {
        *error = "the map arrived damaged";
        return -1;
    }
    client.disconnect(1.0);
    return seconds;
}

void BM_JoinOverLink(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    const double rtt = double(state.range(0)) / 1000.0;
    LinkSettings link{rtt / 2, rtt > 0 ? JITTER : 0.0, double(state.range(1)) / 100.0};
    std::string error;
    for (auto _ : state) {
        bool failed = false;
        std::vector<double> waits;
        uint32_t run = 0;
        auto seconds = bench::interleaved(2, bench::rounds(5), 0, [&](int c) {
            double wait = 0;
            // The same losses in every run of the benchmark: the seed is the run's number.
            double s = failed ? -1 : join_once(c == 0, link, ++run, &wait, &error);
            failed = failed || s < 0;
            if (c == 0) waits.push_back(wait);
            return s;
        });
        if (failed) {
            state.SkipWithError(error.c_str());
            return;
        }
        bench::report(state, seconds, 0, 1, benchmark::kMillisecond);
        state.counters["longest_wait_ms"] = bench::median(waits) * 1000;
    }
    state.SetLabel("reference: the same join on loopback");
}
BENCHMARK(BM_JoinOverLink)
    ->ArgNames({"rtt_ms", "loss_pct"})
    ->ArgsProduct({{0, 50, 150, 300}, {0, 3}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// A client in play, as the program plays: the view turning (sent at most 120
// times a second, past half a degree), keys changing now and then, the
// position once a second after moving, what a frame sends in one datagram.
// Positions follow a circle around `centre` (map frame, standing on the
// ground below it). A client at rest (`playing` false) sends nothing.
struct Player {
    std::unique_ptr<ScriptedClient> client;
    std::unique_ptr<LinkRelay> relay;
    uint8_t id = 0;
    bool playing = true;
    float centre[3] = {0, 0, 0};
    double next_frame = 0, next_position = 0, next_keys = 0;
    uint8_t keys = 0;
    double world_update_bytes = 0, world_updates = 0;

    void frame(double t) {
        if (!playing) return;
        std::vector<std::vector<uint8_t>> sent;
        float a = float(t * 0.9 + id);
        sent.push_back(packet_to_bytes(PacketOrientationData{std::cos(a), std::sin(a), 0.05f * std::sin(float(t))}));
        if (t >= next_keys) {
            keys = keys == INPUT_FORWARD ? uint8_t(INPUT_FORWARD | INPUT_LEFT) : uint8_t(INPUT_FORWARD);
            sent.push_back(packet_to_bytes(PacketInputData{id, keys}));
            next_keys = t + 1.7;
        }
        if (t >= next_position) {
            float b = float(t * 0.3);
            sent.push_back(packet_to_bytes(
                PacketPositionData{centre[0] + 4 * std::cos(b), centre[1] + 4 * std::sin(b), centre[2]}));
            next_position = t + 1.0;
        }
        client->send_together(sent);
    }
    // Counts what arrived and lets it go.
    void take() {
        client->service(0);
        for (const std::vector<uint8_t>& p : client->inbox) {
            if (p[0] == PacketWorldUpdate::ID) {
                world_update_bytes += double(p.size());
                world_updates++;
            }
        }
        client->inbox.clear();
    }
};

// A server with `bots` practice bots and the players joined through
// relays without delay; every player plays for `warmup` seconds, then its
// counters start and it plays `seconds` more. False on failure.
bool play(int bots, std::vector<Player>* players, const std::vector<std::array<float, 3>>& where, bool playing,
          double warmup, double seconds, std::string* error) {
    ServerOptions options = quiet_server();
    options.generate = true;
    options.seed = MAP_SEED;
    options.bots = bots;
    options.practice_spawns = true;
    ServerThread server;
    if (!server.start(options, error)) return false;
    for (size_t i = 0; i < where.size(); i++) {
        Player& p = players->emplace_back();
        p.relay = std::make_unique<LinkRelay>();
        p.client = std::make_unique<ScriptedClient>();
        JoinTranscript t;
        if (!p.relay->start("127.0.0.1", server.port(), {}, {}) ||
            !scripted_enter(*p.client, p.relay->port(), int8_t(i % 2), WEAPON_RIFLE, "player", &t)) {
            *error = "a client could not join";
            return false;
        }
        p.id = t.state.player_id;
        p.playing = playing;
        std::copy(where[i].begin(), where[i].end(), p.centre);
    }
    double start = seconds_now(), end = start + warmup + seconds;
    bool counting = false;
    while (seconds_now() < end) {
        double t = seconds_now() - start;
        if (!counting && t >= warmup) {
            counting = true;
            for (Player& p : *players) {
                p.take();
                p.relay->reset_counters();
                p.world_update_bytes = p.world_updates = 0;
            }
        }
        for (Player& p : *players) {
            if (t >= p.next_frame) {
                p.frame(t);
                p.next_frame = t + 1.0 / 60;
            }
            p.take();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (Player& p : *players) p.take();
    for (Player& p : *players) {
        if (p.client->disconnected) {
            *error = "a client was dropped";
            return false;
        }
    }
    return true;
}

// A point on the ground near (x, y) of the bench's map, map frame, where a body stands.
std::array<float, 3> standing_near(int x, int y) {
    static ServerMap map;
    static bool made = false;
    std::string error;
    if (!made) made = server_map_generate(&map, MAP_SEED, &error);
    int gx = x, gy = y, gz = 0;
    server_map_find_ground(&map, x, y, 48, &gx, &gy, &gz);
    return {float(gx) + 0.5f, float(gy) + 0.5f, float(gz) - 2.3f};
}

double kib_per_second(const Player& p, double seconds) { return double(link_ip_bytes(p.relay->down())) / 1024.0 / seconds; }

void BM_LeanTraffic(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    const bool playing = state.range(0) != 0;
    const double seconds = double(state.range(1));
    for (auto _ : state) {
        std::vector<Player> players;
        std::string error;
        if (!play(8, &players, {standing_near(256, 240), standing_near(256, 272)}, playing, 3.0, seconds, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double sent = 0, minimum = 0, datagrams = 0, acknowledged = 0;
        for (const Player& p : players) {
            sent += double(link_ip_bytes(p.relay->down()));
            datagrams += double(p.relay->down().datagrams);
            acknowledged += double(p.relay->up().datagrams);
            minimum += p.world_update_bytes + p.world_updates * WORLD_UPDATE_WRAP;
        }
        double n = double(players.size());
        state.SetIterationTime(seconds);
        state.counters["ratio"] = minimum > 0 ? sent / minimum : 0;
        state.counters["KiB_per_s"] = sent / n / seconds / 1024;
        state.counters["minimum_KiB_per_s"] = minimum / n / seconds / 1024;
        state.counters["datagrams_per_s"] = datagrams / n / seconds;
        // Each datagram the client sends with something reliable in it is
        // acknowledged: the least of what comes back that is no world update.
        state.counters["client_datagrams_per_s"] = acknowledged / n / seconds;
    }
    state.SetLabel(playing ? "clients playing; ratio: IP bytes per client against the world-update minimum"
                           : "clients at rest; ratio: IP bytes per client against the world-update minimum");
}
BENCHMARK(BM_LeanTraffic)
    ->ArgNames({"playing", "seconds"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

void BM_Bandwidth32(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        std::vector<Player> players;
        std::string error;
        // One among the bots in the middle, one at the far edge of the map.
        if (!play(30, &players, {standing_near(256, 256), standing_near(40, 40)}, true, 3.0, seconds, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double near = kib_per_second(players[0], seconds), far = kib_per_second(players[1], seconds);
        state.SetIterationTime(seconds);
        state.counters["near_KiB_per_s"] = near;
        state.counters["far_KiB_per_s"] = far;
        state.counters["goal_KiB_per_s"] = HOME_UPLINK_SHARE_KIB;
        state.counters["world_updates_per_s"] = players[0].world_updates / seconds;
    }
    state.SetLabel("IP bytes per client, near the fight and far from it");
}
BENCHMARK(BM_Bandwidth32)->Arg(20)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    MapFileRemover remover;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
