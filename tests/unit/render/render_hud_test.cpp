// The screen switch: toggles cleared, the context reset and init run at once,
// and a switch asked for while the frame draws held until the frame ends.

#include "core/keys.h"
#include "game/client_state.h"
#include "render/font.h"
#include "render/screen.h"
#include "uikit/uikit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int inits[3];
Screen screens[3] = {
    {.init = [] { return ++inits[0]; }},
    {.init = [] { return ++inits[1]; }},
    {.init = [] { return ++inits[2]; }},
};

class RenderHud : public ::testing::Test {
protected:
    void SetUp() override {
        keys_register_all();
        client_state_reset();
        std::memset(inits, 0, sizeof inits);
    }
    void TearDown() override { screen_active = nullptr; }
};

TEST_F(RenderHud, SwitchRunsAtOnceOutsideTheFrame) {
    uikit::Context ctx;
    uikit::context_init(&ctx);
    ctx.mouse_pos = {5, 5};
    screens[0].ctx = &ctx;
    key_state[ACTION_VIEW_MAP] = 1;     // a toggle
    key_state[ACTION_MOVE_FORWARD] = 1; // held
    EXPECT_EQ(screen_change(&screens[0]), 1);
    screens[0].ctx = nullptr;
    EXPECT_EQ(screen_active, &screens[0]);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);
    EXPECT_EQ(ctx.mouse_pos.x, 0); // a fresh context
    EXPECT_EQ(ctx.text_height, ui_text_height);
    EXPECT_EQ(ctx.style.colors[uikit::COLOR_PANEL_BG].a, 192);
}

TEST_F(RenderHud, SwitchAskedForWhileDrawingWaitsForTheEndOfTheFrame) {
    screen_change(&screens[0]);
    key_state[ACTION_VIEW_MAP] = 1;
    screen_frame_begin();
    EXPECT_EQ(screen_change(&screens[1]), 0);
    EXPECT_EQ(screen_change(&screens[2]), 0); // the last request wins
    EXPECT_EQ(screen_active, &screens[0]);
    EXPECT_EQ(inits[1] + inits[2], 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);

    screen_frame_end();
    EXPECT_EQ(screen_active, &screens[2]);
    EXPECT_EQ(inits[1], 0);
    EXPECT_EQ(inits[2], 1);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);

    // Nothing is left pending for the next frame.
    screen_frame_begin();
    screen_frame_end();
    EXPECT_EQ(inits[2], 1);
}

} // namespace
