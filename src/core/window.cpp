/*
 * Passes each window request to a function pointer in window_platform, testing the pointer first
 * and falling back to a neutral result when it is null.
 */
#include "core/window.h"

// Zeroed before any code runs, so even calls from static initialisers meet the fallbacks.
WindowPlatform window_platform = {};

double window_time_precise() {
    return window_platform.time ? window_platform.time() : 0.0;
}

// A float loses fine steps as time grows: from 16384 s on, neighbouring values lie about 2 ms
// apart.
float window_time() {
    return static_cast<float>(window_time_precise());
}

int window_cursor_mode() {
    return window_platform.cursor_mode ? window_platform.cursor_mode() : CURSOR_NORMAL;
}

void window_set_cursor_mode(int mode) {
    if (window_platform.set_cursor_mode) window_platform.set_cursor_mode(mode);
}

void window_set_title(const char* title) {
    if (window_platform.set_title) window_platform.set_title(title);
}

const char* window_key_name(int key) {
    return window_platform.key_name ? window_platform.key_name(key) : "";
}

void window_apply_video(int xres, int yres, int vsync, int fullscreen, int multisamples) {
    if (window_platform.apply_video) window_platform.apply_video(xres, yres, vsync, fullscreen, multisamples);
}

const char* window_clipboard_text() {
    return window_platform.clipboard ? window_platform.clipboard() : nullptr;
}
