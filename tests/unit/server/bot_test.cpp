// Bots in a game without a network: they join as players do, cross a course
// of steps, a ledge, a wall and a pond on their way to the enemy intel, see
// and shoot an enemy in front of them after a moment but not one behind a
// wall, throw a grenade at two enemies close together, and do all of it the
// same way again for the same seed.
#include "game_test_util.h"

#include "server/bot.h"
#include "server/listing.h"

#include <cmath>
#include <functional>

namespace {

constexpr uint32_t STONE = 0x808080;
constexpr float LAND = 62; // top block of the land, just above the water layer

class BotTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(server_map_flat(&game.map, "course"));
        fill(0, 0, 512, 512, int(LAND), int(LAND) + 1);
        GameConfig config = game.config;
        config.seed = 3;
        game_init(&game, config);
    }
    void fill(int x0, int y0, int x1, int y1, int z0, int z1) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int z = z0; z < z1; z++) blockmap_set(&game.map.blocks, x, y, z, STONE);
    }
    void clear(int x0, int y0, int x1, int y1, int z0, int z1) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int z = z0; z < z1; z++) blockmap_remove(&game.map.blocks, x, y, z);
    }
    // Bots play and the game runs for `seconds` in 1/60 s steps; `watch`
    // sees every packet queued and may end the run early by returning true.
    void play(double seconds, const std::function<bool(const Sent&)>& watch = {}) {
        for (double end = now + seconds; now < end;) {
            now += 1.0 / 60;
            bots_tick(&bots, &game, now);
            game_tick(&game, now);
            bool done = false;
            for (const Sent& s : drain())
                if (watch && watch(s)) done = true;
            if (done || (until && until())) return;
        }
    }
    const Bot& bot(int i) const { return bots.bots.at(size_t(i)); }
    Slot& slot_of(int i) { return game.slots[bot(i).slot]; }

    Bots bots;
    std::function<bool()> until;
};

TEST_F(BotTest, BotsJoinAsPlayersSplitAcrossTheTeams) {
    int watcher = join(-1);
    drain();
    ASSERT_EQ(bots_add(&bots, &game, 5, 1, now), 5);
    std::vector<Sent> sent = drain();
    std::vector<PacketCreatePlayer> created = to_slot<PacketCreatePlayer>(sent, watcher);
    ASSERT_EQ(created.size(), 5u) << "every client sees them spawn";
    int teams[2] = {0, 0};
    for (const PacketCreatePlayer& c : created) {
        EXPECT_EQ(c.name.rfind("Bot ", 0), 0u) << c.name;
        teams[c.team == 1]++;
        EXPECT_TRUE(game.slots[c.player_id].bot);
    }
    EXPECT_EQ(teams[0], 3);
    EXPECT_EQ(teams[1], 2);
    EXPECT_EQ(created[0].name, bot_name(0));
    EXPECT_NE(created[0].name, created[1].name);
    EXPECT_EQ(game_player_count(&game), 6) << "the server list counts them";
    EXPECT_EQ(bots_add(&bots, &game, 40, 1, now), GAME_MAX_SLOTS - 6) << "no more than there are free slots";
}

// The course, on the straight line from the bot to the enemy intel at y 256:
// a pond at x 50 with dry land beside it, one block up at x 60, two more at
// x 70, and a wall five high across the whole map at x 90 (no way round).
TEST_F(BotTest, ABotKeepsOutOfTheWaterClimbsJumpsAndDigs) {
    clear(50, 250, 57, 262, int(LAND), int(LAND) + 1); // the water layer alone
    fill(60, 0, 512, 512, int(LAND) - 1, int(LAND));
    fill(70, 0, 512, 512, int(LAND) - 3, int(LAND) - 1);
    fill(90, 0, 92, 512, int(LAND) - 8, int(LAND) - 3);
    game_init(&game, game.config); // the intels on the new ground
    join(-1);                      // someone to hear what the bot does
    ASSERT_EQ(bots_add(&bots, &game, 1, 2, now), 1);
    bots.bots[0].flank = 0; // straight at the intel
    place(bot(0).slot, 40.5f, 256.5f, LAND - 2.25f);
    bool jumped = false, dug = false, wet = false;
    float farthest = 0;
    until = [&] {
        const Slot& s = slot_of(0);
        farthest = std::max(farthest, s.position[0]);
        wet = wet || s.body.in_water;
        return farthest > 100;
    };
    play(60, [&](const Sent& s) {
        PacketInputData input;
        PacketBlockAction action;
        if (packet_from_bytes(s.bytes.data(), s.bytes.size(), &input) && input.player_id == bot(0).slot)
            jumped = jumped || (input.keys & INPUT_JUMP);
        if (packet_from_bytes(s.bytes.data(), s.bytes.size(), &action) && action.player_id == bot(0).slot &&
            action.action == BLOCK_ACTION_SPADE && action.x >= 90 && action.x <= 91)
            dug = true;
        return false;
    });
    EXPECT_GT(farthest, 100) << "past the course";
    EXPECT_TRUE(jumped) << "onto the ledge";
    EXPECT_TRUE(dug) << "through the wall";
    EXPECT_FALSE(wet) << "round the pond";
    EXPECT_EQ(slot_of(0).health, 100) << "no fall hurt it";
}

