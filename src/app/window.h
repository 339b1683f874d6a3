#pragma once
// The window-system glue: the one window, its callbacks, which route events to
// the active screen, and the services it plugs into core/window.h for the
// rooms below. Main thread only.

struct GLFWwindow;

extern GLFWwindow* window; // null until the window is created

// Points core/window.h's hooks at the window system (timer, cursor, title, key
// names). Safe before the window exists.
void window_platform_install();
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
