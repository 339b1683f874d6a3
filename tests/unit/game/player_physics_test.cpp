// Movement rules against small hand-built maps. The expected numbers were
// worked out in single precision from the movement formulas, not taken from
// a run of the code.

#include "player_test_world.h"

#include "core/window.h"

#include <cmath>

namespace {

// Render heights whose bodies rest just above a floor (feet at map z 61.995
// over land at z 62, or 63.995 in the water layer).
constexpr float STAND_Y = 3.255f;
constexpr float CROUCH_Y = 2.355f;
constexpr float WATER_Y = 1.255f;

constexpr int REMOTE = 3; // a slot that is not the local player

class PhysicsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        test_land(250, 262, 250, 262);
    }
    // A one-block step: map column x = 258 raised to z = 61 across the land.
    static void build_step_x() {
        for (int y = 250; y <= 262; y++) test_set_block(258, y, 61);
    }
    static int count_sounds(const SoundSample* sample) {
        int n = 0;
        for (const RequestedSound& s : requested_sounds()) n += s.sample == sample;
        return n;
    }
};

TEST_F(PhysicsTest, ClipPointEdges) {
    test_set_block(10, 10, 62);
    test_set_block(20, 20, 40);
    struct Case {
        float x, y, z;
        bool solid;
    } cases[] = {
        {-0.01f, 5.0f, 30.0f, true},    // outside the map sideways is solid
        {512.0f, 5.0f, 30.0f, true},    //
        {5.0f, 512.0f, -10.0f, true},   // ... even above the map
        {5.0f, 511.99f, -0.5f, false},  // above the map is open
        {5.0f, 5.0f, 62.5f, false},     // air above the water
        {5.0f, 5.0f, 63.5f, false},     // the water layer collides like layer 62
        {10.5f, 10.5f, 63.5f, true},    // ... which is solid here
        {10.5f, 10.5f, 62.0f, true},    //
        {5.0f, 5.0f, 64.0f, true},      // below the map is solid
        {5.0f, 5.0f, 1e9f, true},       //
        {20.99f, 20.01f, 40.99f, true}, // truncation picks the cell
        {21.0f, 20.5f, 40.5f, false},   //
        {NAN, 5.0f, 30.0f, true},       // garbage never lets a body through
        {5.0f, 5.0f, NAN, true},        //
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_point(c.x, c.y, c.z), c.solid) << c.x << ", " << c.y << ", " << c.z;
}

TEST_F(PhysicsTest, BoxBlockedTouchingAndMapEdges) {
    // Render cell (10, 5, 20) is map (10, 20, 58); render cell (511, 5, 100) sits on the map edge.
    test_set_block(10, 20, 58);
    test_set_block(511, 100, 58);
    struct Case {
        Vec3f min, max;
        bool blocked;
    } cases[] = {
        {{9.2f, 5.2f, 20.2f}, {9.8f, 5.8f, 20.8f}, false}, // beside it
        {{10.2f, 5.2f, 20.2f}, {10.8f, 5.8f, 20.8f}, true}, // inside
        {{11.0f, 5.2f, 20.2f}, {11.5f, 5.8f, 20.8f}, true}, // touching the +x face counts
        {{11.01f, 5.2f, 20.2f}, {11.5f, 5.8f, 20.8f}, false},
        {{9.5f, 5.2f, 20.2f}, {10.0f, 5.8f, 20.8f}, true}, // touching the -x face
        {{10.2f, 6.0f, 20.2f}, {10.8f, 7.0f, 20.8f}, true}, // resting on top
        {{10.2f, 6.01f, 20.2f}, {10.8f, 7.0f, 20.8f}, false},
        {{511.2f, 5.2f, 100.2f}, {512.5f, 5.8f, 100.8f}, true}, // across the map edge
        {{512.01f, 5.2f, 100.2f}, {513.0f, 5.8f, 100.8f}, false}, // outside is never solid
        {{-3.0f, 0.2f, 20.2f}, {-1.0f, 0.8f, 20.8f}, false},      // beside the map at floor height
        {{10.2f, -5.0f, 20.2f}, {10.8f, -0.5f, 20.8f}, false},    // below the map
        {{10.2f, -5.0f, 20.2f}, {10.8f, 0.5f, 20.8f}, true},      // reaching into the floor
        {{10.2f, 64.5f, 20.2f}, {10.8f, 900.0f, 20.8f}, false},   // above the map
    };
    for (const Case& c : cases)
        EXPECT_EQ(box_blocked(c.min, c.max), c.blocked)
            << "(" << c.min.x << ", " << c.min.y << ", " << c.min.z << ") .. (" << c.max.x << ", " << c.max.y << ", "
            << c.max.z << ")";
}

