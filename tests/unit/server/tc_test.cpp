// Territory control: territories and their owners in the state data, taking
// one over at the rate of the players standing on it, contests and pushing
// back, the progress each player hears of, and the win that restarts the round.
#include "game_test_util.h"

#include "server/mode.h"
#include "support/log_capture.h"

#include <cmath>

namespace {

// Plays territory control through the ordinary game tick and judges it by the packets each player
// is sent, as well as by the game's own state. The fixture selects the mode before the game is set
// up, places players on territories, and runs time in small steps while collecting what was
// queued. Tests drain the queue after placing players, so that the packets of joining and moving
// are not counted with those of the run that follows.
class TcTest : public GameTest {
protected:
    void configure(GameConfig& config) override { config.game_mode = PACKET_GAMEMODE_TC; }
    const StateDataTerritory& territory(int i) const { return game.tc.territory[i]; }
    // dx shifts the player along x, so that several can stand on one territory without sharing a
    // spot.
    void on(int id, int i, float dx = 0) { stand(id, territory(i).x + dx, territory(i).y, territory(i).z); }
    // Ticks for `seconds` in steps of 0.1 s, keeping everything queued.
    std::vector<Sent> run(double seconds) {
        std::vector<Sent> all;
        // 0.1 has no exact binary form: ten steps add up to slightly less than 1, and without the
        // margin run(1) would tick an eleventh time. A length that is no multiple of 0.1 is
        // rounded up to the next step.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            tick(0.1);
            std::vector<Sent> more = drain();
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }
};

TEST_F(TcTest, StateDataCarriesTheTerritoriesAndTheirOwners) {
    int id = enter();
    PacketStateData state = to_slot<PacketStateData>(drain(), id).at(0);
    ASSERT_EQ(state.gamemode, PACKET_GAMEMODE_TC);
    ASSERT_EQ(state.tc.territory_count, 7);
    // Two territories for each team at its own end and three neutral ones between them.
    const uint8_t owners[7] = {0, 0, TEAM_NEUTRAL, TEAM_NEUTRAL, TEAM_NEUTRAL, 1, 1};
    float last_x = -1;
    for (int i = 0; i < 7; i++) {
        const StateDataTerritory& t = state.tc.territory[i];
        EXPECT_EQ(t.team, owners[i]) << i;
        EXPECT_GT(t.x, last_x) << "across the map from team A's end to team B's";
        last_x = t.x;
        EXPECT_EQ(t.z, float(server_map_surface_z(&game.map, int(t.x), int(t.y)))) << "on the ground";
    }
}

TEST_F(TcTest, StandingOnANeutralTerritoryTakesItOverFasterWithMorePlayers) {
    // One player needs 20 s, and each further one adds the same rate again up to three: 20 / 3 is
    // about 6.67 s, and a fourth player gains nothing.
    struct Case {
        int players;
        double seconds; // to take it over
    } cases[] = {{1, 20}, {2, 10}, {3, 20.0 / 3}, {4, 20.0 / 3}};
    for (const Case& c : cases) {
        // Each case starts from a fresh game, so no owner or progress is left from the one before.
        // The territory is moved after this call, since the setup would otherwise put its own in
        // that place.
        game_init(&game, game.config);
        game.tc.territory[2] = {130.5f, 200.5f, 60, TEAM_NEUTRAL}; // on the land of square C4
        LogCapture log;
        int watcher = join(-1);
        std::vector<int> team;
        for (int i = 0; i < c.players; i++) {
            team.push_back(join(0));
            on(team.back(), 2, float(i) * 0.5f);
        }
        drain();
        std::vector<Sent> sent = run(0.1);
        std::vector<PacketProgressBar> bars = to_slot<PacketProgressBar>(sent, team[0]);
        ASSERT_EQ(bars.size(), 1u) << c.players;
        EXPECT_EQ(bars[0].territory, 2);
        EXPECT_EQ(bars[0].team, 0);
        EXPECT_EQ(bars[0].rate, std::min(c.players, 3));
        EXPECT_TRUE(to_slot<PacketProgressBar>(sent, watcher).empty()) << "far from it, the watcher hears nothing";

        // Stops just short of the capture. For one player this is 198 ticks, 19.8 s, which with
        // the first 0.1 s makes 19.9 of the 20 s; the 0.3 s run after it goes past the mark.
        sent = run(c.seconds - 0.25);
        EXPECT_TRUE(to_slot<PacketTerritoryCapture>(sent, watcher).empty()) << c.players;
        EXPECT_TRUE(to_slot<PacketProgressBar>(sent, team[0]).empty()) << "clients extrapolate a steady capture";
        sent = run(0.3);
        std::vector<PacketTerritoryCapture> captures = to_slot<PacketTerritoryCapture>(sent, watcher);
        ASSERT_EQ(captures.size(), 1u) << c.players;
        EXPECT_EQ(captures[0], (PacketTerritoryCapture{2, 0, 0}));
        EXPECT_EQ(territory(2).team, 0);
        // Told to everyone in big letters, and logged, by the square of the
        // map's grid it lies in.
        std::vector<PacketChatMessage> big = to_slot<PacketChatMessage>(sent, watcher);
        ASSERT_EQ(big.size(), 1u);
        EXPECT_EQ(big[0], (PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_BIG_WHITE, "Blue took C4"}));
        // The capturing team gets the same text in another kind of message, one with a beep, while
        // the watcher's is plain white.
        EXPECT_EQ(to_slot<PacketChatMessage>(sent, team[0]).at(0).kind, CHAT_KIND_BIG_YELLOW_BEEP);
        EXPECT_TRUE(log.contains("the Blue team captured territory C4")) << log.text();
        std::vector<PacketProgressBar> done = to_slot<PacketProgressBar>(sent, team[0]);
        ASSERT_EQ(done.size(), 1u) << "and the bar goes away";
        EXPECT_EQ(done[0].team, 0);
        // A rate of 0 is what ends the bar on the client, since a steady capture sends nothing
        // more by itself.
        EXPECT_EQ(done[0].rate, 0);
        for (int id : team) game_disconnect(&game, id, now);
        game_disconnect(&game, watcher, now);
    }
}

