// Tracers, particles and grenades stepped on the client's map with a clock
// the test moves: when they end, how they fly and rest, what they sound like
// and what an explosion throws; and the ray cast they start from.

#include "player_test_world.h"

#include "core/window.h"
#include "game/effects.h"
#include "game/ray.h"
#include "protocol/protocol.h"

#include <cfloat>
#include <cmath>

namespace {

// Every test here follows one pattern: add a grenade, particle or tracer, then move the clock and
// run one update, in that order, and read the result from the global lists. SetUp puts the test
// clock behind the window's time and a recorder behind the player sound hook, so lifetimes and
// sounds can be checked exactly. The clock, the lists and the recorded sounds outlive a single
// case, so loops over cases empty what they count. The ray cast test needs no clock and works on
// blocks and a spawned player alone.
double effects_clock = 0.0;
double effects_now() {
    return effects_clock;
}

struct PlayedSound {
    const SoundSample* sample;
    Vec3f at;
};

// Reached through a function because the sound hook is a lambda without captures and can only
// write to something global. It is shared by all tests, so SetUp clears it.
std::vector<PlayedSound>& played() {
    static std::vector<PlayedSound> sounds;
    return sounds;
}

constexpr float STEP = 1.0f / 60.0f;

class EffectsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // Set after the base SetUp so that this clock is the one in force, and reset so that no
        // test depends on how far an earlier one advanced it.
        effects_clock = 100.0;
        window_platform.time = effects_now;
        sound_effect_samples(&effect_sounds);
        played().clear();
        // Only sounds placed at a point in the world are recorded. A sound sent by another route
        // would not show up in played().
        player_sound_play = [](const SoundSample* sample, int route, int, Vec3f at) {
            if (route == PLAYER_SOUND_AT) played().push_back({sample, at});
        };
    }
    void TearDown() override {
        player_sound_play = nullptr;
        window_platform.time = nullptr;
        effect_sounds = {};
        WorldTest::TearDown();
    }

    static void advance(double seconds) { effects_clock += seconds; }

    // Map frame, as the packet carries it.
    static void throw_grenade(float fuse, Vec3f map_pos, Vec3f map_vel = {0, 0, 0}) {
        // Zeroed first, so a field not set below is 0. With the default velocity the grenade is
        // simply dropped.
        PacketGrenade g = {};
        g.player_id = 7;
        g.fuse = fuse;
        g.x = map_pos.x, g.y = map_pos.y, g.z = map_pos.z;
        g.vx = map_vel.x, g.vy = map_vel.y, g.vz = map_vel.z;
        grenade_add(g);
    }

    // Samples are told apart by address, not by content.
    static int sounds_of(const SoundSample* sample) {
        int n = 0;
        for (const PlayedSound& s : played()) n += s.sample == sample;
        return n;
    }
};

TEST_F(EffectsTest, GrenadeWithNoFuseExplodesOnTheFirstTickAfterItArrived) {
    throw_grenade(0.0f, {100.5f, 100.5f, 40.0f});
    ASSERT_EQ(grenade_list.count, 1u);
    // Map z grows downwards and render y upwards: 63 - 40 = 23.
    const Vec3f added = grenade_list.elements[0].pos;
    EXPECT_NEAR(added.y, 23.0f, 1e-5f) << "map z 40 is render height 23";

    grenades_tick(); // the clock has not moved: it only falls
    ASSERT_EQ(grenade_list.count, 1u);
    EXPECT_EQ(particle_list.count, 0u);
    // Taken after the falling tick, because the next one must explode before it moves the grenade:
    // sound and fragments are compared exactly with this point.
    const Vec3f at = grenade_list.elements[0].pos;
    EXPECT_LT(at.y, added.y);

    advance(STEP);
    grenades_tick();
    EXPECT_EQ(grenade_list.count, 0u);
    ASSERT_EQ(played().size(), 1u);
    EXPECT_EQ(played()[0].sample, &sound_explode);
    EXPECT_TRUE(played()[0].at.x == at.x && played()[0].at.y == at.y && played()[0].at.z == at.z);

    // 64 grey fragments from 1.5 above it, at 20 blocks a second with the
    // vertical part half as fast again.
    ASSERT_EQ(particle_list.count, 64u);
    // Both start outside or at the far end of the allowed sizes, so the first fragment replaces
    // them. The last check fails if all fragments come out the same size.
    float smallest = 1, largest = 0;
    for (unsigned i = 0; i < particle_list.count; i++) {
        const Particle& p = particle_list.elements[i];
        EXPECT_EQ(p.kind, PARTICLE_CUBE);
        EXPECT_EQ(p.color, 0x505050u);
        EXPECT_TRUE(p.pos.x == at.x && p.pos.y == at.y + 1.5f && p.pos.z == at.z);
        // Dividing the vertical part by 1.5 undoes the stretch, leaving a speed of 20 whatever the
        // direction.
        EXPECT_NEAR(std::hypot(p.vel.x, p.vel.y / 1.5f, p.vel.z), 20.0f, 1e-3f);
        smallest = std::fmin(smallest, p.size);
        largest = std::fmax(largest, p.size);
    }
    EXPECT_GE(smallest, 0.1f);
    EXPECT_LE(largest, 0.5f);
    EXPECT_LT(smallest, largest);
}

