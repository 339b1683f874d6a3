#pragma once
// A game on a small-featured flat map, driven without a network: tests feed
// packets as a sender's slot and read what the game queued for whom.
#include "server/game.h"

#include <gtest/gtest.h>

#include <vector>

struct Sent {
    PlayerMask to;
    std::vector<uint8_t> bytes; // empty for a disconnect
    uint32_t disconnect_code;
    uint8_t id() const { return bytes.empty() ? 0xFF : bytes[0]; }
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_map_flat(&game.map, "flat"));
        // Dry land around both sides' places, so bases and spawns have ground.
        for (int y = 128; y < 384; y++)
            for (int x = 0; x < 512; x++)
                if (x < 160 || x >= 352) blockmap_set(&game.map.blocks, x, y, 60, 0x00AA00);
        GameConfig config;
        config.respawn_seconds = 3;
        configure(config);
        game_init(&game, config);
    }
    virtual void configure(GameConfig&) {}

    std::vector<Sent> drain() {
        std::vector<Sent> out;
        for (const OutMessage& m : game.outbox.messages) {
            Sent s{m.to, {}, m.disconnect_code};
            if (!m.disconnect_code)
                s.bytes.assign(game.outbox.bytes.begin() + m.offset, game.outbox.bytes.begin() + m.offset + m.length);
            out.push_back(std::move(s));
        }
        outbox_clear(&game.outbox);
        return out;
    }
    template <class T> void receive(int id, const T& record) {
        std::vector<uint8_t> bytes = packet_to_bytes(record);
        game_receive(&game, id, bytes.data(), bytes.size(), now);
    }
    // Connected, answered the map start and through the state data.
    int enter(bool cached = true) {
        int id = game_connect(&game, now);
        EXPECT_GE(id, 0);
        receive(id, PacketMapCached{uint8_t(cached)});
        return id;
    }
    int join(int8_t team, uint8_t weapon = 0, const std::string& name = "p") {
        int id = enter();
        PacketExistingPlayer request{};
        request.player_id = uint8_t(id);
        request.team = team;
        request.weapon = weapon;
        request.tool = 2;
        request.name = name;
        receive(id, request);
        EXPECT_EQ(game.slots[id].phase, SLOT_JOINED);
        return id;
    }
    // The player's reported position (map frame reference point).
    void place(int id, float x, float y, float z) { receive(id, PacketPositionData{x, y, z}); }
    // Standing on the block at map z `ground` of column (x, y).
    void stand(int id, float x, float y, float ground) { place(id, x, y, ground - 2.25f); }
    // Puts `victim` a few blocks from `shooter`, level with it, in plain sight.
    void beside(int victim, int shooter, float dx = 4) {
        const float* p = game.slots[shooter].position;
        place(victim, p[0] + dx, p[1], p[2]);
    }
    // The spawn protection of everyone who spawned so far runs out.
    void protection_over() { now += SPAWN_PROTECTION_SECONDS; }
    void hold(int id, uint8_t tool) { receive(id, PacketSetTool{uint8_t(id), tool}); }
    void hit(int shooter, int victim, uint8_t kind) { receive(shooter, PacketHit{uint8_t(victim), kind}); }
    void tick(double seconds) {
        now += seconds;
        game_tick(&game, now);
    }
    // Packets of record type T that went to slot `to`, decoded.
    template <class T> static std::vector<T> to_slot(const std::vector<Sent>& sent, int to) {
        std::vector<T> out;
        for (const Sent& s : sent) {
            T record;
            if (s.to.test(size_t(to)) && packet_from_bytes(s.bytes.data(), s.bytes.size(), &record)) out.push_back(record);
        }
        return out;
    }
    static std::vector<uint8_t> ids_to(const std::vector<Sent>& sent, int to) {
        std::vector<uint8_t> out;
        for (const Sent& s : sent)
            if (s.to.test(size_t(to))) out.push_back(s.id());
        return out;
    }

    Game game;
    double now = 100.0;
};
