// Fighting over real ENet on loopback: shots, a grenade, a capture, seen by
// every scripted client as a real client would see them.
#include "server_fixture.h"

#include "server/combat.h"

namespace {

// The hits are sent as the shooter's claim, and the server decides on damage, death and respawn.
// Both clients are read to see who is told what.
TEST_F(ServerNetTest, TwoShotsKillAndTheVictimRespawns) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, WEAPON_RIFLE, "shooter", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, WEAPON_SMG, "target", &tb));
    uint8_t ia = ta.state.player_id, ib = tb.state.player_id;
    // The shots follow right after the spawn, so the protection of both players is ended first.
    protection_over(ia);
    protection_over(ib);
    ASSERT_TRUE(a.send(PacketPositionData{120.5f, 250.5f, 61.75f})); // on the floor
    ASSERT_TRUE(b.send(PacketPositionData{126.5f, 250.5f, 61.75f})); // and the target a few blocks on, in sight
    const Slot* slots = server->game.slots;
    // The two positions travel over separate connections, so neither is sure to arrive first.
    // Without this wait the hit could be judged at the old places. Both values are exact in a
    // float, so == is fine.
    ASSERT_TRUE(a.wait_until([&] { return slots[ia].reported[0] == 120.5f && slots[ib].reported[0] == 126.5f; }));

    ASSERT_TRUE(a.send(PacketHit{ib, HIT_TORSO}));
    PacketSetHP hp;
    ASSERT_TRUE(b.expect(&hp));
    // The torso shot leaves 51, so the target lives and a second shot is needed.
    EXPECT_EQ(hp.health, 51);
    EXPECT_EQ(hp.damage_kind, DAMAGE_KIND_PLAYER);
    EXPECT_EQ(hp.source_x, 120.5f);
    // Health is told to the one who was hit, not to the shooter.
    EXPECT_EQ(a.count(PacketSetHP::ID), 0u);

    ASSERT_TRUE(a.send(PacketHit{ib, HIT_HEAD}));
    for (ScriptedClient* c : {&a, &b}) {
        PacketKillAction kill;
        ASSERT_TRUE(c->expect(&kill));
        // The victim comes first and the killer second.
        EXPECT_EQ(kill, (PacketKillAction{ib, ia, KILL_HEADSHOT, 1}));
    }
    PacketCreatePlayer respawn;
    ASSERT_TRUE(b.expect(&respawn)) << "back after the respawn time";
    EXPECT_EQ(respawn.player_id, ib);
    EXPECT_EQ(respawn.team, 1);
    // Team and weapon are those chosen on joining.
    EXPECT_EQ(respawn.weapon, WEAPON_SMG);
}

TEST_F(ServerNetTest, GrenadeBlastRemovesTheCubeForEveryone) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "thrower", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "other", &tb));
    uint8_t ia = ta.state.player_id;
    protection_over(ia);
    // Deep in the hill at (250, 250), whose columns are solid from z 56 at most.
    const BlockMap& map = server->game.map.blocks;
    // Makes sure there is something to blow away, so that the count of missing blocks below means
    // something.
    for (int z = 57; z <= 59; z++) ASSERT_TRUE(blockmap_is_solid(&map, 251, 249, z));
    ASSERT_TRUE(a.send(PacketPositionData{250.5f, 250.5f, 40}));
    ASSERT_TRUE(a.send(PacketSetTool{ia, TOOL_GRENADE}));
    // Thrown without speed, it stays in the cell it starts in: 250.5, 250.5, 58.5 lies in block
    // 250, 250, 58, where the blast is expected.
    ASSERT_TRUE(a.send(PacketGrenade{ia, 0.2f, 250.5f, 250.5f, 58.5f, 0, 0, 0}));
    PacketGrenade relayed;
    ASSERT_TRUE(b.expect(&relayed)) << "the other client shows it flying";

    for (ScriptedClient* c : {&a, &b}) {
        PacketBlockAction blast;
        ASSERT_TRUE(c->expect(&blast));
        EXPECT_EQ(blast, (PacketBlockAction{ia, BLOCK_ACTION_GRENADE, 250, 250, 58}));
    }
    // A client that joins afterwards downloads the map, which proves that the server's own copy
    // has changed and not only that packets went out.
    ScriptedClient& late = client();
    JoinTranscript tl;
    ASSERT_TRUE(late.connect(port));
    ASSERT_TRUE(scripted_download(late, false, &tl));
    BlockMap downloaded{};
    uint32_t crc = 0;
    ASSERT_TRUE(decode_download(tl, &downloaded, &crc));
    int gone = 0;
    for (int z = 57; z <= 59; z++)
        for (int y = 249; y <= 251; y++)
            for (int x = 249; x <= 251; x++) gone += !blockmap_is_solid(&downloaded, x, y, z);
    // The blast takes the block it happens in and its neighbours on every side, 3 * 3 * 3 = 27.
    // Level 60 lies just outside and must remain.
    EXPECT_EQ(gone, 27);
    EXPECT_TRUE(blockmap_is_solid(&downloaded, 250, 250, 60));
    blockmap_free(&downloaded);
}

TEST_F(ServerNetTest, CarryingTheEnemyIntelHomeScores) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "runner", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "guard", &tb));
    uint8_t ia = ta.state.player_id;
    // The runner is on team 0, so the intel of team 1 is the one to take and the base of team 0 is
    // home.
    const StateDataIntel& intel = ta.state.ctf.intel[1];
    const StateDataBase& base = ta.state.ctf.base[0];

    // z grows downwards, so subtracting 2.25 puts the player above the object. One block to the
    // side is still near enough to pick it up.
    ASSERT_TRUE(a.send(PacketPositionData{intel.x + 1, intel.y, intel.z - 2.25f}));
    PacketIntelPickup pickup;
    // Waiting for the pickup also keeps the order: the runner must carry the intel before moving
    // to the base.
    ASSERT_TRUE(b.expect(&pickup));
    EXPECT_EQ(pickup.player_id, ia);

    ASSERT_TRUE(a.send(PacketPositionData{base.x, base.y + 1, base.z - 2.25f}));
    for (ScriptedClient* c : {&a, &b}) {
        PacketIntelCapture capture;
        ASSERT_TRUE(c->expect(&capture));
        EXPECT_EQ(capture, (PacketIntelCapture{ia, 0}));
        PacketMoveObject home;
        ASSERT_TRUE(c->expect(&home));
        EXPECT_EQ(home.object_id, 1);
        // The intel returns to the place the runner was told on joining.
        EXPECT_EQ(home.x, intel.x);
    }
    EXPECT_EQ(server->game.ctf.score[0], 1);
}

} // namespace
