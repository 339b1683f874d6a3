// The local key state reaching the local slot, crouching and standing up,
// and the two look smoothings.

#include "player_test_world.h"

#include "core/window.h"

#include <cmath>

namespace {

constexpr float STAND_Y = 3.255f;  // feet just above the land floor
// 0.9 below STAND_Y: the body position sits closer to the feet when crouched, so a crouch on the
// ground lowers the position while the feet stay where they are.
constexpr float CROUCH_Y = 2.355f; // the same feet, crouched

// Puts a patch of land under the bodies spawned near 256.5 and selects the first-person camera.
// Tests change key_state and call local_input_update by hand; no physics tick runs in between, so
// a changed position comes from the input code itself.
class InputTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        test_land(250, 262, 250, 262);
        camera.mode = CAM_FIRST_PERSON;
    }
};

TEST_F(InputTest, CrouchSinksAndStandsOnlyWhenThereIsRoom) {
    Player& p = spawn(0, {256.5f, STAND_Y, 256.5f});
    key_state[ACTION_CROUCH] = 1;
    local_input_update();
    EXPECT_TRUE(p.keys & INPUT_CROUCH);
    EXPECT_FLOAT_EQ(p.position.y, STAND_Y - 0.9f);
    // The smoothed position and the view model must drop in the same update as the body, with no
    // easing.
    EXPECT_FLOAT_EQ(p.smooth_pos.y, STAND_Y - 0.9f);
    EXPECT_FLOAT_EQ(local_player.viewmodel_y, STAND_Y - 0.9f);

    local_input_update(); // held: nothing more happens
    EXPECT_FLOAT_EQ(p.position.y, STAND_Y - 0.9f);

    // A ceiling where the standing head would be (map z 59).
    test_set_block(256, 256, 59);
    // Map z 59 spans render heights 4 to 5. The key is up, yet INPUT_CROUCH must survive repeated
    // updates: the bit tells the body's real stance, not the state of the key.
    key_state[ACTION_CROUCH] = 0;
    for (int i = 0; i < 3; i++) local_input_update();
    EXPECT_TRUE(p.keys & INPUT_CROUCH);
    EXPECT_FLOAT_EQ(p.position.y, STAND_Y - 0.9f);

    test_remove_block(256, 256, 59);
    // No new key event is needed. The release is still pending, so the first update with free
    // headroom stands the body up.
    local_input_update();
    EXPECT_FALSE(p.keys & INPUT_CROUCH);
    EXPECT_FLOAT_EQ(p.position.y, STAND_Y);
    EXPECT_FLOAT_EQ(p.smooth_pos.y, STAND_Y);
}

TEST_F(InputTest, CrouchInTheAirMovesTheLegsNotTheBody) {
    Player& p = spawn(0, {256.5f, 20.0f, 256.5f});
    p.in_air = 1;
    key_state[ACTION_CROUCH] = 1;
    local_input_update();
    EXPECT_TRUE(p.keys & INPUT_CROUCH);
    EXPECT_EQ(p.position.y, 20.0f);

    key_state[ACTION_CROUCH] = 0;
    local_input_update(); // the legs fit below
    EXPECT_FALSE(p.keys & INPUT_CROUCH);
    EXPECT_EQ(p.position.y, 20.0f);

    // Crouched just above the floor the legs do not fit: the body rises instead.
    p.position = p.smooth_pos = {256.5f, CROUCH_Y, 256.5f};
    // in_air is still 1 and the crouch key still up, so this update tries to stand. The feet are
    // at about 2.005 and the land surface at 2, which leaves no room for legs 0.9 longer.
    p.keys = INPUT_CROUCH;
    local_input_update();
    EXPECT_FALSE(p.keys & INPUT_CROUCH);
    EXPECT_FLOAT_EQ(p.position.y, CROUCH_Y + 0.9f);
}

