// What the game does with the packets of players in it: relays, block edits,
// chat, team and weapon changes, world updates, kicks and leaving.
#include "game_test_util.h"

#include <algorithm>
#include <cmath>

namespace {

// Five packets go in and four come out, in the order they were sent, since the change to tool 4 is
// dropped. The watcher has not sent a join request yet but hears them all the same.
TEST_F(GameTest, InputIsRelayedToTheOthersOnly) {
    int a = join(0), b = join(1), watcher = enter();
    drain();
    receive(a, PacketInputData{uint8_t(a), 0x11});
    receive(a, PacketWeaponInput{uint8_t(a), 0xFF});
    receive(a, PacketSetTool{uint8_t(a), 1});
    receive(a, PacketSetTool{uint8_t(a), 4});
    receive(a, PacketSetColor{uint8_t(a), {5, 6, 7}});
    std::vector<Sent> sent = drain();
    EXPECT_TRUE(ids_to(sent, a).empty()) << "an echo would make the sender's own client jump again";
    for (int other : {b, watcher}) {
        EXPECT_EQ(ids_to(sent, other), (std::vector<uint8_t>{PacketInputData::ID, PacketWeaponInput::ID,
                                                            PacketSetTool::ID, PacketSetColor::ID}));
    }
    // Of 0xFF the low two bits are kept: 0xFF & 3 = 3.
    EXPECT_EQ(to_slot<PacketWeaponInput>(sent, b).at(0).buttons, 3) << "only the two button bits";
    EXPECT_EQ(game.slots[a].tool, 1) << "tool 4 does not exist";
    EXPECT_EQ(game.slots[a].color, (PacketColor{5, 6, 7}));
}

// Many packets carry a player id of their own. It has to match the slot the packet came from, or
// the packet is dropped without a reply and neither player's state changes.
TEST_F(GameTest, PacketsNamingAnotherPlayerAreIgnored) {
    int a = join(0), b = join(1);
    drain();
    receive(a, PacketChatMessage{uint8_t(b), CHAT_KIND_GLOBAL, "I am b"});
    receive(a, PacketBlockAction{uint8_t(b), BLOCK_ACTION_BUILD, 50, 200, 40});
    receive(a, PacketInputData{uint8_t(b), 1});
    receive(a, PacketChangeTeam{uint8_t(b), 0});
    receive(a, PacketExistingPlayer{uint8_t(b), 0, 0, 2, 0, {}, "x"});
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(blockmap_is_solid(&game.map.blocks, 50, 200, 40));
    EXPECT_EQ(game.slots[b].team, 1);
    EXPECT_EQ(game.slots[b].keys, 0);
}

TEST_F(GameTest, BlockEditsAreCheckedAppliedAndSentToEveryone) {
    int builder = join(0), other = join(1), spectator = join(-1);
    receive(builder, PacketSetColor{uint8_t(builder), {10, 20, 30}});
    receive(builder, PacketSetTool{uint8_t(builder), TOOL_BLOCK});
    drain();
    receive(builder, PacketBlockAction{uint8_t(builder), BLOCK_ACTION_BUILD, 50, 200, 40});
    std::vector<Sent> sent = drain();
    EXPECT_EQ(to_slot<PacketBlockAction>(sent, builder).size(), 1u) << "the builder's client waits for it too";
    EXPECT_EQ(to_slot<PacketBlockAction>(sent, other).size(), 1u);
    // The first component of the colour ends up in the lowest byte: 10, 20, 30 is 0x0A, 0x14, 0x1E
    // and reads back as 0x1E140A. The mask leaves out the top byte, which is not part of the
    // colour.
    EXPECT_EQ(blockmap_get_color(&game.map.blocks, 50, 200, 40) & 0xFFFFFF, 0x1E140Au) << "in the player's colour";

    // Ground layers for the refusals below: z 62 under (70, 200).
    blockmap_set(&game.map.blocks, 70, 200, 62, 0x808080);
    receive(spectator, PacketSetTool{uint8_t(spectator), TOOL_BLOCK});
    struct Refused {
        const char* why;
        int sender;
        uint8_t tool;
        PacketBlockAction action;
    } refused[] = {
        {"outside the map", builder, TOOL_BLOCK, {0, BLOCK_ACTION_BUILD, 512, 200, 40}},
        {"above the map", builder, TOOL_BLOCK, {0, BLOCK_ACTION_BUILD, 50, 200, -1}},
        {"below the map", builder, TOOL_SPADE, {0, BLOCK_ACTION_DESTROY, 50, 200, 64}},
        {"a grenade blast is the server's to send", builder, TOOL_SPADE, {0, BLOCK_ACTION_GRENADE, 50, 200, 40}},
        {"spectators do not build", spectator, TOOL_BLOCK, {0, BLOCK_ACTION_BUILD, 60, 200, 40}},
        {"destroying air changes nothing", builder, TOOL_SPADE, {0, BLOCK_ACTION_DESTROY, 70, 200, 40}},
        {"the ground layer z 62 stays", builder, TOOL_SPADE, {0, BLOCK_ACTION_DESTROY, 70, 200, 62}},
        {"the bottom layer stays", builder, TOOL_GUN, {0, BLOCK_ACTION_DESTROY, 70, 200, 63}},
        {"the spade's dig on the ground", builder, TOOL_SPADE, {0, BLOCK_ACTION_SPADE, 70, 200, 62}},
        {"nothing is built into the ground layers", builder, TOOL_BLOCK, {0, BLOCK_ACTION_BUILD, 71, 200, 62}},
        {"building needs the block in hand", builder, TOOL_GUN, {0, BLOCK_ACTION_BUILD, 60, 200, 40}},
        {"removing takes a gun or spade", builder, TOOL_BLOCK, {0, BLOCK_ACTION_DESTROY, 50, 200, 40}},
        {"digging three takes the spade", builder, TOOL_GUN, {0, BLOCK_ACTION_SPADE, 50, 200, 40}},
    };
    // Each case is copied because its player id is filled in below; the table leaves it at 0,
    // which would get packets of other senders dropped for the wrong reason.
    for (Refused r : refused) {
        // A second between the cases keeps the limit on the pace of edits from being the reason
        // for a refusal.
        now += 1;
        receive(r.sender, PacketSetTool{uint8_t(r.sender), r.tool});
        drain();
        r.action.player_id = uint8_t(r.sender);
        receive(r.sender, r.action);
        EXPECT_TRUE(to_slot<PacketBlockAction>(drain(), other).empty()) << r.why;
    }
    // The loop looks at what was sent. These three look at the map itself, where an edit that was
    // applied but not announced would show: cells aimed at by refused builds and removals are as
    // they were.
    EXPECT_FALSE(blockmap_is_solid(&game.map.blocks, 60, 200, 40));
    EXPECT_TRUE(blockmap_is_solid(&game.map.blocks, 70, 200, 62));
    EXPECT_TRUE(blockmap_is_solid(&game.map.blocks, 50, 200, 40));

    receive(builder, PacketSetTool{uint8_t(builder), TOOL_BLOCK});
    drain();
    // The line runs along y from 201 to 205, five cells with both ends counted. The far end is the
    // one checked for being solid.
    receive(builder, PacketBlockLine{uint8_t(builder), 50, 201, 40, 50, 205, 40});
    EXPECT_EQ(to_slot<PacketBlockLine>(drain(), other).size(), 1u);
    EXPECT_TRUE(blockmap_is_solid(&game.map.blocks, 50, 205, 40));
    now += 1;
    receive(builder, PacketBlockLine{uint8_t(builder), 50, 201, 40, 50, 600, 40});
    EXPECT_TRUE(drain().empty()) << "a line ending outside the map";
    // The line starts at z 61, where building is allowed, and ends at 62, where it is not. One bad
    // end refuses the whole line.
    receive(builder, PacketBlockLine{uint8_t(builder), 80, 201, 61, 80, 205, 62});
    EXPECT_TRUE(drain().empty()) << "a line into the ground layers";
    // Short payloads never reach the rules: 13 of the block action's 14 bytes.
    std::vector<uint8_t> bytes = packet_to_bytes(PacketBlockAction{uint8_t(builder), BLOCK_ACTION_BUILD, 1, 1, 1});
    game_receive(&game, builder, bytes.data(), bytes.size() - 1, now);
    EXPECT_TRUE(drain().empty());
}

// The server keeps the count the client keeps: 50 blocks a life, one back
// for each removal, a line costs every cell it walks.
TEST_F(GameTest, BlockCountLimitsBuilding) {
    int p = join(0), other = join(1);
    receive(p, PacketSetTool{uint8_t(p), TOOL_BLOCK});
    drain();
    // Sends one packet and tells whether the other player saw an edit come of it. The half second
    // before each one is the time the server wants between two blocks, so in this test a refusal
    // comes from the count and not from the pace.
    auto sends = [&](const auto& packet) {
        now += 0.5;
        receive(p, packet);
        std::vector<Sent> sent = drain();
        return !to_slot<PacketBlockAction>(sent, other).empty() || !to_slot<PacketBlockLine>(sent, other).empty();
    };
    auto build = [&](int x) { return sends(PacketBlockAction{uint8_t(p), BLOCK_ACTION_BUILD, x, 220, 40}); };
    // A line of 5 cells, then 45 single blocks: the count is spent.
    EXPECT_TRUE(sends(PacketBlockLine{uint8_t(p), 0, 210, 40, 4, 210, 40}));
    // The line cost 5, these cost 45, and 5 + 45 = 50 empties the count. Stopping at the first
    // failure matters, as the later numbers build on this one.
    for (int x = 0; x < 45; x++) ASSERT_TRUE(build(x)) << "block " << x;
    EXPECT_FALSE(build(100)) << "the 51st block";
    EXPECT_EQ(game.slots[p].blocks, 0);

    receive(p, PacketSetTool{uint8_t(p), TOOL_SPADE});
    EXPECT_TRUE(sends(PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, 0, 220, 40}));
    EXPECT_FALSE(sends(PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, 0, 220, 40})) << "already gone";
    // Starting from 0, both requests add one, though the second found nothing to remove and was
    // not passed on to the others.
    EXPECT_EQ(game.slots[p].blocks, 2) << "a removal the client asked for counts even when the block was gone";
    receive(p, PacketSetTool{uint8_t(p), TOOL_BLOCK});
    EXPECT_FALSE(sends(PacketBlockLine{uint8_t(p), 0, 230, 40, 2, 230, 40})) << "3 cells for 2 blocks";
    EXPECT_EQ(game.slots[p].blocks, 2) << "a refused line costs nothing";
    // Cells 0 and 1 cost the two blocks left, which brings the count back to 0 and makes the next
    // build fail.
    EXPECT_TRUE(sends(PacketBlockLine{uint8_t(p), 0, 230, 40, 1, 230, 40}));
    EXPECT_FALSE(build(101));

    // Digging gives back at most what a life starts with.
    receive(p, PacketSetTool{uint8_t(p), TOOL_SPADE});
    for (int x = 0; x < 45; x++) sends(PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, x, 220, 40});
    for (int x = 0; x < 10; x++) sends(PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, x, 210, 40});
    // Counting starts at 0 and 45 + 10 = 55 removals are asked for, so without the upper limit
    // this would read 55.
    EXPECT_EQ(game.slots[p].blocks, 50);
}

