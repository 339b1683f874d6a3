// Fighting: damage by weapon and body part, deaths and respawns, which hits
// count, and grenades from the throw to the blast.
#include "game_test_util.h"

#include "server/combat.h"
#include "support/log_capture.h"

#include <cmath>

namespace {

// Checks the server's damage, kill, respawn and grenade rules, first on the bare damage functions
// and then in a running game. A game test joins players, lets the spawn protection run out, puts
// bodies and tools in place, and calls drain() so that the packets of the setup are gone. Then it
// sends a hit or a throw and judges the outcome by the packets queued for each slot and by the
// slot's own state. Time is the shared `now`: adding to it only moves the clock, while tick() also
// runs the game, which respawns and fuses need. Smaller z is higher up.
TEST(CombatTable, DamageByWeaponAndPart) {
    // The rows that give 0 matter as much as the others: weapon 3 has no torso damage and body
    // part 5 none at all, so odd numbers from a packet must end in no damage. Melee gives 80 for
    // the SMG and for weapon 3 alike.
    struct Case {
        uint8_t weapon, kind;
        int damage;
    } cases[] = {
        {WEAPON_RIFLE, HIT_HEAD, 100},  {WEAPON_RIFLE, HIT_TORSO, 49},  {WEAPON_RIFLE, HIT_ARMS, 33},
        {WEAPON_RIFLE, HIT_LEGS, 33},   {WEAPON_SMG, HIT_HEAD, 75},     {WEAPON_SMG, HIT_TORSO, 29},
        {WEAPON_SMG, HIT_LEGS, 18},     {WEAPON_SHOTGUN, HIT_HEAD, 37}, {WEAPON_SHOTGUN, HIT_TORSO, 27},
        {WEAPON_SHOTGUN, HIT_ARMS, 16}, {WEAPON_SMG, HIT_MELEE, 80},    {3, HIT_MELEE, 80},
        {3, HIT_TORSO, 0},              {WEAPON_RIFLE, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(combat_damage(c.weapon, c.kind), c.damage) << int(c.weapon) << "/" << int(c.kind);

    // Full damage holds up to 1.5 blocks and is gone at 6, and the values between fit a straight
    // line rounded to the nearest number: at 3.75 it is (6 - 3.75) / 4.5 = 0.5, so 50, and at 5.9
    // it is 0.1 / 4.5, so 2. NAN has a row because every ordered comparison with it is false, so a
    // range check written the wrong way round would let it through.
    struct Blast {
        float distance;
        int damage;
    } blasts[] = {{0, 100}, {1.5f, 100}, {3.75f, 50}, {5.9f, 2}, {6, 0}, {NAN, 0}};
    for (const Blast& b : blasts) EXPECT_EQ(combat_grenade_damage(b.distance), b.damage) << b.distance;
}

// Each weapon against a fresh victim until it dies: the health after every
// hit goes to the victim alone, then everyone hears of the kill.
TEST_F(GameTest, HitsHurtUntilTheKill) {
    struct Case {
        const char* what;
        uint8_t weapon, tool, part;
        // It is 0 for the shotgun because the pellets of one shot arrive together; the other
        // weapons need time between hits, or the pace limit would refuse some.
        double gap; // seconds between hits
        // What is left after each hit, stopping at 0 rather than going below: the rifle's 49 to
        // the torso gives 51, 2 and then 0, not -47.
        std::vector<int> health;
        uint8_t kill;
    } cases[] = {
        {"rifle to the body", WEAPON_RIFLE, TOOL_GUN, HIT_TORSO, 0.5, {51, 2, 0}, KILL_WEAPON},
        {"rifle to the head", WEAPON_RIFLE, TOOL_GUN, HIT_HEAD, 0.5, {0}, KILL_HEADSHOT},
        {"SMG to the head", WEAPON_SMG, TOOL_GUN, HIT_HEAD, 0.1, {25, 0}, KILL_HEADSHOT},
        {"SMG to the legs", WEAPON_SMG, TOOL_GUN, HIT_LEGS, 0.1, {82, 64, 46, 28, 10, 0}, KILL_WEAPON},
        {"pellets of one shotgun shot", WEAPON_SHOTGUN, TOOL_GUN, HIT_TORSO, 0, {73, 46, 19, 0}, KILL_WEAPON},
        {"spade", WEAPON_SMG, TOOL_SPADE, HIT_MELEE, 0.2, {20, 0}, KILL_SPADE},
    };
    // Joined once, outside the loop, as a spectator: it hears of kills but takes no part in them.
    int watcher = join(-1);
    for (const Case& c : cases) {
        // Both are new in each case, so the victim starts at full health and the shooter's kill
        // count can be compared with exactly 1 below.
        int shooter = join(0, c.weapon), victim = join(1);
        // Must follow the joins: a player that has just spawned can neither hurt nor be hurt, and
        // the first hit would be refused.
        protection_over();
        hold(shooter, c.tool);
        place(shooter, 120.5f, 250.25f, 57);
        beside(victim, shooter, 2);
        drain();
        for (size_t i = 0; i < c.health.size(); i++) {
            now += c.gap;
            hit(shooter, victim, c.part);
            std::vector<Sent> sent = drain();
            std::vector<PacketSetHP> hp = to_slot<PacketSetHP>(sent, victim);
            ASSERT_EQ(hp.size(), 1u) << c.what << " hit " << i;
            EXPECT_EQ(hp[0].health, c.health[i]) << c.what << " hit " << i;
            EXPECT_EQ(hp[0].damage_kind, DAMAGE_KIND_PLAYER);
            // 120.5 and 250.25 have exact binary forms, so comparing the floats for equality is
            // sound here.
            EXPECT_EQ(hp[0].source_x, 120.5f) << "the indicator points at the shooter";
            EXPECT_EQ(hp[0].source_y, 250.25f);
            EXPECT_TRUE(to_slot<PacketSetHP>(sent, shooter).empty());
            std::vector<PacketKillAction> kills = to_slot<PacketKillAction>(sent, watcher);
            // Before the last hit nobody may hear of a kill; only the last entry of `health`, the
            // 0, goes on to the kill checks.
            if (i + 1 < c.health.size()) {
                EXPECT_TRUE(kills.empty()) << c.what;
                continue;
            }
            ASSERT_EQ(kills.size(), 1u) << c.what;
            EXPECT_EQ(kills[0], (PacketKillAction{uint8_t(victim), uint8_t(shooter), c.kill, 3})) << c.what;
        }
        EXPECT_FALSE(game.slots[victim].alive);
        EXPECT_EQ(game.slots[shooter].kills, 1u);
        // A second passes so that the pace limit cannot be what refuses this hit. The game is not
        // ticked, so the victim has not respawned either.
        now += 1;
        hit(shooter, victim, c.part);
        EXPECT_TRUE(drain().empty()) << "the dead take no more hits";
    }
}

// The log names how each died: by whom and with what, or by its own doing.
TEST_F(GameTest, TheLogNamesTheKillKindsAndTheDeathsOfOnesOwnDoing) {
    LogCapture log;
    // The order of the joins matters: the expected lines hold the slot numbers #0 and #1. The two
    // weapons differ so that the SMG in the lines can only be the killer's.
    int shooter = join(0, WEAPON_SMG, "Ash"), victim = join(1, WEAPON_RIFLE, "Elm");
    protection_over();
    struct Case {
        int killer;
        uint8_t kind;
        const char* line;
    } cases[] = {
        {shooter, KILL_WEAPON, "player #0 \"Ash\" killed player #1 \"Elm\" (SMG)"},
        {shooter, KILL_HEADSHOT, "player #0 \"Ash\" killed player #1 \"Elm\" (headshot, SMG)"},
        {shooter, KILL_GRENADE, "player #0 \"Ash\" killed player #1 \"Elm\" (grenade)"},
        {victim, KILL_GRENADE, "player #1 \"Elm\" killed itself (grenade)"},
        {victim, KILL_FALL, "player #1 \"Elm\" killed itself (fall)"},
        {victim, KILL_TEAM_CHANGE, "player #1 \"Elm\" respawns (team change)"},
    };
    for (const Case& c : cases) {
        // Called directly, past the checks a hit goes through, so kinds such as a fall or a team
        // change need no staging. A killer equal to the victim is what turns the line into "killed
        // itself".
        combat_kill(&game, victim, c.killer, c.kind, now);
        EXPECT_TRUE(log.contains(c.line)) << c.line << " in:\n" << log.text();
        // Longer than the three seconds of a respawn, so the victim is alive again for the next
        // case.
        tick(5); // back
    }
}

TEST_F(GameTest, TheDeadComeBackAfterTheRespawnTime) {
    int shooter = join(0), victim = join(1), watcher = join(-1);
    protection_over();
    beside(victim, shooter);
    hit(shooter, victim, HIT_HEAD);
    double died = now;
    drain();
    // Just short of three seconds, so that a respawn that comes early shows up in the check below.
    tick(2.9);
    EXPECT_TRUE(to_slot<PacketCreatePlayer>(drain(), watcher).empty());
    // Set from the time of death instead of ticking another 0.1, so that rounding in the added
    // steps cannot leave the clock just short of the respawn.
    now = died + 3;
    game_tick(&game, now);
    std::vector<PacketCreatePlayer> created = to_slot<PacketCreatePlayer>(drain(), watcher);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].player_id, victim);
    EXPECT_EQ(created[0].team, 1);
    EXPECT_GE(created[0].x, 384) << "on its own side";
    const Slot& s = game.slots[victim];
    EXPECT_TRUE(s.alive);
    EXPECT_EQ(s.health, 100);
    EXPECT_EQ(s.blocks, 50);
    EXPECT_EQ(s.grenades, 3);
    // The respawn moved the victim to its own side. Back beside the shooter it is in reach, which
    // leaves the protection as the only reason to refuse the hit.
    beside(victim, shooter);
    hit(shooter, victim, HIT_TORSO);
    EXPECT_TRUE(to_slot<PacketSetHP>(drain(), victim).empty()) << "just spawned: not to be hurt yet";
    now += SPAWN_PROTECTION_SECONDS;
    beside(victim, shooter);
    // 51 is 100 less one torso hit of 49, so neither the earlier life nor the refused hit left a
    // mark.
    hit(shooter, victim, HIT_TORSO);
    EXPECT_EQ(to_slot<PacketSetHP>(drain(), victim).at(0).health, 51) << "a new life, full health";
}

// A life's first seconds: the player can neither be hurt by others (shot or
// blown up) nor hurt them, whatever its client claims, and its grenades are
// refused; then it fights like anyone.
TEST_F(GameTest, AJustSpawnedPlayerNeitherHurtsNorIsHurtForItsFirstSeconds) {
    int veteran = join(0, WEAPON_RIFLE), watcher = join(-1);
    // Run before the other player joins, so that the veteran's protection is over and only the
    // newcomer's is still on.
    protection_over();
    int fresh = join(1, WEAPON_RIFLE);
    const double spawned = now;
    stand(veteran, 120.5f, 250.5f, 60);
    beside(fresh, veteran, 8); // out of the blast of a grenade at its feet
    drain();
    now += 0.5;
    // A rifle hit to the head does 100, so had either of these two counted, its victim would be
    // dead and not merely scratched.
    hit(veteran, fresh, HIT_HEAD);
    now += 0.5;
    hit(fresh, veteran, HIT_HEAD);
    hold(fresh, TOOL_GRENADE);
    const float* f = game.slots[fresh].position;
    // The fuse is 0, so an accepted grenade goes off in the short tick below, well inside the
    // protection.
    receive(fresh, PacketGrenade{uint8_t(fresh), 0, f[0], f[1], f[2], 0, 0, 0});
    hold(veteran, TOOL_GRENADE);
    // Thrown from the newcomer's position, eight blocks from the veteran: near enough for the
    // check on where a throw starts, and beyond the six blocks a blast reaches, so the veteran's
    // health tells only of the newcomer's shot.
    receive(veteran, PacketGrenade{uint8_t(veteran), 0, f[0], f[1], f[2], 0, 0, 0});
    tick(0.05);
    std::vector<Sent> sent = drain();
    EXPECT_EQ(game.slots[fresh].health, 100) << "neither shot nor blown up";
    EXPECT_EQ(game.slots[veteran].health, 100) << "its shot was refused";
    EXPECT_EQ(game.slots[fresh].grenades, 3) << "its throw was refused";
    std::vector<PacketGrenade> relayed = to_slot<PacketGrenade>(sent, watcher);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].player_id, veteran);

    // The exact moment the protection ends, which already counts as unprotected. Both go back to
    // the gun first, as a shot with a grenade in hand would be refused.
    now = spawned + SPAWN_PROTECTION_SECONDS;
    hold(veteran, TOOL_GUN);
    hold(fresh, TOOL_GUN);
    hit(veteran, fresh, HIT_TORSO);
    hit(fresh, veteran, HIT_TORSO);
    EXPECT_EQ(game.slots[fresh].health, 51);
    EXPECT_EQ(game.slots[veteran].health, 51);
}

