// Mouse look and the per-step update of the camera modes on the flat map
// (render cells y = 0 are the floor).

#include "player_test_world.h"

#include "game/game_step.h"

#include <cmath>

namespace {

constexpr float STEP = 1.0f / 60.0f;
constexpr float HALF_PI = 1.5707964f;

// Render cell (x, y, z) as a map block.
void set_render_cell(int x, int y, int z) { test_set_block(x, z, 63 - y); }

class CameraTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        settings.mouse_sensitivity = 5.0f; // 0.002 rad per pixel
        spawn(0, {50.5f, 30.0f, 50.5f});  // the local player, team A
    }
    // A fresh cursor origin, so a test's first movement counts from (x, y).
    static void cursor_at(double x, double y) {
        camera_look_enabled = false;
        camera_mouse_moved(x, y);
        camera_look_enabled = true;
    }
    // Look along +x, level.
    static void look_along_x() {
        camera.yaw = HALF_PI;
        camera.pitch = HALF_PI;
    }
};

TEST_F(CameraTest, MouseLookClampsPitchAndWrapsYaw) {
    cursor_at(100, 100);
    camera.yaw = 1.0f;
    camera.pitch = 1.5f;
    camera_mouse_moved(150, 110);
    EXPECT_NEAR(camera.yaw, 0.9f, 1e-5f); // right turns towards smaller yaw
    EXPECT_NEAR(camera.pitch, 1.52f, 1e-5f);

    camera_mouse_moved(150, 1e7);
    EXPECT_EQ(camera.pitch, 3.14f);
    camera_mouse_moved(150, -1e7);
    EXPECT_EQ(camera.pitch, 0.005f);

    camera.yaw = 6.29f;
    camera_mouse_moved(150, -1e7);
    EXPECT_NEAR(camera.yaw, 0.007f, 1e-5f);
    camera.yaw = 0.05f;
    camera_mouse_moved(200, -1e7); // 0.1 to the right
    EXPECT_NEAR(camera.yaw, 6.233f, 1e-5f);

    settings.inverty = 1;
    camera.pitch = 1.5f;
    camera_mouse_moved(200, -1e7 + 10);
    EXPECT_NEAR(camera.pitch, 1.48f, 1e-5f);
}

TEST_F(CameraTest, ReleasedCursorDoesNotTurnAndDoesNotJumpAfterwards) {
    cursor_at(100, 100);
    camera.yaw = 1.0f;
    camera_look_enabled = false;
    camera_mouse_moved(900, 700); // the cursor wanders over a menu
    EXPECT_EQ(camera.yaw, 1.0f);
    camera_look_enabled = true;
    camera_mouse_moved(910, 700);
    EXPECT_NEAR(camera.yaw, 0.98f, 1e-5f); // only the 10 pixels since
}

TEST_F(CameraTest, AimingWithAGunHalvesMouseLook) {
    struct Case {
        int mode;
        uint8_t tool, buttons;
        float turn;
    } cases[] = {
        {CAM_FIRST_PERSON, TOOL_GUN, BUTTON_SECONDARY, 0.05f},
        {CAM_FIRST_PERSON, TOOL_GUN, 0, 0.1f},
        {CAM_FIRST_PERSON, TOOL_SPADE, BUTTON_SECONDARY, 0.1f},
        {CAM_FREE, TOOL_GUN, BUTTON_SECONDARY, 0.1f},
    };
    for (const Case& c : cases) {
        camera.mode = c.mode;
        players[0].tool = c.tool;
        players[0].buttons = c.buttons;
        cursor_at(0, 0);
        camera.yaw = 3.0f;
        camera_mouse_moved(50, 0);
        EXPECT_NEAR(camera.yaw, 3.0f - c.turn, 1e-5f) << c.mode << " " << int(c.tool) << " " << int(c.buttons);
    }
}