TEST_F(GameTest, BlockEditsKeepTheToolsPace) {
    int p = join(0), other = join(1);
    // A row of blocks standing on the ground layer, so no removal brings others down.
    for (int x = 0; x < 40; x++) {
        blockmap_set(&game.map.blocks, x, 220, 62, 0x808080);
        blockmap_set(&game.map.blocks, x, 220, 61, 0x808080);
    }
    receive(p, PacketSetTool{uint8_t(p), TOOL_BLOCK});
    drain();
    // Draining empties the outbox, so each call counts the edits let through since the call
    // before.
    auto accepted = [&] { return to_slot<PacketBlockAction>(drain(), other).size(); };
    // Packets the network bunched up: a few pass, a stream does not.
    for (int x = 0; x < 10; x++) receive(p, PacketBlockAction{uint8_t(p), BLOCK_ACTION_BUILD, x, 220, 60});
    // No time passes between the ten packets, so 3 is what can be saved up. Half a second later
    // one more passes, not three: the saved amount grows back by one block per half second.
    EXPECT_EQ(accepted(), 3u);
    now += 0.5;
    for (int x = 10; x < 20; x++) receive(p, PacketBlockAction{uint8_t(p), BLOCK_ACTION_BUILD, x, 220, 60});
    EXPECT_EQ(accepted(), 1u) << "one block per half second";

    receive(p, PacketSetTool{uint8_t(p), TOOL_GUN});
    drain();
    for (int x = 0; x < 40; x++) receive(p, PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, x, 220, 61});
    // The time has not moved since building used up its allowance, yet twelve removals pass, so
    // the two are kept apart.
    EXPECT_EQ(accepted(), 12u) << "a shotgun blast finishing damaged blocks, and some";
    now += 0.25;
    // The first twelve columns are dug by now, so this batch starts at 20, where blocks are still
    // standing. Two in a quarter of a second means one removal per 0.125 s, four times the pace of
    // building.
    for (int x = 20; x < 40; x++) receive(p, PacketBlockAction{uint8_t(p), BLOCK_ACTION_DESTROY, x, 220, 61});
    EXPECT_EQ(accepted(), 2u) << "removals have their own, faster pace";
}