TEST_F(GameTest, HitsThatCouldNotHaveBeenMadeAreIgnored) {
    // The last of these is connected but has not picked a team, which is a different state from a
    // spectator's.
    int shooter = join(0), mate = join(0), enemy = join(1), spectator = join(-1), choosing = enter();
    int dead = join(1);
    protection_over();
    // All in reach and in sight of each other: each hit below fails for its own reason.
    beside(mate, shooter, 1);
    beside(enemy, shooter, 2);
    beside(dead, shooter, 3);
    // Kills it by the ordinary way, so the cases with the dead meet a slot in the state a real
    // death leaves.
    hit(shooter, dead, HIT_HEAD);
    drain();
    struct Case {
        const char* what;
        int from;
        int victim;
        uint8_t part;
        uint8_t tool; // what the shooter holds
    } cases[] = {
        {"a team mate", shooter, mate, HIT_TORSO, TOOL_GUN},
        {"a spectator", shooter, spectator, HIT_TORSO, TOOL_GUN},
        {"a player still choosing a team", shooter, choosing, HIT_TORSO, TOOL_GUN},
        {"the dead", shooter, dead, HIT_TORSO, TOOL_GUN},
        {"oneself", shooter, shooter, HIT_HEAD, TOOL_GUN},
        {"no such slot", shooter, 200, HIT_TORSO, TOOL_GUN},
        {"a free slot", shooter, 31, HIT_TORSO, TOOL_GUN},
        {"no such body part", shooter, enemy, 5, TOOL_GUN},
        {"a shot with the spade in hand", shooter, enemy, HIT_HEAD, TOOL_SPADE},
        {"a spade blow with the gun in hand", shooter, enemy, HIT_MELEE, TOOL_GUN},
        {"a shot while holding a block", shooter, enemy, HIT_TORSO, TOOL_BLOCK},
        {"a spectator shooting", spectator, enemy, HIT_TORSO, TOOL_GUN},
        {"the dead shooting", dead, shooter, HIT_TORSO, TOOL_GUN},
    };
    for (const Case& c : cases) {
        // Keeps the pace limit from being the reason for a refusal. The loop does not tick the
        // game, so the dead one is not brought back although the clock runs on for 26 seconds.
        now += 2;
        hold(c.from, c.tool);
        drain();
        hit(c.from, c.victim, c.part);
        std::vector<Sent> sent = drain();
        // Looks at every slot, not just the victim's, so damage that lands on the wrong player is
        // caught too.
        for (int id = 0; id < GAME_MAX_SLOTS; id++) EXPECT_TRUE(to_slot<PacketSetHP>(sent, id).empty()) << c.what;
    }
    EXPECT_EQ(game.slots[enemy].health, 100);
    EXPECT_EQ(game.slots[mate].health, 100);
}

