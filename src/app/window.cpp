#include "app/window.h"

#include "app/key_actions.h"
#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "base/log.h"
#include "core/window.h"
#include "render/context.h"
#include "render/font.h"
#include "render/screen.h"
#include "uikit/uikit.h"

#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstring>

GLFWwindow* window = nullptr;

namespace {

// Only two modes are reported: any GLFW mode other than disabled reads as CURSOR_NORMAL, and so
// does a missing window.
int cursor_mode() {
    if (!window) return CURSOR_NORMAL;
    return glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED ? CURSOR_DISABLED : CURSOR_NORMAL;
}

void set_cursor_mode(int mode) {
    if (!window) return;
    glfwSetInputMode(window, GLFW_CURSOR, mode == CURSOR_DISABLED ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

void set_title(const char* title) {
    if (window) glfwSetWindowTitle(window, title);
}

// Names of the keys the window system does not name (they type no character),
// and of the keypad's, whose characters would read like the main keys'.
const char* key_name_from_table(int key) {
    switch (key) {
    case GLFW_KEY_SPACE: return "Space";
    case GLFW_KEY_ESCAPE: return "Escape";
    case GLFW_KEY_ENTER: return "Enter";
    case GLFW_KEY_TAB: return "Tab";
    case GLFW_KEY_BACKSPACE: return "Backspace";
    case GLFW_KEY_INSERT: return "Insert";
    case GLFW_KEY_DELETE: return "Delete";
    case GLFW_KEY_RIGHT: return "Right";
    case GLFW_KEY_LEFT: return "Left";
    case GLFW_KEY_DOWN: return "Down";
    case GLFW_KEY_UP: return "Up";
    case GLFW_KEY_PAGE_UP: return "Page Up";
    case GLFW_KEY_PAGE_DOWN: return "Page Down";
    case GLFW_KEY_HOME: return "Home";
    case GLFW_KEY_END: return "End";
    case GLFW_KEY_CAPS_LOCK: return "Caps Lock";
    case GLFW_KEY_SCROLL_LOCK: return "Scroll Lock";
    case GLFW_KEY_NUM_LOCK: return "Num Lock";
    case GLFW_KEY_PRINT_SCREEN: return "Print Screen";
    case GLFW_KEY_PAUSE: return "Pause";
    case GLFW_KEY_KP_DECIMAL: return "Num .";
    case GLFW_KEY_KP_DIVIDE: return "Num /";
    case GLFW_KEY_KP_MULTIPLY: return "Num *";
    case GLFW_KEY_KP_SUBTRACT: return "Num -";
    case GLFW_KEY_KP_ADD: return "Num +";
    case GLFW_KEY_KP_ENTER: return "Num Enter";
    case GLFW_KEY_KP_EQUAL: return "Num =";
    case GLFW_KEY_LEFT_SHIFT: return "Shift";
    case GLFW_KEY_LEFT_CONTROL: return "Ctrl";
    case GLFW_KEY_LEFT_ALT: return "Alt";
    case GLFW_KEY_LEFT_SUPER: return "Super";
    case GLFW_KEY_RIGHT_SHIFT: return "Right Shift";
    case GLFW_KEY_RIGHT_CONTROL: return "Right Ctrl";
    case GLFW_KEY_RIGHT_ALT: return "Right Alt";
    case GLFW_KEY_RIGHT_SUPER: return "Right Super";
    case GLFW_KEY_MENU: return "Menu";
    default: return nullptr;
    }
}

// Every key gets a label naming it: the table, the keypad digits and function
// keys, the window system's name for the rest (letters in capitals), else its
// code.
const char* key_name(int key) {
    // One buffer serves all composed labels, so a result holds only until the next call; copy it
    // to keep two names at once. Sixteen bytes fit the longest text, "Key -2147483648", which is
    // 15 characters and the terminator.
    static char label[16];
    if (const char* name = key_name_from_table(key)) return name;
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
        std::snprintf(label, sizeof label, "Num %d", key - GLFW_KEY_KP_0);
        return label;
    }
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
        // The codes are consecutive, so F12 is 301 - 290 + 1 = 12.
        std::snprintf(label, sizeof label, "F%d", key - GLFW_KEY_F1 + 1);
        return label;
    }
    // For GLFW_KEY_UNKNOWN (-1) GLFW would look up the scancode instead, here 0, so negative codes
    // skip the call and end as "Key -1".
    const char* name = key >= 0 ? glfwGetKeyName(key, 0) : nullptr;
    if (name && name[0]) {
        // Only a single ASCII letter is capitalised; a longer name, such as a UTF-8 sequence, is
        // returned untouched in GLFW's own storage.
        if (name[0] >= 'a' && name[0] <= 'z' && name[1] == 0) {
            label[0] = static_cast<char>(name[0] - 'a' + 'A');
            label[1] = 0;
            return label;
        }
        return name;
    }
    std::snprintf(label, sizeof label, "Key %d", key);
    return label;
}

// The settings menu's "Apply changes".
void apply_video(int xres, int yres, int vsync, int fullscreen, int multisamples) {
    // A window hint affects only windows created later, so the open window keeps its sample count.
    glfwWindowHint(GLFW_SAMPLES, multisamples);
    window_apply_swap_interval(vsync);
    if (!window) return;
    if (xres < 1 || yres < 1) {
        log_warn("Window size %ix%i is unusable, the window keeps its size", xres, yres);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Done before the monitor check, so the new size still applies when no video mode can be read.
    glfwSetWindowSize(window, xres, yres);
    if (!mode) return;
    // Leaving full screen centres the window: 800 x 600 on a 1920 x 1080 desktop goes to (560,
    // 240). settings.fullscreen is not written here, yet window_toggle_fullscreen decides by it,
    // so the caller has to keep it in step.
    if (fullscreen)
        glfwSetWindowMonitor(window, monitor, 0, 0, xres, yres, mode->refreshRate);
    else
        glfwSetWindowMonitor(window, nullptr, (mode->width - xres) / 2, (mode->height - yres) / 2, xres, yres,
                             GLFW_DONT_CARE);
}

// Takes the button numbers made in window_on_mouse_button: 0 left, 1 middle, 2 right.
uikit::MouseButton kit_button(int b) {
    if (b == 1) return uikit::MouseButton::MIDDLE;
    if (b == 2) return uikit::MouseButton::RIGHT;
    return uikit::MouseButton::LEFT;
}

const char* clipboard() {
    return window ? glfwGetClipboardString(window) : nullptr;
}

} // namespace

void window_apply_swap_interval(int vsync) {
    // GLFW's interval counts screen refreshes per swap, so a menu value such as 60, meant as a
    // frame rate, would wait 60 refreshes; it becomes 0 instead.
    glfwSwapInterval((vsync == 0 || vsync == 1) ? vsync : 0);
}

void window_toggle_fullscreen() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Without a window or a video mode nothing changes, the setting included, so the flag keeps
    // matching the window.
    if (!window || !mode) return;
    if (settings.fullscreen) {
        glfwSetWindowMonitor(window, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2, 800, 600,
                             GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    }
}

void window_platform_install() {
    window_platform.time = glfwGetTime;
    window_platform.cursor_mode = cursor_mode;
    window_platform.set_cursor_mode = set_cursor_mode;
    window_platform.set_title = set_title;
    window_platform.key_name = key_name;
    window_platform.apply_video = apply_video;
    window_platform.clipboard = clipboard;
}

void window_on_framebuffer_size(GLFWwindow*, int width, int height) {
    // Text sizes follow the window height, so every baked atlas is stale now.
    font_cache_flush();
    render_set_viewport(width, height);
    settings.xres = width;
    settings.yres = height;
    window_apply_swap_interval(settings.vsync);
}

void window_on_cursor_position(GLFWwindow*, double x, double y) {
    if (screen_active->mouse_position) screen_active->mouse_position(x, y);
    if (screen_active->ctx) uikit::input_mouse_move(screen_active->ctx, static_cast<int>(x), static_cast<int>(y));
}

void window_on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    double x, y;
    glfwGetCursorPos(w, &x, &y);
    int b = 0;
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) b = 1;
    else if (button == GLFW_MOUSE_BUTTON_RIGHT) b = 2;
    int a = action == GLFW_PRESS ? 0 : 1;
    int ctrl = (mods & GLFW_MOD_CONTROL) ? 1 : 0;
    if (screen_active->mouse_click) screen_active->mouse_click(x, y, b, a, ctrl);
    if (screen_active->ctx) {
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        uikit::input_mouse_move(screen_active->ctx, ix, iy);
        if (a == 0)
            uikit::input_mouse_down(screen_active->ctx, ix, iy, kit_button(b));
        else
            uikit::input_mouse_up(screen_active->ctx, ix, iy, kit_button(b));
    }
}

