// The global key handler: held and toggled states, the kit's editing keys,
// the clipboard, full screen, screenshots and the map save.

#include "app/key_actions.h"
#include "app/window.h"
#include "core/chat.h"
#include "core/config.h"
#include "base/file.h"
#include "core/keys.h"
#include "core/window.h"
#include "game/client_state.h"
#include "render/screen.h"
#include "world/map.h"
#include "world/map_save.h"

#include "blockmap/blockmap.h"
#include "uikit/uikit.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

using core_test::read_file;
using core_test::ScopedCwd;
using core_test::TempDir;

// The handler works on globals: key_state, chat_mode, settings and the platform hooks. Each test
// starts from default settings, registered bindings and a reset client state, and the teardown
// undoes what a test may have changed.
class KeyActions : public ::testing::Test {
protected:
    // Copied when the fixture is built, before a test installs its own hooks, and put back in
    // TearDown.
    KeysPlatform saved_platform = keys_platform;
    void SetUp() override {
        config_defaults(settings);
        keys_register_all();
        client_state_reset();
    }
    void TearDown() override {
        keys_platform = saved_platform;
        chat_mode = 0;
        config_defaults(settings);
    }
};

TEST_F(KeyActions, HeldKeysIgnoreRepeatsAndClearOnRelease) {
    // The second argument is the event: 0 for a press, 1 for a release, 2 for a repeat. The third
    // carries the modifiers.
    keys(ACTION_MOVE_FORWARD, 0, 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);
    keys(ACTION_MOVE_FORWARD, 2, 0);
    keys(ACTION_MOVE_FORWARD, 2, 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);
    keys(ACTION_MOVE_FORWARD, 1, 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 0);
    // A repeat that arrives after the release must not make the key held again.
    keys(ACTION_MOVE_FORWARD, 2, 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 0);

    // Normal bindings still hold while chatting (the movement code ignores them then).
    chat_mode = 1;
    keys(ACTION_MOVE_FORWARD, 0, 0);
    EXPECT_EQ(key_state[ACTION_MOVE_FORWARD], 1);

    // Ids without a binding and ids out of range change nothing.
    keys(0, 0, 0);
    keys(-5, 0, 0);
    keys(KEY_STATE_SIZE + 3, 0, 0);
    EXPECT_EQ(key_state[0], 0);
}

// A toggle changes on a press alone, so holding or releasing the key leaves the state as it is.
// Two presses bring it back to 0.
TEST_F(KeyActions, TogglesFlipOnPressNotWhileChattingAndClearOnScreenSwitch) {
    keys(ACTION_VIEW_MAP, 0, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);
    keys(ACTION_VIEW_MAP, 1, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);
    keys(ACTION_VIEW_MAP, 2, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 1);
    keys(ACTION_VIEW_MAP, 0, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);

    chat_mode = 2;
    keys(ACTION_VIEW_MAP, 0, 0);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    chat_mode = 0;

    keys(ACTION_VIEW_MAP, 0, 0);
    keys(ACTION_HIDE_HUD, 0, 0);
    keys(ACTION_MOVE_LEFT, 0, 0);
    Screen screen{};
    screen_change(&screen);
    EXPECT_EQ(key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(key_state[ACTION_HIDE_HUD], 0);
    // Movement is a held key and not a toggle, so the screen switch leaves it set until its
    // release.
    EXPECT_EQ(key_state[ACTION_MOVE_LEFT], 1);
    // The screen is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    screen_active = nullptr;
}

// Global so that the hook, a lambda without captures, can reach it.
int fullscreen_calls = 0;

TEST_F(KeyActions, FullscreenGoesThroughThePlatformHookOnPressOnly) {
    fullscreen_calls = 0;
    keys_platform.toggle_fullscreen = [] { fullscreen_calls++; };
    keys(ACTION_FULLSCREEN, 0, 0);
    keys(ACTION_FULLSCREEN, 2, 0);
    keys(ACTION_FULLSCREEN, 1, 0);
    EXPECT_EQ(fullscreen_calls, 1);
    // Unlike the toggles, full screen also answers while chatting.
    chat_mode = 1;
    keys(ACTION_FULLSCREEN, 0, 0);
    EXPECT_EQ(fullscreen_calls, 2);
    keys_platform.toggle_fullscreen = nullptr;
    keys(ACTION_FULLSCREEN, 0, 0); // no hook: nothing to do, no crash
}

// A colour buffer as the window system returns it: bottom row first, with an
// alpha the screenshot must not keep.
bool gradient(int w, int h, unsigned char* rgba) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
            // Red encodes the column and green the row, so a flipped or swapped picture shows up.
            // At the test's 5 x 4 the largest values are 200 and 120, both within a byte.
            p[0] = static_cast<unsigned char>(x * 50);
            p[1] = static_cast<unsigned char>(y * 40);
            p[2] = 7;
            p[3] = 0;
        }
    return true;
}