// Hits to the arms are used because they are weak enough to count: at 33 each the rifle's victim
// outlives three of them, at 34 after two and 1 after the third.
TEST_F(GameTest, HitsKeepTheWeaponsPace) {
    int rifle = join(0, WEAPON_RIFLE), victim = join(1);
    protection_over();
    beside(victim, rifle);
    drain();
    // Bunched by the network: two shots' worth pass at once, no more.
    for (int i = 0; i < 3; i++) hit(rifle, victim, HIT_ARMS);
    EXPECT_EQ(game.slots[victim].health, 34);
    now += 0.25;
    hit(rifle, victim, HIT_ARMS);
    EXPECT_EQ(game.slots[victim].health, 34) << "a quarter of a shot delay later";
    // Half a second after the burst one more shot has become available; at a quarter of a second
    // there was none.
    now += 0.25;
    hit(rifle, victim, HIT_ARMS);
    EXPECT_EQ(game.slots[victim].health, 1);

    // Eight pellets a shot, two shots at once: sixteen hits over four victims.
    int shotgun = join(0, WEAPON_SHOTGUN);
    // Four victims keep the sum exact. The 16 hits that count take 64 from each, and even all 24
    // would take 96, so nobody dies and no damage is lost by stopping at 0.
    std::vector<int> victims = {join(1), join(1), join(1), join(1)};
    protection_over();
    for (int v : victims) beside(v, shotgun, 2.0f + float(v % 4));
    for (int i = 0; i < 24; i++) hit(shotgun, victims[size_t(i % 4)], HIT_ARMS);
    int lost = 0;
    for (int v : victims) lost += 100 - game.slots[v].health;
    EXPECT_EQ(lost, 16 * 16);
    drain();
}

