// The server over real ENet on loopback, against scripted clients.
#include "server_fixture.h"

namespace {

// Takes the join apart into connect, download and spawn, and checks the state after each step on
// both the client's and the server's side.
TEST_F(ServerNetTest, JoinDownloadsTheServersMapAndSpawns) {
    ScriptedClient& c = client();
    ASSERT_TRUE(c.connect(port));
    JoinTranscript t;
    ASSERT_TRUE(scripted_download(c, false, &t));
    EXPECT_GT(t.pieces, 1u);
    // The announced size is that of the compressed stream, while the announced CRC, checked below,
    // covers the map data after inflating.
    EXPECT_EQ(t.zlib.size(), t.map_start.size);
    EXPECT_EQ(t.map_start.name, "testmap");
    BlockMap downloaded{};
    uint32_t crc = 0;
    ASSERT_TRUE(decode_download(t, &downloaded, &crc));
    EXPECT_EQ(crc, t.map_start.crc32) << "the announced CRC is the one a cache would be named after";
    // Compares the solid bits and the low 24 bits of each colour with the map the server holds in
    // this same process.
    EXPECT_TRUE(maps_equal(downloaded, server->game.map.blocks));
    blockmap_free(&downloaded);

    EXPECT_EQ(t.state.gamemode, PACKET_GAMEMODE_CTF);
    EXPECT_EQ(packet_text_field(t.state.team_a_name, 10), "Blue");
    EXPECT_TRUE(t.existing.empty());
    // The server has filled this in by the end of the download, before the player has chosen a
    // team.
    const ClientInfo& info = server->game.slots[t.state.player_id].client;
    EXPECT_TRUE(info.has_version) << "the version request was answered";
    EXPECT_EQ(info.text, "scripted test client");
    EXPECT_EQ(info.extensions.size(), 4u);

    ASSERT_TRUE(scripted_join(c, 0, 1, "solo", &t));
    EXPECT_EQ(t.created.name, "solo");
    EXPECT_EQ(t.created.weapon, 1);
    EXPECT_EQ(server->game.slots[t.state.player_id].phase, SLOT_JOINED);
}

// The true says that the client already has the map, so the server must go on to the state without
// sending a single piece.
TEST_F(ServerNetTest, CachedMapSkipsTheDownload) {
    ScriptedClient& c = client();
    ASSERT_TRUE(c.connect(port));
    JoinTranscript t;
    ASSERT_TRUE(scripted_download(c, true, &t));
    EXPECT_EQ(t.pieces, 0u);
}

TEST_F(ServerNetTest, PlayersSeeEachOtherMoveTalkAndBuild) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "anna", &ta));
    // Both ask for the same name on purpose. The first keeps "anna" and the second is renamed,
    // which its own create packet shows.
    ASSERT_TRUE(scripted_enter(b, port, 1, 2, "anna", &tb));
    uint8_t ia = ta.state.player_id, ib = tb.state.player_id;
    ASSERT_EQ(tb.existing.size(), 1u);
    EXPECT_EQ(tb.existing[0].name, "anna");
    EXPECT_EQ(tb.created.name, "anna2") << "a taken name gets a number";
    PacketCreatePlayer seen;
    ASSERT_TRUE(a.expect(&seen));
    EXPECT_EQ(seen.player_id, ib) << "the first player sees the second arrive";

    ASSERT_TRUE(a.send(PacketPositionData{120.5f, 250.5f, 30.0f}));
    PacketWorldUpdate update;
    // Updates keep coming and the first ones may still hold the old position, so each poll empties
    // the queue and looks through every entry. The zero timeout keeps the inner expect from
    // waiting inside the outer wait.
    ASSERT_TRUE(b.wait_until([&] {
        while (b.expect(&update, 0.0))
            for (const PacketWorldUpdateEntry& e : update.entries)
                if (e.player_id == ia && e.x == 120.5f) return true;
        return false;
    }));

    ASSERT_TRUE(a.send(PacketChatMessage{ia, CHAT_KIND_GLOBAL, "hi there"}));
    PacketChatMessage chat;
    ASSERT_TRUE(b.expect(&chat));
    EXPECT_EQ(chat.player_id, ia);
    EXPECT_EQ(chat.text, "hi there");

    ASSERT_TRUE(a.send(PacketSetTool{ia, TOOL_BLOCK}));
    // The hill's column at (300, 300) starts at z 56, so this cell is air until the build.
    ASSERT_TRUE(a.send(PacketBlockAction{ia, BLOCK_ACTION_BUILD, 300, 300, 20}));
    ASSERT_TRUE(b.send(PacketSetTool{ib, TOOL_SPADE}));
    // The column's top here is 40 + (200 * 7 + 200 * 13) % 17 = 45, so this digs away its
    // uppermost block.
    ASSERT_TRUE(b.send(PacketBlockAction{ib, BLOCK_ACTION_DESTROY, 200, 200, 45}));
    // Both clients, the sender included, get both actions. Which comes first is left open, since
    // they were sent over two connections.
    for (ScriptedClient* c : {&a, &b}) {
        PacketBlockAction first, second;
        ASSERT_TRUE(c->expect(&first));
        ASSERT_TRUE(c->expect(&second));
    }

    // A late joiner's map already has both edits.
    ScriptedClient& late = client();
    JoinTranscript tl;
    ASSERT_TRUE(late.connect(port));
    ASSERT_TRUE(scripted_download(late, false, &tl));
    EXPECT_EQ(tl.existing.size(), 2u);
    BlockMap map{};
    uint32_t crc = 0;
    ASSERT_TRUE(decode_download(tl, &map, &crc));
    EXPECT_TRUE(blockmap_is_solid(&map, 300, 300, 20));
    EXPECT_FALSE(blockmap_is_solid(&map, 200, 200, 45));
    // The CRC is taken from the map as it is when a client joins, so the two edits must change it;
    // a cached copy of the earlier map would no longer match.
    EXPECT_NE(tl.map_start.crc32, ta.map_start.crc32);
    blockmap_free(&map);
}