TEST_F(PhysicsTest, StandingStillStaysOnGround) {
    Player& p = spawn(REMOTE, {256.5f, STAND_Y, 256.5f});
    for (int tick = 0; tick < 3; tick++) {
        player_step(&p, REMOTE);
        EXPECT_EQ(p.in_air, 0);
        EXPECT_EQ(p.in_water, 0);
        EXPECT_EQ(p.velocity.y, 0.0f); // the fall speed 0.01639 was absorbed by the floor
        EXPECT_EQ(p.velocity.x, 0.0f);
        EXPECT_NEAR(p.position.y, STAND_Y, 1e-5f);
    }
    EXPECT_EQ(p.position.y, 3.25500107f); // the frame round trip of 3.255
    EXPECT_EQ(p.position.x, 256.5f);
    EXPECT_TRUE(requested_sounds().empty()); // 0.01639 is no landing
}

TEST_F(PhysicsTest, WalkingIntoStepClimbsAndEases) {
    build_step_x();
    Player& p = spawn(REMOTE, {257.5f, STAND_Y, 256.5f});
    p.velocity = {0.2f, 0.0f, 0.0f};
    p.keys = INPUT_FORWARD;
    const float before = window_time();
    player_step(&p, REMOTE);

    EXPECT_EQ(p.position.y, 4.25500107f); // one block up at once
    EXPECT_EQ(p.position.x, 257.608337f); // and the move along x is taken
    EXPECT_EQ(p.velocity.x, 0.101562493f); // (0.2 + 1/60) / 1.0666667, halved by the climb
    EXPECT_EQ(p.velocity.y, -0.0163934436f); // gravity only, no floor contact this tick
    EXPECT_EQ(p.in_air, 1);
    EXPECT_GE(p.climb_time, before);
    EXPECT_EQ(p.smooth_pos.y, 3.25500107f); // the view starts at the old height

    // Half-way through the quarter second the view is half a block below the body.
    p.climb_time = window_time() - 0.125f;
    player_step(&p, REMOTE);
    EXPECT_NEAR(p.position.y - p.smooth_pos.y, 0.5f, 1e-3f);

    // After it the view is the body.
    p.climb_time = window_time() - 0.3f;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.smooth_pos.y, p.position.y);
    EXPECT_NEAR(p.position.y, 4.255f, 0.01f); // standing on the step
    EXPECT_EQ(p.in_air, 0);
}

TEST_F(PhysicsTest, StepAlongTheOtherAxisIsClimbedToo) {
    for (int x = 250; x <= 262; x++) test_set_block(x, 258, 61); // map y = render z
    Player& p = spawn(REMOTE, {256.5f, STAND_Y, 257.5f});
    p.look_dir = {0.0f, 0.0f, 1.0f};
    p.velocity = {0.0f, 0.0f, 0.2f};
    p.keys = INPUT_FORWARD;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.position.y, 4.25500107f);
    EXPECT_EQ(p.velocity.z, 0.101562493f);
}

TEST_F(PhysicsTest, DiagonalIntoStepClimbsAlongXAndLetsTheOtherAxisWait) {
    build_step_x();
    Player& p = spawn(REMOTE, {257.5f, STAND_Y, 256.5f});
    p.velocity = {0.2f, 0.0f, 0.1f};
    p.keys = INPUT_FORWARD;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.position.y, 4.25500107f);
    // The y probe hits the step too; after the x climb it neither moves nor stops.
    EXPECT_EQ(p.position.z, 256.5f);
    EXPECT_EQ(p.velocity.z, 0.046875f); // 0.1 / 1.0666667, halved by the climb
}

