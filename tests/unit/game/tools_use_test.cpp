// The spade, the block tool and grenades through the frame's own calls and
// the mouse: swings and digs over time, placing single blocks and lines with
// their refusals, cooking and throwing, the wheel and the automatic tool
// change, aiming with the right button, the build preview and the view's hit
// test.

#include "tools_fixture.h"

#include <cfloat>

namespace {

// Drives the local player's tools through mouse clicks and simulated frames, then checks the
// captured packets, the recorded sounds and the player state left behind. A typical test sets the
// tool, the supplies and the aim, presses with click(), lets time pass with frame() or frames(),
// and reads the outcome through sent() and sounds_of(). The clock, the records and the player
// slots last through a whole test, so the loops over cases clear or refill what they count and
// move the clock on. Aiming comes after the player is placed, because look_at() works from the
// current camera position.
class SpadeTest : public ToolsTest {
protected:
    // A block two cells ahead at eye height; its map cell as a spade removal.
    SimCell block_ahead() {
        // HOME.x 256.5 truncates to 256, so the block is cell (258, 21, 256). The eye at 21.1 lies
        // inside that row, and set_render_cell() stores the block at map (258, 256, 42).
        const SimCell c = {static_cast<int>(HOME.x) + 2, 21, 256};
        set_render_cell(c.x, c.y, c.z);
        players[0].tool = TOOL_SPADE;
        // Aims at the near face, x = 258, a distance of about 1.55 from the eye.
        look_at({static_cast<float>(c.x), 21.5f, 256.5f});
        return c;
    }
};

// Holding the button for 30 frames gives swings on the first frame and about 0.2 and 0.4 s later;
// a fourth would be due at 0.6 s, after the release.
TEST_F(SpadeTest, SwingsEveryFifthOfASecondAndTheSecondOnABlockAsksForItsRemoval) {
    struct Case {
        uint8_t blocks_before, blocks_after;
    } cases[] = {{30, 31}, {50, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks_before);
        // Both cases dig the same cell, so damage, packets, sounds or debris left from the first
        // would be counted in the second.
        block_damage_init();
        sent_packets().clear();
        requested_sounds().clear();
        particle_list.count = 0;
        local_player.blocks = c.blocks_before;
        const SimCell cell = block_ahead();
        click(0, 0);
        std::vector<double> swings;
        // A swing is seen as a change of dig_time from one frame to the next. The starting value
        // is read after the press, so only changes made by frames count.
        float dig_time = players[0].dig_time;
        for (int i = 0; i < 30; i++) { // half a second
            frame();
            if (players[0].dig_time != dig_time) swings.push_back(tools_clock());
            dig_time = players[0].dig_time;
        }
        click(0, 1);
        frame();
        ASSERT_EQ(swings.size(), 3u);
        // A swing can only happen on a frame, so it lands on the first one at or after 0.2 s and
        // may be up to one frame (0.0167 s) late. The extra 1e-3 absorbs float rounding of a clock
        // near 1000.
        for (size_t i = 1; i < swings.size(); i++) {
            EXPECT_GT(swings[i] - swings[i - 1], 0.2 - 1e-3);
            EXPECT_LT(swings[i] - swings[i - 1], 0.2 + FRAME + 1e-3);
        }
        EXPECT_EQ(sounds_of(&sound_hitground, PLAYER_SOUND_AT), 3);
        const auto actions = sent<PacketBlockAction>();
        ASSERT_EQ(actions.size(), 1u) << "the second swing asks; the third is within 5 s";
        // The packet uses map axes: render z becomes map y, and map z is 63 - 21 = 42.
        EXPECT_EQ(actions[0], (PacketBlockAction{0, BLOCK_ACTION_DESTROY, cell.x, cell.z, 63 - cell.y}));
        EXPECT_EQ(local_player.blocks, c.blocks_after) << "one block more, never above 50";
        EXPECT_EQ(cube_particles(), 2 * 4) << "debris for the first and third swing";
        EXPECT_EQ(players[0].dig_active, 0) << "idle once released";
        EXPECT_EQ(players[0].dig_kind, 0);
        advance(1.0);
    }
}

TEST_F(SpadeTest, ASwingAtABodyHitsItAndOneAtNothingWhooshes) {
    players[0].tool = TOOL_SPADE;
    Player& victim = spawn(7, {HOME.x + 1.5f, HOME.y, HOME.z});
    victim.team = TEAM_B;
    look_at({HOME.x + 1.5f, HOME.y + 0.3f, HOME.z});
    click(0, 0);
    frame();
    ASSERT_EQ(sent<PacketHit>().size(), 1u);
    EXPECT_EQ(sent<PacketHit>()[0], (PacketHit{7, HIT_MELEE}));
    EXPECT_EQ(sounds_of(&sound_whack, PLAYER_SOUND_ATTACHED), 1);
    EXPECT_EQ(cube_particles(), 8);

    // The button is still down, so emptying the slot leaves the next swing with no body to meet.
    // The 0.25 s cover just one more swing, due at 0.2 s; the one after it would come at 0.4 s.
    victim.connected = 0;
    frames(0.25);
    EXPECT_EQ(sounds_of(&sound_woosh, PLAYER_SOUND_ATTACHED), 1);
    EXPECT_EQ(sent<PacketHit>().size(), 1u);
}

TEST_F(SpadeTest, TheSecondaryDigLandsOneSecondAfterThePressAndEverySecondAfter) {
    const SimCell cell = block_ahead();
    click(2, 0);
    std::vector<double> digs;
    // Digs fall at about 1 and 2 s; the third, due at 3 s, lies outside the loop.
    for (int i = 0; i < 150; i++) { // 2.5 s
        frame();
        // The packets add up over the test, so a count above the digs noted so far means that this
        // frame sent a new one.
        if (sent<PacketBlockAction>().size() > digs.size()) digs.push_back(tools_clock());
    }
    click(2, 1);
    ASSERT_EQ(digs.size(), 2u);
    const auto actions = sent<PacketBlockAction>();
    EXPECT_EQ(actions[0], (PacketBlockAction{0, BLOCK_ACTION_SPADE, cell.x, cell.z, 63 - cell.y}));
    EXPECT_NEAR(digs[1] - digs[0], 1.0, FRAME + 1e-3);
    // No frame has run since the release, so the secondary kind is still set; the frame below is
    // what ends the dig.
    EXPECT_EQ(players[0].dig_kind, 2);

    // Released, the next dig arms again first.
    frame();
    EXPECT_EQ(players[0].dig_time, 0.0f);
    // The last dig was at about 2 s and this press comes at about 2.5 s. If the old timing carried
    // over, a dig would fall due at 3 s, inside the 0.9 s wait, and the count of two would fail.
    click(2, 0);
    frames(0.9);
    EXPECT_EQ(sent<PacketBlockAction>().size(), 2u);
    frames(0.2);
    EXPECT_EQ(sent<PacketBlockAction>().size(), 3u);
}

// Slot 9 stands at HOME with the look that block_ahead() gave slot 0, so it digs the same block.
// Its button is set straight in the slot, since click() acts for the local player only.
TEST_F(SpadeTest, ARemoteDiggerOnlyMakesDebris) {
    const SimCell cell = block_ahead();
    players[0].tool = TOOL_GUN;
    Player& other = spawn(9, HOME);
    other.team = TEAM_B;
    other.tool = TOOL_SPADE;
    other.look_dir = other.look_dir_drawn = players[0].look_dir;
    other.buttons = BUTTON_PRIMARY;
    players[0].smooth_pos.y += 30.0f; // out of the way
    frames(0.5);
    EXPECT_EQ(sounds_of(&sound_hitground), 3);
    // All three swings leave four cubes each, 12 in all. The local digger's three leave 8, because
    // its second asks for the removal instead.
    EXPECT_EQ(cube_particles(), 3 * 4);
    EXPECT_TRUE(sent_packets().empty());
    EXPECT_EQ(damaged_blocks.count, 0);
    (void)cell;
}

class BuildTest : public ToolsTest {
protected:
    // The base setup has to run first, since it rebuilds the map and hands slot 0 the gun. The
    // floor cells fill heights 18 to 19, so a block placed on them goes in cell 19, map z 44.
    void SetUp() override {
        ToolsTest::SetUp();
        players[0].tool = TOOL_BLOCK;
        // A floor at render height 18 around the player, whose eye is at 21.1.
        for (int x = 246; x <= 266; x++)
            for (int z = 246; z <= 266; z++) set_render_cell(x, 18, z);
    }
    static void look_down_at(int x, int z) { look_at({x + 0.5f, 19.0f, z + 0.5f}); }
};

TEST_F(BuildTest, APlacedBlockGoesOnWhatTheViewMeetsWithinFiveBlocksAndNeverIntoThePlayer) {
    // Distances run from the eye at (256.5, 21.1, 256.5): the floor a little ahead is about 2.9
    // away, the floor under the feet 2.1, and the far one 6.4, past the reach of five.
    struct Case {
        const char* why;
        Vec3f at; // where to look
        bool placed;
    } cases[] = {
        {"the floor a little ahead", {258.5f, 19.0f, 256.5f}, true},
        {"the floor right under the feet", {256.5f, 19.0f, 256.5f}, true},
        {"too far", {262.5f, 19.0f, 256.5f}, false},
        {"at the sky", {280.0f, 40.0f, 256.5f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        sent_packets().clear();
        local_player.blocks = 10;
        look_at(c.at);
        click(0, 0);
        frame();
        click(0, 1);
        const auto actions = sent<PacketBlockAction>();
        if (!c.placed) {
            EXPECT_TRUE(actions.empty());
            EXPECT_EQ(local_player.blocks, 10);
        } else {
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions[0].action, BLOCK_ACTION_BUILD);
            EXPECT_EQ(actions[0].x, static_cast<int>(c.at.x));
            EXPECT_EQ(actions[0].y, static_cast<int>(c.at.z));
            EXPECT_EQ(actions[0].z, 63 - 19);
            EXPECT_EQ(local_player.blocks, 9);
            // The stamp matches the clock after frame() has moved it, so the use is not timed at
            // the press.
            EXPECT_FLOAT_EQ(players[0].tool_use_time, now());
        }
        // Longer than the half second between placements, so the last case cannot hold back the
        // next one.
        advance(0.6);
    }

    // Where the head and body are: the eye's cell and the one below it.
    for (int floor : {19, 20}) {
        SCOPED_TRACE(floor);
        sent_packets().clear();
        // The new block would go on top of this one: a floor at 19 puts it in cell 20, the body,
        // and a floor at 20 puts it in cell 21, which holds the eye at 21.1.
        set_render_cell(256, floor, 256);
        // Pitch is the angle from straight up, so level is half pi and 3.14 falls just short of
        // straight down.
        look(HALF_PI, 3.14f); // straight down
        click(0, 0);
        frame();
        click(0, 1);
        EXPECT_TRUE(sent<PacketBlockAction>().empty());
        advance(0.6);
    }
}

TEST_F(BuildTest, HoldingTheButtonPlacesABlockEveryHalfSecond) {
    look_down_at(258, 256);
    click(0, 0);
    // The next placement would be due at 1.5 s, so 1.2 s hold three, and 50 blocks become 47.
    frames(1.2);
    EXPECT_EQ(sent<PacketBlockAction>().size(), 3u) << "at 0, 0.5 and 1.0 s";
    EXPECT_EQ(local_player.blocks, 47);
}

// The line runs from z 255 to z 258 with both ends counted, four cells, so three blocks are one
// too few and four are just enough.
TEST_F(BuildTest, ALineNeedsBlocksForEveryCellButCountsAsAUseEitherWay) {
    struct Case {
        uint8_t blocks;
        bool sent;
    } cases[] = {{3, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        sent_packets().clear();
        local_player.blocks = c.blocks;
        look_down_at(258, 255);
        click(2, 0);
        ASSERT_TRUE(tool_state.line_dragging);
        EXPECT_EQ(tool_state.line_start.x, 258);
        EXPECT_EQ(tool_state.line_start.y, 19);
        EXPECT_EQ(tool_state.line_start.z, 255);
        look_down_at(258, 258);
        frame();

        // Dragging, the preview outlines the line with the blocks there are.
        int32_t cells[64][3];
        int count = 0, available = 0;
        ASSERT_TRUE(build_preview_target(cells, 64, &count, &available));
        // The count is the length of the line whatever the player can pay for: with three blocks
        // it is still 4, and only available drops to 3. The cells run from start to end, so index
        // 3 is the end.
        EXPECT_EQ(count, 4);
        EXPECT_EQ(available, c.blocks);
        EXPECT_EQ(cells[3][0], 258);
        EXPECT_EQ(cells[3][1], 19);
        EXPECT_EQ(cells[3][2], 258);

        click(2, 1);
        EXPECT_FALSE(tool_state.line_dragging);
        EXPECT_FLOAT_EQ(players[0].tool_use_time, now());
        const auto lines = sent<PacketBlockLine>();
        if (c.sent) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], (PacketBlockLine{0, 258, 255, 44, 258, 258, 44}));
            EXPECT_EQ(local_player.blocks, 0);
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(local_player.blocks, c.blocks);
        }
        // A refused line also stamps tool_use_time, so the wait is needed after both cases.
        advance(0.6);
    }

