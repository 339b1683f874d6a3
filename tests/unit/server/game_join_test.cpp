// The join sequence: greeting, map transfer with or without the cache, state
// data, the players present, and the join request with its checks.
#include "game_test_util.h"

#include <algorithm>

namespace {

// Connecting queues just the greeting. The map waits for PacketMapCached, where 0 asks for the
// transfer and 1, in the next test, skips it. The state data closes the join sequence in both
// cases.
TEST_F(GameTest, GreetingThenMapOnlyAfterTheCacheReply) {
    int id = game_connect(&game, now);
    ASSERT_EQ(id, 0);
    std::vector<Sent> greeting = drain();
    EXPECT_EQ(ids_to(greeting, id), (std::vector<uint8_t>{PacketExtInfo::ID, PacketVersionRequest::ID,
                                                         PacketMapStart::ID}));
    std::shared_ptr<const MapImage> image = server_map_image(&game.map);
    PacketMapStart start = to_slot<PacketMapStart>(greeting, id).at(0);
    EXPECT_TRUE(start.has_crc);
    EXPECT_EQ(start.size, image->zlib.size());
    EXPECT_EQ(start.crc32, image->crc32);
    EXPECT_EQ(start.name, "flat");

    receive(id, PacketMapCached{0});
    std::vector<Sent> transfer = drain();
    std::vector<uint8_t> ids = ids_to(transfer, id);
    ASSERT_GE(ids.size(), 2u);
    // The last id is left out because the next line expects the state data there. The size check
    // above matters: all_of passes on an empty range, so without it a transfer with no pieces
    // would go unnoticed here.
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end() - 1, [](uint8_t i) { return i == PacketMapChunk::ID; }));
    EXPECT_EQ(ids.back(), PacketStateData::ID) << "nobody else here: no players, no positions";
    std::vector<uint8_t> stream;
    // Joined in the order they were sent, the pieces must equal the compressed image byte for
    // byte, so a lost, doubled or swapped piece shows up in the comparison below.
    for (const PacketMapChunk& piece : to_slot<PacketMapChunk>(transfer, id)) {
        EXPECT_LE(piece.data.size(), MAP_PIECE_SIZE);
        stream.insert(stream.end(), piece.data.begin(), piece.data.end());
    }
    EXPECT_EQ(stream, image->zlib);
    for (const Sent& s : transfer) EXPECT_EQ(s.to.count(), 1u) << "the map goes to the joiner alone";

    PacketStateData state = to_slot<PacketStateData>(transfer, id).at(0);
    EXPECT_EQ(state.player_id, id);
    EXPECT_EQ(state.gamemode, PACKET_GAMEMODE_CTF);
    EXPECT_EQ(packet_text_field(state.team_a_name, 10), "Blue");
    EXPECT_EQ(packet_text_field(state.team_b_name, 10), "Green");
    EXPECT_EQ(state.ctf.capture_limit, 10);
    for (int team = 0; team < 2; team++) {
        // Intels and bases lie on top of the land of their side.
        EXPECT_EQ(state.ctf.intel[team].z, 60.0f);
        EXPECT_EQ(state.ctf.base[team].z, 60.0f);
        // One line checks both sides: for team 0 the base must have x below 256, for team 1 the
        // left side is false, so x must be 256 or more.
        EXPECT_EQ(team == 0, state.ctf.base[team].x < 256);
        EXPECT_EQ(state.ctf.intel[team].z, float(server_map_surface_z(&game.map, int(state.ctf.intel[team].x),
                                                                      int(state.ctf.intel[team].y))));
    }
    receive(id, PacketMapCached{0});
    EXPECT_TRUE(drain().empty()) << "a second reply changes nothing";
}

// The two clients differ in their reply alone: one says it has the map and gets the state data at
// once, the other says nothing and is sent the map when the wait runs out.
TEST_F(GameTest, CachedMapIsNotSentAndSilenceTimesOut) {
    int cached = game_connect(&game, now);
    drain();
    receive(cached, PacketMapCached{1});
    EXPECT_EQ(ids_to(drain(), cached), std::vector<uint8_t>{PacketStateData::ID});

    int silent = game_connect(&game, now);
    drain();
    // The clock stops 0.1 s short of the limit and is then moved the rest of the way. The wait
    // counts from the connect, since the time does not move between the two.
    now += MAP_CACHED_WAIT - 0.1;
    game_tick(&game, now);
    EXPECT_TRUE(to_slot<PacketMapChunk>(drain(), silent).empty()) << "still waiting for the reply";
    now += 0.1;
    game_tick(&game, now);
    std::vector<Sent> sent = drain();
    EXPECT_FALSE(to_slot<PacketMapChunk>(sent, silent).empty());
    EXPECT_EQ(to_slot<PacketStateData>(sent, silent).size(), 1u);
}