// A hit counts only when the victim was in reach and in sight of the
// shooter's eye, now or somewhere on its last half second of movement.
TEST_F(GameTest, HitsOutOfSightOrReachAreRefused) {
    // A wall on team A's land, x 130, y 240 to 261, from the land up to z 50.
    for (int y = 240; y < 262; y++)
        for (int z = 50; z < 60; z++) blockmap_set(&game.map.blocks, 130, y, z, 0x808080);
    int shooter = join(0);
    // The wall blocks the straight line at y 250.5. Towards y 270.5 the line passes x 130 at about
    // y 263, just beyond the wall's end at 261, so that victim is in sight although it stands just
    // as far behind in x.
    struct Case {
        const char* what;
        uint8_t tool, part;
        float x, y, ground; // where the victim stands
        bool counts;
    } cases[] = {
        {"in plain sight", TOOL_GUN, HIT_TORSO, 125.5f, 250.5f, 60, true},
        {"behind the wall", TOOL_GUN, HIT_TORSO, 135.5f, 250.5f, 60, false},
        {"seen past the wall's end", TOOL_GUN, HIT_TORSO, 135.5f, 270.5f, 60, true},
        {"140 blocks off, in sight", TOOL_GUN, HIT_TORSO, 260.5f, 250.5f, 63, false},
        {"a spade's reach off", TOOL_SPADE, HIT_MELEE, 123.5f, 250.5f, 60, true},
        {"beyond a spade's reach", TOOL_SPADE, HIT_MELEE, 129.0f, 250.5f, 60, false},
    };
    for (const Case& c : cases) {
        // A new victim for each case, gone again at its end, so health below 100 can only come
        // from this case's hit.
        int victim = join(1);
        protection_over();
        stand(shooter, 120.5f, 250.5f, 60);
        stand(victim, c.x, c.y, c.ground);
        hold(shooter, c.tool);
        now += 1;
        hit(shooter, victim, c.part);
        EXPECT_EQ(game.slots[victim].health < 100, c.counts) << c.what;
        game_disconnect(&game, victim, now);
    }

    // Stepped behind the wall a moment ago: the shooter saw it where it was.
    hold(shooter, TOOL_GUN);
    int victim = join(1);
    protection_over();
    stand(victim, 125.5f, 250.5f, 60);
    // Inside the half second that the server looks back, and ticked so that the game runs while
    // the victim is still in the open.
    tick(0.25);
    stand(victim, 135.5f, 250.5f, 60);
    hit(shooter, victim, HIT_TORSO);
    EXPECT_EQ(game.slots[victim].health, 51) << "in sight a quarter of a second ago";
    // Pushes the place in the open out of that half second. It also gives the rifle ample time for
    // another shot, so only the wall can refuse the next hit.
    tick(1);
    hit(shooter, victim, HIT_TORSO);
    EXPECT_EQ(game.slots[victim].health, 51) << "out of sight for a second";
}