TEST_F(CameraTest, OverviewAndFirstPersonPlaceTheCamera) {
    camera.mode = CAM_OVERVIEW;
    camera_update(STEP);
    EXPECT_EQ(camera.position.x, 256.0f);
    EXPECT_EQ(camera.position.y, 79.0f);
    EXPECT_EQ(camera.position.z, 256.0f);

    camera.mode = CAM_FIRST_PERSON;
    Player& p = players[0];
    p.velocity = {0.1f, 0.0f, 0.0f};
    p.in_air = 1; // crouching in the air keeps the body where it is
    key_state[ACTION_MOVE_FORWARD] = 1;
    camera_update(STEP);
    game_step(1); // where the keys become the player's
    EXPECT_EQ(p.keys & INPUT_FORWARD, INPUT_FORWARD);
    EXPECT_FLOAT_EQ(camera.position.y, p.smooth_pos.y + 1.1f);
    EXPECT_EQ(camera.position.x, p.smooth_pos.x);
    EXPECT_EQ(camera.velocity.x, 0.1f);
    key_state[ACTION_CROUCH] = 1;
    camera_update(STEP);
    game_step(1);
    EXPECT_FLOAT_EQ(camera.position.y, p.smooth_pos.y + 1.05f);
}

TEST_F(CameraTest, FreeCameraStopsAtTheFloorAndTheSidesButRisesWithoutLimit) {
    camera.mode = CAM_FREE;
    camera.position = {100.5f, 3.0f, 100.5f};
    key_state[ACTION_CROUCH] = 1; // down
    for (int i = 0; i < 120; i++) camera_update(STEP);
    EXPECT_GT(camera.position.y, 1.4f); // the 0.8 cube never touches the floor cell
    EXPECT_LT(camera.position.y, 2.0f);

    // Through a hole in the floor the camera still stops at y = 0.
    test_remove_block(100, 100, 63);
    for (int i = 0; i < 120; i++) camera_update(STEP);
    EXPECT_GE(camera.position.y, 0.0f);
    EXPECT_LT(camera.position.y, 0.6f);
    key_state[ACTION_CROUCH] = 0;

    // Sideways out of the map: -x, then +z.
    camera.position = {1.0f, 30.0f, 510.0f};
    camera.yaw = 3.0f * HALF_PI; // along -x
    camera.pitch = HALF_PI;
    key_state[ACTION_MOVE_FORWARD] = 1;
    for (int i = 0; i < 60; i++) camera_update(STEP);
    EXPECT_GE(camera.position.x, 0.0f);
    camera.yaw = 0.0f; // along +z
    for (int i = 0; i < 60; i++) camera_update(STEP);
    EXPECT_LE(camera.position.z, 512.0f);
    EXPECT_GT(camera.position.z, 511.0f);
    key_state[ACTION_MOVE_FORWARD] = 0;

    key_state[ACTION_JUMP] = 1; // up
    for (int i = 0; i < 1200; i++) camera_update(STEP);
    EXPECT_GT(camera.position.y, 500.0f);
}

TEST_F(CameraTest, FreeCameraGlidesToAStop) {
    camera.mode = CAM_FREE;
    camera.position = {100.5f, 30.0f, 100.5f};
    look_along_x();
    key_state[ACTION_MOVE_FORWARD] = 1;
    camera_update(STEP);
    const float held = camera.position.x - 100.5f;
    EXPECT_NEAR(held, 32.0f * STEP * std::pow(0.0025f, STEP), 1e-4f);
    key_state[ACTION_MOVE_FORWARD] = 0;

    float last = held;
    float x = camera.position.x;
    for (int i = 0; i < 10; i++) {
        camera_update(STEP);
        const float moved = camera.position.x - x;
        x = camera.position.x;
        EXPECT_NEAR(moved / last, std::pow(0.0025f, STEP), 1e-4f);
        last = moved;
    }
    for (int i = 0; i < 2000; i++) camera_update(STEP);
    x = camera.position.x;
    camera_update(STEP);
    EXPECT_LT(camera.position.x - x, 1e-6f);
    EXPECT_LT(camera.position.x, 100.5f + 6.0f); // about 5 blocks of glide in all
}

TEST_F(CameraTest, FreeCameraIgnoresMovementKeysWhileChatting) {
    camera.mode = CAM_FREE;
    camera.position = {100.5f, 30.0f, 100.5f};
    chat_mode = 1;
    key_state[ACTION_MOVE_FORWARD] = 1;
    key_state[ACTION_JUMP] = 1;
    camera_update(STEP);
    EXPECT_EQ(camera.position.x, 100.5f);
    EXPECT_EQ(camera.position.y, 30.0f);
}

