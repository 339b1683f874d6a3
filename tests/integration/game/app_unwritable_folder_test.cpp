// The program run from a folder it cannot write into, as a user without the
// right to: the folders it makes at start are reported, and the screenshot
// and map-save keys say why nothing was saved instead of claiming it was.
#include "app/app.h"
#include "core/chat.h"
#include "app/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const DIR_VARIABLE = "PM_UNWRITABLE_RUN_DIR";
// The display's cookie, copied into the folder for the user the child becomes.
const char* const COOKIE = "xauthority";

void tap(int key) {
    window_on_key(window, key, glfwGetKeyScancode(key), GLFW_PRESS, 0);
    main_frame();
    window_on_key(window, key, glfwGetKeyScancode(key), GLFW_RELEASE, 0);
    main_frame();
}

// Runs in the death-test child: drops the right to write (a privileged user
// becomes "nobody", who does not own the folder; anyone else is held off by
// its mode), starts the game there, presses F5 and F9 and reports on stderr.
[[noreturn]] void play_without_write_access() {
    const fs::path dir = std::getenv(DIR_VARIABLE);
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            std::fprintf(stderr, "no user nobody\n");
            _exit(2);
        }
        // The display's cookie must stay readable for that user.
        if (std::getenv("XAUTHORITY")) {
            const fs::path copy = dir / COOKIE;
            if (chown(copy.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) _exit(2);
            setenv("XAUTHORITY", copy.c_str(), 1);
        }
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
    }
    setenv("HOME", dir.c_str(), 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (chdir(dir.c_str()) != 0 || access(".", W_OK) == 0) {
        std::fprintf(stderr, "the folder is writable\n");
        _exit(2);
    }

    char program[] = "pitchmoor";
    char* argv[] = {program, nullptr};
    if (app_start(1, argv) != -1) _exit(3);
    main_frame();
    tap(GLFW_KEY_F5);
    tap(GLFW_KEY_F9);

    bool claimed = false, screenshot_failed = false, map_failed = false;
    for (const ChatLine& line : chat_history[CHAT_MESSAGES]) {
        if (!line.text[0]) continue;
        std::fprintf(stderr, "chat: %s\n", line.text);
        claimed = claimed || std::strncmp(line.text, "Saved", 5) == 0;
        screenshot_failed =
            screenshot_failed || std::strncmp(line.text, "Could not save screenshot as screenshots/", 41) == 0;
        map_failed = map_failed || std::strncmp(line.text, "Could not save map as vxl/", 26) == 0;
    }
    bool nothing_made = !fs::exists("screenshots") && !fs::exists("vxl") && !fs::exists("logs");
    bool ok = !claimed && screenshot_failed && map_failed && nothing_made;
    std::fprintf(stderr, "RESULT %s\n", ok ? "OK" : "BAD");
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// The folder, made writable again and removed when the test ends however it ends.
struct ScratchFolder {
    fs::path path;
    ~ScratchFolder() {
        if (path.empty()) return;
        chmod(path.c_str(), 0755);
        std::error_code error;
        fs::remove_all(path, error);
    }
};

TEST(UnwritableRunFolder, FoldersAreReportedAndTheSaveKeysClaimNothing) {
    // The child runs this binary again, so it starts with no window of ours.
    // It runs this body again too: the folder is the parent's, named in the
    // environment, and only the parent makes and removes it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchFolder made;
    if (!std::getenv(DIR_VARIABLE)) {
        made.path = fs::temp_directory_path() / ("pitchmoor-unwritable-" + std::to_string(getpid()));
        const fs::path& dir = made.path;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path run(PM_RUN_DIR);
        for (const char* data : {"png", "fonts", "kv6", "wav"}) fs::create_symlink(run / data, dir / data);
        fs::copy_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
        if (const char* cookie = std::getenv("XAUTHORITY")) fs::copy_file(cookie, dir / COOKIE);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        setenv(DIR_VARIABLE, dir.c_str(), 1);
    }

    EXPECT_EXIT(play_without_write_access(), ::testing::ExitedWithCode(0),
                "Could not create the folder 'logs'.*Could not create the folder 'screenshots'.*"
                "Could not create the folder 'vxl'.*RESULT OK");
    unsetenv(DIR_VARIABLE);
}

} // namespace