TEST_F(InputTest, KeysJumpAndTheChatLine) {
    Player& p = spawn(0, {256.5f, STAND_Y, 256.5f});
    // Both flags are cleared first to show that the update itself sets them for the local slot.
    p.alive = 0;
    p.connected = 0;
    key_state[ACTION_MOVE_FORWARD] = 1;
    key_state[ACTION_MOVE_RIGHT] = 1;
    key_state[ACTION_SPRINT] = 1;
    key_state[ACTION_JUMP] = 1;
    local_input_update();
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.keys, INPUT_FORWARD | INPUT_RIGHT | INPUT_SPRINT | INPUT_JUMP);
    EXPECT_EQ(p.want_jump, 1);

    // In the air a held jump key starts nothing; back on the ground it does.
    p.want_jump = 0;
    p.in_air = 1;
    local_input_update();
    EXPECT_EQ(p.want_jump, 0);
    p.in_air = 0;
    local_input_update();
    EXPECT_EQ(p.want_jump, 1);

    // ACTION_MOVE_RIGHT stays down from above, which is why INPUT_RIGHT is still expected below.
    key_state[ACTION_MOVE_FORWARD] = 0;
    key_state[ACTION_SPRINT] = 0;
    key_state[ACTION_JUMP] = 0;
    key_state[ACTION_SNEAK] = 1;
    local_input_update();
    EXPECT_EQ(p.keys, INPUT_RIGHT | INPUT_SNEAK);

    // An open chat line holds the body still, whatever is typed.
    chat_mode = 1;
    // A held button and a held jump key give the chat rule something to suppress; without them the
    // zeros below would prove nothing.
    local_player.primary_down = true;
    key_state[ACTION_MOVE_FORWARD] = 1;
    // Still 1 from the ground jump above, as no player_step has consumed it.
    p.want_jump = 0;
    key_state[ACTION_JUMP] = 1;
    local_input_update();
    EXPECT_EQ(p.keys, 0);
    EXPECT_EQ(p.buttons, 0);
    EXPECT_EQ(p.want_jump, 0);
}

TEST_F(InputTest, SprintLowersTheToolAndTheBarShowsOnceWhenItEnds) {
    Player& p = spawn(0, {256.5f, STAND_Y, 256.5f});
    const float start = window_time();
    // An old time, so that the refresh made by sprinting can be told from the value set here.
    p.tool_change_time = start - 10.0f;
    key_state[ACTION_SPRINT] = 1;
    local_input_update();
    EXPECT_GE(p.tool_change_time, start);
    EXPECT_EQ(p.toolbar_visible, 0);

    key_state[ACTION_SPRINT] = 0;
    // The sprint kept tool_change_time fresh, so the first update without it finds a recent change
    // and shows the bar.
    local_input_update();
    EXPECT_EQ(p.toolbar_visible, 1);
    EXPECT_GE(p.toolbar_time, start);

    // Long after the last tool change nothing is shown.
    p.toolbar_visible = 0;
    p.tool_change_time = window_time() - 0.5f;
    local_input_update();
    EXPECT_EQ(p.toolbar_visible, 0);
}