TEST_F(PhysicsTest, StepNotClimbedWhenCrouchingSprintingOrLookingDown) {
    struct Case {
        const char* name;
        uint8_t keys;
        float height;
        Vec3f look;
    } cases[] = {
        {"crouching", INPUT_FORWARD | INPUT_CROUCH, CROUCH_Y, {1.0f, 0.0f, 0.0f}},
        {"sprinting", INPUT_FORWARD | INPUT_SPRINT, STAND_Y, {1.0f, 0.0f, 0.0f}},
        {"looking down", INPUT_FORWARD, STAND_Y, {0.8f, -0.6f, 0.0f}},
        {"looking down at the limit", INPUT_FORWARD, STAND_Y, {0.8660254f, -0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        build_step_x();
        Player& p = spawn(REMOTE, {257.5f, c.height, 256.5f});
        p.look_dir = c.look;
        p.velocity = {0.2f, 0.0f, 0.0f};
        p.keys = c.keys;
        player_step(&p, REMOTE);
        EXPECT_EQ(p.velocity.x, 0.0f);
        EXPECT_EQ(p.position.x, 257.5f);
        EXPECT_NEAR(p.position.y, c.height, 1e-5f);
        EXPECT_EQ(p.in_air, 0);
    }
}

TEST_F(PhysicsTest, WalkingCannotLeaveTheMapSideways) {
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) test_set_block(x, y, 62);
    Player& p = spawn(REMOTE, {1.0f, STAND_Y, 2.0f});
    p.look_dir = {-1.0f, 0.0f, 0.0f};
    p.keys = INPUT_FORWARD | INPUT_SPRINT;
    for (int tick = 0; tick < 120; tick++) player_step(&p, REMOTE);
    EXPECT_GE(p.position.x, 0.45f);
    EXPECT_EQ(p.velocity.x, 0.0f);
}

TEST_F(PhysicsTest, JumpStartsUpwardsWithItsSound) {
    struct Case {
        int id;
        bool camera_first_person;
        bool water;
        const SoundSample* sample;
        int route;
    } cases[] = {
        {REMOTE, false, false, &sound_jump, PLAYER_SOUND_AT},
        {REMOTE, false, true, &sound_waterjump, PLAYER_SOUND_AT},
        {0, true, false, &sound_jump, PLAYER_SOUND_LOCAL},
        {0, false, false, &sound_jump, PLAYER_SOUND_AT}, // the local slot seen from another camera
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id * 10 + c.water);
        SetUp();
        camera.mode = c.camera_first_person ? CAM_FIRST_PERSON : CAM_FREE;
        Player& p = spawn(c.id, {c.water ? 100.5f : 256.5f, c.water ? WATER_Y : STAND_Y, 256.5f});
        p.in_water = c.water;
        p.want_jump = 1;
        player_step(&p, c.id);
        EXPECT_EQ(p.want_jump, 0);
        // v.z = -0.36 in the map frame, then gravity: (-0.36 + 1/60) / (1 + 1/60).
        EXPECT_EQ(p.velocity.y, 0.337704927f);
        EXPECT_EQ(p.in_air, 1);
        if (!c.water) {
            EXPECT_EQ(p.position.y, 3.43511200f);
        }
        ASSERT_EQ(requested_sounds().size(), 1u);
        EXPECT_EQ(requested_sounds()[0].sample, c.sample);
        EXPECT_EQ(requested_sounds()[0].route, c.route);
        EXPECT_EQ(requested_sounds()[0].player_id, c.id);
    }
}

