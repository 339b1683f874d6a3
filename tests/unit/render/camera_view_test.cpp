// The projection, the view rules and the frustum planes built by camera_apply.

#include "unit/game/player_test_world.h"

#include "render/matrix.h"
#include "render/view.h"

#include <cmath>

namespace {

constexpr float HALF_PI = 1.5707964f;

// A render point through view and projection: clip coordinates.
void to_eye(const float p[3], float out[4]) {
    const float in[4] = {p[0], p[1], p[2], 1.0f};
    matrix_vector(matrix_view, in, out);
}

float plane_value(int plane, float x, float y, float z) {
    const float* pl = camera.frustum[plane];
    return pl[0] * x + pl[1] * y + pl[2] * z + pl[3];
}

class CameraViewTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        settings.xres = 800;
        settings.yres = 600;
        settings.camera_fov = 70.0f;
        settings.render_distance = 128.0f;
        spawn(0, {50.5f, 30.0f, 50.5f});
    }
    // A free camera at (256, 40, 256) looking along +x, level: +z is to the right.
    static void free_camera_along_x() {
        camera.mode = CAM_FREE;
        camera.position = {256.0f, 40.0f, 256.0f};
        camera.yaw = HALF_PI;
        camera.pitch = HALF_PI;
    }
    static float focal() { return matrix_projection[1][1]; } // 1 / tan(fov / 2)
};

TEST_F(CameraViewTest, ProjectionZoomsOnlyWhileTheViewedPlayerAims) {
    const float normal = 1.0f / std::tan(70.0f * 3.14159265f / 360.0f);
    const float zoomed = 1.0f / std::tan(0.8228485f / 2.0f);
    struct Case {
        const char* name;
        int mode;
        bool attached;
        uint8_t tool, buttons, keys, alive;
        float expected;
    } cases[] = {
        {"aiming", CAM_FIRST_PERSON, false, TOOL_GUN, BUTTON_SECONDARY, 0, 1, zoomed},
        {"sprinting cancels", CAM_FIRST_PERSON, false, TOOL_GUN, BUTTON_SECONDARY, INPUT_SPRINT, 1, normal},
        {"not aiming", CAM_FIRST_PERSON, false, TOOL_GUN, 0, 0, 1, normal},
        {"no gun", CAM_FIRST_PERSON, false, TOOL_BLOCK, BUTTON_SECONDARY, 0, 1, normal},
        {"dead", CAM_FIRST_PERSON, false, TOOL_GUN, BUTTON_SECONDARY, 0, 0, normal},
        {"riding along", CAM_FREE, true, TOOL_GUN, BUTTON_SECONDARY, 0, 1, zoomed},
        {"orbit riding along", CAM_FOLLOW, true, TOOL_GUN, BUTTON_SECONDARY, 0, 1, zoomed},
        {"free, not riding", CAM_FREE, false, TOOL_GUN, BUTTON_SECONDARY, 0, 1, normal},
        {"death camera", CAM_DEATHFALL, true, TOOL_GUN, BUTTON_SECONDARY, 0, 1, normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.mode = c.mode;
        camera.follow_attached = c.attached;
        camera.follow_id = 0;
        Player& p = players[0];
        p.tool = c.tool;
        p.buttons = c.buttons;
        p.keys = c.keys;
        p.alive = c.alive;
        camera_apply();
        EXPECT_NEAR(focal(), c.expected, 1e-4f);
        EXPECT_NEAR(matrix_projection[0][0], c.expected * 600.0f / 800.0f, 1e-4f);
    }
    // Far plane at render distance + 64, near plane at 0.1.
    const float n = 0.1f, f = 192.0f;
    EXPECT_NEAR(matrix_projection[2][2], -(f + n) / (f - n), 1e-5f);
    EXPECT_NEAR(matrix_projection[3][2], -2.0f * f * n / (f - n), 1e-5f);
}

TEST_F(CameraViewTest, ViewRulesOfTheModes) {
    float eye[4];

    // Overview: straight down, -z at the top of the screen.
    camera.mode = CAM_OVERVIEW;
    camera.position = {256.0f, 79.0f, 256.0f};
    camera_apply();
    const float below[3] = {256.0f, 0.0f, 256.0f};
    to_eye(below, eye);
    EXPECT_NEAR(eye[0], 0.0f, 1e-4f);
    EXPECT_NEAR(eye[1], 0.0f, 1e-4f);
    EXPECT_NEAR(eye[2], -79.0f, 1e-4f);
    const float north[3] = {256.0f, 0.0f, 200.0f};
    to_eye(north, eye);
    EXPECT_NEAR(eye[1], 56.0f, 1e-3f);

    // First person: along the camera angles.
    free_camera_along_x();
    camera.mode = CAM_FIRST_PERSON;
    camera_apply();
    const float ahead[3] = {266.0f, 40.0f, 256.0f};
    to_eye(ahead, eye);
    EXPECT_NEAR(eye[2], -10.0f, 1e-3f);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);

    // Riding along: through the followed player's drawn look (+z), not the angles.
    Player& t = spawn(5, {100.5f, 30.0f, 100.5f});
    t.look_dir_drawn = {0.0f, 0.0f, 4.0f};
    camera.mode = CAM_FREE;
    camera.follow_id = 5;
    camera.follow_attached = true;
    camera.position = {100.5f, 31.1f, 100.5f};
    camera_apply();
    const float along_z[3] = {100.5f, 31.1f, 110.5f};
    to_eye(along_z, eye);
    EXPECT_NEAR(eye[2], -10.0f, 1e-3f);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);

    // Orbit, not riding: from behind at follow_distance, at the target.
    camera.mode = CAM_FOLLOW;
    camera.follow_attached = false;
    camera.follow_distance = 3.0f;
    camera.yaw = HALF_PI;
    camera.pitch = HALF_PI;
    camera_apply();
    const float target[3] = {100.5f, 30.0f, 100.5f};
    to_eye(target, eye);
    EXPECT_NEAR(eye[2], -3.0f, 1e-3f);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], 0.0f, 1e-3f);
    // In front of it (negative distance) it looks back at the target.
    camera.follow_distance = -0.6f;
    camera_apply();
    to_eye(target, eye);
    EXPECT_NEAR(eye[2], -0.6f, 1e-3f);
    const float behind_target[3] = {95.5f, 30.0f, 100.5f};
    to_eye(behind_target, eye);
    EXPECT_LT(eye[2], -5.0f); // the far side is ahead of the view

    // Death camera: along the local player's look, whatever the angles.
    camera.mode = CAM_DEATHFALL;
    camera.position = {50.0f, 30.0f, 50.0f};
    players[0].look_dir = {0.0f, 0.0f, -1.0f};
    camera_apply();
    const float minus_z[3] = {50.0f, 30.0f, 40.0f};
    to_eye(minus_z, eye);
    EXPECT_NEAR(eye[2], -10.0f, 1e-3f);

    // The model matrix is reset for the world.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) EXPECT_EQ(matrix_model[c][r], c == r ? 1.0f : 0.0f);
}