TEST_F(ServerNetTest, OtherProtocolVersionsAreRefused) {
    ScriptedClient& c = client();
    // Connecting still succeeds for the other version. The refusal follows as a disconnect with
    // its own code, before any map is announced and without a slot staying in use.
    ASSERT_TRUE(c.connect(port, 4));
    ASSERT_TRUE(c.wait_disconnect(2.0));
    EXPECT_EQ(c.disconnect_code, uint32_t(DISCONNECT_WRONG_PROTOCOL));
    EXPECT_EQ(c.count(PacketMapStart::ID), 0u);
    EXPECT_EQ(game_player_count(&server->game), 0);
}

TEST_F(ServerNetTest, ForeignIdsAndOutsideBlocksGoNowhere) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "a", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "b", &tb));
    uint8_t ia = ta.state.player_id, ib = tb.state.player_id;
    ASSERT_TRUE(a.send(PacketChatMessage{ib, CHAT_KIND_GLOBAL, "I am b"}));
    // A valid tool change, so that the block packets below can't be dropped merely for the wrong
    // tool.
    ASSERT_TRUE(a.send(PacketSetTool{ia, TOOL_BLOCK}));
    ASSERT_TRUE(a.send(PacketBlockAction{ib, BLOCK_ACTION_BUILD, 300, 300, 20}));
    // The map is 512 blocks wide, so x 600 lies outside. The line after it starts inside and
    // leaves through the top, at z -5.
    ASSERT_TRUE(a.send(PacketBlockAction{ia, BLOCK_ACTION_BUILD, 600, 300, 20}));
    ASSERT_TRUE(a.send(PacketBlockLine{ia, 10, 10, 20, 10, 10, -5}));
    // On one ordered channel, this arriving means the ones before were dropped.
    ASSERT_TRUE(a.send(PacketChatMessage{ia, CHAT_KIND_GLOBAL, "marker"}));
    PacketChatMessage chat;
    ASSERT_TRUE(b.expect(&chat));
    // The first chat that b gets is the marker, so the one sent under b's id never went out.
    EXPECT_EQ(chat.text, "marker");
    EXPECT_EQ(b.count(PacketBlockAction::ID) + b.count(PacketBlockLine::ID), 0u);
    EXPECT_FALSE(blockmap_is_solid(&server->game.map.blocks, 300, 300, 20));
}

TEST_F(ServerNetTest, KickGivesTheReasonThenTheCode) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "a", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "b", &tb));
    // Called straight on the game between two server steps, which is possible because the test and
    // the server share one thread.
    ASSERT_TRUE(game_kick(&server->game, tb.state.player_id, "Too many tries", server_clock()));
    ASSERT_TRUE(b.wait_disconnect());
    EXPECT_EQ(b.disconnect_code, uint32_t(DISCONNECT_KICKED));
    PacketChatMessage reason;
    // The client is already disconnected here, so nothing more can arrive: a zero timeout accepts
    // only a reason that was queued before.
    ASSERT_TRUE(b.expect(&reason, 0.0)) << "the reason arrives before the disconnect";
    EXPECT_EQ(reason.player_id, SYSTEM_PLAYER_ID);
    EXPECT_EQ(reason.kind, CHAT_KIND_SYSTEM);
    EXPECT_EQ(reason.text, "Too many tries");
    PacketPlayerLeft left;
    ASSERT_TRUE(a.expect(&left));
    EXPECT_EQ(left.player_id, tb.state.player_id);
}