TEST_F(GameTest, ChatGoesWhereItsKindSays) {
    int a = join(0, 0, "amy"), mate = join(0), enemy = join(1), choosing = enter();
    drain();
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_GLOBAL, "hello\x01 all"});
    std::vector<Sent> sent = drain();
    // The sender is in this list too: its client gets its own line back from the server, once,
    // like everyone else. So does the player who has not picked a team yet.
    for (int to : {a, mate, enemy, choosing}) {
        std::vector<PacketChatMessage> got = to_slot<PacketChatMessage>(sent, to);
        ASSERT_EQ(got.size(), 1u) << to;
        EXPECT_EQ(got[0].text, "hello all");
        EXPECT_EQ(got[0].player_id, a);
        EXPECT_EQ(got[0].kind, CHAT_KIND_GLOBAL);
    }
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_TEAM, "push left"});
    sent = drain();
    EXPECT_EQ(to_slot<PacketChatMessage>(sent, mate).size(), 1u);
    EXPECT_EQ(to_slot<PacketChatMessage>(sent, a).size(), 1u);
    EXPECT_TRUE(to_slot<PacketChatMessage>(sent, enemy).empty());
    EXPECT_TRUE(to_slot<PacketChatMessage>(sent, choosing).empty());

    // Big-message kinds are not a player's to send: shown as plain chat.
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_BIG_RED, "LOUD"});
    // The message is not dropped: its kind is changed to global, so it still reaches the other
    // team.
    EXPECT_EQ(to_slot<PacketChatMessage>(drain(), enemy).at(0).kind, CHAT_KIND_GLOBAL);
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_GLOBAL, std::string(400, 'x')});
    // A text that is too long is cut to the limit and sent, not refused.
    EXPECT_EQ(to_slot<PacketChatMessage>(drain(), enemy).at(0).text.size(), CHAT_TEXT_MAX);
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_GLOBAL, "\x02\x03"});
    EXPECT_TRUE(drain().empty()) << "nothing left to say";
    // The leading slash makes it a command. The answer goes to the sender alone, as a system line.
    receive(a, PacketChatMessage{uint8_t(a), CHAT_KIND_GLOBAL, "/ratio"});
    sent = drain();
    EXPECT_TRUE(ids_to(sent, enemy).empty()) << "commands are not chat";
    std::vector<PacketChatMessage> reply = to_slot<PacketChatMessage>(sent, a);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].kind, CHAT_KIND_SYSTEM);
    EXPECT_NE(reply[0].player_id, SYSTEM_PLAYER_ID) << "from 255 it would be taken as a kick reason";
    receive(choosing, PacketChatMessage{uint8_t(choosing), CHAT_KIND_GLOBAL, "who am I"});
    EXPECT_TRUE(drain().empty()) << "a player without a name yet";
}

