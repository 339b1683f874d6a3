#pragma once
// Screens: each screen is a Hud, a table of callbacks through which the frame
// loop and the window callbacks reach whichever screen is active. Main thread.

#include <cstdint>

namespace uikit {
struct Context;
}
struct Texture;

// Button numbers: 0 left, 1 middle, 2 right. Action codes: 0 pressed,
// 1 released, 2 repeated. Raw actions are the window system's (0 released,
// 1 pressed, 2 repeated). ctrl is non-zero while Control is held.
struct Hud {
    int (*init)();
    void (*render_3d)();
    void (*render_2d)(uikit::Context* ctx, float scale_x, float scale_y);
    void (*keyboard)(int action_id, int raw_action, int ctrl, int key);
    void (*mouse_position)(double x, double y);
    void (*mouse_click)(double x, double y, int button, int action, int ctrl);
    void (*scroll)(double yoffset);
    void (*touch)(int id, int action, float x, float y); // nothing routes events to it
    Texture* (*ui_image)(int icon_id, bool* resize);
    uint8_t render_world;       // simulate and draw the world under this screen
    uint8_t render_localplayer; // draw the first-person view model
    uikit::Context* ctx;        // the screen's UI-kit context, or none
};

extern Hud hud_ingame;
extern Hud hud_serverlist;
extern Hud hud_settings;
extern Hud hud_controls;
extern Hud* hud_active; // never null once main_init has run

// Clears toggle key states, activates the screen, resets its UI context and
// calls its init; returns init's result (0 without one).
int hud_change(Hud* hud);

struct Notification {
    char text[256];
    uint32_t color; // red in the low byte
    float duration; // seconds
    float start;    // window_time when set
};
extern Notification notification;

// Sets the global notification, shown from now for `duration` seconds.
void notification_show(const char* text, uint32_t color, float duration);

extern int fps;
