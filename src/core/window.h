#pragma once
// The window as every room below app sees it: the window system's timer, the
// cursor mode, the title and key names, without the window system's headers.
// app/window.cpp plugs the window system in (window_platform) before anything
// reads the timer; until then the timer reads 0, the cursor counts as normal,
// key names are empty and the rest does nothing. Main thread only, except
// window_time and window_time_precise, which any thread may call.

// Filled once by app at start-up (window tests that open their own window fill
// `time`). Any entry may stay empty.
struct WindowPlatform {
    double (*time)();                  // seconds since the window system started
    int (*cursor_mode)();              // a CursorMode
    void (*set_cursor_mode)(int mode); // a CursorMode
    void (*set_title)(const char* title);
    const char* (*key_name)(int key); // never null when set
    // Multisampling hint for windows made later, size, swap-interval rule, and
    // full screen on the primary monitor or a window centred on it.
    void (*apply_video)(int xres, int yres, int vsync, int fullscreen, int multisamples);
    const char* (*clipboard)(); // the clipboard's text, or null when it holds none
};
extern WindowPlatform window_platform;

// Seconds since the window system started, as float.
float window_time();
// The same in double precision (the frame loop measures with it).
double window_time_precise();

enum CursorMode { CURSOR_NORMAL = 0, CURSOR_DISABLED = 1 };
int window_cursor_mode();
void window_set_cursor_mode(int mode);
void window_set_title(const char* title);
// A printable name for a key code (for the controls menu); "" when none.
const char* window_key_name(int key);
// The clipboard's text (owned by the window system, valid until the next
// call), or null when there is none.
const char* window_clipboard_text();
// The settings menu's "Apply changes" for the window (see apply_video).
void window_apply_video(int xres, int yres, int vsync, int fullscreen, int multisamples);