// Both changes work through a death: the player is killed by its own hand with a kind that says
// why, waits out the respawn time, and comes back with the new team or weapon.
TEST_F(GameTest, TeamAndWeaponChangesKillAndRespawn) {
    int p = join(0, 0), other = join(1);
    drain();
    receive(p, PacketChangeTeam{uint8_t(p), 0});
    EXPECT_TRUE(drain().empty()) << "already on that team";
    receive(p, PacketChangeTeam{uint8_t(p), 1});
    std::vector<PacketKillAction> kills = to_slot<PacketKillAction>(drain(), other);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].victim_id, p);
    EXPECT_EQ(kills[0].killer_id, p);
    EXPECT_EQ(kills[0].kind, KILL_TEAM_CHANGE);
    EXPECT_EQ(kills[0].respawn_time, 3);
    EXPECT_FALSE(game.slots[p].alive);
    receive(p, PacketBlockAction{uint8_t(p), BLOCK_ACTION_BUILD, 50, 200, 40});
    EXPECT_TRUE(drain().empty()) << "the dead do not build";

    // The respawn time is 3 s, so the clock stops at 2.9 s, where nobody may spawn, and then at
    // 2.9 + 0.2 = 3.1 s, where the player must.
    now += 2.9;
    game_tick(&game, now);
    EXPECT_TRUE(to_slot<PacketCreatePlayer>(drain(), other).empty());
    now += 0.2;
    game_tick(&game, now);
    std::vector<PacketCreatePlayer> spawned = to_slot<PacketCreatePlayer>(drain(), other);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].team, 1);
    EXPECT_GT(spawned[0].x, 256);

    receive(p, PacketChangeWeapon{uint8_t(p), 2});
    std::vector<Sent> sent = drain();
    EXPECT_EQ(to_slot<PacketChangeWeapon>(sent, other).size(), 1u);
    EXPECT_TRUE(to_slot<PacketChangeWeapon>(sent, p).empty()) << "the changer's client does not expect it";
    ASSERT_EQ(to_slot<PacketKillAction>(sent, p).size(), 1u);
    EXPECT_EQ(to_slot<PacketKillAction>(sent, p)[0].kind, KILL_WEAPON_CHANGE);
    // Weapon 3 does not exist and is ignored. Weapon 1 is taken while the player is dead and
    // replaces the 2 chosen before, as the spawn below shows.
    receive(p, PacketChangeWeapon{uint8_t(p), 3});
    receive(p, PacketChangeWeapon{uint8_t(p), 1});
    EXPECT_TRUE(to_slot<PacketKillAction>(drain(), other).empty()) << "a dead player changes weapon without dying again";
    now += 3.1;
    game_tick(&game, now);
    EXPECT_EQ(to_slot<PacketCreatePlayer>(drain(), other).at(0).weapon, 1);
}