void window_on_scroll(GLFWwindow*, double xoffset, double yoffset) {
    if (screen_active->scroll) screen_active->scroll(yoffset);
    if (screen_active->ctx)
        uikit::input_scroll(screen_active->ctx, static_cast<int>(xoffset * -50), static_cast<int>(yoffset * -50));
}

void window_on_character(GLFWwindow*, unsigned int codepoint) {
    char byte[2] = {static_cast<char>(codepoint & 0xFF), 0};
    // Only the low byte is kept, so some letters (U+010A, U+010D, U+011B) would
    // type a line break or an escape: text fields hold one line, blanks and
    // printable bytes.
    const unsigned char low = static_cast<unsigned char>(byte[0]);
    if ((low < 0x20 && low != '\t') || low == 0x7F) return;
    if (screen_active->ctx) uikit::input_text(screen_active->ctx, byte);
    if (chat_mode) chat_input_append(byte[0]);
}

void window_on_key(GLFWwindow*, int key, int, int action, int mods) {
    int ctrl = (mods & GLFW_MOD_CONTROL) ? 1 : 0;
    // 0 press, 1 release, 2 repeat for the binding handler.
    int code = action == GLFW_PRESS ? 0 : action == GLFW_RELEASE ? 1 : 2;
    int matches[KEY_STATE_SIZE];
    int count = keys_matching(key, matches, KEY_STATE_SIZE);
    for (int i = 0; i < count; i++) {
        int id = list_get(key_bindings, matches[i])->id;
        keys(id, code, ctrl);
        if (screen_active->keyboard) screen_active->keyboard(id, action, ctrl, key);
    }
    if (count == 0 && screen_active->keyboard) screen_active->keyboard(0, action, ctrl, key);
}

void window_install_callbacks() {
    // GLFW needs an existing window here, so this runs after creation.
    glfwSetFramebufferSizeCallback(window, window_on_framebuffer_size);
    glfwSetCursorPosCallback(window, window_on_cursor_position);
    glfwSetKeyCallback(window, window_on_key);
    glfwSetMouseButtonCallback(window, window_on_mouse_button);
    glfwSetScrollCallback(window, window_on_scroll);
    glfwSetCharCallback(window, window_on_character);
}
