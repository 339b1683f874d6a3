#pragma once
// The window-system glue: the one window, its timer, cursor and callbacks.
// Main thread only, except window_time which any thread may read.

struct GLFWwindow;

extern GLFWwindow* window; // null until the window is created

// Seconds since the window system started, as float.
float window_time();
// The same in double precision (the frame loop measures with it).
double window_time_precise();

enum CursorMode { CURSOR_NORMAL = 0, CURSOR_DISABLED = 1 };
int window_cursor_mode();
void window_set_cursor_mode(int mode);
void window_set_title(const char* title);
void window_get_size(int* width, int* height);
// Applies the swap-interval rule: vsync 0 or 1 as given, otherwise 0.
void window_apply_swap_interval(int vsync);
// Installs the window callbacks of the frame loop (framebuffer size, cursor,
// keys, mouse buttons, scroll, characters) on `window`.
void window_install_callbacks();
// The F11 switch between a centred 800 x 600 window and full screen.
void window_toggle_fullscreen();
const char* window_clipboard();
// A printable name for a key code (for the controls menu).
const char* window_key_name(int key);
