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
// Applies the swap-interval rule: vsync 0 or 1 as given, otherwise 0.
void window_apply_swap_interval(int vsync);
// Installs the window callbacks of the frame loop (framebuffer size, cursor,
// keys, mouse buttons, scroll, characters) on `window`.
void window_install_callbacks();
// The callbacks window_install_callbacks registers; tests call them to feed
// synthetic events exactly as the window system would.
void window_on_framebuffer_size(GLFWwindow* w, int width, int height);
void window_on_cursor_position(GLFWwindow* w, double x, double y);
void window_on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
void window_on_mouse_button(GLFWwindow* w, int button, int action, int mods);
void window_on_scroll(GLFWwindow* w, double xoffset, double yoffset);
void window_on_character(GLFWwindow* w, unsigned int codepoint);
// The F11 switch between a centred 800 x 600 window and full screen.
void window_toggle_fullscreen();
const char* window_clipboard();
// A printable name for a key code (for the controls menu).
const char* window_key_name(int key);
