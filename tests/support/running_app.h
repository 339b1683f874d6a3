#pragma once
// The whole program in the test process, driven as a player drives it: a
// scratch run directory (the data folders and a config.ini, the shipped one
// unless the test writes its own; every address in either points at
// 127.0.0.1), the program's own start-up and frame loop, the pointer moved and
// clicked and keys pressed through its window callbacks, and what the screen
// drew read back two ways: from the screen's UI-kit command list (texts with
// their colours and places, icons) and from the pictures of its own screenshot
// key. Such tests capture and move the shared display's pointer: run them with
// nothing beside them (RUN_SERIAL). Main thread only, like the program.

#include "app/app.h"
#include "app/window.h"
#include "core/config.h"
#include "core/window.h"
#include "render/screen.h"
#include "render/ui_draw.h"
#include "ui/screens.h"
#include "uikit/uikit.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;

// PM_KEEP_TEST_FILES set (not "0"): scratch folders stay after the test.
inline bool keep_test_files() {
    const char* keep = std::getenv("PM_KEEP_TEST_FILES");
    return keep && keep[0] && std::strcmp(keep, "0") != 0;
}

// A screenshot as the program wrote it.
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
    // Pixels inside a UI rectangle (the kit's frame: origin top-left, pixels)
    // close to the colour.
    int count_in(const uikit::Rect& r, uikit::Color c, int tolerance = 60) const {
        int count = 0;
        for (int y = std::max(r.y, 0); y < r.y + r.h && y < static_cast<int>(height); y++)
            for (int x = std::max(r.x, 0); x < r.x + r.w && x < static_cast<int>(width); x++) {
                const unsigned char* p = at(static_cast<unsigned>(x), static_cast<unsigned>(y));
                if (std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) < tolerance) count++;
            }
        return count;
    }
};

// One text or icon of the screen's command list.
struct Drawn {
    std::string text;
    uikit::Rect rect;
    uikit::Color color;
    int icon = 0;
    int cy() const { return rect.y + rect.h / 2; }
    int cx() const { return rect.x + rect.w / 2; }
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the value of `key` in an ini text (its first line "key ... = ..."),
// keeping the line's layout.
inline std::string with_value(const std::string& ini, const std::string& key, const std::string& value) {
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos) end = ini.size();
        std::string line = ini.substr(at, end - at);
        size_t eq = line.find('=');
        if (line.rfind(key, 0) == 0 && eq != std::string::npos &&
            line.find_first_not_of(" \t", key.size()) == eq) {
            size_t value_at = line.find_first_not_of(' ', eq + 1);
            if (value_at == std::string::npos) value_at = line.size();
            size_t value_end = line.find('\r') == std::string::npos ? line.size() : line.find('\r');
            return ini.substr(0, at + value_at) + value + ini.substr(at + value_end);
        }
        at = end + 1;
    }
    return ini;
}

class RunningApp : public ::testing::Test {
  protected:
    fs::path dir;
    std::string config_name = "config.ini";

    // The run directory goes with the test, passed or failed (the program's
    // log is in the test's output too); PM_KEEP_TEST_FILES=1 keeps it for a
    // person to look into.
    ~RunningApp() override {
        if (dir.empty()) return;
        std::error_code error;
        if (keep_test_files())
            std::fprintf(stderr, "kept %s\n", dir.c_str());
        else
            fs::remove_all(dir, error);
    }

    // ------------------------------------------------------------ starting