// A block action carries no colour, so a client paints the block in the colour it holds for that
// player at that moment. Edits kept back for a late joiner therefore have to come with the colour
// of their time, followed by the present one.
TEST_F(GameTest, EditsDuringTheTransferFollowTheStateData) {
    int builder = join(0);
    int late = game_connect(&game, now);
    drain();
    receive(builder, PacketSetTool{uint8_t(builder), TOOL_BLOCK});
    receive(builder, PacketSetColor{uint8_t(builder), {10, 20, 30}});
    receive(builder, PacketBlockAction{uint8_t(builder), BLOCK_ACTION_BUILD, 50, 200, 40});
    std::vector<Sent> during = drain();
    EXPECT_TRUE(ids_to(during, late).empty()) << "nothing reaches a client before its state data";
    EXPECT_EQ(to_slot<PacketBlockAction>(during, builder).size(), 1u) << "the builder sees its block";

    // The builder picks another colour before the late joiner's map is in.
    receive(builder, PacketSetColor{uint8_t(builder), {4, 5, 6}});
    drain();

    receive(late, PacketMapCached{0});
    std::vector<Sent> stream = drain();
    std::vector<uint8_t> ids = ids_to(stream, late);
    auto state = std::find(ids.begin(), ids.end(), PacketStateData::ID);
    auto edit = std::find(ids.begin(), ids.end(), PacketBlockAction::ID);
    ASSERT_NE(edit, ids.end());
    // Both are iterators into the same list. Missing state data would leave the first at the end,
    // behind the edit, and fail here as well.
    EXPECT_LT(state, edit) << "applied to the downloaded map, not the one it replaces";
    // Read in order, as a client applies it: the block in the colour the
    // builder had when it built, the builder in its colour now.
    PacketColor color[256] = {};
    PacketColor block{};
    for (const Sent& m : stream) {
        // The outbox holds messages for every slot, so those not addressed to the late joiner are
        // passed over before the stream is replayed.
        if (!m.to.test(size_t(late))) continue;
        PacketSetColor c;
        PacketExistingPlayer e;
        if (packet_from_bytes(m.bytes.data(), m.bytes.size(), &c)) color[c.player_id] = c.color;
        if (packet_from_bytes(m.bytes.data(), m.bytes.size(), &e)) color[e.player_id] = e.color;
        // The block takes the colour known at this point of the stream. With 10, 20, 30 set before
        // the action and 4, 5, 6 after it, the block keeps the first and the builder ends with the
        // second. A wrong order would paint the block 4, 5, 6.
        if (m.id() == PacketBlockAction::ID) block = color[builder];
    }
    EXPECT_EQ(block, (PacketColor{10, 20, 30}));
    EXPECT_EQ(color[builder], (PacketColor{4, 5, 6}));
}

