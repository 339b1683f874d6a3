#pragma once
// Screens: each screen is a table of callbacks through which the frame
// loop, the window callbacks and the frame composition reach whichever screen
// is active. The screens themselves are ui's (ui/screens.h); the table lives
// here because the frame composition draws the active one. Main thread only.

#include <cstdint>

namespace uikit {
struct Context;
}
struct Texture;

// Button numbers: 0 left, 1 middle, 2 right. Action codes: 0 pressed,
// 1 released, 2 repeated. Raw actions are the window system's (0 released,
// 1 pressed, 2 repeated). ctrl is non-zero while Control is held. Every slot
// may be empty; callers test before calling.
// Every slot starts empty, so a table names only the slots it fills.
struct Screen {
    int (*init)() = nullptr;
    void (*render_3d)() = nullptr;
    void (*render_2d)(uikit::Context* ctx, float scale_x, float scale_y) = nullptr;
    void (*keyboard)(int action_id, int raw_action, int ctrl, int key) = nullptr;
    void (*mouse_position)(double x, double y) = nullptr;
    void (*mouse_click)(double x, double y, int button, int action, int ctrl) = nullptr;
    void (*scroll)(double yoffset) = nullptr;
    Texture* (*ui_image)(int icon_id, bool* resize) = nullptr;
    uint8_t render_world = 0;       // simulate and draw the world under this screen
    uint8_t render_localplayer = 0; // draw the first-person view model
    uikit::Context* ctx = nullptr;  // the screen's UI-kit context, or none
};

extern Screen* screen_active; // never null once main_init has run

// Clears toggle key states, activates the screen, resets its UI context and
// calls its init; returns init's result (0 without one). Asked for while a
// frame is drawn (a screen's own button, say), the switch waits until
// frame_render ends and 0 is returned, so one frame never draws one screen's
// commands with another screen's icons; of several such requests the last wins.
int screen_change(Screen* hud);

// frame_render brackets its drawing with these; screen_frame_end runs a switch
// asked for in between.
void screen_frame_begin();
void screen_frame_end();
