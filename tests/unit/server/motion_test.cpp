// The server's own run of the movement rules: hard landings hurt, the
// objectives follow the body between reports, a report puts it right.
#include "game_test_util.h"

#include "server/combat.h"
#include "server/motion.h"

#include <cmath>

namespace {

TEST(MotionFall, DamageGrowsWithTheFallSpeed) {
    struct Case {
        float speed;
        int damage;
    } cases[] = {{0.3f, 0}, {0.58f, 0}, {0.581f, 1}, {0.7f, 36}, {0.8f, 66}, {0.95f, 100}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(motion_fall_damage(c.speed), c.damage) << c.speed;
}

class MotionTest : public GameTest {
protected:
    // Team A's dry land is the block layer at z 60; its spawn side is x < 160.
    static constexpr float LAND = 60;
    // Drops a player from `height` blocks above the land and lets time run in
    // server ticks; what it was sent, and what went to everyone.
    std::vector<Sent> drop(int id, float height, double seconds) {
        stand(id, 100.5f, 200.5f, LAND - height);
        drain();
        std::vector<Sent> all;
        for (double t = 0; t < seconds; t += 0.05) {
            tick(0.05);
            for (Sent& s : drain()) all.push_back(std::move(s));
        }
        return all;
    }
};

TEST_F(MotionTest, HardLandingsHurtAndTheHardestKill) {
    int low = join(0), high = join(0), top = join(0), watcher = join(-1);
    EXPECT_TRUE(to_slot<PacketSetHP>(drop(low, 6, 3), low).empty()) << "six blocks do not hurt";
    EXPECT_NEAR(game.slots[low].position[2], LAND - 2.25f, 0.01f) << "it came down on the land";

    std::vector<PacketSetHP> hp = to_slot<PacketSetHP>(drop(high, 25, 4), high);
    ASSERT_EQ(hp.size(), 1u) << "no report said otherwise: the landing counts";
    EXPECT_GT(hp[0].health, 20);
    EXPECT_LT(hp[0].health, 80);
    EXPECT_NE(hp[0].damage_kind, DAMAGE_KIND_PLAYER) << "no hit sound, no damage indicator";

    std::vector<PacketKillAction> kills = to_slot<PacketKillAction>(drop(top, 56, 5), watcher);
    ASSERT_EQ(kills.size(), 1u) << "from near the top of the map";
    EXPECT_EQ(kills[0], (PacketKillAction{uint8_t(top), uint8_t(top), KILL_FALL, 3}));
}

TEST_F(MotionTest, AReportDecidesWhetherTheLandingHappened) {
    int agreed = join(0), strayed = join(0);
    // Both fall 25 blocks; the first reports where it landed, the second from
    // somewhere else entirely (the server's body went another way).
    for (int id : {agreed, strayed}) stand(id, 100.5f, 200.5f, LAND - 25);
    for (int i = 0; i < 60 && game.slots[strayed].fall_damage == 0; i++) tick(0.05);
    ASSERT_GT(game.slots[strayed].fall_damage, 0);
    drain();
    stand(agreed, 100.7f, 200.5f, LAND);
    stand(strayed, 120.5f, 200.5f, LAND);
    std::vector<Sent> sent = drain();
    EXPECT_EQ(to_slot<PacketSetHP>(sent, agreed).size(), 1u) << "confirmed at once";
    EXPECT_TRUE(to_slot<PacketSetHP>(sent, strayed).empty());
    tick(2);
    EXPECT_TRUE(to_slot<PacketSetHP>(drain(), strayed).empty()) << "a contradicted landing never counts";
    EXPECT_EQ(game.slots[strayed].health, 100);
}

TEST_F(MotionTest, ObjectivesFollowTheBodyBetweenReports) {
    int runner = join(1), watcher = join(-1);
    // Team A's intel stands on the land; the runner starts 8 blocks east of it, facing it.
    const StateDataIntel& intel = game.ctf.intel[0];
    stand(runner, intel.x + 8, intel.y, intel.z);
    receive(runner, PacketOrientationData{-1, 0, 0});
    receive(runner, PacketInputData{uint8_t(runner), INPUT_FORWARD});
    drain();
    bool picked = false;
    for (int i = 0; i < 40 && !picked; i++) {
        tick(0.05);
        picked = !to_slot<PacketIntelPickup>(drain(), watcher).empty();
    }
    EXPECT_TRUE(picked) << "walked there without another report";
    EXPECT_LT(game.slots[runner].position[0], intel.x + 3);
}

} // namespace