TEST_F(EffectsTest, GrenadeWithAFuseThatIsNotANumberStillGoesOff) {
    // Ordered comparisons with NaN are false, so a plain "has the fuse run out" check would never
    // succeed and the grenade would stay in the list for good.
    throw_grenade(std::nanf(""), {100.5f, 100.5f, 40.0f});
    advance(STEP);
    grenades_tick();
    EXPECT_EQ(grenade_list.count, 0u);
    EXPECT_EQ(sounds_of(&sound_explode), 1);
}

TEST_F(EffectsTest, GrenadeGoingOffInTheWaterSplashesInTheWatersColour) {
    {
        // The map is written directly here, so the lock is held for the write. The inner block
        // releases it before any tick runs.
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, 100, 200, 63, 0x123456); // red 0x12, green 0x34, blue 0x56
    }
    // The two heights lie on either side of the limit: 63 - 62.5 = 0.5 is water, while exactly 1
    // already counts as out. The map colour has red in its high byte and the particle colour has
    // it in the low one, so 0x123456 becomes 0x563412.
    struct Case {
        const char* why;
        float map_z;
        const SoundSample* sound;
        uint32_t color;
    } cases[] = {
        {"render height 0.5, in the water", 62.5f, &sound_waterexplode, 0x563412},
        {"render height 1, just out of it", 62.0f, &sound_explode, 0x505050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        played().clear();
        // Without this the second case would count the 64 fragments of the first as well.
        locked_list_init(particle_list, 256);
        throw_grenade(0.0f, {100.7f, 200.2f, c.map_z});
        advance(STEP);
        grenades_tick();
        ASSERT_EQ(played().size(), 1u);
        EXPECT_EQ(played()[0].sample, c.sound);
        ASSERT_EQ(particle_list.count, 64u);
        for (unsigned i = 0; i < particle_list.count; i++) EXPECT_EQ(particle_list.elements[i].color, c.color);
    }
}

