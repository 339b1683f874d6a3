#pragma once
// A server in the test's own process on an ephemeral loopback port, stepped by
// the scripted clients' waits, so the test runs in one thread with no sleeps.
#include "scripted_client.h"
#include "server/server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

class ServerNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<Server>();
        ServerMap& map = server->game.map;
        ASSERT_TRUE(server_map_flat(&map, "testmap"));
        // Hills with some colour, so the map stream is more than a few pieces.
        for (int y = 160; y < 352; y++)
            for (int x = 160; x < 352; x++) {
                int top = 40 + int((x * 7 + y * 13) % 17);
                for (int z = top; z < 63; z++) blockmap_set(&map.blocks, x, y, z, uint32_t(x * 977 + y * 131) & 0xFFFFFF);
            }
        GameConfig config;
        config.respawn_seconds = 0.3;
        game_init(&server->game, config);
        std::string error;
        ASSERT_TRUE(connection_open(&server->connection, "127.0.0.1", 0, capacity(), &error)) << error;
        // The game port answers LAN discovery: never one of the discovery
        // ports, where a browser test running beside this one would find it.
        while (server->connection.port >= LAN_FIRST_PORT && server->connection.port <= LAN_LAST_PORT) {
            connection_close(&server->connection);
            ASSERT_TRUE(connection_open(&server->connection, "127.0.0.1", 0, capacity(), &error)) << error;
        }
        port = server->connection.port;
        ASSERT_NE(port, 0);
    }
    // Players the host makes room for.
    virtual int capacity() const { return 8; }
    void TearDown() override {
        clients.clear();
        connection_close(&server->connection);
    }

    ScriptedClient& client() {
        clients.push_back(std::make_unique<ScriptedClient>([this] { pump(); }));
        return *clients.back();
    }
    // Steps the server and keeps every client's transport serviced.
    void pump() {
        server_step(server.get(), 0, server_clock());
        for (auto& c : clients) c->service(0);
    }
    // The spawn protection of slot id is over, as if it had spawned that much
    // earlier: the tests of fighting do not wait for it in real time.
    void protection_over(int id) { server->game.slots[id].spawned_at -= SPAWN_PROTECTION_SECONDS; }
    // Polls for a while, for tests that check that something does NOT arrive.
    void settle(double seconds) {
        ScriptedClient& any = *clients.front();
        any.wait_until([] { return false; }, seconds);
    }

    std::unique_ptr<Server> server;
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    uint16_t port = 0;
};

// Same blocks, same colours (the fourth colour byte means nothing to anyone).
inline bool maps_equal(const BlockMap& a, const BlockMap& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth) return false;
    size_t words = size_t(a.width) * a.height * a.depth / 32;
    if (std::memcmp(a.solid, b.solid, words * sizeof(uint32_t)) != 0) return false;
    size_t chunks = size_t((a.width + 15) / 16) * ((a.height + 15) / 16);
    for (size_t i = 0; i < chunks; i++) {
        const BlockMapChunk& ca = a.chunks[i];
        const BlockMapChunk& cb = b.chunks[i];
        if (ca.count != cb.count) return false;
        for (uint32_t k = 0; k < ca.count; k++) {
            if (ca.entries[k].key != cb.entries[k].key) return false;
            if ((ca.entries[k].color ^ cb.entries[k].color) & 0xFFFFFF) return false;
        }
    }
    return true;
}

// The map a client would build from its download.
inline bool decode_download(const JoinTranscript& t, BlockMap* out, uint32_t* crc) {
    std::vector<uint8_t> vxl;
    if (!scripted_inflate(t.zlib, &vxl)) return false;
    *crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    return blockmap_create(out, 512, 512, 64, vxl.data(), vxl.size()) == 1;
}
