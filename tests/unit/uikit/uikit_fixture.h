#pragma once
// A UI context with a fixed-pitch text measure (8 px per byte, 16 px high) and
// helpers to run frames and feed input the way the window callbacks do.

#include "uikit/uikit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace uikit {
inline std::ostream& operator<<(std::ostream& os, Rect r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}
} // namespace uikit

namespace uikit_test {

using namespace uikit;

inline int fake_text_width(Font, const char* text, int len) { return 8 * (len < 0 ? int(std::strlen(text)) : len); }
inline int fake_text_height(Font) { return 16; }

constexpr Opt PLAIN_WINDOW = Opt::NO_TITLE | Opt::NO_RESIZE | Opt::NO_FRAME | Opt::FORCE_RECT;


struct UiTest : ::testing::Test {
    std::unique_ptr<Context> owned = std::make_unique<Context>();
    Context* ctx = owned.get();

    void SetUp() override { init(); }

    void init() {
        context_init(ctx);
        ctx->text_width = fake_text_width;
        ctx->text_height = fake_text_height;
    }

    // One frame with the body inside a plain 400 x 300 window "Main" at the origin
    // (its layout body is then {5, 5, 390, 290} with the default padding).
    template <typename F>
    void frame(F&& body, Rect window = {0, 0, 400, 300}, Opt opt = PLAIN_WINDOW) {
        begin_frame(ctx);
        if (begin_window(ctx, "Main", window, opt)) {
            body();
            end_window(ctx);
        }
        end_frame(ctx);
    }

    void move(int x, int y) { input_mouse_move(ctx, x, y); }
    void press(int x, int y) { input_mouse_down(ctx, x, y, MouseButton::LEFT); }
    void release(int x, int y) { input_mouse_up(ctx, x, y, MouseButton::LEFT); }

    std::vector<Command> walk() {
        std::vector<Command> out;
        const Command* cmd = nullptr;
        while (next_command(ctx, &cmd)) out.push_back(*cmd);
        return out;
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Command& c : walk())
            if (c.type == CommandType::TEXT) out.emplace_back(c.text, size_t(c.len));
        return out;
    }
};

} // namespace uikit_test
