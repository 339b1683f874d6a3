// Capture the flag: picking up the other team's intel, dropping it, sending
// the own one home, bringing the other one home, winning, each told to
// everyone in big letters; and refilling at the own base.
#include "game_test_util.h"

#include "server/combat.h"

namespace {

class CtfTest : public GameTest {
protected:
    void configure(GameConfig& config) override { config.capture_limit = 2; }
    const StateDataIntel& intel(int team) const { return game.ctf.intel[team]; }
    const StateDataBase& base(int team) const { return game.ctf.base[team]; }
    void at_intel(int id, int team) { stand(id, intel(team).x + 1, intel(team).y, intel(team).z); }
    void at_base(int id, int team) { stand(id, base(team).x, base(team).y - 1, base(team).z); }
    // The big message each of the given slots received, as (kind, text).
    static std::vector<std::pair<uint8_t, std::string>> big_messages(const std::vector<Sent>& sent,
                                                                     std::initializer_list<int> to) {
        std::vector<std::pair<uint8_t, std::string>> out;
        for (int id : to)
            for (const PacketChatMessage& m : to_slot<PacketChatMessage>(sent, id))
                if (m.kind >= CHAT_KIND_BIG_RED && m.kind <= CHAT_KIND_BIG_RED_BEEP) out.emplace_back(m.kind, m.text);
        return out;
    }
};

using Big = std::vector<std::pair<uint8_t, std::string>>;

TEST_F(CtfTest, CarryingTheEnemyIntelHomeScoresAndTheLimitWins) {
    int a = join(0), enemy = join(1), watcher = join(-1);
    const StateDataIntel home = intel(1);
    at_intel(enemy, 1);
    stand(a, intel(1).x + 3.5f, intel(1).y, intel(1).z);
    drain();
    tick(0.01);
    EXPECT_TRUE(to_slot<PacketIntelPickup>(drain(), watcher).empty()) << "its own team does not take it; 3.5 is too far";

    at_intel(a, 1);
    tick(0.01);
    std::vector<Sent> taken = drain();
    std::vector<PacketIntelPickup> pickups = to_slot<PacketIntelPickup>(taken, watcher);
    ASSERT_EQ(pickups.size(), 1u);
    // Good news in yellow for the taker's team, bad in red for the other, plain for spectators.
    EXPECT_EQ(big_messages(taken, {a, enemy, watcher}), (Big{{CHAT_KIND_BIG_YELLOW_BEEP, "Green intel taken!"},
                                                              {CHAT_KIND_BIG_RED_BEEP, "Green intel taken!"},
                                                              {CHAT_KIND_BIG_WHITE, "Green intel taken!"}}));
    EXPECT_EQ(pickups[0].player_id, a);
    EXPECT_EQ(game.ctf.intel_flags, 2);
    EXPECT_EQ(intel(1).carrier, a);
    tick(0.01);
    EXPECT_TRUE(to_slot<PacketIntelPickup>(drain(), watcher).empty()) << "taken once";

    // A joiner sees who carries it.
    int late = enter();
    PacketStateData state = to_slot<PacketStateData>(drain(), late).at(0);
    EXPECT_EQ(state.ctf.intel_flags, 2);
    EXPECT_EQ(state.ctf.intel[1].carrier, a);

    at_base(a, 0);
    tick(0.01);
    std::vector<Sent> sent = drain();
    std::vector<PacketIntelCapture> captures = to_slot<PacketIntelCapture>(sent, watcher);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0], (PacketIntelCapture{uint8_t(a), 0}));
    std::vector<PacketMoveObject> moves = to_slot<PacketMoveObject>(sent, late);
    ASSERT_EQ(moves.size(), 1u) << "the intel goes back to its stand";
    EXPECT_EQ(moves[0].object_id, 1);
    EXPECT_EQ(moves[0].x, home.x);
    EXPECT_EQ(moves[0].z, home.z);
    EXPECT_EQ(game.ctf.intel_flags, 0);
    EXPECT_EQ(game.ctf.score[0], 1);
    EXPECT_EQ(game.slots[a].kills, 10u) << "as the clients count a capture";
    EXPECT_EQ(big_messages(sent, {watcher}), (Big{{CHAT_KIND_BIG_WHITE, "Blue scores! 1-0"}}));

    // The second capture reaches the limit of 2: a win, and the round starts
    // again: scores, both intels at home, everyone on a team in a new life.
    at_intel(a, 1);
    tick(0.01);
    at_intel(enemy, 0);
    tick(0.01);
    ASSERT_EQ(game.ctf.intel_flags, 3) << "both intels carried";
    drain();
    at_base(a, 0);
    tick(0.01);
    sent = drain();
    captures = to_slot<PacketIntelCapture>(sent, watcher);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].winning, 1);
    EXPECT_EQ(game.ctf.score[0], 0);
    EXPECT_EQ(game.ctf.score[1], 0);
    EXPECT_EQ(game.ctf.intel_flags, 0);
    moves = to_slot<PacketMoveObject>(sent, watcher);
    ASSERT_EQ(moves.size(), 2u) << "each intel back on its stand";
    std::vector<PacketCreatePlayer> spawns = to_slot<PacketCreatePlayer>(sent, watcher);
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[0].player_id, a);
    EXPECT_EQ(spawns[1].player_id, enemy);
    EXPECT_GE(spawns[1].x, 384) << "on its own side";
    EXPECT_EQ(big_messages(sent, {a, enemy}), (Big{{CHAT_KIND_BIG_YELLOW_BEEP, "Blue wins the round!"},
                                                   {CHAT_KIND_BIG_RED_BEEP, "Blue wins the round!"}}));
}