TEST_F(CameraTest, FreeCameraRidesAlongWithTheFollowedPlayer) {
    Player& t = spawn(5, {200.5f, 20.0f, 200.5f});
    t.keys = INPUT_CROUCH;
    t.velocity = {0.2f, 0.0f, 0.0f};
    camera.mode = CAM_FREE;
    camera.follow_id = 5;
    camera.follow_attached = true;
    camera_update(STEP);
    EXPECT_EQ(camera.position.x, 200.5f);
    EXPECT_FLOAT_EQ(camera.position.y, 21.05f);
    EXPECT_EQ(camera.velocity.x, 0.2f);

    t.alive = 0; // a dead target leaves the camera free where it is
    camera_update(STEP);
    EXPECT_EQ(camera.position.x, 200.5f);
}

TEST_F(CameraTest, FollowTargetSkipsInvalidSlots) {
    spawn(1, {1, 30, 1}).connected = 0; // team A but gone
    spawn(2, {2, 30, 2}).team = TEAM_B;
    spawn(3, {3, 30, 3});
    camera.mode = CAM_FOLLOW;
    camera.follow_id = 1;
    camera_update(STEP);
    EXPECT_EQ(camera.follow_id, 3);

    // A spectator may follow anyone in a team, but no spectator.
    players[0].team = TEAM_SPECTATOR;
    players[3].team = TEAM_SPECTATOR;
    camera.follow_id = 3;
    camera_update(STEP);
    EXPECT_EQ(camera.follow_id, 2);

    // Nobody to follow: the slot stays as it was.
    players[2].team = TEAM_SPECTATOR;
    camera.follow_id = 7;
    camera_update(STEP);
    EXPECT_EQ(camera.follow_id, 7);
}

TEST_F(CameraTest, MouseButtonsPickTheFollowedPlayer) {
    // Valid targets: 0 (the local player), 3, 4 and 9; 9 is dead.
    spawn(2, {2, 30, 2}).team = TEAM_B;
    spawn(3, {60.5f, 30, 60.5f});
    spawn(4, {90.5f, 30, 90.5f});
    spawn(9, {86.5f, 30, 86.5f}).alive = 0;
    camera.mode = CAM_FREE;
    camera.follow_id = 4;
    camera.follow_distance = 3.0f;
    camera_pick_follow(0);
    EXPECT_EQ(camera.follow_id, 3);
    EXPECT_EQ(camera.follow_distance, 0.0f);
    EXPECT_TRUE(camera.follow_attached);
    camera_pick_follow(0);
    EXPECT_EQ(camera.follow_id, 0);
    camera_pick_follow(0); // wraps below 0
    EXPECT_EQ(camera.follow_id, 9);
    camera_pick_follow(2); // and forward over 255
    EXPECT_EQ(camera.follow_id, 0);

    camera_pick_follow(1); // the middle button only works in the orbit mode
    EXPECT_EQ(camera.follow_id, 0);
    camera.mode = CAM_FOLLOW;
    camera.position = {85.0f, 30.0f, 85.0f};
    camera_pick_follow(1);
    EXPECT_EQ(camera.follow_id, 4); // nearest alive other than the current
    camera_pick_follow(1);
    EXPECT_EQ(camera.follow_id, 3); // 9 is nearer but dead

    camera.mode = CAM_FIRST_PERSON; // not a spectator mode: nothing changes
    camera_pick_follow(2);
    EXPECT_EQ(camera.follow_id, 3);
}

TEST_F(CameraTest, OrbitCameraBacksAwayAndJumpsInFrontOfWalls) {
    Player& t = spawn(5, {100.52f, 30.5f, 100.5f});
    camera.mode = CAM_FOLLOW;
    camera.follow_id = 5;
    look_along_x();
    camera_update(STEP);
    EXPECT_NEAR(camera.follow_distance, 8.0f * STEP, 1e-6f);
    EXPECT_NEAR(camera.position.x, t.position.x - 8.0f * STEP, 1e-4f);
    for (int i = 0; i < 60; i++) camera_update(STEP);
    EXPECT_EQ(camera.follow_distance, 5.0f);
    EXPECT_NEAR(camera.position.x, t.position.x - 5.0f, 1e-4f);

    // A wall 2.5 blocks behind: the first blocked probe cube is at t = 2.35.
    for (int y = 28; y <= 33; y++)
        for (int z = 98; z <= 102; z++) set_render_cell(97, y, z);
    camera_update(STEP);
    EXPECT_NEAR(camera.follow_distance, 2.25f, 1e-4f);

    // Inside a wall: the camera goes to the first free spot in front and looks back.
    for (int y = 28; y <= 33; y++)
        for (int z = 98; z <= 102; z++) set_render_cell(99, y, z), set_render_cell(100, y, z);
    camera_update(STEP);
    EXPECT_NEAR(camera.follow_distance, -0.6f, 1e-4f);
    EXPECT_NEAR(camera.position.x, t.position.x + 0.6f, 1e-4f);

    // A dead target is orbited one block higher.
    t.alive = 0;
    camera.follow_distance = 0.0f;
    camera_update(STEP);
    EXPECT_NEAR(camera.position.y, t.position.y + 1.0f, 1e-4f);
}

