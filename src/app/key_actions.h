#pragma once
// The global key handler: every key event that matches a binding (core/keys.h)
// reaches keys() before the active screen's own handler. It feeds the UI kit's
// editing keys and runs the program-wide actions (full screen, screenshot, map
// save). Main thread only.

// action: 0 press, 1 release, 2 repeat.
void keys(int id, int action, int ctrl);

// What keys() needs of the window system beyond the window facade
// (core/window.h, which also gives it the clipboard); app installs them when
// the window opens, tests put their own.
struct KeysPlatform {
    void (*toggle_fullscreen)();                            // the F11 switch
    bool (*read_pixels)(int w, int h, unsigned char* rgba); // colour buffer from (0,0), bottom row first
    // When set, the screenshot key asks for keys_screenshot to run once the next
    // frame is drawn and before it is shown: key events arrive after the buffer
    // swap, when what the back buffer holds is undefined.
    void (*defer_screenshot)();
};
extern KeysPlatform keys_platform;

// Writes "%ld.png" in the screenshots folder (base/paths.h: "screenshots" in
// portable mode) from the colour buffer and returns its name in
// `path`. The red chat line says "Saved screenshot as ..." only when the whole
// file was written and closed; otherwise "Could not save screenshot as ...:
// why", which is also logged as an error.
void keys_screenshot(char* path, int path_size);