TEST_F(InputTest, ButtonsRule) {
    struct Case {
        const char* name;
        uint8_t tool;
        int hold_down_sights;
        uint8_t toolbar_visible;
        bool secondary_down;
        // The secondary bit in p.buttons going into the update, and the one it must leave.
        uint8_t before, after;
    } cases[] = {
        {"spade follows the button", TOOL_SPADE, 0, 0, true, 0, BUTTON_SECONDARY},
        {"spade released", TOOL_SPADE, 0, 0, false, BUTTON_SECONDARY, 0},
        {"toggled aim is kept on", TOOL_GUN, 0, 0, false, BUTTON_SECONDARY, BUTTON_SECONDARY},
        {"toggled aim is kept off", TOOL_GUN, 0, 0, true, 0, 0},
        {"held aim follows the button", TOOL_GUN, 1, 0, true, 0, BUTTON_SECONDARY},
        {"held aim released", TOOL_GUN, 1, 0, false, BUTTON_SECONDARY, 0},
        {"held aim while the bar shows", TOOL_GUN, 1, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, so each row calls it again to start from a fresh
        // world.
        SetUp();
        Player& p = spawn(0, {256.5f, STAND_Y, 256.5f});
        p.tool = c.tool;
        p.toolbar_visible = c.toolbar_visible;
        p.tool_change_time = window_time() - 10.0f; // keep the bar as it is
        p.buttons = c.before;
        settings.hold_down_sights = c.hold_down_sights;
        local_player.secondary_down = c.secondary_down;
        // Held in every row: the primary button must pass through whatever the tool, the aim
        // setting or the bar.
        local_player.primary_down = true;
        local_input_update();
        EXPECT_EQ(p.buttons & BUTTON_SECONDARY, c.after);
        EXPECT_EQ(p.buttons & BUTTON_PRIMARY, BUTTON_PRIMARY);
    }
}

TEST_F(InputTest, ViewModelLagsBehindVerticalMotion) {
    Player& p = spawn(0, {256.5f, 10.0f, 256.5f});
    p.velocity = {0.0f, 0.5f, 0.0f};
    p.in_air = 1;
    local_input_update();
    // Rising at 0.5 puts the view model 0.2 below the body, 0.4 of the speed: 10 - 0.2 = 9.8.
    EXPECT_FLOAT_EQ(local_player.viewmodel_y, 9.8f);
}

TEST_F(InputTest, RemoteLookSmoothingUsesUnrenormalisedWeights) {
    Player& local = spawn(0, {10, 10, 10});
    Player& remote = spawn(1, {20, 10, 10});
    Player& gone = spawn(2, {30, 10, 10});
    gone.connected = 0;
    // All three slots get the same gap between drawn and real look, so a slot that stays put was
    // skipped.
    for (Player* p : {&local, &remote, &gone}) {
        p->look_dir_drawn = {1.0f, 0.0f, 0.0f};
        p->look_dir = {0.0f, 0.0f, 1.0f};
    }
    player_smooth_remote_looks(1.0f / 60.0f);
    EXPECT_NEAR(remote.look_dir_drawn.x, 0.9f, 1e-5f);
    EXPECT_NEAR(remote.look_dir_drawn.z, 0.1f, 1e-5f);
    EXPECT_EQ(local.look_dir_drawn.x, 1.0f);
    EXPECT_EQ(gone.look_dir_drawn.x, 1.0f);

    // A half step weighs 0.9^0.5 old and 0.1^0.5 new: more than the whole.
    remote.look_dir_drawn = {1.0f, 0.0f, 0.0f};
    // The exponent is the step counted in sixtieths of a second, here 0.5. The weights add up to 1
    // at a full step but to about 1.265 here.
    player_smooth_remote_looks(1.0f / 120.0f);
    EXPECT_NEAR(remote.look_dir_drawn.x, 0.9486833f, 1e-5f);
    EXPECT_NEAR(remote.look_dir_drawn.z, 0.3162278f, 1e-5f);
}

TEST_F(InputTest, LocalLookFollowsTheCameraWithALag) {
    Player& p = spawn(0, {10, 10, 10});
    p.look_dir_drawn = p.look_dir = {1.0f, 0.0f, 0.0f};
    camera.yaw = 0.0f; // camera looks along +z, level
    camera.pitch = 1.5707964f;
    // One step keeps 0.7 of the old drawn look and takes 0.3 of the camera direction. The drawn
    // look keeps that shortened length, while look_dir is the same vector scaled to length 1.
    player_smooth_local_look(1.0f / 60.0f);
    EXPECT_NEAR(p.look_dir_drawn.x, 0.7f, 1e-5f);
    EXPECT_NEAR(p.look_dir_drawn.z, 0.3f, 1e-5f);
    const float len = std::hypot(0.7f, 0.3f);
    EXPECT_NEAR(p.look_dir.x, 0.7f / len, 1e-5f);
    EXPECT_NEAR(p.look_dir.z, 0.3f / len, 1e-5f);
    // The old direction shrinks by 0.7 each step, so after two seconds nothing measurable of it is
    // left.
    for (int i = 0; i < 120; i++) player_smooth_local_look(1.0f / 60.0f);
    EXPECT_NEAR(p.look_dir.z, 1.0f, 1e-4f);
    EXPECT_NEAR(p.look_dir.x, 0.0f, 1e-4f);
}

} // namespace