TEST_F(PhysicsTest, JumpRisesAndComesBackDown) {
    Player& p = spawn(REMOTE, {256.5f, STAND_Y, 256.5f});
    p.want_jump = 1;
    float highest = 0;
    int ticks = 0;
    do {
        player_step(&p, REMOTE);
        highest = std::fmax(highest, p.position.y);
    } while (p.in_air && ++ticks < 300);
    EXPECT_GT(highest, STAND_Y + 1.5f); // about 1.6 blocks
    EXPECT_LT(highest, STAND_Y + 1.7f);
    EXPECT_LT(p.position.y, STAND_Y + 0.2f); // within one tick's fall of the floor
    for (int i = 0; i < 20; i++) player_step(&p, REMOTE); // then settles onto it
    EXPECT_NEAR(p.position.y, STAND_Y, 0.01f);
    EXPECT_EQ(p.velocity.y, 0.0f);
}

TEST_F(PhysicsTest, LandingSoundFollowsFallSpeed) {
    // Start speeds (render, downwards) chosen so gravity makes the fall speed 0.2, 0.3 and 0.6.
    struct Case {
        float start_speed;
        bool water;
        const SoundSample* sample;
    } cases[] = {
        {0.186666667f, false, nullptr},
        {0.288333327f, false, &sound_land},
        {0.593333364f, false, &sound_fallhurt},
        {0.288333327f, true, &sound_waterland},
        {0.593333364f, true, &sound_fallhurt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_speed + (c.water ? 10.0f : 0.0f));
        SetUp();
        Player& p = spawn(REMOTE, {c.water ? 100.5f : 256.5f, c.water ? WATER_Y : STAND_Y, 256.5f});
        p.in_air = 1;
        p.velocity = {0.1f, -c.start_speed, 0.0f};
        player_step(&p, REMOTE);
        EXPECT_EQ(p.velocity.y, 0.0f);
        EXPECT_EQ(p.in_air, 0);
        EXPECT_EQ(p.in_water, c.water ? 1 : 0); // decided on landing
        if (c.sample) {
            ASSERT_EQ(requested_sounds().size(), 1u);
            EXPECT_EQ(requested_sounds()[0].sample, c.sample);
            EXPECT_EQ(requested_sounds()[0].route, PLAYER_SOUND_AT);
            EXPECT_EQ(p.velocity.x, 0.0491803288f); // 0.1 / 1.0166667, halved by the landing
        } else {
            EXPECT_TRUE(requested_sounds().empty());
            EXPECT_EQ(p.velocity.x, 0.0983606577f);
        }
    }
}

TEST_F(PhysicsTest, WaterLayerSlowsAndWades) {
    Player& p = spawn(REMOTE, {100.5f, WATER_Y, 100.5f});
    player_step(&p, REMOTE);
    EXPECT_EQ(p.in_water, 1);
    EXPECT_EQ(p.in_air, 0);

    p.velocity = {0.2f, 0.0f, 0.0f};
    p.keys = INPUT_FORWARD;
    p.step_time = window_time() - 1.0f;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.velocity.x, 0.196969688f); // friction 1.1 in water
    ASSERT_EQ(requested_sounds().size(), 1u);
    const RequestedSound& s = requested_sounds()[0];
    EXPECT_GE(s.sample, &sound_wade[0]);
    EXPECT_LE(s.sample, &sound_wade[3]);
    EXPECT_EQ(s.route, PLAYER_SOUND_ATTACHED);

    // Back on land the flag clears at the next landing.
    p.position = {256.5f, STAND_Y, 256.5f};
    p.keys = 0;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.in_water, 0);
}