    // The config.ini the program ships with, not whatever an earlier build left in build/run.
    static std::string shipped_config() { return read_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini"); }

    // A scratch run directory named after the test suite, holding the data
    // folders and `config` as config_name, made the working directory.
    void prepare(const std::string& config = shipped_config()) {
        const char* suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        dir = fs::temp_directory_path() / ("pitchmoor-" + std::string(suite) + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path run(PM_RUN_DIR);
        for (const char* data : {"png", "fonts", "kv6", "wav"}) fs::create_symlink(run / data, dir / data);
        write_file(dir / config_name, config);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    // The program started without arguments, on the server browser. The first
    // start's question for a player name (the shipped name is the default) is
    // put off, as a player who only wants to look around does.
    void start() {
        start_asked();
        if (shows("Not now")) {
            click_text("Not now");
            frame();
        }
    }
    // The same, leaving the name question open when it is asked.
    void start_asked() {
        static std::string path_storage;
        path_storage = config_name;
        config_path = path_storage.c_str();
        char program[] = "pitchmoor";
        char* argv[] = {program, nullptr};
        ASSERT_EQ(app_start(1, argv), -1);
        ASSERT_EQ(screen_active, &screen_serverlist);
        frame();
    }

    // The program started with one argument (a server address or a map file).
    void start_with(const std::string& argument) {
        char program[] = "pitchmoor";
        std::vector<char> arg(argument.begin(), argument.end());
        arg.push_back(0);
        char* argv[] = {program, arg.data(), nullptr};
        ASSERT_EQ(app_start(2, argv), -1);
    }

    // ------------------------------------------------------------ running

    void frame() { main_frame(); }
    void frames(int n) {
        for (int i = 0; i < n; i++) main_frame();
    }
    // A time given where a count is meant would quietly run no frame at all.
    void frames(double) = delete;
    // Frames for `seconds` of window time.
    void frames_for(double seconds) {
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) main_frame();
    }
    // Frames until `done` holds (none when it already does); false after `seconds`.
    bool frames_until(const std::function<bool()>& done, double seconds = 10.0) {
        const double end = window_time_precise() + seconds;
        while (!done() && window_time_precise() < end) main_frame();
        return done();
    }

    // ------------------------------------------------------------ reading the screen

    std::vector<Drawn> drawn() {
        std::vector<Drawn> out;
        uikit::Context* ctx = screen_active->ctx;
        if (!ctx) return out;
        const uikit::Command* cmd = nullptr;
        while (uikit::next_command(ctx, &cmd)) {
            if (cmd->type == uikit::CommandType::TEXT)
                out.push_back({std::string(cmd->text, static_cast<size_t>(cmd->len)), cmd->rect, cmd->color, 0});
            else if (cmd->type == uikit::CommandType::ICON)
                out.push_back({"", cmd->rect, cmd->color, cmd->icon});
        }
        return out;
    }

    std::optional<Drawn> text(const std::string& wanted) {
        for (const Drawn& d : drawn())
            if (d.icon == 0 && d.text == wanted) return d;
        return std::nullopt;
    }
    bool shows(const std::string& wanted) { return text(wanted).has_value(); }
    // The first line of a text that may be wrapped (drawn line by line): a
    // drawn text that `full` begins with and that ends where a word does.
    std::optional<Drawn> first_line(const std::string& full) {
        for (const Drawn& d : drawn()) {
            if (d.icon != 0 || d.text.empty() || full.rfind(d.text, 0) != 0) continue;
            if (d.text.size() == full.size() || full[d.text.size()] == ' ') return d;
        }
        return std::nullopt;
    }

    // Every text drawn, in drawing order (for failure messages).
    std::string screen_text() {
        std::string out;
        for (const Drawn& d : drawn()) out += (d.icon ? "[icon " + std::to_string(d.icon) + "]" : d.text) + " | ";
        return out;
    }

    std::vector<Drawn> icons(int id) {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn())
            if (d.icon == id) out.push_back(d);
        return out;
    }

    // Everything drawn on the line of `d`, left to right.
    std::vector<Drawn> line_of(const Drawn& d) {
        std::vector<Drawn> out;
        for (const Drawn& other : drawn())
            if (other.cy() >= d.rect.y && other.cy() <= d.rect.y + d.rect.h) out.push_back(other);
        std::sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.rect.x < b.rect.x; });
        return out;
    }

    // The texts reading exactly `name` (the browser's rows of a server), top to bottom.
    std::vector<Drawn> rows_named(const std::string& name) {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn())
            if (d.icon == 0 && d.text == name) out.push_back(d);
        std::sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.rect.y < b.rect.y; });
        return out;
    }

    // The flag icon of a browser row's line, or 0 when it has none.
    static int flag_of(const std::vector<Drawn>& line) {
        for (const Drawn& d : line)
            if (d.icon >= ICON_FLAG_UNKNOWN) return d.icon;
        return 0;
    }

    // Texts and icons on the same line as a label, right of it, left to right.
    std::vector<Drawn> beside(const Drawn& label) {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn())
            if (d.rect.x > label.rect.x + label.rect.w && d.cy() >= label.rect.y && d.cy() <= label.rect.y + label.rect.h)
                out.push_back(d);
        std::sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.rect.x < b.rect.x; });
        return out;
    }

    // The editing widget's frame of the row labelled `label` (a base-coloured
    // rectangle on its line, right of the label).
    std::optional<uikit::Rect> value_cell(const std::string& label) {
        std::optional<Drawn> l = text(label);
        uikit::Context* ctx = screen_active->ctx;
        if (!l || !ctx) return std::nullopt;
        const uikit::Color base[] = {ctx->style.colors[uikit::COLOR_BASE], ctx->style.colors[uikit::COLOR_BASE_HOVER],
                                     ctx->style.colors[uikit::COLOR_BASE_FOCUS]};
        const uikit::Command* cmd = nullptr;
        std::optional<uikit::Rect> best;
        while (uikit::next_command(ctx, &cmd)) {
            if (cmd->type != uikit::CommandType::RECT) continue;
            const uikit::Rect& r = cmd->rect;
            bool is_base = cmd->color == base[0] || cmd->color == base[1] || cmd->color == base[2];
            if (!is_base || r.x <= l->rect.x + l->rect.w || r.h > 3 * l->rect.h) continue;
            if (l->cy() < r.y || l->cy() > r.y + r.h) continue;
            if (!best || r.w > best->w) best = r;
        }
        return best;
    }

    // The player's own screenshot key; the PNG it wrote.
    Picture screenshot() {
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
        const fs::path out = fs::path(PM_RUN_DIR) / "test-artifacts";
        fs::create_directories(out);
        lodepng::encode((out / name).string(), p.rgba, p.width, p.height);
    }

    // ------------------------------------------------------------ acting

    void point(int x, int y) {
        glfwSetCursorPos(window, x, y);
        window_on_cursor_position(window, x, y);
    }

    void click(int x, int y) {
        point(x, y);
        frame();
        window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        frame();
    }
    void click(const Drawn& d) { click(d.cx(), d.cy()); }
    void click(const uikit::Rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); }
    bool click_text(const std::string& wanted) {
        std::optional<Drawn> d = text(wanted);
        if (!d) return false;
        click(*d);
        return true;
    }

    // Presses at (x, y), moves to (to_x, y) in steps with the button held, releases.
    void drag(int x, int y, int to_x) {
        point(x, y);
        frame();
        window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frame();
        for (int step = 1; step <= 8; step++) {
            point(x + (to_x - x) * step / 8, y);
            frame();
        }
        window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        frame();
    }

    void key(int k, int action) { window_on_key(window, k, glfwGetKeyScancode(k), action, 0); }
    void tap(int k) {
        key(k, GLFW_PRESS);
        frame();
        key(k, GLFW_RELEASE);
        frame();
    }
    void type(const std::string& text) {
        for (char c : text) window_on_character(window, static_cast<unsigned char>(c));
        frame();
    }

    // Scrolls the content under (x, y) back to its top, then down until
    // `wanted` is drawn.
    bool scroll_to(const std::string& wanted, int x, int y) {
        for (int i = 0; i < 40 && !shows(wanted); i++) {
            point(x, y);
            window_on_scroll(window, 0, 1);
            frame();
        }
        for (int i = 0; i < 60 && !shows(wanted); i++) {
            point(x, y);
            window_on_scroll(window, 0, -1);
            frame();
        }
        return shows(wanted);
    }
};

} // namespace app_test
