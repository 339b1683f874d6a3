// Firing, block damage and reloading through the frame's own calls: what a
// held trigger does over time, what each pellet sends and hits, when a block's
// removal is asked for, the recoil, reloads, and the remote players' predicted
// shots.

#include "tools_fixture.h"

#include <cfloat>
#include <set>
#include <tuple>

namespace {

TEST_F(ToolsTest, HeldTriggerEmptiesTheSmgInAboutThreeSecondsThenClicksEmpty) {
    Player& p = players[0];
    p.weapon = WEAPON_SMG;
    local_player.ammo = 30;
    local_player.ammo_spare = 120;
    look(HALF_PI, 0.5f); // at the sky: nothing is hit
    click(0, 0);

    std::vector<double> shots;
    int ammo = local_player.ammo;
    // 100 frames a second, so the 0.1 s delay, not the frame rate, sets the pace.
    for (int i = 0; i < 400; i++) {
        frame(0.01f);
        if (local_player.ammo != ammo) shots.push_back(tools_clock());
        ammo = local_player.ammo;
    }
    ASSERT_EQ(shots.size(), 30u);
    EXPECT_EQ(local_player.ammo, 0);
    EXPECT_EQ(local_player.ammo_spare, 120) << "nothing reloads by itself";
    EXPECT_GT(shots.back() - shots.front(), 2.85);
    EXPECT_LT(shots.back() - shots.front(), 3.2);
    for (size_t i = 1; i < shots.size(); i++) EXPECT_GE(shots[i] - shots[i - 1], 0.1 - 1e-3);
    EXPECT_EQ(sounds_of(&sound_smgshoot, PLAYER_SOUND_LOCAL), 30);
    EXPECT_EQ(sent<PacketOrientationData>().size(), 30u);
    EXPECT_EQ(sent<PacketWeaponInput>().size(), 1u) << "the buttons are reported when they change";
    EXPECT_EQ(sounds_of(&sound_empty), 0) << "holding on does not click";

    // The next press clicks empty and tells the player to reload.
    click(0, 1);
    frame();
    click(0, 0);
    EXPECT_EQ(sounds_of(&sound_empty, PLAYER_SOUND_LOCAL), 1);
    EXPECT_STREQ(notification.text, "RELOAD");
    EXPECT_EQ(notification.color, 255u);
    EXPECT_FLOAT_EQ(notification.duration, 0.4f);
    EXPECT_FLOAT_EQ(notification.start, now());
    frames(0.5);
    EXPECT_EQ(local_player.ammo, 0);
    EXPECT_EQ(sounds_of(&sound_smgshoot), 30);
}

TEST_F(ToolsTest, AShotgunShotSendsAnOrientationPerPelletAndAHitForEachPelletThatHits) {
    Player& p = players[0];
    p.weapon = WEAPON_SHOTGUN;
    local_player.ammo = 6;
    Player& target = spawn(5, {HOME.x + 3.0f, HOME.y, HOME.z});
    target.team = TEAM_B;
    look_at({HOME.x + 3.0f, HOME.y + 0.2f, HOME.z}); // the chest, 3 blocks off
    const float pitch = camera.pitch;
    click(0, 0);
    frame();
    click(0, 1);

    EXPECT_EQ(local_player.ammo, 5);
    const auto orientations = sent<PacketOrientationData>();
    ASSERT_EQ(orientations.size(), 8u);
    std::set<std::tuple<float, float, float>> directions;
    for (const auto& o : orientations) directions.insert({o.x, o.y, o.z});
    EXPECT_EQ(directions.size(), 8u) << "every pellet has its own spread";
    const auto hits = sent<PacketHit>();
    EXPECT_EQ(hits.size(), 8u) << "at three blocks every pellet finds the body";
    for (const PacketHit& h : hits) {
        EXPECT_EQ(h.player_id, 5);
        EXPECT_LE(h.hit_kind, HIT_LEGS);
    }
    EXPECT_EQ(tracer_list.count, 8u);
    EXPECT_EQ(sounds_of(&sound_hitplayer) + sounds_of(&sound_whack), 8);
    EXPECT_EQ(cube_particles(), 8 * 8) << "blood for each hit";
    EXPECT_EQ(sounds_of(&sound_shotgunshoot, PLAYER_SOUND_LOCAL), 1);
    EXPECT_EQ(particle_list.count, 8u * 8u + 1u) << "and one casing";
    EXPECT_NEAR(pitch - camera.pitch, 0.1f, 1e-5f) << "the kick lifts the view";

    // The same gun in a remote hand predicts a single pellet and sends nothing.
    sent_packets().clear();
    target.tool = TOOL_GUN;
    target.weapon = WEAPON_SHOTGUN;
    target.mag_ammo = 6;
    target.look_dir = target.look_dir_drawn = {-1.0f, 0.0f, 0.0f};
    target.buttons = BUTTON_PRIMARY;
    target.shot_time = -100.0f;
    frame();
    EXPECT_EQ(tracer_list.count, 9u);
    EXPECT_EQ(target.mag_ammo, 5);
    EXPECT_EQ(sounds_of(&sound_shotgunshoot, PLAYER_SOUND_ATTACHED), 1);
    EXPECT_TRUE(sent_packets().empty());
    // Its next shot waits for the delay; an empty magazine only keeps the time.
    frames(0.9);
    EXPECT_EQ(target.mag_ammo, 5);
    frames(0.2);
    EXPECT_EQ(target.mag_ammo, 4);
    target.mag_ammo = 0;
    const unsigned tracers = tracer_list.count;
    frames(1.2);
    EXPECT_EQ(tracer_list.count, tracers);
    EXPECT_TRUE(sent_packets().empty());
}

// A block four cells ahead of the eye, in the wall; its map cell.
struct Aimed {
    SimCell cell;
    PacketBlockAction destroy;
};

class BlockDamageTest : public ToolsTest {
protected:
    Aimed aim_at_wall() {
        wall(static_cast<int>(HOME.x) + 4);
        const SimCell c = {static_cast<int>(HOME.x) + 4, 21, 256};
        look_at({static_cast<float>(c.x), 21.5f, 256.5f});
        return {c, {0, BLOCK_ACTION_DESTROY, c.x, c.z, 63 - c.y}};
    }
    static int damage_of(SimCell c) {
        const BlockDamage* e = hashmap_get(damaged_blocks, damage_key(c.x, c.z, c.y));
        return e ? e->damage : -1;
    }
};

TEST_F(BlockDamageTest, RemovalIsAskedForOnceTheDamageReachesAHundredAndAtMostEveryFiveSeconds) {
    struct Case {
        uint8_t weapon;
        int shots_to_remove;
        int damage_before; // after the shot before the removal
    } cases[] = {
        {WEAPON_RIFLE, 2, 50},
        {WEAPON_SMG, 3, 68}, // 34 x 3 = 102, kept at 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(weapon_stats(c.weapon).name);
        block_damage_init();
        sent_packets().clear();
        players[0].weapon = c.weapon;
        const Aimed a = aim_at_wall();
        for (int shot = 1; shot < c.shots_to_remove; shot++) {
            const int particles = cube_particles();
            weapon_fire();
            EXPECT_EQ(cube_particles(), particles + 4) << "debris for a hit that does not remove";
            advance(0.5);
        }
        EXPECT_EQ(damage_of(a.cell), c.damage_before);
        EXPECT_TRUE(sent<PacketBlockAction>().empty());

        const int particles = cube_particles();
        weapon_fire();
        EXPECT_EQ(damage_of(a.cell), 100);
        ASSERT_EQ(sent<PacketBlockAction>().size(), 1u);
        EXPECT_EQ(sent<PacketBlockAction>()[0], a.destroy);
        EXPECT_EQ(cube_particles(), particles) << "no debris for the removal";

        // The server has not answered: another hit within 5 s asks nothing.
        advance(4.9);
        weapon_fire();
        EXPECT_EQ(sent<PacketBlockAction>().size(), 1u);
        advance(0.2);
        weapon_fire();
        EXPECT_EQ(sent<PacketBlockAction>().size(), 2u) << "after 5 s it asks again";
    }
}

TEST_F(BlockDamageTest, ShotgunPelletsEachAddTwenty) {
    players[0].weapon = WEAPON_SHOTGUN;
    wall(static_cast<int>(HOME.x) + 40);
    look_at({HOME.x + 40.0f, 21.5f, 256.5f});
    weapon_fire();
    int total = 0;
    hashmap_for_each(damaged_blocks, [&](const uint32_t&, const BlockDamage& e) {
        EXPECT_EQ(e.damage % 20, 0);
        total += e.damage;
    });
    EXPECT_GE(damaged_blocks.count, 2) << "forty blocks off, the pellets spread over several blocks";
    EXPECT_EQ(total, 8 * 20);
}

TEST_F(BlockDamageTest, TheBottomLayerTakesNoDamageAndTheOneAboveIsNeverRemoved) {
    // The water floor at render height 0, straight down past nothing.
    look(HALF_PI, 3.1f);
    weapon_fire();
    EXPECT_EQ(damaged_blocks.count, 0);

    // A block at height 1 takes damage, but its removal is never asked for.
    set_render_cell(static_cast<int>(HOME.x) + 2, 1, 256);
    look_at({258.5f, 1.9f, 256.5f});
    weapon_fire();
    advance(0.5);
    const int particles = cube_particles();
    weapon_fire();
    EXPECT_EQ(damage_of({static_cast<int>(HOME.x) + 2, 1, 256}), 100);
    EXPECT_EQ(cube_particles(), particles + 4) << "debris only";
    EXPECT_TRUE(sent<PacketBlockAction>().empty());
}

TEST_F(BlockDamageTest, EntriesAreForgottenTenSecondsAfterTheLastHitOrWhenTheBlockGoes) {
    const Aimed a = aim_at_wall();
    weapon_fire();
    advance(9.0);
    block_damage_forget(now());
    EXPECT_EQ(damage_of(a.cell), 50);
    weapon_fire(); // a new hit keeps it another ten seconds
    advance(9.5);
    block_damage_forget(now());
    EXPECT_EQ(damage_of(a.cell), 100);
    advance(0.6);
    block_damage_forget(now());
    EXPECT_EQ(damage_of(a.cell), -1);

    weapon_fire();
    test_remove_block(a.cell.x, a.cell.z, 63 - a.cell.y);
    block_damage_forget(now());
    EXPECT_EQ(damaged_blocks.count, 0);

    // A block built there again starts from no damage.
    set_render_cell(a.cell.x, a.cell.y, a.cell.z);
    advance(0.5);
    weapon_fire();
    EXPECT_EQ(damage_of(a.cell), 50);
    EXPECT_EQ(damaged_blocks.count, 1);
}

TEST_F(ToolsTest, RecoilKicksTheViewUpAndDoublesInTheAirWhileCrouchingHalvesIt) {
    struct Case {
        const char* why;
        uint8_t keys;
        uint8_t in_air;
        uint8_t buttons;
        double factor; // of the rifle's kick
    } cases[] = {
        {"standing still", 0, 0, 0, 1},
        {"walking", INPUT_FORWARD, 0, 0, 2},
        {"walking while aiming", INPUT_LEFT, 0, BUTTON_SECONDARY, 1},
        {"in the air", 0, 1, 0, 2},
        {"walking in the air", INPUT_FORWARD, 1, 0, 4},
        {"crouching", INPUT_CROUCH, 0, 0, 0.5},
    };
    // Clock readings whose milliseconds kick to either side.
    const double clocks[] = {1000.1, 1000.7};
    for (const Case& c : cases) {
        for (double clock : clocks) {
            SCOPED_TRACE(c.why);
            tools_clock() = clock;
            look(HALF_PI, HALF_PI);
            Player& p = players[0];
            p.keys = c.keys;
            p.in_air = c.in_air;
            p.buttons = c.buttons;
            const float yaw = camera.yaw;
            weapon_fire();
            EXPECT_NEAR(HALF_PI - camera.pitch, 0.05 * c.factor, 1e-5);
            const int64_t ms = static_cast<int64_t>(static_cast<double>(now()) * 1000.0);
            double j = (static_cast<double>(ms & 0x1ff) - 255.5) * 0.0001;
            if ((ms & 0x200) == 0) j = -j;
            EXPECT_NEAR(camera.yaw - yaw, j * c.factor, 1e-5) << "level, so the whole sideways kick";
        }
    }
    // Looking as far up as the camera goes, the kick stops at the limit.
    look(HALF_PI, 0.01f);
    weapon_fire();
    EXPECT_FLOAT_EQ(camera.pitch, 0.005f);
}

TEST_F(ToolsTest, RifleAndSmgRefillTheWholeMagazineAfterTwoAndAHalfSeconds) {
    local_player.ammo = 3;
    local_player.ammo_spare = 5;
    EXPECT_TRUE(weapon_reload_start());
    EXPECT_EQ(sounds_of(&sound_semireload, PLAYER_SOUND_LOCAL), 1);
    ASSERT_EQ(sent<PacketWeaponReload>().size(), 1u);
    EXPECT_EQ(sent<PacketWeaponReload>()[0], (PacketWeaponReload{0, 3, 5}));
    EXPECT_FALSE(weapon_reload_start()) << "one reload at a time";

    click(0, 0); // the trigger does nothing while the gun is lowered
    frames(2.4);
    EXPECT_EQ(local_player.ammo, 3);
    EXPECT_TRUE(players[0].toolbar_visible);
    EXPECT_EQ(sounds_of(&sound_semishoot), 0);
    frames(0.15);
    EXPECT_EQ(local_player.ammo, 8) << "all that was left";
    EXPECT_EQ(local_player.ammo_spare, 0);
    EXPECT_FALSE(local_player.reloading);
    // Raised again half a second after the last reload frame.
    frames(0.4);
    EXPECT_EQ(sounds_of(&sound_semishoot), 0);
    frames(0.2);
    EXPECT_EQ(sounds_of(&sound_semishoot), 1);

    struct Refusal {
        const char* why;
        uint8_t tool, ammo, spare;
    } refusals[] = {
        {"a full magazine", TOOL_GUN, 10, 50},
        {"nothing to load", TOOL_GUN, 2, 0},
        {"not holding the gun", TOOL_SPADE, 2, 50},
    };
    for (const Refusal& r : refusals) {
        players[0].tool = r.tool;
        local_player.ammo = r.ammo;
        local_player.ammo_spare = r.spare;
        EXPECT_FALSE(weapon_reload_start()) << r.why;
    }
}

TEST_F(ToolsTest, TheShotgunLoadsAShellEveryHalfSecondAndAPressStopsIt) {
    players[0].weapon = WEAPON_SHOTGUN;
    local_player.ammo = 3;
    local_player.ammo_spare = 48;
    ASSERT_TRUE(weapon_reload_start());
    frames(0.49);
    EXPECT_EQ(local_player.ammo, 3);
    frames(0.05);
    EXPECT_EQ(local_player.ammo, 4);
    frames(1.2);
    EXPECT_EQ(local_player.ammo, 6);
    EXPECT_EQ(local_player.ammo_spare, 45);
    EXPECT_FALSE(local_player.reloading);
    EXPECT_EQ(sounds_of(&sound_shotgunreload, PLAYER_SOUND_LOCAL), 3) << "the start and each next shell";
    EXPECT_EQ(sounds_of(&sound_cock, PLAYER_SOUND_LOCAL), 1) << "the last one in";

    // A press during a reload keeps what is loaded and fires at once.
    local_player.ammo = 1;
    frames(0.6);
    ASSERT_TRUE(weapon_reload_start());
    frames(0.55);
    EXPECT_EQ(local_player.ammo, 2);
    click(0, 0);
    EXPECT_FALSE(local_player.reloading);
    frame();
    EXPECT_EQ(local_player.ammo, 1);
    EXPECT_EQ(sounds_of(&sound_shotgunshoot), 1);
}

} // namespace
