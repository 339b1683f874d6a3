// The server's cost per world-update tick with 32 players on a generated
// terrain: every player reported a new position and view direction since the
// last tick (the heaviest case). Measured three ways: the rules alone, with
// the intake of the 64 reports, and with the update shipped through ENet to 32
// connected loopback peers. Also the map image a join needs after edits.

#include "base/log.h"
#include "server/connection.h"
#include "server/game.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int PLAYERS = 32;

Game* make_game() {
    static std::unique_ptr<Game> game;
    if (game) return game.get();
    log_set_threshold(LOG_WARN);
    game = std::make_unique<Game>();
    std::string error;
    if (!server_map_generate(&game->map, 20240611u, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    game_init(game.get(), GameConfig{});
    for (int i = 0; i < PLAYERS; i++) {
        int id = game_connect(game.get(), 0);
        std::vector<uint8_t> reply = packet_to_bytes(PacketMapCached{1});
        game_receive(game.get(), id, reply.data(), reply.size(), 0);
        PacketExistingPlayer join{uint8_t(id), int8_t(i % 2), uint8_t(i % 3), 2, 0, {1, 2, 3}, "walker"};
        std::vector<uint8_t> bytes = packet_to_bytes(join);
        game_receive(game.get(), id, bytes.data(), bytes.size(), 0);
    }
    outbox_clear(&game->outbox);
    return game.get();
}

// Every player's position and direction packets for one tick.
std::vector<std::vector<uint8_t>> reports(int tick) {
    std::vector<std::vector<uint8_t>> out;
    for (int id = 0; id < PLAYERS; id++) {
        float a = float(tick) * 0.05f + float(id);
        out.push_back(packet_to_bytes(PacketPositionData{100 + 3 * std::cos(a), 100 + 3 * std::sin(a), 40}));
        out.push_back(packet_to_bytes(PacketOrientationData{std::cos(a), std::sin(a), 0}));
    }
    return out;
}

void mark_reported(Game* game) {
    for (int id = 0; id < PLAYERS; id++) game->slots[id].position_fresh = true;
}

void BM_WorldUpdateTick(benchmark::State& state) {
    Game* game = make_game();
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
    Game* game = make_game();
    std::vector<std::vector<uint8_t>> packets = reports(1);
    size_t entries = 0;
    for (auto _ : state) {
        double now = game->next_world_update;
        for (int id = 0; id < PLAYERS; id++) {
            game_receive(game, id, packets[2 * id].data(), packets[2 * id].size(), now);
            game_receive(game, id, packets[2 * id + 1].data(), packets[2 * id + 1].size(), now);
        }
        game_tick(game, now);
        entries = game->world_update.entries.size();
        outbox_clear(&game->outbox);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_WorldUpdateTickWithIntake);

// 32 real peers on loopback take the updates; their hosts are serviced
// outside the timing so the server's sockets never back up.
void BM_WorldUpdateTickShipped(benchmark::State& state) {
    static Game game_on_wire;
    static bool ready = false;
    static ServerConnection connection;
    static std::vector<ENetHost*> clients;
    if (!ready) {
        ready = true;
        std::string error;
        if (!server_map_generate(&game_on_wire.map, 20240611u, &error)) std::exit(1);
        game_init(&game_on_wire, GameConfig{});
        if (!connection_open(&connection, "127.0.0.1", 0, PLAYERS, &error)) std::exit(1);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = connection.port;
        for (int i = 0; i < PLAYERS; i++) {
            ENetHost* h = enet_host_create(nullptr, 1, 1, 0, 0);
            enet_host_compress_with_range_coder(h);
            enet_host_connect(h, &address, 1, PROTOCOL_VERSION);
            clients.push_back(h);
        }
        for (int round = 0; round < 2000 && game_player_count(&game_on_wire) < PLAYERS; round++) {
            connection_service(&connection, &game_on_wire, 1, 0);
            for (ENetHost* h : clients) {
                ENetEvent e;
                while (enet_host_service(h, &e, 0) > 0)
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            }
        }
        for (int id = 0; id < PLAYERS; id++) {
            std::vector<uint8_t> reply = packet_to_bytes(PacketMapCached{1});
            game_receive(&game_on_wire, id, reply.data(), reply.size(), 0);
            PacketExistingPlayer join{uint8_t(id), int8_t(id % 2), 0, 2, 0, {1, 2, 3}, "walker"};
            std::vector<uint8_t> bytes = packet_to_bytes(join);
            game_receive(&game_on_wire, id, bytes.data(), bytes.size(), 0);
        }
        connection_ship(&connection, &game_on_wire);
    }
    if (game_player_count(&game_on_wire) < PLAYERS) {
        state.SkipWithError("the loopback peers did not all connect");
        return;
    }
    for (auto _ : state) {
        mark_reported(&game_on_wire);
        double now = game_on_wire.next_world_update;
        game_tick(&game_on_wire, now);
        connection_ship(&connection, &game_on_wire);
        state.PauseTiming();
        connection_service(&connection, &game_on_wire, 0, now);
        for (ENetHost* h : clients) {
            ENetEvent e;
            while (enet_host_service(h, &e, 0) > 0)
                if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldUpdateTickShipped);

// What a join costs the server after the map was edited: encode and compress.
void BM_MapImageAfterEdit(benchmark::State& state) {
    Game* game = make_game();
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
