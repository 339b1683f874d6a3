// What the game takes from a client: malformed packets, floods and packets
// speaking for another player cost strikes and end in a kick with a reason;
// a real client's bunched traffic does not; the others never see any of it.
#include "game_test_util.h"

#include <random>

namespace {

// The kick a slot got: its reason (system chat from 255) before the disconnect.
std::string kick_reason(const std::vector<Sent>& sent, int id) {
    // Holds the latest system chat seen on the way to the disconnect. A reason without a
    // disconnect, or one queued behind it, does not count: the result is then empty, as it is when
    // there was no kick.
    std::string reason;
    for (const Sent& s : sent) {
        if (!s.to.test(size_t(id))) continue;
        PacketChatMessage chat;
        if (s.disconnect_code == 0 && packet_from_bytes(s.bytes.data(), s.bytes.size(), &chat) &&
            chat.player_id == SYSTEM_PLAYER_ID && chat.kind == CHAT_KIND_SYSTEM)
            reason = chat.text;
        if (s.disconnect_code == DISCONNECT_KICKED) return reason;
    }
    return "";
}

TEST_F(GameTest, RandomBytesGetTheSenderKickedAndNobodyElseHearsThem) {
    int bystander = join(0, WEAPON_RIFLE, "bystander");
    int noisy = join(1, WEAPON_RIFLE, "noisy");
    drain();
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    int sent = 0;
    std::vector<Sent> out;
    // The clock does not move in this loop, so no strike is forgiven between packets. The 200 is a
    // stop for the case that no kick comes.
    for (; sent < 200 && game.slots[noisy].phase != SLOT_FREE; sent++) {
        // Lengths from 1 to 40, which takes in packets cut short as well as ones that run on too
        // long.
        std::vector<uint8_t> junk(1 + rng() % 40);
        for (uint8_t& b : junk) b = uint8_t(rng());
        game_receive(&game, noisy, junk.data(), junk.size(), now);
        std::vector<Sent> more = drain();
        out.insert(out.end(), more.begin(), more.end());
    }
    EXPECT_LE(sent, 40) << "kicked within a few dozen packets";
    EXPECT_EQ(kick_reason(out, noisy), "Bad packets");
    std::vector<uint8_t> heard = ids_to(out, bystander);
    EXPECT_EQ(heard, std::vector<uint8_t>{PacketPlayerLeft::ID}) << "the bystander only hears that it left";
    EXPECT_EQ(game.slots[bystander].phase, SLOT_JOINED);
}

TEST_F(GameTest, FloodsAreCutAndEndInAKick) {
    struct Case {
        const char* what;
        // These bytes are made before any player joins, so they carry the id 1 already. A flooder
        // in another slot would be struck for speaking for someone else instead of for flooding.
        std::vector<uint8_t> packet; // for slot 1
        size_t relayed_at_most;      // to the other player
        const char* reason;
    } cases[] = {
        {"keys", packet_to_bytes(PacketInputData{1, INPUT_FORWARD}), 120, "Flooding"},
        {"chat", packet_to_bytes(PacketChatMessage{1, CHAT_KIND_GLOBAL, "spam"}), 6, "Chat flood"},
        {"view directions", packet_to_bytes(PacketOrientationData{1, 0, 0}), 0, "Flooding"},
    };
    for (const Case& c : cases) {
        // The order matters: the first to join takes slot 0 and the second takes slot 1, the one
        // the packets name.
        int other = join(0, WEAPON_RIFLE, "other"), flooder = join(1, WEAPON_RIFLE, "flooder");
        ASSERT_EQ(flooder, 1) << c.what;
        drain();
        std::vector<Sent> out;
        for (int i = 0; i < 2000 && game.slots[flooder].phase != SLOT_FREE; i++) {
            game_receive(&game, flooder, c.packet.data(), c.packet.size(), now);
            std::vector<Sent> more = drain();
            out.insert(out.end(), more.begin(), more.end());
        }
        EXPECT_EQ(kick_reason(out, flooder), c.reason) << c.what;
        size_t relayed = 0;
        // The first byte of a packet is its id, so this counts relays of the flooded kind and
        // passes over the leave message. View directions have a limit of 0 because they travel in
        // world updates, and no tick runs here.
        for (uint8_t id : ids_to(out, other)) relayed += id == c.packet[0];
        EXPECT_LE(relayed, c.relayed_at_most) << c.what;
        // The kick has freed slot 1; this frees slot 0, so the next case gets the same two slots.
        game_disconnect(&game, other, now);
        now += 60; // strikes and rates come back
        drain();
    }
}

TEST_F(GameTest, BunchedTrafficOfARealClientIsTakenWhole) {
    int other = join(0), p = join(1);
    drain();
    // A second of a client's traffic delivered at once after a stall: view
    // directions at 120 a second, keys and buttons changing, a few reports.
    for (int i = 0; i < 120; i++) {
        // Steps of 0.01 radian around the circle: cosine and sine give a vector of length 1, and
        // each report differs from the one before.
        float a = float(i) * 0.01f;
        receive(p, PacketOrientationData{std::cos(a), std::sin(a), 0});
        // Every fourth step makes 120 / 4 = 30 key packets. Forward and left take turns, so each
        // is a real change.
        if (i % 4 == 0) receive(p, PacketInputData{uint8_t(p), uint8_t(i % 8 == 0 ? INPUT_FORWARD : INPUT_LEFT)});
        if (i % 10 == 0) receive(p, PacketWeaponInput{uint8_t(p), uint8_t(i % 20 == 0)});
        if (i % 60 == 0) place(p, 400.5f + float(i) / 60, 250.5f, 57.75f);
    }
    std::vector<Sent> out = drain();
    EXPECT_EQ(game.slots[p].phase, SLOT_JOINED);
    // 20 is the full credit. Checking it exactly catches a strike that would be too little for a
    // kick.
    EXPECT_EQ(game.slots[p].strikes.credit, 20.0) << "not a single strike";
    size_t inputs = 0;
    for (uint8_t id : ids_to(out, other)) inputs += id == PacketInputData::ID;
    EXPECT_EQ(inputs, 30u) << "every key change reached the other player";
}

TEST_F(GameTest, PacketsSpeakingForAnotherPlayerAreDropped) {
    int victim = join(0, WEAPON_RIFLE, "victim"), liar = join(1, WEAPON_RIFLE, "liar"), watcher = join(-1);
    drain();
    const uint8_t v = uint8_t(victim);
    // Five rounds of four packets make 20 strikes with the clock standing still, which uses up the
    // credit without yet ending in a kick.
    for (int i = 0; i < 5; i++) {
        receive(liar, PacketInputData{v, INPUT_FORWARD});
        receive(liar, PacketSetTool{v, TOOL_SPADE});
        receive(liar, PacketChatMessage{v, CHAT_KIND_GLOBAL, "I give up"});
        receive(liar, PacketChangeTeam{v, 1});
    }
    EXPECT_TRUE(drain().empty()) << "nobody hears a word of it";
    EXPECT_EQ(game.slots[victim].tool, TOOL_GUN);
    EXPECT_EQ(game.slots[victim].team, 0);
    EXPECT_EQ(game.slots[victim].keys, 0);
    EXPECT_EQ(game.slots[liar].phase, SLOT_JOINED) << "20 strikes before a kick";
    // Up to ten more are sent and the kick must fall among them. After it the slot is free and the
    // rest have no effect.
    for (int i = 0; i < 10; i++) receive(liar, PacketInputData{v, INPUT_FORWARD});
    EXPECT_EQ(kick_reason(drain(), liar), "Bad packets");
    EXPECT_EQ(game.slots[watcher].phase, SLOT_JOINED);
}

} // namespace