// Gives the grenade tests two known places: a tower to blow a hole into and a solid patch of land
// to stand and throw on. Grenades from grenade() have no velocity, so they go off where they were
// put and the distances to the blast can be worked out by hand.
class GrenadeTest : public GameTest {
protected:
    // A tower of blocks in the middle of the map, 5 x 5 from z 55 to the ground.
    static constexpr float INSIDE[3] = {200.5f, 200.5f, 58.5f};
    // A grenade at rest on the dry land of team A's side, grounded here.
    static constexpr float ON_LAND[3] = {100.5f, 200.5f, 59.999f};
    void SetUp() override {
        GameTest::SetUp();
        // Five blocks wide, so a blast three blocks wide in its middle leaves a ring standing that
        // joins the layers above the hole to the ground.
        for (int z = 55; z < 63; z++)
            for (int y = 198; y <= 202; y++)
                for (int x = 198; x <= 202; x++) blockmap_set(&game.map.blocks, x, y, z, 0x777777);
        for (int z = 61; z < 63; z++)
            for (int y = 190; y < 210; y++)
                for (int x = 90; x < 110; x++) blockmap_set(&game.map.blocks, x, y, z, 0x777777);
    }
    PacketGrenade grenade(int id, float fuse, const float* at = INSIDE) {
        return {uint8_t(id), fuse, at[0], at[1], at[2], 0, 0, 0};
    }
    // Standing on the land `dx` blocks from the grenade's column.
    void on_land(int id, float dx) { stand(id, ON_LAND[0] + dx, ON_LAND[1], 60); }
};

