// A full server over real ENet on loopback: 32 scripted clients join, move
// and shoot each other; one that starts sending random bytes is kicked with
// its reason while the others play on, and one that leaves in the middle of
// its map download disturbs nobody. (The long run with tick times is
// bench_server_load.)
#include "server_fixture.h"

#include "server/combat.h"

#include <random>

namespace {

class ServerLoadTest : public ServerNetTest {
protected:
    int capacity() const override { return GAME_MAX_SLOTS; }
};

// A system message from player 255 (the reason) and then the kick.
bool kicked_with(ScriptedClient& c, const std::string& reason) {
    PacketChatMessage chat;
    return c.wait_disconnect() && c.disconnect_code == DISCONNECT_KICKED && c.expect(&chat, 0.5) &&
           chat.player_id == SYSTEM_PLAYER_ID && chat.kind == CHAT_KIND_SYSTEM && chat.text == reason;
}

TEST_F(ServerLoadTest, ThirtyTwoPlayersPlayAndARandomByteSenderIsKicked) {
    constexpr int PLAYERS = GAME_MAX_SLOTS;
    std::vector<ScriptedClient*> players;
    std::vector<JoinTranscript> joined(PLAYERS);
    for (int i = 0; i < PLAYERS; i++) {
        players.push_back(&client());
        ASSERT_TRUE(scripted_enter(*players.back(), port, int8_t(i % 2), uint8_t(i % 3), "p" + std::to_string(i),
                                   &joined[size_t(i)]))
            << "player " << i;
    }
    EXPECT_EQ(game_player_count(&server->game), PLAYERS);
    ScriptedClient& noisy = *players.back();
    const uint8_t noisy_id = joined.back().state.player_id;

    // Pairs face each other four blocks apart on the floor, in plain sight.
    auto id_of = [&](int i) { return joined[size_t(i)].state.player_id; };
    for (int i = 0; i < PLAYERS; i++) {
        float x = 100.5f + float(i % 2) * 4, y = 100.5f + float(i / 2) * 6;
        players[size_t(i)]->send(PacketPositionData{x, y, 61.75f});
        players[size_t(i)]->send(PacketOrientationData{i % 2 ? -1.0f : 1.0f, 0, 0});
    }
    for (int i = 0; i < PLAYERS; i++) protection_over(id_of(i));
    const Slot* slots = server->game.slots;
    ASSERT_TRUE(players[0]->wait_until([&] {
        for (int i = 0; i < PLAYERS; i++)
            if (slots[id_of(i)].reported[1] != 100.5f + float(i / 2) * 6) return false;
        return true;
    }));

    // Playing: keys, turns and a shot at the partner from everyone in turn,
    // while the noisy one sends bursts of random bytes.
    std::mt19937 rng(3);
    bool noisy_gone = false;
    for (int round = 0; round < 20; round++) {
        for (int i = 0; i < PLAYERS - 1; i++) {
            ScriptedClient& c = *players[size_t(i)];
            c.send(PacketInputData{id_of(i), uint8_t(round % 2 ? INPUT_LEFT : INPUT_RIGHT)});
            c.send(PacketOrientationData{i % 2 ? -1.0f : 1.0f, 0.01f * float(round % 5), 0});
            if (round % 10 == 0) c.send(PacketHit{id_of(i ^ 1), HIT_LEGS}); // two hits: hurt, not dead
        }
        if (!noisy_gone) {
            for (int k = 0; k < 4 && !noisy.disconnected; k++) {
                std::vector<uint8_t> junk(1 + rng() % 30);
                for (uint8_t& b : junk) b = uint8_t(rng());
                noisy.send(junk);
            }
            noisy_gone = noisy.disconnected;
        }
        players[0]->wait_until([] { return false; }, 0.05);
    }
    EXPECT_TRUE(kicked_with(noisy, "Bad packets"));
    EXPECT_EQ(slots[noisy_id].phase, SLOT_FREE);

    // The others are all still here and hear the game go on.
    for (int i = 0; i < PLAYERS - 1; i++) {
        ScriptedClient& c = *players[size_t(i)];
        EXPECT_TRUE(c.connected && !c.disconnected) << "player " << i;
        c.take_all(PacketWorldUpdate::ID);
    }
    for (int i = 0; i < PLAYERS - 1; i++) players[size_t(i)]->send(PacketPositionData{200.5f, 300.5f, 61.75f});
    for (int i = 0; i < PLAYERS - 1; i++)
        EXPECT_TRUE(players[size_t(i)]->wait_for(PacketWorldUpdate::ID, nullptr, 3.0)) << "player " << i;
    PacketPlayerLeft gone;
    ASSERT_TRUE(players[0]->expect(&gone));
    EXPECT_EQ(gone.player_id, noisy_id);
    for (int i = 0; i < PLAYERS - 2; i++) { // the last one's partner was the noisy one
        int shot = 2 * combat_damage(uint8_t((i ^ 1) % 3), HIT_LEGS);
        EXPECT_EQ(slots[id_of(i)].health, 100 - shot) << "player " << i << " was shot twice by its partner";
    }
}

TEST_F(ServerLoadTest, LeavingInTheMiddleOfTheMapDownloadDisturbsNobody) {
    ScriptedClient& player = client();
    JoinTranscript joined;
    ASSERT_TRUE(scripted_enter(player, port, 0, 0, "stays", &joined));
    // One says goodbye, one vanishes (its slot is freed when the transport
    // gives up on it); the player in the game carries on meanwhile.
    for (bool graceful : {true, false}) {
        ScriptedClient& leaver = client();
        ASSERT_TRUE(leaver.connect(port));
        PacketMapStart start;
        ASSERT_TRUE(leaver.expect(&start));
        leaver.send(PacketMapCached{0});
        ASSERT_TRUE(leaver.wait_for(PacketMapChunk::ID)) << "the download has begun";
        if (graceful) leaver.disconnect();
        else leaver.drop();
        player.send(PacketChatMessage{joined.state.player_id, CHAT_KIND_GLOBAL, "still here"});
        PacketChatMessage echo;
        ASSERT_TRUE(player.expect(&echo));
        EXPECT_EQ(echo.text, "still here");
        if (graceful) {
            EXPECT_TRUE(player.wait_until([&] { return game_player_count(&server->game) == 1; }))
                << "the leaver's slot is free again";
        }
        EXPECT_FALSE(player.disconnected);
    }
}

} // namespace
