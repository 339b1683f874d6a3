// The server's cost per world-update tick with 32 players on a generated
// terrain: every player reported a new position and view direction since the
// last tick (the heaviest case). Measured three ways: the rules alone, with
// the intake of the 64 reports, and with the update shipped through ENet to 32
// connected loopback peers. Also the map image a join needs after edits. Each
// run of a benchmark has a game of its own, made outside the timing.

#include "base/log.h"
#include "server/connection.h"
#include "server/game.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

constexpr int PLAYERS = 32;
constexpr uint32_t MAP_SEED = 20240611u;

// A game of its own for each run of a benchmark (Google Benchmark calls a
// benchmark once per repetition and per trial of an iteration count): one
// game shared by every run carried into each what the runs before it had left
// (a tick took 11.4 us in the first run and 6.1 us in later ones).
// The generated terrain, written once and loaded by each game (loading is
// a fraction of generating).
struct TerrainFile {
    std::string path;
    TerrainFile() {
        log_set_threshold(LOG_WARN);
        path = (std::filesystem::temp_directory_path() /
                ("pitchmoor-server-bench-" + std::to_string(getpid()) + ".vxl"))
                   .string();
        ServerMap map;
        std::string error;
        if (!server_map_generate(&map, MAP_SEED, &error) || blockmap_write_file(&map.blocks, path.c_str()) == 0) {
            std::fprintf(stderr, "server bench: %s\n", error.empty() ? "could not write the map" : error.c_str());
            std::exit(1);
        }
    }
    ~TerrainFile() { std::remove(path.c_str()); }
};

std::unique_ptr<Game> new_game() {
    static TerrainFile terrain;
    auto game = std::make_unique<Game>();
    std::string error;
    if (!server_map_load(&game->map, terrain.path.c_str(), &error)) {
        std::fprintf(stderr, "server bench: %s\n", error.c_str());
        std::exit(1);
    }
    game_init(game.get(), GameConfig{});
    return game;
}

// A new game whose 32 players have joined (map cached, existing player sent).
std::unique_ptr<Game> new_game_with_players() {
    std::unique_ptr<Game> game = new_game();
    for (int i = 0; i < PLAYERS; i++) {
        int id = game_connect(game.get(), 0);
        std::vector<uint8_t> reply = packet_to_bytes(PacketMapCached{1});
        game_receive(game.get(), id, reply.data(), reply.size(), 0);
        PacketExistingPlayer join{uint8_t(id), int8_t(i % 2), uint8_t(i % 3), 2, 0, {1, 2, 3}, "walker"};
        std::vector<uint8_t> bytes = packet_to_bytes(join);
        game_receive(game.get(), id, bytes.data(), bytes.size(), 0);
    }
    outbox_clear(&game->outbox);
    return game;
}

// Every player's position and direction packets for one tick.
std::vector<std::vector<uint8_t>> reports(int tick) {
    // Player id's packets land at 2 * id (position) and 2 * id + 1 (direction), which the intake
    // loop relies on: player 5 has 10 and 11. Players stand on a circle of radius 3 around (100,
    // 100), one radian apart; at tick 1 player 0 has a = 0.05 and stands near (103.0, 100.15).
    std::vector<std::vector<uint8_t>> out;
    for (int id = 0; id < PLAYERS; id++) {
        float a = float(tick) * 0.05f + float(id);
        out.push_back(packet_to_bytes(PacketPositionData{100 + 3 * std::cos(a), 100 + 3 * std::sin(a), 40}));
        out.push_back(packet_to_bytes(PacketOrientationData{std::cos(a), std::sin(a), 0}));
    }
    return out;
}

// Sets the flag without any packet, which keeps the cost of intake out of the ticks that use it.
void mark_reported(Game* game) {
    for (int id = 0; id < PLAYERS; id++) game->slots[id].position_fresh = true;
}

void receive_reports(Game* game, const std::vector<std::vector<uint8_t>>& packets, double now) {
    for (int id = 0; id < PLAYERS; id++) {
        game_receive(game, id, packets[2 * id].data(), packets[2 * id].size(), now);
        game_receive(game, id, packets[2 * id + 1].data(), packets[2 * id + 1].size(), now);
    }
}