TEST_F(GrenadeTest, ThrowsAreCheckedAndRelayed) {
    int p = join(0), other = join(1);
    protection_over();
    on_land(p, 3);
    hold(p, TOOL_GRENADE);
    drain();
    // Each refused packet differs from a good one in a single field, so it can only fail by that
    // field's check.
    PacketGrenade far = grenade(p, 1, ON_LAND);
    far.x += 40;
    PacketGrenade fast = grenade(p, 1, ON_LAND);
    fast.vz = 9;
    PacketGrenade odd = grenade(p, 1, ON_LAND);
    // A check of the form "refuse if greater than" would let NAN pass, hence a case of its own.
    odd.vx = NAN;
    struct Case {
        const char* what;
        PacketGrenade packet;
    } refused[] = {
        {"a fuse longer than a grenade has", grenade(p, 5, ON_LAND)},
        {"a fuse below zero", grenade(p, -1, ON_LAND)},
        {"thrown from far away", far},
        {"faster than an arm throws", fast},
        {"not a number", odd},
    };
    for (const Case& c : refused) {
        receive(p, c.packet);
        EXPECT_TRUE(drain().empty()) << c.what;
    }
    hold(p, TOOL_GUN);
    drain();
    receive(p, grenade(p, 1, ON_LAND));
    EXPECT_TRUE(drain().empty()) << "without a grenade in hand";
    hold(p, TOOL_GRENADE);
    drain();
    // All three go through after the refusals above, which shows that a refused throw does not use
    // up a grenade.
    for (int i = 0; i < 3; i++) {
        receive(p, grenade(p, 2.5f, ON_LAND));
        std::vector<Sent> sent = drain();
        EXPECT_EQ(to_slot<PacketGrenade>(sent, other).size(), 1u) << "grenade " << i;
        EXPECT_TRUE(to_slot<PacketGrenade>(sent, p).empty()) << "the thrower's client has its own";
    }
    receive(p, grenade(p, 2.5f, ON_LAND));
    EXPECT_TRUE(drain().empty()) << "three a life";
    // All three are still in flight, as the game has not been ticked since the throws.
    EXPECT_EQ(game.grenades.size(), 3u);
}