TEST_F(GameTest, WorldUpdatesCarryWhatWasReported) {
    int a = join(0), b = join(1);
    // Sends off what joining left to report, so that the first update looked at below holds
    // nothing but the reports made here.
    game_tick(&game, now);
    drain();
    // Gathers the entries of every update sent to one slot. It drains the outbox, so asking twice
    // after one tick gives nothing the second time.
    auto update_for = [&](int to) {
        std::vector<PacketWorldUpdateEntry> entries;
        for (const PacketWorldUpdate& u : to_slot<PacketWorldUpdate>(drain(), to))
            entries.insert(entries.end(), u.entries.begin(), u.entries.end());
        return entries;
    };
    // Moves the clock by exactly one update interval, so each call makes one regular update due.
    auto tick = [&] {
        now += WORLD_UPDATE_INTERVAL;
        game_tick(&game, now);
    };

    receive(a, PacketPositionData{100.5f, 200.25f, 50.0f});
    receive(a, PacketOrientationData{0, 3, 4});
    tick();
    std::vector<PacketWorldUpdateEntry> got = update_for(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].player_id, a);
    EXPECT_EQ(got[0].x, 100.5f);
    // The direction 0, 3, 4 has length 5, so its parts go out as 0, 0.6 and 0.8.
    EXPECT_FLOAT_EQ(got[0].dy, 0.6f) << "directions are sent as unit vectors";
    tick();
    EXPECT_TRUE(update_for(b).empty()) << "nothing new";

    // While a player walks, its last reported position is behind it: a turn
    // goes out at once, with where the server's simulation has the player.
    receive(a, PacketInputData{uint8_t(a), 0x01});
    receive(a, PacketOrientationData{1, 0, 0});
    tick();
    got = update_for(b);
    ASSERT_EQ(got.size(), 1u) << "the others see the walker turn";
    EXPECT_FLOAT_EQ(got[0].dx, 1.0f);
    EXPECT_EQ(got[0].x, game.slots[a].position[0]) << "where the server has it, not the stale report";
    EXPECT_EQ(got[0].y, game.slots[a].position[1]);
    tick();
    EXPECT_TRUE(update_for(b).empty()) << "walking on without a turn: nothing new";
    receive(a, PacketPositionData{110, 200, 50});
    tick();
    got = update_for(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 110.0f) << "a report goes out as it came";
    receive(a, PacketInputData{uint8_t(a), 0x00});
    receive(a, PacketOrientationData{0, 1, 0});
    tick();
    got = update_for(b);
    ASSERT_EQ(got.size(), 1u) << "just stopped, a turn shows too";
    EXPECT_EQ(got[0].x, game.slots[a].position[0]) << "the final report is still to come";
    now += 1.5;
    tick();
    // After the long pause, players at rest are sent again, the other one included, so from here
    // on entries are counted for one player and not in total.
    auto about = [](const std::vector<PacketWorldUpdateEntry>& entries, int id) {
        return std::count_if(entries.begin(), entries.end(), [id](const auto& e) { return e.player_id == id; });
    };
    EXPECT_EQ(about(update_for(b), a), 1) << "at rest, turning shows";
    // The regular updates may be lost on the way: a player at rest is sent
    // again a second later, and again, but not in between.
    int again = 0;
    // These counts lean on WORLD_UPDATE_INTERVAL: the ninth tick has to fall within the first
    // second, and twenty ticks have to take in two repeats but not a third. Another interval needs
    // other numbers.
    for (int i = 0; i < 20; i++) {
        tick();
        again += int(about(update_for(b), a));
        if (i == 8) {
            EXPECT_EQ(again, 0) << "not before a second";
        }
    }
    EXPECT_EQ(again, 2);

    // NaN is the case that slips through easily: every ordered comparison with it is false, so a
    // check that looks for values below 0 or above the edge would let it pass. These ticks follow
    // soon after the last repeat, so a repeat is not mistaken for an accepted report.
    for (PacketPositionData bad : {PacketPositionData{NAN, 1, 1}, PacketPositionData{-5, 1, 1},
                                   PacketPositionData{1, 1e9f, 1}}) {
        receive(a, bad);
        tick();
        EXPECT_EQ(about(update_for(b), a), 0);
    }
    // A vector of length 0 cannot be made a unit vector, as that would divide by zero. The report
    // is dropped and the old direction stays unsent.
    receive(a, PacketOrientationData{0, 0, 0});
    tick();
    EXPECT_EQ(about(update_for(b), a), 0) << "no direction at all";
}

