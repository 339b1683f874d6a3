// Layout: rows with positive, default, negative and -1 widths and heights,
// repeating rows, columns, explicit placement, panels and scrolling.

#include "unit/uikit/uikit_fixture.h"

namespace uikit_test {
namespace {

using LayoutTest = UiTest;

// The plain window's layout body is {5, 5, 390, 290}: right edge 395, bottom 295.
struct RowCase {
    std::vector<int> widths;
    int height;
    std::vector<Rect> expected;
};

TEST_F(LayoutTest, RowWidthsAndHeights) {
    const RowCase cases[] = {
        // pixels, then "end 49 px before the right edge", then fill to the edge
        {{100, -50, -1}, 0, {{5, 5, 100, 20}, {109, 5, 237, 20}, {350, 5, 45, 20}}},
        // 0 is the default size: style.size + 2 * padding
        {{0, 0}, 30, {{5, 5, 78, 30}, {87, 5, 78, 30}}},
        // -1 height fills to the bottom of the body
        {{-1}, -1, {{5, 5, 390, 290}}},
        // -10 height ends 9 px above the bottom
        {{-1}, -10, {{5, 5, 390, 281}}},
        // a row repeats its widths once its items are used up
        {{50, 60}, 10, {{5, 5, 50, 10}, {59, 5, 60, 10}, {5, 19, 50, 10}}},
    };
    for (const RowCase& c : cases) {
        std::vector<Rect> got;
        frame([&] {
            layout_row(ctx, int(c.widths.size()), c.widths.data(), c.height);
            for (size_t i = 0; i < c.expected.size(); i++) got.push_back(layout_next(ctx));
        });
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], c.expected[i]) << "case width[0]=" << c.widths[0] << " item " << i;
    }
}

TEST_F(LayoutTest, SecondRowStartsBelowTheTallestItemAndFillsTheRest) {
    Rect a, b, c;
    frame([&] {
        layout_row(ctx, {100}, 40);
        a = layout_next(ctx);
        layout_row(ctx, {-1}, -1);
        b = layout_next(ctx);
        c = ctx->last_rect;
    });
    EXPECT_EQ(a, (Rect{5, 5, 100, 40}));
    EXPECT_EQ(b, (Rect{5, 49, 390, 246})); // bottom at 295
    EXPECT_EQ(c, b);
}

TEST_F(LayoutTest, ColumnTakesOneItemAndAdvancesTheRow) {
    Rect inner1, inner2, after, below;
    frame([&] {
        layout_row(ctx, {150, -1}, 0);
        begin_column(ctx);
        layout_row(ctx, {-1}, 30);
        inner1 = layout_next(ctx);
        inner2 = layout_next(ctx);
        end_column(ctx);
        after = layout_next(ctx);
        layout_row(ctx, {-1}, 0);
        below = layout_next(ctx);
    });
    EXPECT_EQ(inner1, (Rect{5, 5, 150, 30}));
    EXPECT_EQ(inner2, (Rect{5, 39, 150, 30}));
    EXPECT_EQ(after, (Rect{159, 5, 236, 20}));
    EXPECT_EQ(below.y, 73); // below the column's content, not the row's height
}

TEST_F(LayoutTest, SetNextPlacesOneItemRelativeOrAbsolute) {
    Rect rel, abs, normal;
    frame([&] {
        layout_set_next(ctx, {10, 20, 30, 40}, true);
        rel = layout_next(ctx);
        layout_set_next(ctx, {1, 2, 3, 4}, false);
        abs = layout_next(ctx);
        layout_row(ctx, {50}, 0);
        normal = layout_next(ctx);
    });
    EXPECT_EQ(rel, (Rect{15, 25, 30, 40}));
    EXPECT_EQ(abs, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(normal, (Rect{5, 69, 50, 20})); // below the relative item (bottom 60 + spacing, from the body)
}

TEST_F(LayoutTest, LayoutWidthAppliesToRowsWithoutWidths) {
    Rect a, b;
    frame([&] {
        layout_row(ctx, 2, nullptr, 12);
        layout_width(ctx, 33);
        a = layout_next(ctx);
        b = layout_next(ctx);
    });
    EXPECT_EQ(a, (Rect{5, 5, 33, 12}));
    EXPECT_EQ(b, (Rect{42, 5, 33, 12}));
}

TEST_F(LayoutTest, PanelBodyAndScaledStyle) {
    // The client scales padding and spacing with the window height.
    ctx->style.padding = 15;
    ctx->style.spacing = 12;
    Rect panel_body, item;
    frame([&] {
        layout_row(ctx, {-1}, -1);
        begin_panel(ctx, "Content");
        panel_body = get_current_container(ctx)->body;
        layout_row(ctx, {-1}, 0);
        item = layout_next(ctx);
        end_panel(ctx);
    });
    EXPECT_EQ(panel_body, (Rect{15, 15, 370, 270}));
    EXPECT_EQ(item, (Rect{30, 30, 340, 40}));
}

TEST_F(LayoutTest, PanelScrollsWithTheWheelWithinItsContent) {
    // 20 rows of 20 px with 4 px between them in a panel of 100 px: content
    // 476 px plus 2 x 5 padding, so the scroll range is 386.
    std::vector<Rect> rows;
    Rect body;
    auto draw = [&] {
        rows.clear();
        layout_row(ctx, {-1}, 100);
        begin_panel(ctx, "List");
        body = get_current_container(ctx)->body;
        layout_row(ctx, {-1}, 20);
        for (int i = 0; i < 20; i++) rows.push_back(layout_next(ctx));
        end_panel(ctx);
    };
    move(50, 50);
    frame(draw);
    frame(draw); // content size and hover root are known from the first frame
    EXPECT_EQ(body.w, 390 - ctx->style.scrollbar_size);
    EXPECT_EQ(rows[0].y, 10);

    input_scroll(ctx, 0, 50);
    frame(draw);
    frame(draw);
    EXPECT_EQ(rows[0].y, 10 - 50);

    input_scroll(ctx, 0, 5000); // clamped to the scroll range
    frame(draw);
    frame(draw);
    EXPECT_EQ(rows[0].y, 10 - 386);
    EXPECT_EQ(rows[19].y + rows[19].h + 5, body.y + body.h);
}

} // namespace
} // namespace uikit_test