// Returns the name found in the text, or an empty string after recording a failure.
std::string expect_named_by_time(const std::string& text, const char* prefix, const char* suffix, long before,
                                 long after) {
    // The clock may tick during the action, so each second from before to after is tried.
    for (long t = before; t <= after; t++) {
        std::string name = prefix + std::to_string(t) + suffix;
        if (text.find(name) != std::string::npos) return name;
    }
    ADD_FAILURE() << "no time-stamped name in '" << text << "'";
    return "";
}

TEST_F(KeyActions, ScreenshotIsUprightOpaqueAndAnnounced) {
    TempDir dir;
    // The handler writes to relative paths, so the working directory decides where the files land.
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(file_make_dir("screenshots"));
    // Width and height differ, so exchanging them would be noticed.
    settings.xres = 5;
    settings.yres = 4;
    keys_platform.read_pixels = gradient;

    long before = static_cast<long>(std::time(nullptr));
    keys(ACTION_SCREENSHOT, 0, 0);
    long after = static_cast<long>(std::time(nullptr));

    const ChatLine& notice = chat_history[CHAT_MESSAGES][0];
    EXPECT_EQ(notice.color, 255u);
    std::string name = expect_named_by_time(notice.text, "screenshots/", ".png", before, after);
    EXPECT_EQ(std::string(notice.text), "Saved screenshot as " + name);

    unsigned char* image = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&image, &w, &h, name.c_str()), 0u);
    ASSERT_EQ(w, 5u);
    ASSERT_EQ(h, 4u);
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            const unsigned char* p = image + (y * w + x) * 4;
            // Row 0 of the file is the top of the screen: the buffer's last row.
            EXPECT_EQ(p[0], x * 50);
            // For row 0 this is 3 * 40 = 120, the green of the buffer's last row.
            EXPECT_EQ(p[1], (h - 1 - y) * 40);
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 255);
        }
    // The decoder's C interface allocates the image with malloc and leaves freeing it to the
    // caller.
    std::free(image);

    // Releases and repeats take no screenshot.
    std::memset(chat_history, 0, sizeof chat_history);
    keys(ACTION_SCREENSHOT, 1, 0);
    keys(ACTION_SCREENSHOT, 2, 0);
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, "");
}

TEST_F(KeyActions, ScreenshotThatCannotBeWrittenSaysWhyAndClaimsNothing) {
    TempDir dir;
    ScopedCwd cwd(dir.path); // no screenshots folder
    settings.xres = 3;
    settings.yres = 2;
    keys_platform.read_pixels = gradient;
    char path[64] = "";
    // Called directly and not through the key, because it hands back the path it tried; the
    // message can then be compared whole, time stamp included.
    keys_screenshot(path, sizeof path);
    EXPECT_EQ(std::string(chat_history[CHAT_MESSAGES][0].text),
              std::string("Could not save screenshot as ") + path + ": No such file or directory");
    EXPECT_FALSE(file_exists(path));

    keys_platform.read_pixels = nullptr;
    std::memset(chat_history, 0, sizeof chat_history);
    keys(ACTION_SCREENSHOT, 0, 0);
    // Through the key the path is not handed back, so only the 41 characters before the time stamp
    // are compared, and the reason is searched for separately.
    EXPECT_EQ(std::strncmp(chat_history[CHAT_MESSAGES][0].text, "Could not save screenshot as screenshots/", 41), 0);
    EXPECT_NE(std::strstr(chat_history[CHAT_MESSAGES][0].text, ": the window could not be read"), nullptr);
}