TEST_F(CtfTest, TheIntelDropsWhereItsCarrierDiesAndItsOwnTeamSendsItHome) {
    int carrier = join(0), killer = join(1), mate = join(0), watcher = join(-1);
    protection_over();
    const StateDataIntel home = intel(1);
    at_intel(carrier, 1);
    tick(0.01);
    // Walks onto a pillar on the middle of the map, and is killed there by a
    // spade blow from just beyond reach of the intel.
    for (int z = 58; z < 63; z++) blockmap_set(&game.map.blocks, 300, 300, z, 0x808080);
    stand(carrier, 300.5f, 300.5f, 58);
    beside(killer, carrier, 3.5f);
    hold(killer, TOOL_SPADE);
    drain();
    hit(killer, carrier, HIT_MELEE);
    now += 0.2;
    hit(killer, carrier, HIT_MELEE);
    std::vector<Sent> sent = drain();
    std::vector<uint8_t> order = ids_to(sent, watcher);
    auto kill_at = std::find(order.begin(), order.end(), PacketKillAction::ID);
    auto drop_at = std::find(order.begin(), order.end(), PacketIntelDrop::ID);
    ASSERT_NE(drop_at, order.end());
    EXPECT_LT(kill_at, drop_at) << "the kill line, then the drop line";
    EXPECT_EQ(to_slot<PacketIntelDrop>(sent, watcher).at(0), (PacketIntelDrop{uint8_t(carrier), 300.5f, 300.5f, 58}));
    EXPECT_EQ(game.ctf.intel_flags, 0);
    EXPECT_EQ(big_messages(sent, {killer, carrier}), (Big{{CHAT_KIND_BIG_YELLOW_BEEP, "Green intel dropped"},
                                                          {CHAT_KIND_BIG_RED_BEEP, "Green intel dropped"}}));

    // Where it lies falls away: it drops to what is below.
    hold(killer, TOOL_SPADE);
    receive(killer, PacketBlockAction{uint8_t(killer), BLOCK_ACTION_DESTROY, 300, 300, 58});
    drain();
    tick(0.01);
    std::vector<PacketMoveObject> moves = to_slot<PacketMoveObject>(drain(), watcher);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].z, 59);
    stand(mate, 300.5f, 300.5f, 59);
    tick(0.01);
    EXPECT_EQ(to_slot<PacketIntelPickup>(drain(), watcher).at(0).player_id, mate);

    // A carrier who changes team or leaves drops it too, before it is gone.
    receive(mate, PacketChangeTeam{uint8_t(mate), 1});
    EXPECT_EQ(to_slot<PacketIntelDrop>(drain(), watcher).size(), 1u);
    // A player of the team it belongs to reaches it: home it goes, for everyone to hear.
    stand(killer, 301, 300.5f, 59);
    tick(0.01);
    sent = drain();
    moves = to_slot<PacketMoveObject>(sent, watcher);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], (PacketMoveObject{1, 1, home.x, home.y, home.z}));
    EXPECT_EQ(big_messages(sent, {killer, watcher}), (Big{{CHAT_KIND_BIG_YELLOW_BEEP, "Green intel returned"},
                                                          {CHAT_KIND_BIG_WHITE, "Green intel returned"}}));
    tick(0.01);
    EXPECT_TRUE(to_slot<PacketMoveObject>(drain(), watcher).empty()) << "at home it stays";

    at_intel(carrier, 1);
    now += 5;
    tick(0.01);
    at_intel(carrier, 1);
    tick(0.01);
    ASSERT_EQ(intel(1).carrier, carrier);
    drain();
    game_disconnect(&game, carrier, now);
    order = ids_to(drain(), watcher);
    EXPECT_EQ(order, (std::vector<uint8_t>{PacketIntelDrop::ID, PacketChatMessage::ID, PacketPlayerLeft::ID}))
        << "the drop and its announcement, then the leaving";
}

