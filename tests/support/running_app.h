#pragma once
// The whole program in the test process, driven as a player drives it: a
// scratch run directory (the data folders, the shipped config.ini), the
// program's own start-up and frame loop, keys through its own key callback,
// pictures through its own screenshot key. Such tests capture and move the
// shared display's pointer: run them with nothing beside them (RUN_SERIAL).

#include "app/app.h"
#include "app/window.h"
#include "core/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba; // top row first
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(y * width + x) * 4]; }
    // Pixels within the rows [top, bottom) close to the colour.
    int count_near(int r, int g, int b, unsigned top = 0, unsigned bottom = ~0u, int tolerance = 40) const {
        int count = 0;
        for (unsigned y = top; y < bottom && y < height; y++)
            for (unsigned x = 0; x < width; x++) {
                const unsigned char* c = at(x, y);
                if (std::abs(c[0] - r) + std::abs(c[1] - g) + std::abs(c[2] - b) < tolerance) count++;
            }
        return count;
    }
};

class RunningApp : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    // A scratch run directory, made the working directory.
    void prepare(const std::string& name) {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path run(PM_RUN_DIR);
        for (const char* data : {"png", "fonts", "kv6", "wav"}) fs::create_symlink(run / data, dir / data);
        // The shipped defaults, not whatever an earlier build left in build/run.
        fs::copy_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    void frames(double seconds) {
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) main_frame();
    }
    // Frames until `done` holds; false after `seconds`.
    bool frames_until(const std::function<bool()>& done, double seconds = 10.0) {
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) {
            main_frame();
            if (done()) return true;
        }
        return false;
    }

    void key(int k, int action) { window_on_key(window, k, glfwGetKeyScancode(k), action, 0); }
    void tap(int k) {
        key(k, GLFW_PRESS);
        main_frame();
        key(k, GLFW_RELEASE);
        main_frame();
    }

    // The player's own screenshot key; the PNG it wrote.
    Picture screenshot() {
        namespace fs = std::filesystem;
        fs::remove_all("screenshots");
        fs::create_directory("screenshots");
        tap(GLFW_KEY_F5);
        Picture p;
        for (const auto& entry : fs::directory_iterator("screenshots"))
            EXPECT_EQ(lodepng::decode(p.rgba, p.width, p.height, entry.path().string()), 0u);
        return p;
    }
    // Kept for a person to look at when a test fails.
    void keep(const Picture& p, const char* name) {
        const std::filesystem::path out = std::filesystem::path(PM_RUN_DIR) / "test-artifacts";
        std::filesystem::create_directories(out);
        lodepng::encode((out / name).string(), p.rgba, p.width, p.height);
    }
};