    // Started out of reach, there is no line to drop.
    sent_packets().clear();
    local_player.blocks = 50;
    // Ten blocks ahead and 2.1 down is about 10.2 from the eye. The press therefore starts no
    // drag, and the later release sends nothing even though it points at a cell within reach.
    look_at({266.5f, 19.0f, 256.5f});
    click(2, 0);
    EXPECT_FALSE(tool_state.line_dragging);
    look_down_at(258, 258);
    click(2, 1);
    EXPECT_TRUE(sent<PacketBlockLine>().empty());
}

TEST_F(BuildTest, AFollowedBuildersPreviewCountsFiftyBlocks) {
    Player& builder = spawn(4, {258.5f, 20.0f, 256.5f});
    builder.tool = TOOL_BLOCK;
    // From the eye at 21.1 the look drops 2.1 to the floor and drifts only 0.21 along z, so it
    // stays over the builder's own column.
    builder.look_dir = builder.look_dir_drawn = {0.0f, -1.0f, 0.1f};
    camera.mode = CAM_FREE;
    camera.follow_attached = true;
    camera.follow_id = 4;
    camera_update(FRAME);
    int32_t cells[64][3];
    int count = 0, available = 0;
    ASSERT_TRUE(build_preview_target(cells, 64, &count, &available));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(available, 50);
    EXPECT_EQ(cells[0][0], 258);
    EXPECT_EQ(cells[0][1], 19);

    builder.keys = INPUT_SPRINT;
    EXPECT_FALSE(build_preview_target(cells, 64, &count, &available)) << "no preview while sprinting";
}

class GrenadeTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        players[0].tool = TOOL_GRENADE;
        // A sideways speed that differs from the look, so the packet shows whether the thrower's
        // velocity was added, and in the dropped case whether it was left out.
        players[0].velocity = {0.1f, 0.0f, 0.0f};
    }
};

TEST_F(GrenadeTest, ReleasedAfterTwoSecondsItFliesWithOneSecondLeft) {
    click(0, 0);
    EXPECT_EQ(sounds_of(&sound_pin, PLAYER_SOUND_LOCAL), 1);
    frames(2.0);
    EXPECT_TRUE(sent<PacketGrenade>().empty());
    click(0, 1);
    ASSERT_EQ(sent<PacketGrenade>().size(), 1u);
    const PacketGrenade g = sent<PacketGrenade>()[0];
    EXPECT_EQ(g.player_id, 0);
    // The fuse is three seconds less the time held: 3 - 2 = 1.
    EXPECT_NEAR(g.fuse, 1.0f, 1e-3f);
    const Vec3f at = render_to_map_point(players[0].position);
    EXPECT_EQ(g.x, at.x);
    EXPECT_EQ(g.y, at.y);
    EXPECT_EQ(g.z, at.z);
    const Vec3f look = players[0].look_dir;
    // Looking along +x, the expected speed is about (1.1, 0, 0). Map y is render z, and map z
    // points down, hence the minus on look.y.
    EXPECT_NEAR(g.vx, look.x + 0.1f, 1e-5f) << "the look plus the thrower's own velocity, map axes";
    EXPECT_NEAR(g.vy, look.z, 1e-5f);
    EXPECT_NEAR(g.vz, -look.y, 1e-5f);
    EXPECT_EQ(local_player.grenades, 2);
    EXPECT_EQ(grenade_list.count, 1u);
    EXPECT_FLOAT_EQ(players[0].tool_use_time, now());
}