TEST_F(KeyActions, SaveMapWritesAVxlFileAndAnnouncesIt) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(file_make_dir("vxl"));
    map_init();
    // An edit to the live map, which a freshly made map would not contain.
    blockmap_set(&block_map, 100, 200, 40, 0x123456);

    long before = static_cast<long>(std::time(nullptr));
    chat_mode = 1; // works while chatting too
    keys(ACTION_SAVE_MAP, 0, 0);
    long after = static_cast<long>(std::time(nullptr));

    const ChatLine& notice = chat_history[CHAT_MESSAGES][0];
    EXPECT_EQ(notice.color, 255u);
    std::string name = expect_named_by_time(notice.text, "vxl/", ".vxl", before, after);
    EXPECT_EQ(std::string(notice.text), "Saved map as " + name);

    // The file holds the live map, edits included.
    std::string bytes = read_file(name);
    ASSERT_FALSE(bytes.empty());
    BlockMap copy{};
    ASSERT_EQ(blockmap_create(&copy, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
    EXPECT_TRUE(blockmap_is_solid(&copy, 100, 200, 40));
    // The top byte is masked off, as only the red, green and blue parts were set.
    EXPECT_EQ(blockmap_get_color(&copy, 100, 200, 40) & 0xFFFFFF, 0x123456u);
    // The neighbour above stays air and the floor stays solid, so the file holds the edit and not
    // just a filled column.
    EXPECT_FALSE(blockmap_is_solid(&copy, 100, 200, 39));
    EXPECT_TRUE(blockmap_is_solid(&copy, 0, 0, 63));
    blockmap_free(&copy);
}

TEST_F(KeyActions, SaveMapIntoAMissingFolderSaysWhyAndClaimsNothing) {
    TempDir dir;
    ScopedCwd cwd(dir.path); // no vxl folder
    map_init();
    char path[64] = "";
    map_save(path, sizeof path);
    EXPECT_EQ(std::string(chat_history[CHAT_MESSAGES][0].text),
              std::string("Could not save map as ") + path + ": No such file or directory");
}

// What the clipboard hook returns. It only points at the text, so the string behind it must
// outlive the paste.
const char* clipboard_text = nullptr;

// Adds an active screen with a kit context, which is where the handler delivers editing keys and
// text.
class KeyActionsMenu : public KeyActions {
protected:
    std::unique_ptr<uikit::Context> ctx = std::make_unique<uikit::Context>();
    Screen screen{};
    void SetUp() override {
        // The base resets the globals first; the screen and the clipboard hook are set on top of
        // that.
        KeyActions::SetUp();
        uikit::context_init(ctx.get());
        screen.ctx = ctx.get();
        screen_active = &screen;
        window_platform.clipboard = [] { return clipboard_text; };
    }
    void TearDown() override {
        window_platform.clipboard = nullptr;
        // Cleared while the screen still exists, so the global never points at a destroyed
        // fixture.
        screen_active = nullptr;
        KeyActions::TearDown();
    }
    // The kit keeps its keys as bits of one byte: key_down for those held, key_pressed for those
    // struck since it was last cleared.
    bool down(uikit::Key k) const { return ctx->key_down & static_cast<uint8_t>(k); }
    bool pressed(uikit::Key k) const { return ctx->key_pressed & static_cast<uint8_t>(k); }
};

TEST_F(KeyActionsMenu, EditingKeysReachTheKitWithRepeats) {
    keys(ACTION_ENTER, 0, 0);
    EXPECT_TRUE(down(uikit::Key::RETURN));
    EXPECT_TRUE(pressed(uikit::Key::RETURN));
    keys(ACTION_ENTER, 1, 0);
    EXPECT_FALSE(down(uikit::Key::RETURN));

    // The press bits pile up until they are cleared, so this makes sure the next one comes from
    // the repeat.
    ctx->key_pressed = 0; // as after a frame
    // A repeat counts as a new press here, which lets a held backspace go on deleting; for
    // movement keys it is ignored.
    keys(ACTION_BACKSPACE, 2, 0);
    EXPECT_TRUE(pressed(uikit::Key::BACKSPACE));
    EXPECT_TRUE(down(uikit::Key::BACKSPACE));
    keys(ACTION_SHIFT, 0, 0);
    EXPECT_TRUE(down(uikit::Key::SHIFT));
    EXPECT_FALSE(down(uikit::Key::RETURN));

    // Other actions leave the kit alone.
    ctx->key_pressed = ctx->key_down = 0;
    keys(ACTION_MOVE_FORWARD, 0, 0);
    EXPECT_EQ(ctx->key_pressed, 0);

    // Without a context nothing reaches a kit.
    screen.ctx = nullptr;
    keys(ACTION_ENTER, 0, 0);
    EXPECT_EQ(ctx->key_down, 0);
}

TEST_F(KeyActionsMenu, TypedCharactersReachTheKitAndTheOpenChatAsPrintableBytes) {
    chat_mode = 1;
    chat_input[0] = 0;
    // 'a', then U+00E9 (its byte 0xE9), then letters whose low byte is a line
    // feed, a carriage return, a NUL, an escape and a delete: those type nothing.
    for (unsigned codepoint : {0x61u, 0xE9u, 0x10Au, 0x10Du, 0x100u, 0x11Bu, 0x17Fu, 0x7Au})
        window_on_character(nullptr, codepoint);
    // Both buffers take one byte for a character: U+00E9 arrives as the single byte E9, not as two
    // bytes of UTF-8.
    EXPECT_STREQ(ctx->text_input, "a\xE9z");
    EXPECT_STREQ(chat_input, "a\xE9z");

    chat_mode = 0;
    window_on_character(nullptr, 'q');
    EXPECT_STREQ(chat_input, "a\xE9z") << "a closed chat takes nothing";
    // The kit still gets the letter, since it does not depend on the chat being open.
    EXPECT_STREQ(ctx->text_input, "a\xE9zq");
}

TEST_F(KeyActionsMenu, ControlVPastesWhatFitsOfTheClipboard) {
    std::string long_text(40, 'p');
    clipboard_text = long_text.c_str();
    keys(ACTION_PASTE, 0, 0); // no Control: no paste
    EXPECT_STREQ(ctx->text_input, "");
    // The last argument of 1 stands for Control, so the event is now the only reason not to paste.
    keys(ACTION_PASTE, 1, 1); // a release does not paste
    keys(ACTION_PASTE, 2, 1); // nor a repeat
    EXPECT_STREQ(ctx->text_input, "");

    keys(ACTION_PASTE, 0, 1);
    // Of the 40 characters offered 31 are taken; the rest is dropped and what fits is kept.
    EXPECT_EQ(std::string(ctx->text_input), std::string(31, 'p'));
    EXPECT_EQ(key_state[ACTION_PASTE], 1);

    // Emptied first, because a full field would look the same whether or not the next paste added
    // text.
    std::memset(ctx->text_input, 0, sizeof ctx->text_input);
    clipboard_text = nullptr; // empty clipboard
    keys(ACTION_PASTE, 0, 1);
    EXPECT_STREQ(ctx->text_input, "");
    // Pasting has to cope with a missing hook as well as with a hook that returns null.
    window_platform.clipboard = nullptr; // no window system
    keys(ACTION_PASTE, 0, 1);
    EXPECT_STREQ(ctx->text_input, "");
}

} // namespace