// The players stand where the intake benchmark's reports put them, so that
// the two differ by the intake alone.
void BM_WorldUpdateTick(benchmark::State& state) {
    const std::unique_ptr<Game> owner = new_game_with_players();
    Game* game = owner.get();
    receive_reports(game, reports(1), 0);
    size_t bytes = 0;
    for (auto _ : state) {
        mark_reported(game);
        game_tick(game, game->next_world_update);
        bytes = game->outbox.bytes.size();
        outbox_clear(&game->outbox);
    }
    state.counters["update_bytes"] = double(bytes);
}
BENCHMARK(BM_WorldUpdateTick);

void BM_WorldUpdateTickWithIntake(benchmark::State& state) {
    const std::unique_ptr<Game> owner = new_game_with_players();
    Game* game = owner.get();
    std::vector<std::vector<uint8_t>> packets = reports(1);
    size_t entries = 0;
    for (auto _ : state) {
        double now = game->next_world_update;
        receive_reports(game, packets, now);
        game_tick(game, now);
        entries = game->world_update.entries.size();
        outbox_clear(&game->outbox);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_WorldUpdateTickWithIntake);

// A game served on loopback to 32 real peers, for one run of the shipped
// tick; closed with the run.
struct GameOnWire {
    std::unique_ptr<Game> game = new_game();
    ServerConnection connection;
    std::vector<ENetHost*> clients;
    bool open = false;

    // Services the server and every peer once, dropping what the peers receive.
    void service(uint32_t timeout_ms, double now) {
        connection_service(&connection, game.get(), timeout_ms, now);
        for (ENetHost* h : clients) {
            ENetEvent e;
            while (enet_host_service(h, &e, 0) > 0)
                if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
    }

    // False when the peers did not all connect.
    bool start() {
        std::string error;
        open = connection_open(&connection, "127.0.0.1", 0, PLAYERS, &error);
        if (!open) return false;
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = connection.port;
        for (int i = 0; i < PLAYERS; i++) {
            // Each from a loopback address of its own, as players are: the
            // server admits only a few unjoined connections per address.
            ENetAddress own{};
            enet_address_set_host_ip(&own, ("127.0.1." + std::to_string(i + 1)).c_str());
            own.port = ENET_PORT_ANY;
            ENetHost* h = enet_host_create(&own, 1, 1, 0, 0);
            if (!h) return false;
            enet_host_compress_with_range_coder(h);
            enet_host_connect(h, &address, 1, PROTOCOL_VERSION);
            clients.push_back(h);
        }
        for (int round = 0; round < 2000 && game_player_count(game.get()) < PLAYERS; round++) service(1, 0);
        if (game_player_count(game.get()) < PLAYERS) return false;
        for (int id = 0; id < PLAYERS; id++) {
            std::vector<uint8_t> reply = packet_to_bytes(PacketMapCached{1});
            game_receive(game.get(), id, reply.data(), reply.size(), 0);
            PacketExistingPlayer join{uint8_t(id), int8_t(id % 2), 0, 2, 0, {1, 2, 3}, "walker"};
            std::vector<uint8_t> bytes = packet_to_bytes(join);
            game_receive(game.get(), id, bytes.data(), bytes.size(), 0);
        }
        connection_ship(&connection, game.get());
        return true;
    }

    ~GameOnWire() {
        for (ENetHost* h : clients) enet_host_destroy(h);
        if (open) connection_close(&connection);
    }
};

// The peers' hosts and the server's intake are serviced outside the timing,
// so the server's sockets never back up.
void BM_WorldUpdateTickShipped(benchmark::State& state) {
    GameOnWire wire;
    if (!wire.start()) {
        state.SkipWithError("the loopback peers did not all connect");
        return;
    }
    Game* game = wire.game.get();
    for (auto _ : state) {
        mark_reported(game);
        double now = game->next_world_update;
        game_tick(game, now);
        connection_ship(&wire.connection, game);
        state.PauseTiming();
        wire.service(0, now);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldUpdateTickShipped);

// What a join costs the server after the map was edited: encode and compress.
void BM_MapImageAfterEdit(benchmark::State& state) {
    const std::unique_ptr<Game> owner = new_game_with_players();
    Game* game = owner.get();
    size_t bytes = 0;
    for (auto _ : state) {
        game->map.edits++;
        bytes = server_map_image(&game->map)->zlib.size();
    }
    state.counters["compressed_bytes"] = double(bytes);
}
BENCHMARK(BM_MapImageAfterEdit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