TEST_F(TcTest, ContestsHoldACaptureAndOwnersPushItBack) {
    int attacker = join(1), defender = join(0), watcher = join(-1);
    on(attacker, 1);
    stand(defender, 10.5f, 200.5f, 60); // away from it
    drain();
    run(5);
    // One attacker for 5 s out of 20 gives 5 / 20 = 0.25.
    EXPECT_NEAR(game.captures[1].progress, 0.25f, 0.01f);

    on(defender, 1, 1);
    std::vector<Sent> sent = run(3);
    std::vector<PacketProgressBar> bars = to_slot<PacketProgressBar>(sent, defender);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), (PacketProgressBar{1, 1, 0, game.captures[1].progress})) << "held while both stand on it";
    // Wider than the margin above, as progress may still move a little around the moment the
    // defender arrives; one tick of one player is worth 0.1 / 20 = 0.005.
    EXPECT_NEAR(game.captures[1].progress, 0.25f, 0.02f);

    stand(attacker, 10.5f, 250.5f, 60);
    // At one player's rate 0.25 takes 5 s to push back, so 6 s leave time for the bar that reports
    // the end.
    sent = run(6);
    bars = to_slot<PacketProgressBar>(sent, defender);
    ASSERT_GE(bars.size(), 2u);
    EXPECT_EQ(bars[0].rate, -1) << "the owner pushes it back";
    EXPECT_EQ(bars.back().team, 0) << "until nothing is left of it";
    // Compared exactly: progress has to stop at zero and not run below it in the second that is
    // left over.
    EXPECT_EQ(game.captures[1].progress, 0.0f);
    EXPECT_EQ(territory(1).team, 0);
    EXPECT_TRUE(to_slot<PacketTerritoryCapture>(sent, watcher).empty());
}

TEST_F(TcTest, HoldingEveryTerritoryWinsAndTheRoundStartsAgain) {
    int a = join(0), b = join(1), watcher = join(-1);
    // Team A is handed all but the last territory, so the single capture of number 6 decides the
    // round.
    for (int i = 0; i < 7; i++)
        if (i != 6) game.tc.territory[i].team = 0;
    on(a, 6);
    stand(b, 10.5f, 250.5f, 60);
    drain();
    // Just over the 20 s one player needs, so the capture and the restart it sets off land in the
    // same batch of packets.
    std::vector<Sent> sent = run(20.2);
    std::vector<PacketTerritoryCapture> captures = to_slot<PacketTerritoryCapture>(sent, watcher);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0], (PacketTerritoryCapture{6, 1, 0})) << "a winning capture";
    std::vector<PacketMoveObject> moves = to_slot<PacketMoveObject>(sent, watcher);
    // All seven are sent, including those whose owner is the same as before, and in order of their
    // index, which the loop below relies on.
    ASSERT_EQ(moves.size(), 7u) << "every territory back to its first owner";
    const uint8_t owners[7] = {0, 0, TEAM_NEUTRAL, TEAM_NEUTRAL, TEAM_NEUTRAL, 1, 1};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(moves[size_t(i)].object_id, i);
        EXPECT_EQ(moves[size_t(i)].team, owners[i]);
        EXPECT_EQ(territory(i).team, owners[i]);
    }
    std::vector<PacketChatMessage> big = to_slot<PacketChatMessage>(sent, b);
    ASSERT_EQ(big.size(), 1u);
    // The losing side's player is asked here, hence the red kind.
    EXPECT_EQ(big[0], (PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_BIG_RED_BEEP, "Blue wins the round!"}));
    std::vector<PacketCreatePlayer> spawns = to_slot<PacketCreatePlayer>(sent, watcher);
    ASSERT_EQ(spawns.size(), 2u) << "both players start a new life";
    for (const PacketCreatePlayer& p : spawns) {
        // Near a territory of its own team.
        float best = 1e9f;
        // Looks for the nearest territory held by the player's own team, on the ground plane;
        // neutral ones do not count. If the team held none, best would keep its huge start value
        // and the check would fail.
        for (int i = 0; i < 7; i++)
            if (territory(i).team == (p.team == 1 ? 1 : 0))
                best = std::min(best, std::hypot(p.x - territory(i).x, p.y - territory(i).y));
        EXPECT_LE(best, 15.0f) << int(p.player_id);
    }
}

TEST_F(TcTest, PlayersRefillAtTheirOwnTerritories) {
    int p = join(0), enemy = join(1);
    protection_over();
    beside(enemy, p);
    // The hit takes 33 of the 100 health, so that a refill has something to restore and shows in
    // the health at the end.
    hit(enemy, p, HIT_LEGS);
    ASSERT_EQ(game.slots[p].health, 67);
    on(p, 6); // the other team's
    drain();
    EXPECT_TRUE(to_slot<PacketRestock>(run(3), p).empty());
    on(p, 0);
    // A single restock within the second: standing there must not send one on every tick.
    EXPECT_EQ(to_slot<PacketRestock>(run(1), p).size(), 1u);
    EXPECT_EQ(game.slots[p].health, 100);
}

} // namespace