TEST_F(CameraViewTest, FrustumPlanesAreNormalisedAndInOrder) {
    free_camera_along_x();
    matrix_translate(matrix_model, 5.0f, 5.0f, 5.0f); // stale transforms are dropped first
    camera_apply();
    for (int i = 0; i < 6; i++) {
        const float* pl = camera.frustum[i];
        EXPECT_NEAR(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2], 1.0f, 1e-5f) << i;
        EXPECT_GT(plane_value(i, 276.0f, 40.0f, 256.0f), 0.0f) << i; // straight ahead is inside all
    }
    // Order: right, left, bottom, top, far, near.
    EXPECT_LT(plane_value(0, 276.0f, 40.0f, 356.0f), 0.0f);
    EXPECT_GT(plane_value(1, 276.0f, 40.0f, 356.0f), 0.0f);
    EXPECT_LT(plane_value(1, 276.0f, 40.0f, 156.0f), 0.0f);
    EXPECT_LT(plane_value(2, 276.0f, -60.0f, 256.0f), 0.0f);
    EXPECT_LT(plane_value(3, 276.0f, 140.0f, 256.0f), 0.0f);
    EXPECT_GT(plane_value(2, 276.0f, 140.0f, 256.0f), 0.0f);
    EXPECT_LT(plane_value(4, 256.0f + 300.0f, 40.0f, 256.0f), 0.0f);
    EXPECT_LT(plane_value(5, 256.05f, 40.0f, 256.0f), 0.0f);
    EXPECT_GT(plane_value(4, 256.05f, 40.0f, 256.0f), 0.0f);
    // Normalised planes measure distance: the near plane lies 0.1 ahead.
    EXPECT_NEAR(plane_value(5, 257.0f, 40.0f, 256.0f), 0.9f, 1e-3f);
}

TEST_F(CameraViewTest, BoxVisibility) {
    free_camera_along_x();
    camera_apply();
    // At 20 blocks the view reaches tan(35 deg) * 4/3 * 20 = 18.67 blocks to each side.
    struct Case {
        float x, y, z, w, h;
        int expected;
    } cases[] = {
        {276.0f, 39.0f, 256.0f, 1.0f, 2.0f, 2},   // ahead
        {236.0f, 39.0f, 256.0f, 1.0f, 2.0f, 0},   // behind
        {276.0f, 39.0f, 274.67f, 1.0f, 2.0f, 1},  // across the right edge
        {276.0f, 39.0f, 300.0f, 1.0f, 2.0f, 0},   // right of the view
        {276.0f, 39.0f, 211.0f, 1.0f, 2.0f, 0},   // left of the view
        {256.0f, 32.0f, 256.0f, 8.0f, 24.0f, 1},  // a chunk around the camera
        {256.0f + 191.5f, 39.0f, 256.0f, 1.0f, 2.0f, 1}, // across the far plane
        {256.0f + 250.0f, 39.0f, 256.0f, 1.0f, 2.0f, 0}, // beyond it
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera_box_visible(c.x, c.y, c.z, c.w, c.h), c.expected) << c.x << ", " << c.y << ", " << c.z;
}

} // namespace