TEST_F(PhysicsTest, AccelerationChoiceAndDiagonalFactor) {
    // From rest on open ground, look along +x, forward and left together: the
    // expected speeds are the diagonal accelerations 0.0011785114,
    // 0.003535534, 0.0058925566, 0.015320647 and 0.011785113 divided by the
    // friction of the tick (1.0166667 in the air, else 1.0666667).
    struct Case {
        const char* name;
        uint8_t keys, buttons, tool, in_air;
        float expected;
    } cases[] = {
        {"in the air beats crouch", INPUT_CROUCH | INPUT_SPRINT, 0, TOOL_GUN, 1, 0.00115919160f},
        {"crouching", INPUT_CROUCH | INPUT_SPRINT, 0, TOOL_GUN, 0, 0.00331456307f},
        {"aiming a gun", INPUT_SPRINT, BUTTON_SECONDARY, TOOL_GUN, 0, 0.00552427163f},
        {"sneaking", INPUT_SNEAK | INPUT_SPRINT, 0, TOOL_SPADE, 0, 0.00552427163f},
        {"sprinting", INPUT_SPRINT, 0, TOOL_GUN, 0, 0.0143631054f},
        {"walking", 0, 0, TOOL_GUN, 0, 0.0110485433f},
        {"secondary with the spade is no aim", 0, BUTTON_SECONDARY, TOOL_SPADE, 0, 0.0110485433f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Player& p = spawn(REMOTE, {254.5f, (c.keys & INPUT_CROUCH) ? CROUCH_Y : STAND_Y, 254.5f});
        p.keys = INPUT_FORWARD | INPUT_LEFT | c.keys;
        p.buttons = c.buttons;
        p.tool = c.tool;
        p.in_air = c.in_air;
        player_step(&p, REMOTE);
        EXPECT_EQ(p.velocity.x, c.expected);
        EXPECT_EQ(p.velocity.z, -c.expected); // left of +x is -z in the render frame
    }

    // Not diagonal: the full 1/60.
    SetUp();
    Player& p = spawn(REMOTE, {254.5f, STAND_Y, 254.5f});
    p.keys = INPUT_FORWARD;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.velocity.x, 0.015625f);
    EXPECT_EQ(p.velocity.z, 0.0f);
}

TEST_F(PhysicsTest, ForwardUsesUnnormalisedLookAndStrafeSurvivesVerticalLook) {
    Player& p = spawn(REMOTE, {254.5f, STAND_Y, 254.5f});
    p.look_dir = {0.6f, 0.8f, 0.0f}; // looking up: only 0.6 of the push
    p.keys = INPUT_FORWARD;
    player_step(&p, REMOTE);
    EXPECT_FLOAT_EQ(p.velocity.x, 0.6f * 0.015625f);

    Player& q = spawn(REMOTE + 1, {250.5f, STAND_Y, 250.5f});
    q.look_dir = {0.0f, -1.0f, 0.0f}; // no horizontal part: strafing has no direction
    q.keys = INPUT_LEFT;
    player_step(&q, REMOTE + 1);
    EXPECT_EQ(q.velocity.x, 0.0f);
    EXPECT_EQ(q.velocity.z, 0.0f);
    EXPECT_EQ(q.position.x, 250.5f);
}

TEST_F(PhysicsTest, FootstepsNeedGroundSpeedAndTime) {
    struct Case {
        const char* name;
        uint8_t keys;
        float height;
        float speed;
        float since_last;
        bool sound;
    } cases[] = {
        {"walking", INPUT_FORWARD, STAND_Y, 0.2f, 1.0f, true},
        {"too soon", INPUT_FORWARD, STAND_Y, 0.2f, 0.3f, false},
        {"sprint interval", INPUT_FORWARD | INPUT_SPRINT, STAND_Y, 0.2f, 0.45f, true},
        {"crouching", INPUT_FORWARD | INPUT_CROUCH, CROUCH_Y, 0.2f, 1.0f, false},
        {"sneaking", INPUT_FORWARD | INPUT_SNEAK, STAND_Y, 0.2f, 1.0f, false},
        {"in the air", INPUT_FORWARD, 10.0f, 0.2f, 1.0f, false},
        {"too slow", INPUT_FORWARD, STAND_Y, 0.1f, 1.0f, false},
        {"no keys", 0, STAND_Y, 0.2f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Player& p = spawn(REMOTE, {254.5f, c.height, 254.5f});
        p.keys = c.keys;
        p.velocity = {c.speed, 0.0f, 0.0f};
        const float now = window_time();
        p.step_time = now - c.since_last;
        player_step(&p, REMOTE);
        int steps = 0;
        for (int i = 0; i < 4; i++) steps += count_sounds(&sound_footstep[i]);
        EXPECT_EQ(steps, c.sound ? 1 : 0);
        if (c.sound) {
            EXPECT_GE(p.step_time, now);
        }
    }
}

TEST_F(PhysicsTest, FootstepChoiceCoversAllFourAndTheLocalViewHearsItLocally) {
    camera.mode = CAM_FIRST_PERSON;
    int seen[4] = {};
    for (int i = 0; i < 400; i++) {
        Player& p = spawn(0, {254.5f, STAND_Y, 254.5f});
        p.keys = INPUT_FORWARD;
        p.velocity = {0.2f, 0.0f, 0.0f};
        p.step_time = window_time() - 1.0f;
        requested_sounds().clear();
        player_step(&p, 0);
        ASSERT_EQ(requested_sounds().size(), 1u);
        EXPECT_EQ(requested_sounds()[0].route, PLAYER_SOUND_LOCAL);
        const long index = requested_sounds()[0].sample - &sound_footstep[0];
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 4);
        seen[index]++;
    }
    for (int n : seen) EXPECT_GT(n, 50); // roughly uniform: 100 expected each
}