// How each kind of message travels: the join sequence at once, reliably; the
// regular world updates unreliably (the next supersedes them), marking a send
// tick; everything else reliably, with the next send tick.
TEST_F(GameTest, MessagesSayHowTheyTravel) {
    int a = join(0);
    game_tick(&game, now);
    drain();
    // Looks at the first message with this id still in the outbox and does not remove it, so the
    // test drains between its steps to avoid finding an older one. Entries with a disconnect code
    // are passed over, as they stand for a disconnect and not for a packet.
    auto flags = [&](uint8_t id) {
        for (const OutMessage& m : game.outbox.messages)
            if (!m.disconnect_code && game.outbox.bytes[m.offset] == id) return std::pair{m.reliable, m.at_once};
        ADD_FAILURE() << "no packet " << int(id);
        return std::pair{false, false};
    };
    int late = game_connect(&game, now);
    EXPECT_EQ(flags(PacketMapStart::ID), (std::pair{true, true}));
    receive(late, PacketMapCached{0});
    EXPECT_EQ(flags(PacketMapChunk::ID), (std::pair{true, true}));
    EXPECT_EQ(flags(PacketStateData::ID), (std::pair{true, true}));
    // The same packet type travels in two ways: reliably and at once here, as part of the join
    // sequence, and unreliably further down, as a regular update.
    EXPECT_EQ(flags(PacketWorldUpdate::ID), (std::pair{true, true})) << "the newcomer's first view of everyone";
    drain();

    receive(a, PacketInputData{uint8_t(a), INPUT_FORWARD});
    EXPECT_EQ(flags(PacketInputData::ID), (std::pair{true, false}));
    drain();
    // The counter runs on from the ticks before, so the checks below compare with its value at
    // this point.
    uint64_t ticks = game.outbox.world_updates;
    // Gives the next tick something to send. Without it there might be no world update to look up.
    receive(a, PacketPositionData{100, 200, 50});
    tick(WORLD_UPDATE_INTERVAL);
    EXPECT_EQ(flags(PacketWorldUpdate::ID), (std::pair{false, false}));
    EXPECT_EQ(game.outbox.world_updates, ticks + 1);
    tick(WORLD_UPDATE_INTERVAL);
    EXPECT_EQ(game.outbox.world_updates, ticks + 2) << "a send tick even with nothing to update";
}

