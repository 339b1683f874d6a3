// What the game step does besides running the tools: the respawn beeps of a
// spectating camera, the hold of a reload step and the tool bar ending aiming
// within the frame, and keys read only in a frame that stepped.

#include "tools_fixture.h"

#include "core/keys.h"
#include "game/game_step.h"

namespace {

TEST_F(ToolsTest, TheRespawnCountdownBeepsThreeTwoOneToASpectatingCameraWithTheHudShown) {
    sound_event_samples(&event_sounds);
    struct Case {
        const char* why;
        int mode;
        bool attached;
        bool hud_hidden;
        int beep2, beep1;
    } cases[] = {
        {"following", CAM_FOLLOW, false, false, 2, 1},
        {"riding along in the free camera", CAM_FREE, true, false, 2, 1},
        {"the free camera on its own shows no countdown", CAM_FREE, false, false, 0, 0},
        {"first person shows none", CAM_FIRST_PERSON, false, false, 0, 0},
        {"a hidden HUD hides the count and its beeps", CAM_FOLLOW, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        requested_sounds().clear();
        camera.mode = c.mode;
        camera.follow_attached = c.attached;
        key_state[ACTION_HIDE_HUD] = c.hud_hidden;
        gamestate.death_time = now();
        gamestate.respawn_delay = 5;
        gamestate.respawn_countdown_shown = -1;
        frames(6.0);
        EXPECT_EQ(sounds_of(event_sounds.beep2, PLAYER_SOUND_LOCAL), c.beep2);
        EXPECT_EQ(sounds_of(event_sounds.beep1, PLAYER_SOUND_LOCAL), c.beep1);
    }
    key_state[ACTION_HIDE_HUD] = 0;
    event_sounds = {};
}

TEST_F(ToolsTest, AReloadStepHoldsTheGunBackAndTheToolBarEndsToggledAimingInTheSameFrame) {
    settings.hold_down_sights = 0;
    Player& p = players[0];
    local_player.ammo = 4;
    click(2, 0); // aim
    click(2, 1);
    frame();
    ASSERT_EQ(p.buttons & BUTTON_SECONDARY, BUTTON_SECONDARY);

    ASSERT_TRUE(weapon_reload_start());
    frame();
    EXPECT_EQ(p.tool_use_time, now()) << "lowered by the reload step of this frame";
    EXPECT_EQ(p.buttons & BUTTON_SECONDARY, 0);

    // The bar alone, well after the last change: the sights go all the same.
    local_player.reloading = false;
    advance(1.0);
    frame(); // the bar of the reload times out
    click(2, 0);
    click(2, 1);
    frame();
    ASSERT_EQ(p.buttons & BUTTON_SECONDARY, BUTTON_SECONDARY);
    p.toolbar_visible = 1;
    p.toolbar_time = now();
    frame();
    EXPECT_EQ(p.buttons & BUTTON_SECONDARY, 0);
}

TEST_F(ToolsTest, KeysBecomeTheLocalPlayersOnlyInAFrameThatStepped) {
    key_state[ACTION_MOVE_FORWARD] = 1;
    advance(FRAME);
    game_step(0);
    EXPECT_EQ(players[0].keys & INPUT_FORWARD, 0);
    game_step(1);
    EXPECT_EQ(players[0].keys & INPUT_FORWARD, INPUT_FORWARD);
    key_state[ACTION_MOVE_FORWARD] = 0;
}

} // namespace