TEST_F(GrenadeTest, CookedThreeSecondsItDropsWithNoFuseAndNoSpeed) {
    // Released at three seconds.
    click(0, 0);
    frames(2.95);
    // Moves the clock to 3.01 s without running a frame, so the release itself meets the spent
    // fuse; with a frame here the grenade could go off in the hand first.
    advance(0.06);
    click(0, 1);
    ASSERT_EQ(sent<PacketGrenade>().size(), 1u);
    PacketGrenade g = sent<PacketGrenade>()[0];
    EXPECT_EQ(g.fuse, 0.0f);
    EXPECT_EQ(g.vx, 0.0f);
    EXPECT_EQ(g.vy, 0.0f);
    EXPECT_EQ(g.vz, 0.0f);

    // Held on past three seconds, it goes off in the hand.
    frames(0.6);
    click(0, 0);
    // No release follows: the packet has to come from a frame once three seconds have passed.
    frames(3.1);
    ASSERT_EQ(sent<PacketGrenade>().size(), 2u);
    g = sent<PacketGrenade>()[1];
    EXPECT_EQ(g.fuse, 0.0f);
    EXPECT_EQ(g.vx, 0.0f);
    EXPECT_EQ(g.vz, 0.0f);
    EXPECT_EQ(local_player.grenades, 1);
    EXPECT_EQ(grenade_list.count, 2u);
}

