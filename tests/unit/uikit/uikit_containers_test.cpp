// Windows, popups and z-order: opening at the mouse, closing on an outside
// click, bringing to front, hover limited to the topmost window, title bars.

#include "unit/uikit/uikit_fixture.h"

#include <algorithm>

namespace uikit_test {
namespace {

using ContainerTest = UiTest;

struct PopupTest : UiTest {
    bool open = false;
    bool help_pressed = false;
    Rect popup_rect{};

    void draw() {
        frame([&] {
            layout_row(ctx, {100}, 0);
            help_pressed = button(ctx, "?");
            if (help_pressed) open_popup(ctx, "Help");
            open = begin_popup(ctx, "Help");
            if (open) {
                popup_rect = get_current_container(ctx)->rect;
                layout_row(ctx, {80}, 0);
                label(ctx, "help text");
                end_popup(ctx);
            }
        });
    }
    void click(int x, int y) {
        move(x, y);
        draw();
        press(x, y);
        release(x, y);
        draw();
    }
};

TEST_F(PopupTest, OpensAtTheMouseSizedToItsContentAndInFront) {
    draw();
    EXPECT_FALSE(open);
    click(30, 12);
    EXPECT_TRUE(help_pressed);
    EXPECT_TRUE(open);
    EXPECT_EQ(popup_rect.x, 30);
    EXPECT_EQ(popup_rect.y, 12);
    draw();
    // One 80 x 20 item plus the padding on both sides.
    EXPECT_EQ(popup_rect, (Rect{30, 12, 90, 30}));
    // Drawn after (in front of) the window it was opened from.
    std::vector<std::string> t = texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "?");
    EXPECT_EQ(t[1], "help text");
}

TEST_F(PopupTest, StaysOpenOnAClickInsideAndClosesOnAClickOutside) {
    click(30, 12);
    draw();
    // Inside the popup, which also covers the "?" button: the button under it
    // must not see the click.
    click(60, 20);
    EXPECT_FALSE(help_pressed);
    draw();
    EXPECT_TRUE(open);

    click(300, 200);
    draw();
    EXPECT_FALSE(open);
    EXPECT_EQ(texts(), (std::vector<std::string>{"?"}));
}

TEST_F(PopupTest, PopupsPerRowAreSeparate) {
    bool opened[2] = {false, false};
    auto draw_rows = [&] {
        frame([&] {
            for (int i = 0; i < 2; i++) {
                push_id(ctx, &i, sizeof i);
                layout_row(ctx, {100}, 0);
                if (button(ctx, "?")) open_popup(ctx, "Help");
                opened[i] = begin_popup(ctx, "Help");
                if (opened[i]) {
                    layout_row(ctx, {80}, 0);
                    label(ctx, "text");
                    end_popup(ctx);
                }
                pop_id(ctx);
            }
        });
    };
    move(50, 40); // second row's button: {5, 29, 100, 20}
    draw_rows();
    draw_rows();
    press(50, 40);
    release(50, 40);
    draw_rows();
    draw_rows();
    EXPECT_FALSE(opened[0]);
    EXPECT_TRUE(opened[1]);
}

struct TwoWindows : UiTest {
    bool a_pressed = false;
    void draw() {
        begin_frame(ctx);
        if (begin_window(ctx, "A", {0, 0, 200, 200}, PLAIN_WINDOW)) {
            layout_row(ctx, {-1}, -1); // covers the whole window, also under B
            a_pressed = button(ctx, "in A");
            end_window(ctx);
        }
        if (begin_window(ctx, "B", {100, 100, 200, 200}, PLAIN_WINDOW)) {
            layout_row(ctx, {-1}, 0);
            label(ctx, "in B");
            end_window(ctx);
        }
        end_frame(ctx);
    }
    void click(int x, int y) {
        move(x, y);
        draw();
        press(x, y);
        release(x, y);
        draw();
    }
};

TEST_F(TwoWindows, LaterWindowIsInFrontUntilTheOtherIsClicked) {
    draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"in A", "in B"}));

    click(150, 150); // where B covers A: B takes the click
    EXPECT_FALSE(a_pressed);

    click(50, 50); // A alone
    EXPECT_TRUE(a_pressed);
    draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"in B", "in A"}));

    click(150, 150); // now A is in front there
    EXPECT_TRUE(a_pressed);
}

TEST_F(TwoWindows, BringToFrontEveryFrameKeepsAWindowOnTop) {
    draw();
    click(50, 50); // A to front
    begin_frame(ctx);
    bring_to_front(ctx, get_container(ctx, "B"));
    end_frame(ctx);
    draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"in A", "in B"}));
}

TEST_F(ContainerTest, TitleBarDragsAndCloseButtonCloses) {
    Rect rect{};
    bool open = false;
    const Opt opt = Opt::NO_RESIZE;
    auto draw = [&] {
        begin_frame(ctx);
        open = begin_window(ctx, "Notice", {50, 50, 200, 150}, opt);
        if (open) {
            rect = get_current_container(ctx)->rect;
            end_window(ctx);
        }
        end_frame(ctx);
    };
    move(100, 60); // the title bar, 24 px high
    draw();
    draw();
    press(100, 60);
    draw();
    move(130, 80);
    draw();
    release(130, 80);
    draw();
    EXPECT_EQ(rect, (Rect{80, 70, 200, 150}));

    // The close button is the title bar's rightmost square: {256, 70, 24, 24}.
    move(270, 80);
    draw();
    press(270, 80);
    draw();
    release(270, 80);
    draw();
    EXPECT_FALSE(open);
}

TEST_F(ContainerTest, ForcedRectOverridesEveryFrameAndClosedWindowsStayClosed) {
    Rect rect{};
    auto draw = [&](Rect r) {
        begin_frame(ctx);
        if (begin_window(ctx, "Main", r, PLAIN_WINDOW)) {
            rect = get_current_container(ctx)->rect;
            end_window(ctx);
        }
        EXPECT_FALSE(begin_window(ctx, "Later", {0, 0, 10, 10}, Opt::CLOSED));
        end_frame(ctx);
    };
    draw({0, 0, 400, 300});
    draw({100, 0, 600, 600});
    EXPECT_EQ(rect, (Rect{100, 0, 600, 600}));
}

TEST_F(ContainerTest, RetainedStatesAreReusedOnceUnused) {
    // More panels over time than the pool holds, never too many at once; the
    // window used every frame keeps its state throughout.
    Container* main_first = nullptr;
    for (int round = 0; round < 3; round++) {
        frame([&] {
            Container* main = get_current_container(ctx);
            if (!main_first) main_first = main;
            EXPECT_EQ(main, main_first);
            for (int i = 0; i < CONTAINER_POOL_SIZE - 1; i++) {
                char name[16];
                std::snprintf(name, sizeof name, "p%d_%d", round, i);
                layout_row(ctx, {10}, 10);
                begin_panel(ctx, name);
                EXPECT_NE(get_current_container(ctx), main);
                end_panel(ctx);
            }
        });
    }
}

} // namespace
} // namespace uikit_test