TEST_F(EffectsTest, GrenadeDroppedOnAFloorBouncesStraightUpUntilItGoesQuiet) {
    test_land(95, 105, 95, 105); // a floor at map z 62
    // Starts at render height 63 - 57.5 = 5.5. The fuse of 100 s outlasts the 600 ticks, which are
    // only 10 s.
    throw_grenade(100.0f, {100.5f, 100.5f, 57.5f});
    int bounces = 0, heard = 0, quiet = 0;
    for (int tick = 0; tick < 600; tick++) {
        // A copy, since the tick changes the element in place.
        const Grenade before = grenade_list.elements[0];
        const size_t sounds = played().size();
        advance(STEP);
        grenades_tick();
        ASSERT_EQ(grenade_list.count, 1u);
        const Grenade& g = grenade_list.elements[0];
        ASSERT_TRUE(g.pos.x == 100.5f && g.pos.z == 100.5f && g.vel.x == 0 && g.vel.z == 0) << "tick " << tick;
        ASSERT_GT(g.pos.y, 1.0f) << "tick " << tick << ": above map z 62, the floor";
        // Gravity only ever lowers the vertical speed, so a tick that doesn't raise it had no
        // bounce and must be silent.
        if (g.vel.y <= before.vel.y) {
            EXPECT_EQ(played().size(), sounds) << "tick " << tick;
            continue;
        }
        // A bounce: the fall after this tick's gravity, reversed and cut to 0.36.
        bounces++;
        // At -0.2 before the tick, gravity makes the fall 0.2167 and the bounce leaves at 0.078.
        // The sound depends on the 0.2167, not on what is left after the cut.
        const float falling = -(before.vel.y - 1.0f / 60.0f);
        EXPECT_NEAR(g.vel.y, 0.36f * falling, 1e-6f) << "tick " << tick;
        if (falling > 0.1f) {
            EXPECT_EQ(quiet, 0) << "a loud bounce after a quiet one, tick " << tick;
            ASSERT_EQ(played().size(), sounds + 1);
            EXPECT_EQ(played().back().sample, &sound_grenadebounce);
            heard++;
        } else {
            EXPECT_EQ(played().size(), sounds) << "tick " << tick;
            quiet++;
        }
    }
    // Keeps the test from passing when the grenade never reaches the floor.
    EXPECT_GE(heard, 2);
    EXPECT_GT(quiet, 10) << "it keeps bouncing, silently, with the small speeds";
    EXPECT_EQ(bounces, heard + quiet);
}

TEST_F(EffectsTest, ParticleThatComesToRestOnTheFloorLiesStillUntilItShrinksAway) {
    // The empty map's floor is the water layer: its top at render height 1.
    particles_add_cube({100.5f, 1.2f, 100.5f}, {0.05f, 0.0f, -0.05f}, 0.1f, 0xFFFFFF);
    const float born = window_time();
    bool resting = false;
    Vec3f rest = {};
    // Negative means still alive. If the 200 steps (3.3 s) pass without an end, it stays -1 and
    // the lifetime check below fails.
    float gone = -1;
    for (int step = 0; step < 200 && gone < 0; step++) {
        advance(STEP);
        particles_update(STEP);
        if (particle_list.count == 0) {
            gone = window_time() - born;
            break;
        }
        const Particle& p = particle_list.elements[0];
        ASSERT_GE(p.pos.y, 1.0f) << "step " << step;
        // Compared exactly, from the step after it stopped: gravity added to a resting particle,
        // even for one step, would show here.
        if (resting) {
            ASSERT_TRUE(p.pos.x == rest.x && p.pos.y == rest.y && p.pos.z == rest.z) << "moved at step " << step;
            ASSERT_TRUE(p.vel.x == 0 && p.vel.y == 0 && p.vel.z == 0) << "step " << step;
        } else if (p.vel.x == 0 && p.vel.y == 0 && p.vel.z == 0) {
            resting = true;
            rest = p.pos;
        }
    }
    EXPECT_TRUE(resting);
    EXPECT_LT(rest.y, 1.01f) << "it rests on the floor";
    // It lives 2 (1 - 0.01 / size) seconds: 1.8 s for 0.1.
    EXPECT_GT(gone, 1.8f - 1e-3f);
    // The end is only noticed on a step, so it can come up to one STEP late.
    EXPECT_LT(gone, 1.8f + STEP + 1e-3f);
}

TEST_F(EffectsTest, ParticlesLiveLongerTheLargerTheyAre) {
    // The lifetimes are 1.92, 1.95 and 1.96 s.
    for (const float size : {0.25f, 0.4f, 0.5f}) {
        locked_list_init(particle_list, 256);
        particles_add_cube({100.5f, 1.05f, 100.5f}, {0, 0, 0}, size, 0xFFFFFF);
        const float born = window_time();
        // The 3 s limit stops a particle that never ends from hanging the test. The upper bound
        // below then fails.
        while (particle_list.count > 0 && window_time() - born < 3.0f) {
            advance(STEP);
            particles_update(STEP);
        }
        const float lifetime = 2.0f * (1.0f - 0.01f / size);
        const float gone = window_time() - born;
        EXPECT_GT(gone, lifetime - 1e-3f) << "size " << size;
        EXPECT_LT(gone, lifetime + STEP + 1e-3f) << "size " << size;
    }
}

