#include "app/key_actions.h"

#include "core/chat.h"
#include "core/config.h"
#include "base/file.h"
#include "base/paths.h"
#include "core/keys.h"
#include "core/window.h"
#include "base/log.h"
#include "net/demo.h"
#include "render/screen.h"
#include "uikit/uikit.h"
#include "world/map_save.h"

#include <lodepng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

KeysPlatform keys_platform = {};

namespace {
constexpr uint32_t NOTICE_RED = 255;
}

void keys_screenshot(char* path, int path_size) {
    char file[32];
    std::snprintf(file, sizeof file, "%ld.png", static_cast<long>(std::time(nullptr)));
    char name[4096];
    std::snprintf(name, sizeof name, "%s", paths_user_file(USER_SCREENSHOTS, file).c_str());
    if (path && path_size > 0) std::snprintf(path, static_cast<size_t>(path_size), "%s", name);

    // Only a file written whole and closed is announced as saved.
    const char* failure = "the window could not be read";
    int width = settings.xres;
    int height = settings.yres;
    if (width > 0 && height > 0 && keys_platform.read_pixels) {
        size_t row = static_cast<size_t>(width) * 4;
        size_t bytes = row * static_cast<size_t>(height);
        std::unique_ptr<unsigned char[]> screen(new (std::nothrow) unsigned char[bytes]);
        std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[bytes]);
        if (!screen || !image) fatal_out_of_memory(__FILE__, "keys", __LINE__);

        if (keys_platform.read_pixels(width, height, screen.get())) {
            // The colour buffer starts at the bottom row; the file at the top.
            for (int y = 0; y < height; y++) {
                unsigned char* dst = image.get() + row * static_cast<size_t>(y);
                std::memcpy(dst, screen.get() + row * static_cast<size_t>(height - 1 - y), row);
                for (int x = 0; x < width; x++) dst[x * 4 + 3] = 255;
            }
            unsigned char* png = nullptr;
            size_t png_size = 0;
            unsigned error = lodepng_encode32(&png, &png_size, image.get(), static_cast<unsigned>(width),
                                              static_cast<unsigned>(height));
            if (error)
                failure = lodepng_error_text(error);
            else if (file_write_atomic(name, png, png_size))
                failure = nullptr;
            else
                failure = std::strerror(errno);
            std::free(png);
        }
    }

    std::string line;
    if (failure) {
        line = std::string("Could not save screenshot as ") + name + ": " + failure;
        log_error("%s", line.c_str());
    } else {
        line = std::string("Saved screenshot as ") + name;
    }
    chat_add(CHAT_MESSAGES, NOTICE_RED, line.c_str());
}

void keys(int id, int action, int ctrl) {
    // Menus edit text through the kit, whatever keys the game actions use.
    if (uikit::Context* ctx = screen_active ? screen_active->ctx : nullptr) {
        if (id == ACTION_ENTER || id == ACTION_BACKSPACE || id == ACTION_SHIFT) {
            uikit::Key key = id == ACTION_ENTER       ? uikit::Key::RETURN
                             : id == ACTION_BACKSPACE ? uikit::Key::BACKSPACE
                                                      : uikit::Key::SHIFT;
            if (action == 1)
                uikit::input_key_up(ctx, key);
            else
                uikit::input_key_down(ctx, key);
        }
        if (action == 0 && id == ACTION_PASTE && ctrl) {
            // The kit keeps what fits of this frame's 31 bytes and drops the rest.
            const char* text = window_clipboard_text();
            if (text) uikit::input_text(ctx, text);
        }
    }

    if (action == 2) return;
    if (id < 0 || id >= KEY_STATE_SIZE) return;

    const KeyBinding* binding = nullptr;
    for (int i = 0; i < list_size(key_bindings); i++) {
        if (list_get(key_bindings, i)->id == id) {
            binding = list_get(key_bindings, i);
            break;
        }
    }
    if (!binding) return;

    if (action == 1) {
        if (!binding->toggle) key_state[id] = 0;
        return;
    }
    if (action != 0) return;

    if (binding->toggle) {
        if (chat_mode == 0) key_state[id] = !key_state[id];
    } else {
        key_state[id] = 1;
    }

    switch (id) {
    case ACTION_FULLSCREEN:
        if (keys_platform.toggle_fullscreen) keys_platform.toggle_fullscreen();
        break;
    case ACTION_SCREENSHOT:
        if (keys_platform.defer_screenshot)
            keys_platform.defer_screenshot();
        else
            keys_screenshot(nullptr, 0);
        break;
    case ACTION_SAVE_MAP:
        map_save(nullptr, 0);
        break;
    case ACTION_RECORD_DEMO: {
        const std::string before = demo_record_path();
        demo_record_toggle();
        char line[300];
        if (demo_recording())
            std::snprintf(line, sizeof line, "Recording demo %s", demo_record_path().c_str());
        else if (!before.empty())
            std::snprintf(line, sizeof line, "Saved demo as %s", before.c_str());
        else
            std::snprintf(line, sizeof line, "A demo will be recorded from the next map");
        chat_add(CHAT_MESSAGES, 255, line);
        break;
    }
    default:
        break;
    }
}
