// The command list: what a frame records (rect, text, icon, clip), how the
// walk follows jumps, clipping, and where text and icons are placed.

#include "unit/uikit/uikit_fixture.h"

namespace uikit_test {
namespace {

using CommandTest = UiTest;

TEST_F(CommandTest, WindowFrameButtonTextAndIcons) {
    const Style& st = ctx->style;
    frame(
        [&] {
            layout_row(ctx, {100, 20}, 0);
            button(ctx, "Join", 16, Opt::ALIGN_RIGHT);
            button(ctx, "", 64, Opt::NO_FRAME);
        },
        {10, 10, 300, 200}, Opt::NO_TITLE | Opt::NO_RESIZE);

    std::vector<Command> cmds = walk();
    ASSERT_GE(cmds.size(), 7u);
    // The window background, then its one-pixel border.
    EXPECT_EQ(cmds[0].type, CommandType::RECT);
    EXPECT_EQ(cmds[0].rect, (Rect{10, 10, 300, 200}));
    EXPECT_EQ(cmds[0].color, st.colors[COLOR_WINDOW_BG]);
    for (int i = 1; i <= 4; i++) EXPECT_EQ(cmds[size_t(i)].color, st.colors[COLOR_BORDER]);

    // The button {15, 15, 100, 20}: frame, border, icon square at its left,
    // right-aligned text, then the frameless flag button's icon over its whole rect.
    std::vector<Command> rest(cmds.begin() + 5, cmds.end());
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest[0].rect, (Rect{15, 15, 100, 20}));
    EXPECT_EQ(rest[0].color, st.colors[COLOR_BUTTON]);
    EXPECT_EQ(rest[5].type, CommandType::ICON);
    EXPECT_EQ(rest[5].icon, 16);
    EXPECT_EQ(rest[5].rect, (Rect{15, 15, 20, 20}));
    EXPECT_EQ(rest[5].color, st.colors[COLOR_TEXT]);
    EXPECT_EQ(rest[6].type, CommandType::TEXT);
    EXPECT_STREQ(rest[6].text, "Join");
    EXPECT_EQ(rest[6].len, 4);
    EXPECT_EQ(rest[6].rect, (Rect{115 - 32 - 5, 17, 32, 16}));
    EXPECT_EQ(rest[6].font, st.font);
    EXPECT_EQ(rest[7].type, CommandType::ICON);
    EXPECT_EQ(rest[7].icon, 64);
    EXPECT_EQ(rest[7].rect, (Rect{119, 15, 20, 20}));
}

TEST_F(CommandTest, TextAlignment) {
    // A 100 px button at x 5 with a 32 px text.
    const struct {
        Opt opt;
        int x;
    } cases[] = {{Opt::NONE, 10}, {Opt::ALIGN_CENTER, 39}, {Opt::ALIGN_RIGHT, 68}};
    for (const auto& c : cases) {
        frame([&] {
            layout_row(ctx, {100}, 0);
            button(ctx, "Join", 0, c.opt | Opt::NO_FRAME);
        });
        std::vector<Command> cmds = walk();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(cmds[0].rect, (Rect{c.x, 7, 32, 16}));
    }
}

TEST_F(CommandTest, PartlyClippedTextIsBracketedByClipsAndHiddenItemsRecordNothing) {
    frame([&] {
        layout_row(ctx, {20}, 0);
        button(ctx, "Refresh", 0, Opt::NO_FRAME); // 56 px of text in 20 px
        layout_set_next(ctx, {0, 1000, 100, 20}, true); // below the window
        button(ctx, "Hidden");
        label(ctx, ""); // empty text records nothing
    });
    std::vector<Command> cmds = walk();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].type, CommandType::CLIP);
    EXPECT_EQ(cmds[0].rect, (Rect{5, 5, 20, 20}));
    EXPECT_EQ(cmds[1].type, CommandType::TEXT);
    EXPECT_STREQ(cmds[1].text, "Refresh");
    EXPECT_EQ(cmds[2].type, CommandType::CLIP);
    EXPECT_GE(cmds[2].rect.w, 1 << 20); // back to unclipped
}

TEST_F(CommandTest, RectsAreCutToTheClipRect) {
    frame([&] {
        push_clip_rect(ctx, {50, 50, 10, 10});
        draw_rect(ctx, {40, 45, 100, 100}, {1, 2, 3, 4});
        draw_rect(ctx, {70, 70, 5, 5}, {1, 2, 3, 4}); // outside
        pop_clip_rect(ctx);
    });
    std::vector<Command> cmds = walk();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].rect, (Rect{50, 50, 10, 10}));
    EXPECT_EQ(cmds[0].color, (Color{1, 2, 3, 4}));
}

TEST_F(CommandTest, WalkFollowsJumpsInZOrderAndNeverYieldsThem) {
    // Three windows begun in order A, B, C, with C begun inside A; after raising
    // A the walk is B, C, A while the buffer holds them as A(C)B.
    auto draw = [&] {
        begin_frame(ctx);
        begin_window(ctx, "A", {0, 0, 100, 100}, PLAIN_WINDOW);
        draw_rect(ctx, {0, 0, 1, 1}, {1, 0, 0, 255});
        begin_window(ctx, "C", {300, 0, 100, 100}, PLAIN_WINDOW);
        draw_rect(ctx, {300, 0, 1, 1}, {3, 0, 0, 255});
        end_window(ctx);
        draw_rect(ctx, {0, 1, 1, 1}, {1, 1, 0, 255});
        end_window(ctx);
        begin_window(ctx, "B", {150, 0, 100, 100}, PLAIN_WINDOW);
        draw_rect(ctx, {150, 0, 1, 1}, {2, 0, 0, 255});
        end_window(ctx);
        end_frame(ctx);
    };
    auto order = [&] {
        std::vector<int> out;
        for (const Command& c : walk()) {
            EXPECT_NE(c.type, CommandType::JUMP);
            out.push_back(c.color.r * 10 + c.color.g);
        }
        return out;
    };
    draw();
    EXPECT_EQ(order(), (std::vector<int>{10, 11, 30, 20})); // creation order: A, C, B
    int jumps = 0;
    for (int i = 0; i < ctx->commands.idx; i++)
        if (ctx->commands.items[i].type == CommandType::JUMP) jumps++;
    EXPECT_EQ(jumps, 7); // the start, and a head and a tail per window

    move(50, 50);
    draw();
    press(50, 50);
    draw();
    draw();
    EXPECT_EQ(order(), (std::vector<int>{30, 20, 10, 11}));
}

TEST_F(CommandTest, EmptyFrameWalksNothing) {
    begin_frame(ctx);
    end_frame(ctx);
    EXPECT_TRUE(walk().empty());
}

} // namespace
} // namespace uikit_test