TEST_F(GrenadeTest, BlastClearsTheCube) {
    int thrower = join(0), other = join(1), spectator = join(-1);
    protection_over();
    stand(thrower, 200.5f, 200.5f, 55); // on the tower
    hold(thrower, TOOL_GRENADE);
    receive(thrower, grenade(thrower, 1)); // stuck in the block it was put in, as the flight rules keep it
    // Connected before the blast but without its map, so the edit has to wait in `pending_edits`:
    // sent at once it would reach a client with no map to apply it to.
    int loading = game_connect(&game, now); // its map download is still to come
    drain();

    tick(0.99);
    EXPECT_TRUE(to_slot<PacketBlockAction>(drain(), other).empty()) << "before its fuse ran out";
    tick(0.01);
    std::vector<Sent> sent = drain();
    for (int to : {thrower, other, spectator}) {
        std::vector<PacketBlockAction> blast = to_slot<PacketBlockAction>(sent, to);
        ASSERT_EQ(blast.size(), 1u) << to;
        EXPECT_EQ(blast[0], (PacketBlockAction{uint8_t(thrower), BLOCK_ACTION_GRENADE, 200, 200, 58}));
    }
    EXPECT_EQ(game.slots[loading].pending_edits.size(), 1u) << "a joiner gets it after its map";
    // Counts over the whole tower, so blocks that fell or went beyond the blast would show. The
    // hole is 3 x 3 x 3 around block (200, 200, 58): x and y 199 to 201, z 57 to 59.
    int gone = 0;
    for (int z = 55; z < 63; z++)
        for (int y = 198; y <= 202; y++)
            for (int x = 198; x <= 202; x++) gone += !blockmap_is_solid(&game.map.blocks, x, y, z);
    EXPECT_EQ(gone, 27);
    for (int z = 57; z <= 59; z++) EXPECT_FALSE(blockmap_is_solid(&game.map.blocks, 201, 199, z));
    EXPECT_TRUE(blockmap_is_solid(&game.map.blocks, 200, 200, 56));
    EXPECT_TRUE(blockmap_is_solid(&game.map.blocks, 200, 200, 60));
    EXPECT_TRUE(game.grenades.empty());
}

TEST_F(GrenadeTest, BlastHurtsWhoIsNearButNotTeamMates) {
    int thrower = join(0), mate = join(0), enemy = join(1), far = join(1), spectator = join(-1);
    protection_over();
    on_land(enemy, 0);    // the middle of the body 1.35 from the blast: killed
    // 1.68 blocks from the blast, where an enemy would lose 96, so its silence is due to its team
    // and not to the distance.
    on_land(mate, 1);     // team mates are spared
    // The thrower is not spared by its own team: (6 - 4.22) / 4.5 of 100 rounds to 40, which
    // leaves 60.
    on_land(thrower, 4);  // 4.22 away: 40
    on_land(far, 10);     // out of reach
    hold(thrower, TOOL_GRENADE);
    receive(thrower, grenade(thrower, 1, ON_LAND));
    drain();
    tick(1);
    std::vector<Sent> sent = drain();
    // The source in the packet is where the blast was, not where the thrower stands, so the
    // indicator points at the grenade.
    EXPECT_EQ(to_slot<PacketSetHP>(sent, thrower).at(0),
              (PacketSetHP{60, DAMAGE_KIND_PLAYER, ON_LAND[0], ON_LAND[1]}));
    EXPECT_TRUE(to_slot<PacketSetHP>(sent, mate).empty());
    EXPECT_TRUE(to_slot<PacketSetHP>(sent, far).empty());
    std::vector<PacketKillAction> kills = to_slot<PacketKillAction>(sent, spectator);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0], (PacketKillAction{uint8_t(enemy), uint8_t(thrower), KILL_GRENADE, 3}));
}