TEST_F(GameTest, APacedTransferSpreadsThePiecesOverTheTicksAndTheJoinWaitsForTheLast) {
    game.map.compress_level = 0; // stored: a flat map then takes many pieces
    int builder = join(0);
    std::shared_ptr<const MapImage> image = server_map_image(&game.map);
    // The finish is checked to within 0.1 s below. With more than 40 pieces in 4 s, one piece
    // stands for less than 0.1 s, so the piece sent ahead cannot push the end out of that range.
    ASSERT_GT(image->zlib.size(), 40 * MAP_PIECE_SIZE);
    game.config.map_rate = double(image->zlib.size()) / 4.0; // the map in four seconds
    const double start = now;
    int late = game_connect(&game, now);
    drain();
    receive(late, PacketMapCached{0});
    EXPECT_EQ(ids_to(drain(), late), std::vector<uint8_t>{PacketMapChunk::ID}) << "the first piece at once";

    std::vector<uint8_t> stream;
    // The first piece was drained above, before counting began, so it is put in here. The total at
    // the end must come out at exactly the size of the image.
    size_t sent = MAP_PIECE_SIZE;
    double finished = -1;
    bool built = false, replied_again = false;
    // The ten seconds end the loop if the transfer stalls. Then finished is still -1 and the check
    // for 4.0 fails, instead of the test hanging.
    while (finished < 0 && now < start + 10) {
        tick(0.01);
        if (!built && now > start + 1) {
            receive(builder, PacketSetTool{uint8_t(builder), TOOL_BLOCK});
            receive(builder, PacketBlockAction{uint8_t(builder), BLOCK_ACTION_BUILD, 50, 200, 40});
            built = true;
        }
        if (!replied_again && now > start + 2) {
            receive(late, PacketMapCached{0}); // neither this nor the silence time-out starts it over
            replied_again = true;
        }
        std::vector<Sent> out = drain();
        for (const PacketMapChunk& piece : to_slot<PacketMapChunk>(out, late)) sent += piece.data.size();
        // The allowance is the rate times the time passed, plus the piece sent at once: after 1 s,
        // a quarter of the map and one piece.
        EXPECT_LE(double(sent), game.config.map_rate * (now - start) + MAP_PIECE_SIZE) << "at " << now - start;
        std::vector<uint8_t> ids = ids_to(out, late);
        auto state = std::find(ids.begin(), ids.end(), PacketStateData::ID);
        if (state == ids.end()) {
            EXPECT_EQ(game.slots[late].phase, SLOT_MAP_START);
            EXPECT_EQ(to_slot<PacketBlockAction>(out, late).size(), 0u) << "no edit before the map is in";
            continue;
        }
        finished = now - start;
        // The last pieces and the state data may leave in the same tick, but nothing except pieces
        // may come before the state data.
        EXPECT_TRUE(std::all_of(ids.begin(), state, [](uint8_t i) { return i == PacketMapChunk::ID; }));
        // The search starts at the state data, so an edit sent ahead of it would not be found.
        auto edit = std::find(state, ids.end(), PacketBlockAction::ID);
        EXPECT_NE(edit, ids.end()) << "the edit made during the download follows the state data";
    }
    EXPECT_EQ(sent, image->zlib.size()) << "every byte once";
    EXPECT_NEAR(finished, 4.0, 0.1);
    EXPECT_EQ(game.slots[late].phase, SLOT_IN_GAME);
}

// A newcomer learns of the players present through one packet each for who they are and a world
// update for where they are. The others learn of the newcomer when its join request is accepted
// and it spawns.
TEST_F(GameTest, JoinerHearsOfThePlayersPresent) {
    int first = join(0, 1, "alpha");
    receive(first, PacketSetColor{uint8_t(first), {1, 2, 3}});
    int second = enter();
    std::vector<Sent> sent = drain();
    std::vector<PacketExistingPlayer> existing = to_slot<PacketExistingPlayer>(sent, second);
    ASSERT_EQ(existing.size(), 1u);
    EXPECT_EQ(existing[0].player_id, first);
    EXPECT_EQ(existing[0].name, "alpha");
    EXPECT_EQ(existing[0].team, 0);
    EXPECT_EQ(existing[0].weapon, 1);
    EXPECT_EQ(existing[0].color, (PacketColor{1, 2, 3}));
    std::vector<PacketWorldUpdate> where = to_slot<PacketWorldUpdate>(sent, second);
    ASSERT_EQ(where.size(), 1u) << "positions come at once, not with the next change";
    EXPECT_EQ(where[0].entries.at(0).player_id, first);
    // Compared with the slot, not with a number, because the test does not choose the spawn point.
    EXPECT_EQ(where[0].entries[0].x, game.slots[first].position[0]);

    PacketExistingPlayer request{uint8_t(second), 1, 2, 2, 0, {9, 9, 9}, "beta"};
    receive(second, request);
    std::vector<PacketCreatePlayer> created = to_slot<PacketCreatePlayer>(drain(), first);
    ASSERT_EQ(created.size(), 1u) << "the others see the new player spawn";
    EXPECT_EQ(created[0].player_id, second);
    EXPECT_EQ(created[0].team, 1);
    EXPECT_EQ(created[0].weapon, 2);
    EXPECT_EQ(created[0].name, "beta");
    EXPECT_GT(created[0].x, 256) << "team B spawns on its side";
    // z grows downwards, so standing above ground at 60 means a smaller value: 60 - 2.3 = 57.7.
    EXPECT_FLOAT_EQ(created[0].z, 60.0f - 2.3f) << "standing just above the ground";
}