TEST_F(BotTest, ABotShootsAnEnemyInSightAfterAMomentButNotOneBehindAWall) {
    ASSERT_EQ(bots_add(&bots, &game, 1, 4, now), 1);
    Bot& b = bots.bots[0];
    int id = b.slot;
    play(SPAWN_PROTECTION_SECONDS + 0.1); // its own first seconds are over
    int enemy = join(1, WEAPON_RIFLE, "target");
    const double spawned = now;
    // Facing the enemy 12 blocks away across open land, in reach of any weapon.
    auto set_up = [&] {
        place(id, 100.5f, 256.5f, LAND - 2.25f);
        receive(id, PacketOrientationData{1, 0, 0});
        b.yaw = b.pitch = 0;
        place(enemy, 112.5f, 256.5f, LAND - 2.25f);
    };
    set_up();
    double first_trigger = -1, first_hit = -1;
    play(8, [&](const Sent& s) {
        PacketWeaponInput input;
        PacketSetHP hp;
        if (first_trigger < 0 && packet_from_bytes(s.bytes.data(), s.bytes.size(), &input) && input.player_id == id &&
            (input.buttons & BUTTON_PRIMARY))
            first_trigger = now;
        if (s.to.test(size_t(enemy)) && packet_from_bytes(s.bytes.data(), s.bytes.size(), &hp) && first_hit < 0)
            first_hit = now;
        return first_hit >= 0;
    });
    ASSERT_GE(first_hit, 0) << "it hit the enemy";
    EXPECT_GE(first_trigger - spawned, SPAWN_PROTECTION_SECONDS + 0.35)
        << "one who just spawned is not fired at, and then not before a human would have reacted";

    // Shut in a hut it is not shot at, though the bot stands where it did.
    now += 10;
    play(0.1);
    fill(106, 250, 120, 264, int(LAND) - 8, int(LAND));
    clear(108, 252, 118, 262, int(LAND) - 7, int(LAND));
    set_up();
    int hits = 0;
    play(4, [&](const Sent& s) {
        PacketSetHP hp;
        hits += s.to.test(size_t(enemy)) && packet_from_bytes(s.bytes.data(), s.bytes.size(), &hp);
        return false;
    });
    EXPECT_EQ(hits, 0);
}