TEST_F(CtfTest, PlayersRefillAtTheirOwnBase) {
    int p = join(0), enemy = join(1);
    protection_over();
    beside(enemy, p);
    hit(enemy, p, HIT_LEGS);
    ASSERT_EQ(game.slots[p].health, 67);
    hold(p, TOOL_GRENADE);
    stand(p, 300.5f, 300.5f, 58);
    receive(p, PacketGrenade{uint8_t(p), 2, 300.5f, 300.5f, 56, 0, 0, 0});
    drain();
    at_base(p, 1);
    tick(0.01);
    EXPECT_TRUE(to_slot<PacketRestock>(drain(), p).empty()) << "not at the other team's base";

    at_base(p, 0);
    tick(2); // refills come at most every 2 s, counting from the spawn
    std::vector<Sent> sent = drain();
    EXPECT_EQ(to_slot<PacketRestock>(sent, p).size(), 1u);
    EXPECT_TRUE(to_slot<PacketRestock>(sent, enemy).empty());
    const Slot& s = game.slots[p];
    EXPECT_EQ(s.health, 100);
    EXPECT_EQ(s.grenades, 3);
    tick(0.5);
    EXPECT_TRUE(to_slot<PacketRestock>(drain(), p).empty()) << "nothing used since";

    // Firing uses ammunition the server does not count: a refill, but not at once.
    receive(p, PacketSetTool{uint8_t(p), TOOL_GUN});
    receive(p, PacketWeaponInput{uint8_t(p), 1});
    tick(0.5);
    EXPECT_TRUE(to_slot<PacketRestock>(drain(), p).empty()) << "refilled a second ago";
    tick(1);
    EXPECT_EQ(to_slot<PacketRestock>(drain(), p).size(), 1u);
    tick(5);
    EXPECT_TRUE(to_slot<PacketRestock>(drain(), p).empty());
}

// The blue side is a lake with one small island far from most of its spawn
// area, the green side all water: every blue player starts on the island, and
// green players, with no dry land at all, still start on their own side.
class CtfLakeTest : public CtfTest {
protected:
    void configure(GameConfig& config) override {
        CtfTest::configure(config);
        for (int y = 128; y < 384; y++)
            for (int x = 0; x < 512; x++)
                if (x < 160 || x >= 352) blockmap_remove(&game.map.blocks, x, y, 60);
        for (int y = 340; y < 343; y++)
            for (int x = 20; x < 23; x++) blockmap_set(&game.map.blocks, x, y, 61, 0x00AA00);
    }
};

TEST_F(CtfLakeTest, SpawnsPickTheDryLandOfTheSpawnArea) {
    for (int i = 0; i < 12; i++) {
        const Slot& blue = game.slots[join(0)];
        EXPECT_EQ(server_map_surface_z(&game.map, int(blue.position[0]), int(blue.position[1])), 61)
            << "at " << blue.position[0] << ", " << blue.position[1];
        EXPECT_NEAR(blue.position[2], 61 - 2.3f, 1e-4) << "standing on the island";
        const Slot& green = game.slots[join(1)];
        EXPECT_GE(green.position[0], 384) << "on its own side";
        EXPECT_EQ(server_map_surface_z(&game.map, int(green.position[0]), int(green.position[1])), 63);
    }
}

} // namespace