TEST_F(PhysicsTest, WalkCycleFlipsAfterItsInterval) {
    Player& p = spawn(REMOTE, {254.5f, STAND_Y, 254.5f});
    p.keys = INPUT_FORWARD;
    p.stride_time = window_time() - 0.6f;
    p.stride_phase = 0;
    player_step(&p, REMOTE);
    EXPECT_EQ(p.stride_phase, 1);
    player_step(&p, REMOTE); // less than 0.5 s since the flip
    EXPECT_EQ(p.stride_phase, 1);
}

TEST_F(PhysicsTest, CorpseFallsAndBounces) {
    Player& p = spawn(REMOTE, {100.5f, 10.0f, 100.5f});
    p.alive = 0;
    p.velocity = {0.2f, -0.1f, 0.2f};
    corpse_step(&p);
    EXPECT_EQ(p.velocity.y, -0.116666667f);
    EXPECT_FLOAT_EQ(p.position.y, 10.0f - 0.116666667f * 32.0f / 60.0f);
    EXPECT_FLOAT_EQ(p.position.x, 100.5f + 0.2f * 32.0f / 60.0f);

    // Just above the floor (render cell y 0): the body stays and bounces.
    p.position = {100.5f, 1.1f, 100.5f};
    p.velocity = {0.2f, -0.1f, 0.2f};
    corpse_step(&p);
    EXPECT_EQ(p.position.y, 1.1f);
    EXPECT_EQ(p.position.x, 100.5f);
    EXPECT_EQ(p.velocity.y, 0.0420000032f);
    EXPECT_EQ(p.velocity.x, 0.0720000044f);
    EXPECT_EQ(p.velocity.z, 0.0720000044f);

    // Beside the map there is nothing to land on.
    p.position = {-3.0f, 1.1f, 100.5f};
    p.velocity = {-0.2f, -0.1f, 0.0f};
    corpse_step(&p);
    EXPECT_LT(p.position.y, 1.1f);
    EXPECT_LT(p.position.x, -3.0f);
}

TEST_F(PhysicsTest, TickMovesConnectedSlotsOnly) {
    Player& walker = spawn(1, {256.5f, STAND_Y, 256.5f});
    walker.want_jump = 1;
    Player& body = spawn(2, {100.5f, 20.0f, 100.5f});
    body.alive = 0;
    Player& gone = spawn(4, {200.5f, 20.0f, 200.5f});
    gone.connected = 0;
    physics_tick();
    EXPECT_GT(walker.position.y, STAND_Y);
    EXPECT_EQ(body.velocity.y, -1.0f / 60.0f);
    EXPECT_LT(body.position.y, 20.0f);
    EXPECT_EQ(gone.position.y, 20.0f);
    EXPECT_EQ(gone.velocity.y, 0.0f);
}

} // namespace