TEST_F(GameTest, TwentyFourEntriesGoOutAsTwoPackets) {
    std::vector<int> players;
    for (int i = 0; i < 24; i++) players.push_back(join(i % 2));
    int watcher = enter();
    game_tick(&game, now);
    drain();
    // Everyone reports a new position before the one tick, so all 24 entries fall due together.
    for (int p : players) receive(p, PacketPositionData{float(100 + p), 200, 50});
    now += WORLD_UPDATE_INTERVAL;
    game_tick(&game, now);
    std::vector<PacketWorldUpdate> updates = to_slot<PacketWorldUpdate>(drain(), watcher);
    // The payload would be 24 x 25 = 600 bytes, which is also 25 x 24, so its length could not
    // tell the two entry layouts apart. Splitting the entries avoids that length.
    ASSERT_EQ(updates.size(), 2u) << "24 entries of 25 bytes would read as 25 entries of 24";
    // The sum shows that the split lost no entry and sent none twice.
    EXPECT_EQ(updates[0].entries.size() + updates[1].entries.size(), 24u);
    for (const PacketWorldUpdate& u : updates) EXPECT_EQ(u.entry_size, WORLD_UPDATE_ENTRY_WITH_ID);
}

// The order is what counts: the reason has to go out before the disconnect, or the kicked client
// would be gone before it could read it. The disconnect is an entry in the same outbox, which
// keeps it in line behind the message.
TEST_F(GameTest, KickSaysWhyThenDisconnects) {
    int kicked = join(0, 0, "troll"), other = join(1);
    drain();
    ASSERT_TRUE(game_kick(&game, kicked, "Spamming", now));
    std::vector<Sent> sent = drain();
    ASSERT_EQ(sent.size(), 3u);
    PacketChatMessage reason;
    ASSERT_TRUE(packet_from_bytes(sent[0].bytes.data(), sent[0].bytes.size(), &reason));
    EXPECT_TRUE(sent[0].to.test(size_t(kicked)));
    EXPECT_EQ(reason.player_id, SYSTEM_PLAYER_ID);
    EXPECT_EQ(reason.kind, CHAT_KIND_SYSTEM);
    EXPECT_EQ(reason.text, "Spamming");
    EXPECT_EQ(sent[1].disconnect_code, uint32_t(DISCONNECT_KICKED));
    EXPECT_TRUE(sent[1].to.test(size_t(kicked)));
    EXPECT_EQ(to_slot<PacketPlayerLeft>(sent, other).at(0).player_id, kicked);
    // The news of the leaving goes to the others and not to the slot that was just disconnected.
    EXPECT_FALSE(sent[2].to.test(size_t(kicked)));
    EXPECT_EQ(game.slots[kicked].phase, SLOT_FREE);
    // The slot is free as soon as the first kick returns, so a second one finds nobody and returns
    // false.
    EXPECT_FALSE(game_kick(&game, kicked, "again", now));
}

TEST_F(GameTest, LeavingTellsOnlyWhenThePlayerWasKnown) {
    // The loading client has not answered about the map yet, so no other client was told of it and
    // its leaving needs no message.
    int joined = join(0), loading = game_connect(&game, now), other = join(1);
    drain();
    game_disconnect(&game, loading, now);
    EXPECT_TRUE(drain().empty()) << "nobody knew the loading player";
    game_disconnect(&game, joined, now);
    EXPECT_EQ(to_slot<PacketPlayerLeft>(drain(), other).at(0).player_id, joined);
    // Packets can still be handed in for a slot that has been given up. An empty one without data
    // and a well-formed one must both be ignored.
    game_receive(&game, joined, nullptr, 0, now);
    receive(joined, PacketChatMessage{uint8_t(joined), CHAT_KIND_GLOBAL, "ghost"});
    EXPECT_TRUE(drain().empty());
}

} // namespace