TEST_F(ToolsTest, TheWheelCyclesThroughWhatIsLeftAndAlwaysSoundsTheSwitch) {
    // A negative turn steps from spade to block, gun, grenade and round to the spade; a positive
    // one goes the other way. Only the sign counts: a turn of 2 from the block moves one step to
    // the spade, not two to the grenade.
    struct Case {
        const char* why;
        uint8_t held;
        double wheel;
        uint8_t blocks, ammo, grenades;
        uint8_t expected;
    } cases[] = {
        {"spade down: block", TOOL_SPADE, -1, 5, 5, 1, TOOL_BLOCK},
        {"spade down, no blocks: gun", TOOL_SPADE, -1, 0, 5, 1, TOOL_GUN},
        {"spade down, no blocks or bullets: grenade", TOOL_SPADE, -1, 0, 0, 1, TOOL_GRENADE},
        {"spade down with nothing left: the spade again", TOOL_SPADE, -1, 0, 0, 0, TOOL_SPADE},
        {"spade up: grenade", TOOL_SPADE, 1, 5, 5, 1, TOOL_GRENADE},
        {"spade up, no grenades: gun", TOOL_SPADE, 1, 5, 0, 0, TOOL_GUN},
        {"block down, no bullets: grenade", TOOL_BLOCK, -1, 5, 0, 1, TOOL_GRENADE},
        {"block up: spade", TOOL_BLOCK, 2, 5, 5, 1, TOOL_SPADE},
        {"gun down, no grenades: spade", TOOL_GUN, -1, 5, 5, 0, TOOL_SPADE},
        {"gun up, no blocks: spade", TOOL_GUN, 1, 0, 5, 1, TOOL_SPADE},
        {"grenade down: spade", TOOL_GRENADE, -1, 5, 5, 1, TOOL_SPADE},
        {"grenade up, no bullets: block", TOOL_GRENADE, 1, 5, 0, 1, TOOL_BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        requested_sounds().clear();
        Player& p = players[0];
        p.tool = c.held;
        // A bar still showing from the last case would keep the older previous_tool, and the check
        // against this row's tool would fail.
        p.toolbar_visible = 0;
        local_player.blocks = c.blocks;
        local_player.ammo = c.ammo;
        local_player.ammo_spare = 0;
        local_player.grenades = c.grenades;
        weapon_scroll(c.wheel);
        EXPECT_EQ(p.tool, c.expected);
        EXPECT_EQ(local_player.previous_tool, c.held);
        EXPECT_EQ(sounds_of(&sound_switch, PLAYER_SOUND_LOCAL), 1);
        EXPECT_TRUE(p.toolbar_visible);
        EXPECT_FLOAT_EQ(p.tool_change_time, now());
        advance(1.0);
    }

    // While the bar shows, the tool it was opened from stays the one to go back to.
    players[0].tool = TOOL_SPADE;
    players[0].toolbar_visible = 0;
    local_player.blocks = local_player.ammo = local_player.grenades = 5;
    // The two turns go from spade to block to gun, yet previous_tool stays the spade, because the
    // second turn finds the bar already open.
    weapon_scroll(-1);
    weapon_scroll(-1);
    EXPECT_EQ(players[0].tool, TOOL_GUN);
    EXPECT_EQ(local_player.previous_tool, TOOL_SPADE);
    // Not in first person, and not without a turn of the wheel.
    weapon_scroll(0);
    camera.mode = CAM_FREE;
    weapon_scroll(-1);
    EXPECT_EQ(players[0].tool, TOOL_GUN);
}

TEST_F(ToolsTest, AToolWithNothingLeftChangesBySelfAtTheFirstPersonUpdate) {
    // A change can pass through several tools in one frame, and previous is the last one left.
    // With no grenades or bullets, grenade leads to gun and gun to block, so previous is the gun
    // although the grenade was held.
    struct Case {
        const char* why;
        uint8_t held;
        uint8_t blocks, ammo, grenades;
        uint8_t expected, previous;
    } cases[] = {
        {"no grenades: the gun", TOOL_GRENADE, 5, 5, 0, TOOL_GUN, TOOL_GRENADE},
        {"no grenades or bullets: the block", TOOL_GRENADE, 5, 0, 0, TOOL_BLOCK, TOOL_GUN},
        {"an empty gun: the block", TOOL_GUN, 5, 0, 1, TOOL_BLOCK, TOOL_GUN},
        {"an empty gun, no blocks: the spade", TOOL_GUN, 0, 0, 1, TOOL_SPADE, TOOL_BLOCK},
        {"no blocks: the spade", TOOL_BLOCK, 0, 5, 1, TOOL_SPADE, TOOL_BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Player& p = players[0];
        p.tool = c.held;
        p.toolbar_visible = 0;
        // 99 is a marker the test puts there, so a previous_tool that was never written shows up.
        local_player.previous_tool = 99;
        local_player.blocks = c.blocks;
        local_player.ammo = c.ammo;
        local_player.ammo_spare = 0;
        local_player.grenades = c.grenades;
        requested_sounds().clear();
        frame();
        EXPECT_EQ(p.tool, c.expected);
        EXPECT_EQ(local_player.previous_tool, c.previous);
        EXPECT_TRUE(p.toolbar_visible);
        EXPECT_EQ(sounds_of(&sound_switch), 0) << "silently";
        advance(1.0);
    }
    // A tool with something left stays.
    players[0].tool = TOOL_SPADE;
    local_player.previous_tool = 99;
    frame();
    EXPECT_EQ(players[0].tool, TOOL_SPADE);
    EXPECT_EQ(local_player.previous_tool, 99);
}

// By default the press flips the aiming bit at once, and neither the release nor a frame changes
// it. With hold_down_sights the click leaves the bit alone and the next frame copies the button's
// state into it, so those checks need a frame() first.
TEST_F(ToolsTest, TheRightButtonTogglesAimingUnlessTheToolBarShowsOrSightsAreHeld) {
    Player& p = players[0];
    click(2, 0);
    click(2, 1);
    EXPECT_TRUE(p.buttons & BUTTON_SECONDARY);
    frame();
    EXPECT_TRUE(p.buttons & BUTTON_SECONDARY) << "the toggle outlives the release";
    click(2, 0);
    click(2, 1);
    EXPECT_FALSE(p.buttons & BUTTON_SECONDARY);

    p.toolbar_visible = 1;
    p.toolbar_time = now();
    click(2, 0);
    EXPECT_FALSE(p.buttons & BUTTON_SECONDARY) << "not while the tool bar shows";
    click(2, 1);

    p.toolbar_visible = 0;
    settings.hold_down_sights = 1;
    click(2, 0);
    EXPECT_FALSE(p.buttons & BUTTON_SECONDARY) << "held sights follow the button instead";
    frame();
    EXPECT_TRUE(p.buttons & BUTTON_SECONDARY);
    click(2, 1);
    frame();
    EXPECT_FALSE(p.buttons & BUTTON_SECONDARY);
}

TEST_F(ToolsTest, TheViewsHitTestFindsTheBodyPartAlongTheCameraRay) {
    Player& p = spawn(3, {HOME.x + 6.0f, HOME.y, HOME.z});
    p.team = TEAM_B;
    // The body's smooth_pos is at the same height as the local one, so 1.1 above it is the eye's
    // own height and the ray runs level. It meets the front of the head about 0.3 before the
    // centre six blocks away.
    look_at({HOME.x + 6.0f, HOME.y + 1.1f, HOME.z});
    BodyHits hits = {};
    ASSERT_TRUE(player_hit_test(3, &hits));
    EXPECT_EQ(sim_hit_part(hits).part, HIT_HEAD);
    EXPECT_NEAR(sim_hit_part(hits).distance, 5.7f, 0.2f);
    look_at({HOME.x + 6.0f, HOME.y - 0.8f, HOME.z + 0.3f}); // a leg, beside the middle
    ASSERT_TRUE(player_hit_test(3, &hits));
    EXPECT_EQ(sim_hit_part(hits).part, HIT_LEGS);
    // Yaw 0 looks along +z, at right angles to the body. The call still returns true, so a miss
    // shows only in the hits, which must also no longer hold the leg found before.
    look(0.0f, HALF_PI);
    ASSERT_TRUE(player_hit_test(3, &hits));
    EXPECT_FALSE(sim_hit_part(hits).hit);
}

} // namespace