TEST_F(ServerNetTest, LeavingMidDownloadDisturbsNobody) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "a", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "b", &tb));

    ScriptedClient& quitter = client();
    ASSERT_TRUE(quitter.connect(port));
    PacketMapStart start;
    ASSERT_TRUE(quitter.expect(&start));
    // A zero says that the client has no cached copy, which starts the download.
    quitter.send(PacketMapCached{0});
    ASSERT_TRUE(quitter.wait_for(PacketMapChunk::ID));
    int id = -1;
    // The quitter has not got as far as the state packet that would tell it its id, so its slot is
    // found as the one in use by neither a nor b.
    for (int i = 0; i < GAME_MAX_SLOTS; i++)
        if (server->game.slots[i].phase != SLOT_FREE && i != ta.state.player_id && i != tb.state.player_id) id = i;
    ASSERT_GE(id, 0);
    quitter.disconnect(); // with most of the map still on its way
    // Checked with no wait in between, so the slot has to be free by the time disconnect()
    // returns.
    EXPECT_EQ(server->game.slots[id].phase, SLOT_FREE);

    ASSERT_TRUE(a.send(PacketChatMessage{ta.state.player_id, CHAT_KIND_GLOBAL, "still here"}));
    PacketChatMessage chat;
    ASSERT_TRUE(b.expect(&chat));
    EXPECT_EQ(chat.text, "still here");
    // The chat was sent after the quitter had gone and has already reached b, so a leave message
    // would have come before it.
    EXPECT_EQ(a.count(PacketPlayerLeft::ID) + b.count(PacketPlayerLeft::ID), 0u) << "nobody had seen it join";
    ScriptedClient& next = client();
    JoinTranscript tn;
    ASSERT_TRUE(scripted_enter(next, port, 0, 0, "next", &tn));
    EXPECT_EQ(tn.state.player_id, id) << "its slot is free again";
}

// Unlike a client that quits during its download, b has spawned, so the other player must be told.
TEST_F(ServerNetTest, GracefulLeaveIsSeenByTheOthers) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "a", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "b", &tb));
    b.disconnect();
    PacketPlayerLeft left;
    ASSERT_TRUE(a.expect(&left));
    EXPECT_EQ(left.player_id, tb.state.player_id);
    EXPECT_EQ(server->game.slots[tb.state.player_id].phase, SLOT_FREE);
}

TEST_F(ServerNetTest, AFloodLargerThanOneServiceLosesNoPacket) {
    // Eight players each send a burst (within the intake allowance) that
    // together go one past what one service call handles; the host delivers
    // them in turn, so the event left over is a player's last position.
    constexpr int PLAYERS = 8;
    // The division rounds down and the added one makes up for it, so eight bursts always exceed
    // the limit. With a limit of 256, for example, each player would send 33 and all together 264.
    constexpr int BURST = CONNECTION_EVENTS_PER_SERVICE / PLAYERS + 1;
    std::vector<ScriptedClient*> players;
    std::vector<uint8_t> ids;
    for (int i = 0; i < PLAYERS; i++) {
        // The fixture holds each client by unique_ptr, so the stored pointers stay valid while its
        // vector grows.
        players.push_back(&client());
        JoinTranscript t;
        ASSERT_TRUE(scripted_enter(*players.back(), port, int8_t(i % 2), 0, "p" + std::to_string(i), &t));
        ids.push_back(t.state.player_id);
    }
    const float last_x = 120.5f;
    for (int i = 0; i < PLAYERS; i++) {
        std::vector<std::vector<uint8_t>> burst;
        for (int k = 0; k < BURST; k++) {
            // Only the last packet of a burst carries 120.5; the others say 100.5. A slot that
            // reports 120.5 has therefore seen its burst through to the end.
            float x = k + 1 == BURST ? last_x : 100.5f;
            burst.push_back(packet_to_bytes(PacketPositionData{x, 100.5f + float(i) * 6, 61.75f}));
        }
        // Handing over the whole burst at once lets the packets pile up at the host instead of
        // being handled a few at a time.
        ASSERT_TRUE(players[size_t(i)]->send_together(burst));
    }
    const Slot* slots = server->game.slots;
    auto all_arrived = [&] {
        for (uint8_t id : ids)
            if (slots[id].reported[0] != last_x) return false;
        return true;
    };
    // The result is not checked here, because the loop below names each player whose last position
    // is missing.
    players[0]->wait_until(all_arrived, 3.0);
    for (int i = 0; i < PLAYERS; i++) {
        EXPECT_EQ(slots[ids[size_t(i)]].reported[0], last_x) << "player " << i << "'s last position";
        EXPECT_EQ(slots[ids[size_t(i)]].phase, SLOT_JOINED) << "player " << i << " was not taken for a flooder";
    }
}

} // namespace