TEST_F(GameTest, JoinRequestsAreChecked) {
    int id = enter();
    drain();
    struct Case {
        const char* why;
        int8_t team;
        uint8_t weapon;
        uint8_t claimed_id;
    } refused[] = {
        {"no such team", 2, 0, uint8_t(id)},
        {"no such weapon", 0, 3, uint8_t(id)},
        {"someone else's slot", 0, 0, uint8_t(id + 1)},
    };
    // Each case has one wrong field, so a refusal can be put down to that field. A refused request
    // gets no answer and leaves the slot in SLOT_IN_GAME, ready for another try, as the
    // spectator's request below shows.
    for (const Case& c : refused) {
        receive(id, PacketExistingPlayer{c.claimed_id, c.team, c.weapon, 2, 0, {0, 0, 0}, "x"});
        EXPECT_TRUE(drain().empty()) << c.why;
        EXPECT_EQ(game.slots[id].phase, SLOT_IN_GAME) << c.why;
    }
    // A short join is ignored too: 10 of its 11 fixed bytes.
    std::vector<uint8_t> bytes = packet_to_bytes(PacketExistingPlayer{uint8_t(id), 0, 0, 2, 0, {}, ""});
    // The length counts the id byte as well: 1 + 10 = 11.
    game_receive(&game, id, bytes.data(), 11, now);
    EXPECT_EQ(game.slots[id].phase, SLOT_IN_GAME);

    // A spectator's weapon does not matter; it is kept as 0.
    receive(id, PacketExistingPlayer{uint8_t(id), -1, 7, 2, 0, {}, "watcher"});
    EXPECT_EQ(game.slots[id].phase, SLOT_JOINED);
    EXPECT_EQ(game.slots[id].weapon, 0);
    receive(id, PacketExistingPlayer{uint8_t(id), 0, 0, 2, 0, {}, "again"});
    EXPECT_EQ(game.slots[id].name, "watcher") << "a second join request is not a team change";
}

TEST_F(GameTest, NamesAreCleanedAndMadeUnique) {
    struct Case {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"Ann", "Ann"},
        {"  padded  ", "padded"},
        {"bell\a\x1b[31mred", "bell[31mred"},
        {"sixteen chars xy", "sixteen chars x"},
        {"\xe9t\xe9", "\xe9t\xe9"}, // the fonts draw 8-bit characters
        {"\t\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(player_name_clean(c.raw), c.clean) << c.raw;

    join(0, 0, "Ann");
    join(0, 0, "");
    int third = join(1, 0, "ann");
    int fourth = join(1, 0, "   ");
    int fifth = join(1, 0, "fifteen chars 1");
    int sixth = join(1, 0, "fifteen chars 1");
    // The number counts the unnamed players and is not the slot: slot 1 becomes Player1, but slot
    // 3 becomes Player2.
    EXPECT_EQ(game.slots[1].name, "Player1");
    EXPECT_EQ(game.slots[third].name, "ann2") << "names differing only in case are the same name";
    EXPECT_EQ(game.slots[fourth].name, "Player2");
    EXPECT_EQ(game.slots[fifth].name, "fifteen chars 1");
    // The name fills all 15 characters. Taking off the last one leaves a space at the end, which
    // goes too, and the 2 then makes 14 characters.
    EXPECT_EQ(game.slots[sixth].name, "fifteen chars2") << "cut to leave room for the number";
}

TEST_F(GameTest, FullGameRefusesAndFreedSlotsAreReused) {
    game.config.max_players = 2;
    EXPECT_EQ(game_connect(&game, now), 0);
    EXPECT_EQ(game_connect(&game, now), 1);
    // With both slots taken the connect returns -1 in place of a slot. After slot 0 is given up,
    // the next connect gets 0 again.
    EXPECT_EQ(game_connect(&game, now), -1);
    game_disconnect(&game, 0, now);
    EXPECT_EQ(game_connect(&game, now), 0);
}

} // namespace