TEST_F(GrenadeTest, ThrownGrenadesFly) {
    int thrower = join(0), other = join(1);
    protection_over();
    on_land(thrower, 0);
    hold(thrower, TOOL_GRENADE);
    // Thrown level along x from above the land: it comes down some blocks on.
    receive(thrower, PacketGrenade{uint8_t(thrower), 1.5f, 100.5f, 200.5f, 57.5f, 1, 0, 0});
    drain();
    tick(1.5);
    std::vector<PacketBlockAction> blast = to_slot<PacketBlockAction>(drain(), other);
    ASSERT_EQ(blast.size(), 1u) << "it lies on the land when it goes off";
    // At least column 109, so more than eight blocks from the throw at 100.5, while y stays in the
    // column it was thrown along.
    EXPECT_GT(blast[0].x, 108);
    EXPECT_EQ(blast[0].y, 200);
    // z 59 is the air cell resting on the land at z 60; the cube reaches one block further down
    // and so takes that top layer.
    EXPECT_EQ(blast[0].z, 59) << "on the land, whose top layer the blast takes";
    EXPECT_FALSE(blockmap_is_solid(&game.map.blocks, blast[0].x, 200, 60));
}

TEST_F(GrenadeTest, OwnGrenadeKillsItsThrower) {
    int thrower = join(0), watcher = join(1);
    protection_over();
    on_land(thrower, 0);
    hold(thrower, TOOL_GRENADE);
    // A fuse of 0 is accepted, unlike one below zero, and runs out at the next tick however short.
    receive(thrower, grenade(thrower, 0, ON_LAND)); // held too long: it goes off in the hand
    drain();
    tick(0.01);
    std::vector<PacketKillAction> kills = to_slot<PacketKillAction>(drain(), watcher);
    ASSERT_EQ(kills.size(), 1u);
    // Victim and killer are the same slot, and the check after it makes sure the only enemy gets
    // no credit for the death.
    EXPECT_EQ(kills[0], (PacketKillAction{uint8_t(thrower), uint8_t(thrower), KILL_GRENADE, 3}));
    EXPECT_EQ(game.slots[watcher].kills, 0u);
}

TEST_F(GrenadeTest, ThrowerWhoLeftHurtsNobody) {
    int thrower = join(0), enemy = join(1);
    protection_over();
    // The middle of the body is about 1.35 above its feet, so 4.85 above the blast at z 58.5, and
    // (6 - 4.85) / 4.5 of 100 rounds to 26. That makes the untouched health at the end mean
    // something.
    stand(enemy, 200.5f, 200.5f, 55); // on the tower: 26 damage from a blast inside it
    stand(thrower, 201.5f, 200.5f, 55);
    hold(thrower, TOOL_GRENADE);
    receive(thrower, grenade(thrower, 1));
    // Leaves while the fuse is burning: the grenade stays in the game without an owner, and its
    // blast goes out under SYSTEM_PLAYER_ID.
    game_disconnect(&game, thrower, now);
    drain();
    tick(1);
    std::vector<Sent> sent = drain();
    std::vector<PacketBlockAction> blast = to_slot<PacketBlockAction>(sent, enemy);
    ASSERT_EQ(blast.size(), 1u) << "the blocks still go";
    EXPECT_EQ(blast[0].player_id, SYSTEM_PLAYER_ID);
    EXPECT_TRUE(to_slot<PacketSetHP>(sent, enemy).empty());
    EXPECT_EQ(game.slots[enemy].health, 100);
}

} // namespace