TEST_F(CameraTest, OrbitCameraRidesAlongWhenAttached) {
    Player& t = spawn(5, {100.5f, 30.5f, 100.5f});
    camera.mode = CAM_FOLLOW;
    camera.follow_id = 5;
    camera.follow_attached = true;
    camera_update(STEP);
    EXPECT_EQ(camera.position.x, t.smooth_pos.x);
    EXPECT_FLOAT_EQ(camera.position.y, t.smooth_pos.y + 1.1f);
}

TEST_F(CameraTest, DeathCameraFliesAwayFallsBouncesAndHandsOver) {
    spawn(7, {100.0f, 40.0f, 100.0f}).team = TEAM_B;
    camera.mode = CAM_FIRST_PERSON;
    camera.position = {103.0f, 40.0f, 104.0f};
    camera_start_deathfall(7);
    EXPECT_EQ(camera.mode, CAM_DEATHFALL);
    EXPECT_EQ(camera.follow_id, 0);
    EXPECT_NEAR(camera.fall_velocity.x, 1.8f, 1e-5f);
    EXPECT_NEAR(camera.fall_velocity.z, 2.4f, 1e-5f);
    EXPECT_EQ(camera.fall_velocity.y, 0.0f);

    camera_update(STEP);
    EXPECT_NEAR(camera.fall_velocity.y, -32.0f * STEP, 1e-5f);
    EXPECT_NEAR(camera.position.x, 103.0f + 1.8f * STEP, 1e-4f);
    EXPECT_NEAR(camera.position.y, 40.0f - 32.0f * STEP * STEP, 1e-4f);

    // Down to the floor, bounce by bounce, until it rests and orbits the body.
    int bounces = 0;
    float horizontal = camera.fall_velocity.x;
    for (int i = 0; i < 5000 && camera.mode == CAM_DEATHFALL; i++) {
        const float vy = camera.fall_velocity.y;
        const Vec3f before = camera.position;
        camera_update(STEP);
        if (camera.fall_velocity.x != horizontal) {
            bounces++;
            EXPECT_FLOAT_EQ(camera.fall_velocity.x, horizontal * 0.5f);
            EXPECT_FLOAT_EQ(camera.fall_velocity.y, vy * -0.5f);
            EXPECT_EQ(camera.position.y, before.y); // it stays where it was
            horizontal = camera.fall_velocity.x;
        }
        EXPECT_GT(camera.position.y, 1.0f);
    }
    EXPECT_GE(bounces, 3);
    EXPECT_EQ(camera.mode, CAM_FOLLOW);
    EXPECT_LT(std::hypot(camera.fall_velocity.x, camera.fall_velocity.y, camera.fall_velocity.z), 0.05f);
}

TEST_F(CameraTest, DeathCameraAfterOwnDeathMovesAwayFromTheOrigin) {
    camera.position = {0.0f, 30.0f, 40.0f};
    camera_start_deathfall(0);
    EXPECT_NEAR(camera.fall_velocity.y, 1.8f, 1e-5f);
    EXPECT_NEAR(camera.fall_velocity.z, 2.4f, 1e-5f);

    // Killed from the very spot of the camera: no direction, no NaN.
    spawn(7, {10.0f, 30.0f, 10.0f});
    camera.position = {10.0f, 30.0f, 10.0f};
    camera_start_deathfall(7);
    EXPECT_EQ(camera.fall_velocity.x, 0.0f);
    EXPECT_EQ(camera.fall_velocity.y, 0.0f);
    camera_update(STEP);
    EXPECT_LT(camera.position.y, 30.0f);
}

} // namespace
