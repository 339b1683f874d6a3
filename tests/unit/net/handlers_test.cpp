// The game-state handlers through the real dispatch: what a packet from the
// server changes in the player slots, the camera, the game-mode records, chat
// and the notification, and what it must leave alone.

#include "unit/net/net_test_world.h"

#include "support/log_capture.h"

#include <array>
#include <cmath>
#include <cstdio>

using net_test::HandlerTest;
using net_test::samples;

namespace {

// Feeds packets from the server through the dispatch and compares the global records with what
// each packet should have changed. The HandlerTest fixture supplies spawn() to fill a player slot,
// feed() and feed_bytes() to deliver a packet, and line(), line_color() and heard_sample() to read
// back chat and sounds. Times are expected at 100, the clock during these tests. State carries
// over between the feeds of one test, so their order matters, and chat or sounds are cleared where
// a check needs a fresh start.
constexpr uint32_t RED = 255;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t TEAM_B_GREEN = 0x00FF00; // teams[1] = (0, 255, 0)
// Colours are packed with red in the lowest byte, so 0xFF0000 is blue here and 255 is red.
constexpr uint32_t TEAM_A_BLUE = 0xFF0000;  // teams[0] = (0, 0, 255)

// A world update entry for player `id` at a map point, looking along a map direction.
PacketWorldUpdateEntry entry(uint8_t id, Vec3f map_pos, Vec3f map_dir) {
    return {id, map_pos.x, map_pos.y, map_pos.z, map_dir.x, map_dir.y, map_dir.z};
}

// Compares exactly, which suits values that must be untouched and conversions between whole
// numbers.
bool same(Vec3f a, Vec3f b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

TEST_F(HandlerTest, WorldUpdateMovesOnlyLivingRemotePlayersAndOnlyBeyondATenthOfABlock) {
    // Render (100, 30, 200) is map (100, 200, 33).
    const Vec3f start = {100, 30, 200};
    const Vec3f turned = {0, 1, 0}; // map direction +y: render +z
    spawn(0, TEAM_A, start);        // local
    spawn(1, TEAM_A, start);        // a small correction
    spawn(2, TEAM_B, start);        // a real move
    spawn(3, TEAM_B, start).alive = 0;
    players[4].position = start; // not in use
    PacketWorldUpdate update{WORLD_UPDATE_ENTRY, {}};
    // The 24-byte form has no room for an id, so an entry belongs to the player whose slot matches
    // its place in the list. The entries must therefore be added in slot order from 0, including
    // players who are not to move.
    for (uint8_t id = 0; id < 5; id++) {
        // Player 1 stays under the tenth of a block that counts as a move; the others are well
        // over it.
        const float dx = id == 1 ? 0.05f : 2.0f;
        update.entries.push_back(entry(id, {100 + dx, 200, 33}, turned));
    }
    feed(update);

    EXPECT_TRUE(same(players[0].position, start)) << "the local player moves by its own simulation";
    EXPECT_TRUE(same(players[0].look_dir, {1, 0, 0}));
    EXPECT_TRUE(same(players[1].position, start)) << "0.05 blocks is left to the simulation";
    EXPECT_TRUE(same(players[1].look_dir, {0, 0, 1})) << "but the view turns";
    EXPECT_TRUE(same(players[2].position, {102, 30, 200}));
    EXPECT_TRUE(same(players[2].look_dir, {0, 0, 1}));
    EXPECT_TRUE(same(players[3].position, start)) << "a dead body is not moved";
    EXPECT_TRUE(same(players[3].look_dir, {1, 0, 0}));
    EXPECT_TRUE(same(players[4].position, start));

    // The 25-byte form names its players.
    PacketWorldUpdate with_ids{WORLD_UPDATE_ENTRY_WITH_ID, {entry(2, {50, 60, 10}, turned)}};
    feed(with_ids);
    // Map (50, 60, 10) becomes render (50, 53, 60): map y turns into render z, and the height is
    // 63 - 10 = 53.
    EXPECT_TRUE(same(players[2].position, {50, 53, 60}));
}

TEST_F(HandlerTest, JumpBitMakesEvenTheLocalPlayerJumpAtTheNextTick) {
    Player& local = spawn(0, TEAM_A, {256, 3.25f, 256});
    local.keys = INPUT_FORWARD;
    Player& remote = spawn(7, TEAM_B, {300, 3.25f, 300});
    feed(PacketInputData{0, INPUT_JUMP});
    feed(PacketInputData{7, INPUT_JUMP | INPUT_SPRINT});
    EXPECT_EQ(local.keys, INPUT_FORWARD) << "the local keys are the player's own";
    EXPECT_EQ(remote.keys, INPUT_JUMP | INPUT_SPRINT);
    // The jump is kept as a request apart from the keys, which is how it reaches the local player
    // although his keys are not replaced. The next physics tick uses it up.
    EXPECT_EQ(local.want_jump, 1);

    physics_tick();
    EXPECT_GT(local.velocity.y, 0.0f) << "the local player leaves the ground";
    EXPECT_EQ(local.want_jump, 0);
}

TEST_F(HandlerTest, KillOfAnUnknownKindChangesNothing) {
    spawn(0, TEAM_A, {1, 2, 3}, "me");
    spawn(5, TEAM_B, {4, 5, 6}, "them");
    // Copies of all slots and of the camera, compared byte by byte below, so a change to a field
    // this test does not name is found too.
    const auto players_before = std::to_array(players);
    const Camera camera_before = camera;
    // The fields are victim, killer, kind and respawn delay; 7 is the unknown kind.
    feed(PacketKillAction{0, 5, 7, 5});
    EXPECT_EQ(std::memcmp(players_before.data(), players, sizeof players), 0);
    EXPECT_EQ(std::memcmp(&camera_before, &camera, sizeof camera), 0);
    EXPECT_STREQ(chat_history[CHAT_EVENTS][0].text, "");
    EXPECT_TRUE(net_test::heard().empty());
}

TEST_F(HandlerTest, KillLinesAndTheirColours) {
    spawn(0, TEAM_A, {10, 20, 30}, "me");
    spawn(1, TEAM_A, {0, 0, 0}, "ally");
    spawn(2, TEAM_B, {0, 0, 0}, "sniper").weapon = WEAPON_RIFLE;
    spawn(3, TEAM_B, {0, 0, 0}, "gunner").weapon = WEAPON_SMG;
    spawn(4, TEAM_SPECTATOR, {0, 0, 0}, "ghost");
    players[9].team = TEAM_B; // not in use: counts under its stale name
    std::snprintf(players[9].name, sizeof players[9].name, "gone");
    // A line is red when the local player is killer or victim, and otherwise takes the colour of
    // the killer's team. For KILL_WEAPON the name in brackets is that of the killer's weapon,
    // which is why the same kind reads SMG for gunner and Rifle for me.
    struct Case {
        PacketKillAction kill;
        const char* text; // null: no line
        uint32_t color;
    } cases[] = {
        {{1, 2, KILL_HEADSHOT, 5}, "sniper killed ally (Headshot)", TEAM_B_GREEN},
        {{1, 3, KILL_WEAPON, 5}, "gunner killed ally (SMG)", TEAM_B_GREEN},
        {{2, 1, KILL_SPADE, 5}, "ally killed sniper (Spade)", TEAM_A_BLUE},
        {{0, 2, KILL_GRENADE, 5}, "sniper killed me (Grenade)", RED},
        {{3, 0, KILL_WEAPON, 5}, "me killed gunner (Rifle)", RED},
        {{3, 3, KILL_FALL, 5}, "gunner fell too far", TEAM_B_GREEN},
        {{1, 1, KILL_TEAM_CHANGE, 5}, "ally changed teams", TEAM_A_BLUE},
        {{2, 2, KILL_WEAPON_CHANGE, 5}, "sniper changed weapons", TEAM_B_GREEN},
        {{1, 9, KILL_WEAPON, 5}, "gone killed ally (Rifle)", TEAM_B_GREEN},
        {{1, 4, KILL_WEAPON, 5}, nullptr, 0}, // a killer on no side adds no line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no line");
        // With the last case's line gone, an empty line proves that none was added.
        std::memset(chat_history, 0, sizeof chat_history);
        // Several cases share a victim. Unless he is revived, the check that he is dead would pass
        // without the handler doing anything.
        players[c.kill.victim_id].alive = 1;
        const int kills_before = players[c.kill.killer_id].kills;
        feed(c.kill);
        EXPECT_EQ(players[c.kill.victim_id].alive, 0);
        // Dying by one's own doing scores nothing. A killer on no side still gets his kill, even
        // though no line is shown.
        EXPECT_EQ(players[c.kill.killer_id].kills, kills_before + (c.kill.killer_id != c.kill.victim_id ? 1 : 0));
        if (c.text) {
            EXPECT_EQ(line(CHAT_EVENTS), c.text);
            EXPECT_EQ(line_color(CHAT_EVENTS), c.color);
        } else {
            EXPECT_EQ(line(CHAT_EVENTS), "");
        }
        EXPECT_EQ(line(CHAT_MESSAGES), "") << "kill lines are events";
    }
}

TEST_F(HandlerTest, LocalDeathStartsTheDeathCameraAwayFromTheKiller) {
    spawn(0, TEAM_A, {10, 20, 30}, "me");
    // The killer stands 10 blocks away along +z, so the camera must be thrown towards -z.
    spawn(2, TEAM_B, {10, 20, 40}, "sniper");
    camera.position = {10, 20, 30};
    camera.mode = CAM_FIRST_PERSON;
    // Any value other than -1, so that the reset to -1 can be seen.
    gamestate.respawn_countdown_shown = 2;
    feed(PacketKillAction{0, 2, KILL_WEAPON, 7});
    EXPECT_EQ(camera.mode, CAM_DEATHFALL);
    EXPECT_EQ(camera.follow_id, 0);
    EXPECT_NEAR(camera.fall_velocity.z, -3.0f, 1e-5f) << "away from the killer, 3 blocks per second";
    EXPECT_EQ(gamestate.respawn_delay, 7);
    EXPECT_FLOAT_EQ(gamestate.death_time, 100.0f);
    EXPECT_EQ(gamestate.respawn_countdown_shown, -1);
    EXPECT_FLOAT_EQ(gamestate.damage_time, 100.0f);
    // The source is the killer's place on the ground, render x and z, without his height.
    EXPECT_FLOAT_EQ(gamestate.damage_source[0], 10.0f);
    EXPECT_FLOAT_EQ(gamestate.damage_source[1], 40.0f);
    EXPECT_TRUE(heard_sample(samples().death));
}

TEST_F(HandlerTest, ChatPrefixesColoursAndBigMessages) {
    spawn(0, TEAM_B, {0, 0, 0}, "me");
    spawn(1, TEAM_A, {0, 0, 0}, "ann");
    spawn(2, TEAM_SPECTATOR, {0, 0, 0}, "sam");
    // Team 7 is none of the known ones: the message still appears, but with neither name nor team
    // in front of the colon.
    spawn(3, 7, {0, 0, 0}, "odd");
    struct Case {
        PacketChatMessage message;
        const char* text;
        uint32_t color;
    } cases[] = {
        {{1, CHAT_KIND_GLOBAL, "hi"}, "ann (Blue): hi", WHITE},
        {{1, CHAT_KIND_TEAM, "push"}, "ann (Blue): push", TEAM_A_BLUE},
        {{2, CHAT_KIND_GLOBAL, "boo"}, "sam (Spectator): boo", WHITE},
        {{2, CHAT_KIND_TEAM, "boo"}, "sam (Spectator): boo", 0},
        {{3, CHAT_KIND_GLOBAL, "?"}, ": ?", WHITE},
        // A slot not in use: no name, and team chat in the local player's colour.
        {{40, CHAT_KIND_TEAM, "who"}, ": who", TEAM_B_GREEN},
        {{1, CHAT_KIND_SYSTEM, "server says"}, "server says", RED},
        {{1, 99, "odd kind"}, "ann (Blue): odd kind", WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        feed(c.message);
        EXPECT_EQ(line(CHAT_MESSAGES), c.text);
        EXPECT_EQ(line_color(CHAT_MESSAGES), c.color);
    }

    // The whole line stays within 255 characters.
    feed(PacketChatMessage{1, CHAT_KIND_GLOBAL, std::string(400, 'x')});
    // The prefix counts towards the limit: "ann (Blue): " takes 12 characters, which leaves room
    // for 243 of the 400.
    EXPECT_EQ(line(CHAT_MESSAGES).size(), 255u);

    // A null sound marks the kinds that must stay silent. Yellow is 0xFFFF because red and green
    // fill the two low bytes.
    struct Big {
        uint8_t kind;
        uint32_t color;
        const SoundSample* sound;
    } bigs[] = {{CHAT_KIND_BIG_RED, RED, nullptr},
                {CHAT_KIND_BIG_WHITE, WHITE, nullptr},
                {CHAT_KIND_BIG_YELLOW_BEEP, 0xFFFF, samples().beep1},
                {CHAT_KIND_BIG_RED_BEEP, RED, samples().beep2}};
    for (const Big& b : bigs) {
        SCOPED_TRACE(b.kind);
        net_test::heard().clear();
        // The chat line from the previous feed is kept for comparison, since a big message must
        // leave it standing.
        const std::string before = line(CHAT_MESSAGES);
        feed(PacketChatMessage{1, b.kind, "Big news"});
        EXPECT_STREQ(notification.text, "Big news");
        EXPECT_EQ(notification.color, b.color);
        EXPECT_FLOAT_EQ(notification.duration, 5.0f);
        EXPECT_EQ(line(CHAT_MESSAGES), before) << "a big message is not a chat line";
        EXPECT_EQ(net_test::heard().size(), b.sound ? 1u : 0u);
        if (b.sound) {
            EXPECT_TRUE(heard_sample(b.sound));
        }
    }
}

TEST_F(HandlerTest, SystemMessageFromPlayer255IsTheDisconnectReasonOnly) {
    feed(PacketChatMessage{255, CHAT_KIND_SYSTEM, "You were kicked for spamming"});
    // The space after "kicked" is the sixteenth character, so it survives the cut.
    EXPECT_STREQ(disconnect_reason, "You were kicked ") << "at most 16 characters";
    EXPECT_EQ(line(CHAT_MESSAGES), "");
    EXPECT_STREQ(notification.text, "");
}

TEST_F(HandlerTest, JoinsSpawnsAndLeaves) {
    spawn(0, TEAM_A, {0, 0, 0}, "me");
    LogCapture log;
    // Someone already playing, with a name longer than the slot holds.
    PacketExistingPlayer existing{6, TEAM_B, WEAPON_SHOTGUN, TOOL_SPADE, 12, {10, 20, 30}, "abcdefghijklmnopqrstuvwxyz"};
    feed(existing);
    // A reference to the slot, so the checks after the later packets read its current state.
    const Player& p = players[6];
    // The 26 letters are cut to 19, and the chat line below uses the shortened name.
    EXPECT_STREQ(p.name, "abcdefghijklmnopqrs");
    EXPECT_EQ(line(CHAT_MESSAGES), "abcdefghijklmnopqrs joined the Green team");
    EXPECT_EQ(line_color(CHAT_MESSAGES), RED);
    EXPECT_TRUE(log.contains("abcdefghijklmnopqrs joined the Green team")) << "chat lines are logged";
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.team, TEAM_B);
    EXPECT_EQ(p.weapon, WEAPON_SHOTGUN);
    EXPECT_EQ(p.tool, TOOL_SPADE);
    EXPECT_EQ(p.kills, 12);
    // The packet carries blue, green, red and the slot keeps red first, so 10, 20, 30 is stored as
    // 30, 20, 10.
    EXPECT_EQ(p.color[0], 30);
    EXPECT_EQ(p.color[2], 10);
    // The packet has no ammunition fields; 6 and 48 are the shotgun's full magazine and reserve.
    EXPECT_EQ(p.mag_ammo, 6);
    EXPECT_EQ(p.spare_ammo, 48);

    // A slot already in use is not announced again; a respawn resets it.
    std::memset(chat_history, 0, sizeof chat_history);
    feed(PacketCreatePlayer{6, WEAPON_SMG, TEAM_B, 100, 200, 33, "abc"});
    EXPECT_EQ(line(CHAT_MESSAGES), "");
    EXPECT_TRUE(same(p.position, {100, 30, 200}));
    // Team B starts out looking along -x and team A along +x.
    EXPECT_TRUE(same(p.look_dir, {-1, 0, 0}));
    // The spade and the colour sent with the earlier packet are both replaced by the spawn.
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.color[1], 111);
    EXPECT_EQ(p.mag_ammo, 30);
    EXPECT_EQ(camera.mode, CAM_FREE) << "a remote spawn leaves the camera alone";
    // Only the spawn of the local player counts as joining, and slot 6 is not his.
    EXPECT_FALSE(network_joined());

    feed(PacketPlayerLeft{6});
    EXPECT_FALSE(p.connected || p.alive);
    EXPECT_EQ(p.kills, 0);
    // The name comes from the later CreatePlayer packet, and the line still has it although the
    // slot is cleared.
    EXPECT_EQ(line(CHAT_MESSAGES), "abc disconnected");
}

TEST_F(HandlerTest, LocalSpawnJoinsTheGameInFirstPersonOrAsAFreeSpectator) {
    struct Case {
        int8_t team;
        int mode;
        float yaw;
        Vec3f look;
    } cases[] = {
        {TEAM_A, CAM_FIRST_PERSON, 1.57075f, {1, 0, 0}},
        {TEAM_B, CAM_FIRST_PERSON, 4.71225f, {-1, 0, 0}},
        {TEAM_SPECTATOR, CAM_FREE, 4.71225f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        // The flag, inventory and camera outlive a case, so each is set back to a value the spawn
        // has to change. Otherwise the second case could pass on what the first left behind.
        network_set_joined(false);
        local_player_id = 3;
        local_player = {};
        camera.mode = CAM_OVERVIEW;
        camera.position = {0, 0, 0};
        feed(PacketCreatePlayer{3, WEAPON_SMG, c.team, 10, 20, 30, "me"});
        EXPECT_TRUE(network_joined());
        EXPECT_EQ(camera.mode, c.mode);
        // The yaws are about a quarter turn and three quarters of a turn, facing +x and -x; the
        // same quarter turn as pitch is a level view.
        EXPECT_FLOAT_EQ(camera.yaw, c.yaw);
        EXPECT_FLOAT_EQ(camera.pitch, 1.57075f);
        EXPECT_TRUE(same(players[3].look_dir, c.look));
        // Only a spectator's camera is placed by the packet, at height 63 - 30 = 33. For a player
        // in first person it stays at the zero set above.
        EXPECT_TRUE(same(camera.position, c.team == TEAM_SPECTATOR ? Vec3f{10, 33, 20} : Vec3f{0, 0, 0}));
        EXPECT_EQ(local_player.health, 100);
        EXPECT_EQ(local_player.blocks, 50);
        EXPECT_EQ(local_player.grenades, 3);
        EXPECT_EQ(local_player.ammo, 30);
        EXPECT_EQ(local_player.ammo_spare, 120);
        EXPECT_EQ(local_player.previous_tool, TOOL_GUN);
    }
    // The joined flag is global, and other tests expect to start without it.
    network_set_joined(false);
}

TEST_F(HandlerTest, TerritoryCaptureNamesTheGridSquareAndCountsAreLimitedTo16) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc_state.territory_count = 200; // a damaged count: only 16 records exist
    // The grid squares are 64 blocks wide: 130 / 64 is 2, the third column C, and 200 / 64 is 3,
    // the fourth row, which gives C4.
    gamestate.tc_state.territory[15] = {130, 200, 40, 2};
    feed(PacketTerritoryCapture{15, 0, TEAM_A});
    EXPECT_EQ(gamestate.tc_state.territory[15].team, TEAM_A);
    EXPECT_EQ(line(CHAT_MESSAGES), "Blue have captured C4");
    EXPECT_TRUE(heard_sample(samples().pickup));

    // The second field marks the capture that wins the game. It swaps the pickup sound for the
    // horn and adds the notification.
    feed(PacketTerritoryCapture{15, 1, TEAM_B});
    EXPECT_EQ(line(CHAT_MESSAGES), "Green have captured C4");
    EXPECT_TRUE(heard_sample(samples().horn));
    EXPECT_STREQ(notification.text, "Green Team Wins!");

    // Past the 16 records, nothing is read or written.
    const TcState before = gamestate.tc_state;
    // The damaged count of 200 would allow 16 and 20, so the handlers have to check against the
    // size of the array as well.
    feed(PacketTerritoryCapture{16, 0, TEAM_A});
    feed(PacketMoveObject{20, TEAM_A, 1, 2, 3});
    feed(PacketProgressBar{16, TEAM_A, 1, 0.5f});
    EXPECT_EQ(std::memcmp(&before, &gamestate.tc_state, sizeof before), 0);
    EXPECT_EQ(line(CHAT_MESSAGES), "Green have captured C4");

    feed(PacketMoveObject{3, TEAM_B, 1, 2, 3});
    EXPECT_EQ(gamestate.tc_state.territory[3].team, TEAM_B);
    EXPECT_FLOAT_EQ(gamestate.tc_state.territory[3].y, 2.0f) << "kept in the map frame";

    // The fields are territory, capturing team, rate and progress. Only the progress is clamped; a
    // negative rate is kept as sent.
    feed(PacketProgressBar{3, TEAM_A, -2, 1.5f});
    EXPECT_EQ(gamestate.tc_progress.territory, 3);
    EXPECT_FLOAT_EQ(gamestate.tc_progress.progress, 1.0f) << "clamped into 0..1";
    EXPECT_FLOAT_EQ(gamestate.tc_progress.rate, -2.0f);
    EXPECT_FLOAT_EQ(gamestate.tc_progress.start, 100.0f);
}

TEST_F(HandlerTest, IntelPickupDropAndAWinningCaptureThatResetsTheScores) {
    Player& carrier = spawn(4, TEAM_A, {0, 0, 0}, "runner");
    gamestate.ctf_state.score[0] = 2;
    gamestate.ctf_state.score[1] = 1;
    gamestate.ctf_state.capture_limit = 3;

    // A player can only take the other side's intel, so the packet names just the player. Bit 1 of
    // the flags stands for team B.
    feed(PacketIntelPickup{4});
    EXPECT_EQ(gamestate.ctf_state.intel_flags, 2) << "team B's intel is carried";
    EXPECT_EQ(gamestate.ctf_state.intel[1].carrier, 4);
    EXPECT_EQ(line(CHAT_MESSAGES), "runner has the Green Intel");

    feed(PacketIntelDrop{4, 7, 8, 9});
    EXPECT_EQ(gamestate.ctf_state.intel_flags, 0);
    EXPECT_FLOAT_EQ(gamestate.ctf_state.intel[1].pos.y, 8.0f);
    EXPECT_EQ(line(CHAT_MESSAGES), "runner has dropped the Green Intel");

    // The score reaches the capture limit of 3 here and yet stays. It is the packet's second
    // field, set in the next capture, that declares the win and clears the scores.
    feed(PacketIntelCapture{4, 0});
    EXPECT_EQ(gamestate.ctf_state.score[0], 3);
    EXPECT_EQ(carrier.kills, 10);
    EXPECT_EQ(line(CHAT_MESSAGES), "runner has captured the Green Intel");
    EXPECT_TRUE(heard_sample(samples().pickup));

    feed(PacketIntelCapture{4, 1});
    EXPECT_EQ(carrier.kills, 20);
    EXPECT_EQ(gamestate.ctf_state.score[0], 0) << "a win starts the next round at 0-0";
    EXPECT_EQ(gamestate.ctf_state.score[1], 0);
    EXPECT_STREQ(notification.text, "Blue Team Wins!");
    EXPECT_EQ(notification.color, RED);
    EXPECT_TRUE(heard_sample(samples().horn));

    // The object number selects the record: 0 is team A's intel and 3 is team B's base.
    feed(PacketMoveObject{0, TEAM_A, 1, 2, 3});
    feed(PacketMoveObject{3, TEAM_B, 4, 5, 6});
    EXPECT_FLOAT_EQ(gamestate.ctf_state.intel[0].pos.x, 1.0f);
    EXPECT_FLOAT_EQ(gamestate.ctf_state.base[1][2], 6.0f);
}

TEST_F(HandlerTest, LocalInventoryToolsColoursFogAndReloads) {
    spawn(0, TEAM_A, {0, 0, 0}, "me").weapon = WEAPON_SHOTGUN;
    Player& remote = spawn(8, TEAM_B, {5, 6, 7}, "them");
    remote.weapon = WEAPON_SMG;

    feed(PacketSetHP{42, DAMAGE_KIND_PLAYER, 11, 22});
    EXPECT_EQ(local_player.health, 42);
    EXPECT_FLOAT_EQ(gamestate.damage_time, 100.0f);
    EXPECT_FLOAT_EQ(gamestate.damage_source[0], 11.0f);
    EXPECT_FLOAT_EQ(gamestate.damage_source[1], 22.0f);
    EXPECT_TRUE(heard_sample(samples().hitplayer));

    // Set so that the restock can be seen to end a reload under way, besides filling health and
    // ammunition.
    local_player.reloading = true;
    feed(PacketRestock{});
    EXPECT_EQ(local_player.health, 100);
    EXPECT_EQ(local_player.ammo, 6);
    EXPECT_EQ(local_player.ammo_spare, 48);
    EXPECT_FALSE(local_player.reloading);
    EXPECT_TRUE(heard_sample(samples().switch_tool));

    feed(PacketSetTool{8, TOOL_GRENADE});
    // Must be ignored, leaving the grenade from the packet before.
    feed(PacketSetTool{8, 4});
    EXPECT_EQ(remote.tool, TOOL_GRENADE) << "no tool above 3";
    feed(PacketSetColor{8, {1, 2, 3}});
    EXPECT_EQ(remote.color[0], 3);
    EXPECT_EQ(remote.color[2], 1);

    feed(PacketFogColor{0, {255, 0, 51}});
    // The fog colour also arrives blue first: the last byte, 51, becomes red as 51 / 255 = 0.2,
    // and the leading 255 becomes blue as 1.
    EXPECT_FLOAT_EQ(gamestate.fog_color[0], 0.2f);
    EXPECT_FLOAT_EQ(gamestate.fog_color[2], 1.0f);

    // For the local player the counts in the packet are taken as they are.
    feed(PacketWeaponReload{0, 3, 9});
    EXPECT_EQ(local_player.ammo, 3);
    EXPECT_EQ(local_player.ammo_spare, 9);
    net_test::heard().clear();
    // For another player the counts are not used: despite the zeros he ends with the SMG's full 30
    // and 120. The sound is that of his weapon, played at his position.
    feed(PacketWeaponReload{8, 0, 0});
    EXPECT_EQ(remote.mag_ammo, 30);
    EXPECT_EQ(remote.spare_ammo, 120);
    ASSERT_EQ(net_test::heard().size(), 1u);
    EXPECT_EQ(net_test::heard()[0].sample, samples().reload[WEAPON_SMG]);
    EXPECT_EQ(net_test::heard()[0].route, PLAYER_SOUND_AT);

    feed(PacketPlayerProperties{0, 0, 55, 20, 1, 4, 5, 77});
    EXPECT_EQ(local_player.health, 55);
    EXPECT_EQ(local_player.blocks, 20);
    EXPECT_EQ(local_player.ammo, 4);
    EXPECT_EQ(players[0].kills, 77);
    // Sub-kind 1 for the same player, with 99 in the field that set the kills above.
    feed(PacketPlayerProperties{1, 8, 1, 1, 1, 1, 1, 99});
    EXPECT_EQ(remote.kills, 0) << "only sub-kind 0 is understood";

    LogCapture log;
    feed(PacketChangeWeapon{0, WEAPON_RIFLE});
    feed(PacketChangeWeapon{8, WEAPON_SHOTGUN});
    // The local player's weapon is not changed by this packet, which is logged instead; the remote
    // player's is.
    EXPECT_EQ(players[0].weapon, WEAPON_SHOTGUN);
    EXPECT_EQ(remote.weapon, WEAPON_SHOTGUN);
    EXPECT_TRUE(log.contains("Unexpected ChangeWeaponPacket"));
}

TEST_F(HandlerTest, GrenadePacketAddsAGrenadeInTheRenderFrame) {
    feed(PacketGrenade{3, 2.5f, 10, 20, 30, 1, 2, 3});
    std::lock_guard<std::mutex> guard(grenade_list.lock);
    ASSERT_EQ(grenade_list.count, 1u);
    const Grenade& g = grenade_list.elements[0];
    EXPECT_FLOAT_EQ(g.fuse, 2.5f);
    EXPECT_FLOAT_EQ(g.created, 100.0f);
    EXPECT_TRUE(same(g.pos, {10, 33, 20}));
    // A velocity is turned but not shifted: map z 3 becomes -3, without the 63 that a point's
    // height is counted from.
    EXPECT_TRUE(same(g.vel, {1, -3, 2}));
}

TEST_F(HandlerTest, EveryPayloadShorterThanItsRecordIsIgnored) {
    spawn(0, TEAM_A, {1, 2, 3}, "me");
    spawn(1, TEAM_B, {4, 5, 6}, "them");
    // Territory mode with four territories makes index 1, which the filler bytes below spell out,
    // a valid target.
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc_state.territory_count = 4;
    LogCapture log;
    for (int id = 0; id < 256; id++) {
        const int minimum = packet_min_payload(static_cast<uint8_t>(id), PACKET_TO_CLIENT);
        // Skips ids nobody handles and those that accept an empty payload, for which no shorter
        // one exists.
        if (!network_handlers[id] || minimum <= 0) continue;
        for (int length = 0; length < minimum; length++) {
            SCOPED_TRACE(testing::Message() << "id " << id << ", " << length << " bytes");
            // Taken again for every length, so a change is reported under the id and length that
            // caused it.
            const auto players_before = std::to_array(players);
            const LocalPlayer local_before = local_player;
            const Camera camera_before = camera;
            const TcState tc_before = gamestate.tc_state;
            // Exactly `length` bytes after the id, so a read past them is caught.
            std::vector<uint8_t> packet(1 + static_cast<size_t>(length), 1);
            // The bytes after the id are all 1 and so name a player and a territory in use. A
            // handler that acted on part of a record would then have something to change.
            packet[0] = static_cast<uint8_t>(id);
            feed_bytes(packet);
            EXPECT_EQ(std::memcmp(players_before.data(), players, sizeof players), 0);
            EXPECT_EQ(std::memcmp(&local_before, &local_player, sizeof local_player), 0);
            EXPECT_EQ(std::memcmp(&camera_before, &camera, sizeof camera), 0);
            EXPECT_EQ(std::memcmp(&tc_before, &gamestate.tc_state, sizeof gamestate.tc_state), 0);
            EXPECT_EQ(line(CHAT_MESSAGES), "");
            EXPECT_EQ(gamestate.map_loading, 0);
        }
    }
    // Ids without a handler are logged and dropped.
    feed_bytes({200, 1, 2, 3});
    // The logged length leaves out the id byte: four bytes in, 3 reported.
    EXPECT_TRUE(log.contains("Invalid packet id 200, length: 3"));
}

TEST_F(HandlerTest, ShortPlayerDataIsRejected) {
    LogCapture log;
    feed_bytes({PacketShortPlayerData::ID, 1, 2, 3});
    // An id without a handler would be logged as an invalid packet id, so this text shows that the
    // packet has a handler of its own, which turns it down.
    EXPECT_TRUE(log.contains("Unexpected ShortPlayerDataPacket"));
}