TEST_F(EffectsTest, TracersEndPastTheirHitWithAClickOrSilentlyAfterHalfASecond) {
    // A wall across the shots' way at render x 110.
    for (int z = 40; z <= 62; z++) test_set_block(110, 100, z);
    // A velocity of 8 flies 256 blocks a second, or 4.27 a step: from 102 to 106.27, then 110.53,
    // and the third step finds it past 110. The slow one covers 16 blocks a second, so from
    // 100.125 it gets only to about 108 in half a second, yet clicks because its ray had found a
    // block.
    struct Case {
        const char* why;
        Vec3f velocity;
        uint8_t kind;
        float ends_after; // seconds
        bool clicks;
    } cases[] = {
        // 8 blocks from its start at 256 blocks a second: past it on the third step.
        {"a shot at the wall", {8, 0, 0}, RAY_HIT_BLOCK, 3 * STEP, true},
        {"a shot into the sky", {0, 8, 0}, RAY_HIT_NOTHING, 0.5f, false},
        {"a slow tracer that does not reach the wall in time", {0.5f, 0, 0}, RAY_HIT_BLOCK, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        locked_list_init(tracer_list, 256);
        played().clear();
        tracer_add(WEAPON_SMG, {100.0f, 10.5f, 100.5f}, c.velocity);
        ASSERT_EQ(tracer_list.count, 1u);
        const Tracer t = tracer_list.elements[0];
        EXPECT_EQ(t.weapon, WEAPON_SMG);
        EXPECT_EQ(t.hit.kind, c.kind);
        // The tracer starts a quarter of its velocity ahead of the given position: 100 + 0.25 * 8
        // = 102.
        EXPECT_NEAR(t.start.x, 100.0f + 0.25f * c.velocity.x, 1e-5f);
        EXPECT_NEAR(t.start.y, 10.5f + 0.25f * c.velocity.y, 1e-5f);
        const float born = window_time();
        Vec3f last = t.pos;
        while (tracer_list.count > 0 && window_time() - born < 1.0f) {
            // Read before each step, as the element is gone after the last one. The click must
            // come from this position, so the ending step may not move the tracer first.
            last = tracer_list.elements[0].pos;
            advance(STEP);
            tracers_update(STEP);
        }
        const float ended = window_time() - born;
        EXPECT_GT(ended, c.ends_after - 1e-3f);
        EXPECT_LT(ended, c.ends_after + STEP + 1e-3f);
        if (!c.clicks) {
            EXPECT_TRUE(played().empty());
            continue;
        }
        ASSERT_EQ(played().size(), 1u);
        EXPECT_EQ(played()[0].sample, &sound_impact);
        EXPECT_TRUE(played()[0].at.x == last.x && played()[0].at.y == last.y) << "where it ended";
        if (c.ends_after < 0.5f) {
            EXPECT_GT(last.x, 110.0f) << "past the wall's face";
        }
    }
}

TEST_F(EffectsTest, RayCastTakesTheNearestOfTheBlockAndThePlayersBodyParts) {
    // A wall at render x 110; the target stands at x 105 facing +x, shot
    // from behind (the arms reach forward, so the back is nearest).
    for (int z = 30; z <= 62; z++) test_set_block(110, 100, z);
    const Vec3f feet = {105.0f, 20.0f, 100.5f};
    struct Case {
        const char* why;
        float height; // above the target's smooth position
        void (*setup)(Player& target);
        // The slot whose body the ray ignores. -1 matches no slot, and 5 is the target itself.
        int shooter;
        float range;
        uint8_t kind;
        uint8_t part;     // a player hit
        float block_x;    // a block hit: its cell
    } cases[] = {
        {"the torso", 0.4f, [](Player&) {}, -1, 128, RAY_HIT_PLAYER, HIT_TORSO, 0},
        {"the head", 1.1f, [](Player&) {}, -1, 128, RAY_HIT_PLAYER, HIT_HEAD, 0},
        {"the legs", -0.6f, [](Player&) {}, -1, 128, RAY_HIT_PLAYER, HIT_LEGS, 0},
        {"the shooter's own body", 0.4f, [](Player&) {}, 5, 128, RAY_HIT_BLOCK, 0, 110},
        {"a spectator", 0.4f, [](Player& p) { p.team = TEAM_SPECTATOR; }, -1, 128, RAY_HIT_BLOCK, 0, 110},
        {"a dead player", 0.4f, [](Player& p) { p.alive = 0; }, -1, 128, RAY_HIT_BLOCK, 0, 110},
        {"a block in front of the player", 0.4f, [](Player&) { test_set_block(102, 100, 43); }, -1, 128,
         RAY_HIT_BLOCK, 0, 102},
        {"out of range", 0.4f, [](Player&) {}, -1, 4, RAY_HIT_NOTHING, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Undoes the block that one case sets. Left in place at x 102, it would be within the
        // range of 4 and turn the "out of range" case into a hit.
        test_remove_block(102, 100, 43);
        player_reset_all();
        Player& target = spawn(5, feet);
        // Runs after the spawn, so that the case's change to the player is not overwritten.
        c.setup(target);
        const Vec3f origin = {100.0f, feet.y + c.height, feet.z + 0.1f};
        const RayHit hit = ray_cast(c.shooter, origin, {1, 0, 0}, c.range);
        ASSERT_EQ(hit.kind, c.kind);
        if (c.kind == RAY_HIT_NOTHING) {
            // A miss leaves the largest float, which is farther than any real hit.
            EXPECT_EQ(hit.distance, FLT_MAX);
        } else if (c.kind == RAY_HIT_PLAYER) {
            EXPECT_EQ(hit.player_id, 5);
            EXPECT_EQ(hit.body_part, c.part);
            // For a player the position is where the player is, not where the ray went in; only
            // the distance tells that.
            EXPECT_TRUE(hit.position.x == feet.x && hit.position.y == feet.y && hit.position.z == feet.z);
            EXPECT_GT(hit.distance, 4.5f);
            EXPECT_LT(hit.distance, 5.0f);
        } else {
            // The face of the first solid cell, and the empty cell before it.
            const float x = c.block_x;
            // For a block the position is the cell's corner: the ray at height 20.4 and z 100.6
            // reports 20 and 100. For the wall at 110 the distance is 10 and the cell before it is
            // 109.
            EXPECT_EQ(hit.position.x, x);
            EXPECT_EQ(hit.position.y, 20.0f);
            EXPECT_EQ(hit.position.z, 100.0f);
            EXPECT_EQ(hit.previous.x, static_cast<int>(x) - 1);
            EXPECT_EQ(hit.previous.y, 20);
            EXPECT_EQ(hit.previous.z, 100);
            EXPECT_NEAR(hit.distance, x - origin.x, 1e-4f);
        }
    }
}

TEST_F(EffectsTest, CasingKeepsItsWeaponAndDirection) {
    casing_add(WEAPON_SHOTGUN, {1, 2, 3}, {0, 3.5f, 0}, {0.6f, 0.8f, 0});
    ASSERT_EQ(particle_list.count, 1u);
    const Particle& p = particle_list.elements[0];
    // A casing stores its weapon in the field where a fragment has PARTICLE_CUBE.
    EXPECT_EQ(p.kind, WEAPON_SHOTGUN);
    EXPECT_EQ(p.size, 0.1f);
    EXPECT_TRUE(p.dir.x == 0.6f && p.dir.y == 0.8f && p.dir.z == 0);
    EXPECT_TRUE(p.vel.y == 3.5f && p.pos.z == 3);
    // Can be compared exactly because the clock has not moved since the casing was added.
    EXPECT_EQ(p.created, window_time());
}

} // namespace