// What a player in its place could see: not someone at the edge of the
// screen, nor someone far off in the haze; and one close behind it takes a
// moment to turn to. The bot is held in place facing +x (and so never
// thinks itself stuck); the enemy stands still in the open.
TEST_F(BotTest, ABotFiresOnlyAtWhatAPlayersScreenWouldShowAndTurnsToOneBehindItInAMoment) {
    const BotSkillRules& normal = bot_skill_rules(BOT_NORMAL);
    struct Case {
        const char* what;
        float distance, angle; // from the bot, radians off +x
        bool fired;
        double earliest;       // seconds after the enemy appears
    } cases[] = {
        {"ahead", 20, 0.2f, true, normal.reaction_min},
        {"at the edge of the view", 20, 0.75f, false, 0},
        {"ahead in the haze", normal.notice_range + 15, 0.0f, false, 0},
        {"close behind", 4, 3.0f, true, normal.reaction_min + normal.turn_around},
    };
    ASSERT_EQ(bots_add(&bots, &game, 1, 7, now), 1);
    Bot& b = bots.bots[0];
    const int id = b.slot;
    b.flank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int enemy = join(1, WEAPON_RIFLE, "target");
        const float ex = 100.5f + c.distance * std::cos(c.angle), ey = 256.5f + c.distance * std::sin(c.angle);
        until = [&] {
            place(id, 100.5f, 256.5f, LAND - 2.25f);
            b.yaw = b.pitch = 0;
            b.stuck = 0;
            place(enemy, 490.5f, 490.5f, LAND - 2.25f); // far away until the spawn protections are over
            return false;
        };
        play(SPAWN_PROTECTION_SECONDS + 0.5);
        until = [&] {
            place(id, 100.5f, 256.5f, LAND - 2.25f);
            b.stuck = 0;
            place(enemy, ex, ey, LAND - 2.25f);
            return false;
        };
        const double shown = now;
        double first_trigger = -1;
        play(4, [&](const Sent& s) {
            PacketWeaponInput input;
            if (first_trigger < 0 && packet_from_bytes(s.bytes.data(), s.bytes.size(), &input) &&
                input.player_id == id && (input.buttons & BUTTON_PRIMARY))
                first_trigger = now;
            return false;
        });
        EXPECT_EQ(first_trigger >= 0, c.fired);
        if (c.fired) {
            EXPECT_GE(first_trigger - shown, c.earliest);
        }
        game_disconnect(&game, enemy, now);
        now += 1;
    }
}

TEST_F(BotTest, ABotThrowsAGrenadeAtEnemiesCloseTogether) {
    ASSERT_EQ(bots_add(&bots, &game, 1, 5, now), 1);
    int a = join(1, WEAPON_RIFLE, "a"), c = join(1, WEAPON_RIFLE, "c");
    int id = bots.bots[0].slot;
    play(0.1);
    Bot& b = bots.bots[0];
    b.magazine = b.reserve = 0; // nothing else to throw at them
    place(id, 100.5f, 256.5f, LAND - 2.25f);
    receive(id, PacketOrientationData{1, 0, 0});
    place(a, 120.5f, 255.5f, LAND - 2.25f);
    place(c, 121.5f, 258.5f, LAND - 2.25f);
    until = [&] { // it stands where it is
        place(id, 100.5f, 256.5f, LAND - 2.25f);
        return false;
    };
    bool thrown = false;
    play(12, [&](const Sent& s) {
        PacketGrenade g;
        if (s.to.test(size_t(a)) && packet_from_bytes(s.bytes.data(), s.bytes.size(), &g) && g.player_id == id)
            thrown = true;
        return thrown;
    });
    EXPECT_TRUE(thrown);
}

// The test and practice option: bots start in the middle facing the other
// team, and the first kill comes within seconds; a player still starts on its
// own side.
TEST_F(BotTest, PracticeSpawnsPutTheBotsFaceToFaceSoTheyFightAtOnce) {
    GameConfig config = game.config;
    config.practice_spawns = true;
    game_init(&game, config);
    const int watcher = join(-1);
    const int player = join(0, WEAPON_RIFLE, "player");
    drain();
    ASSERT_EQ(bots_add(&bots, &game, 4, 6, now), 4);
    for (const PacketCreatePlayer& c : to_slot<PacketCreatePlayer>(drain(), watcher)) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.team == 0 ? c.x >= 244 && c.x < 248 : c.x >= 264 && c.x < 268) << c.x;
        EXPECT_TRUE(c.y >= 254 && c.y < 258) << c.y;
    }
    EXPECT_LT(game.slots[player].position[0], 128.0f) << "the player spawned on its own side";

    double killed_at = -1;
    const double start = now;
    play(20, [&](const Sent& s) {
        PacketKillAction kill;
        if (packet_from_bytes(s.bytes.data(), s.bytes.size(), &kill) && killed_at < 0) killed_at = now;
        return killed_at >= 0;
    });
    ASSERT_GE(killed_at, 0) << "no kill in 20 s";
    EXPECT_LT(killed_at - start, 10.0);
}

TEST_F(BotTest, TheSameSeedPlaysTheSameGame) {
    auto record = [&](uint32_t seed) {
        SetUp();
        now = 100;
        bots = Bots{};
        bots_add(&bots, &game, 4, seed, now);
        std::vector<uint8_t> all;
        play(20, [&](const Sent& s) {
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
            return false;
        });
        return all;
    };
    std::vector<uint8_t> first = record(9), again = record(9), other = record(10);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

} // namespace
