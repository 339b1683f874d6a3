// Widgets: buttons, check boxes, text boxes, sliders, number fields with their
// Shift-click text entry, headers, tree nodes, the id stack and wrapped text.

#include "unit/uikit/uikit_fixture.h"

#include <cmath>
#include <functional>

namespace uikit_test {
namespace {

using WidgetTest = UiTest;

// Tests widgets the way a client uses them: a lambda or draw() declares them anew each frame,
// input is fed between frames, and the checks read the widget's result, the caller's variable and
// the command list. Input takes effect in the next frame drawn, and the commands of a finished
// frame stay readable until another begins. Mouse tests usually draw after moving and before
// pressing, since the window under the mouse is known only from an earlier frame. The fixtures for
// text boxes and number entry keep the buffer, value and last result across frames. This helper
// looks for a rectangle of exactly the given color.
bool has_rect_in(const std::vector<Command>& cmds, Color color) {
    for (const Command& c : cmds)
        if (c.type == CommandType::RECT && c.color == color) return true;
    return false;
}

// --- buttons -----------------------------------------------------------------

TEST_F(WidgetTest, ButtonFiresInThePressFrameOnly) {
    // The button is {5, 5, 100, 20}.
    bool fired = false;
    auto draw = [&] {
        layout_row(ctx, {100}, 0);
        fired = button(ctx, "Join");
    };
    move(55, 15);
    frame(draw); // learns which window is under the mouse
    frame(draw);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(has_rect_in(walk(), ctx->style.colors[COLOR_BUTTON_HOVER]));

    press(55, 15);
    frame(draw);
    EXPECT_TRUE(fired);
    // No new input arrives before this frame. The button keeps its focus color while held, but the
    // press was used up by the frame before.
    frame(draw); // still held
    EXPECT_FALSE(fired);
    EXPECT_TRUE(has_rect_in(walk(), ctx->style.colors[COLOR_BUTTON_FOCUS]));
    release(55, 15);
    frame(draw);
    EXPECT_FALSE(fired);
}

TEST_F(WidgetTest, ButtonPressCases) {
    // The button spans x 5 to 105, so a press at 55 hits it and one at 200 misses it while still
    // landing in the window. Presses carry their own coordinates, so the first case needs no
    // separate move.
    struct Case {
        const char* name;
        Opt opt;
        std::function<void(WidgetTest*)> input; // after two frames with the mouse at (300, 200)
        bool fires;
    };
    const Case cases[] = {
        {"move and press within one frame", Opt::NONE, [](WidgetTest* t) { t->press(55, 15); }, true},
        {"press elsewhere", Opt::NONE, [](WidgetTest* t) { t->press(200, 15); }, false},
        {"right button", Opt::NONE,
         [](WidgetTest* t) { input_mouse_down(t->ctx, 55, 15, MouseButton::RIGHT); }, false},
        {"no-interact", Opt::NO_INTERACT | Opt::ALIGN_CENTER, [](WidgetTest* t) { t->press(55, 15); }, false},
    };
    for (const Case& c : cases) {
        // Focus and mouse state left by one case would otherwise carry over into the next.
        init();
        bool fired = false;
        auto draw = [&] {
            layout_row(ctx, {100}, 0);
            fired = button(ctx, "Servers", 0, c.opt);
        };
        // Inside the window but off the button: two frames here make the window known as the one
        // under the mouse, while the button has not been hovered yet.
        move(300, 200);
        frame(draw);
        frame(draw);
        c.input(this);
        frame(draw);
        EXPECT_EQ(fired, c.fires) << c.name;
    }
}

TEST_F(WidgetTest, DragOntoAButtonDoesNotPressOrHoverIt) {
    bool fired = false;
    auto draw = [&] {
        layout_row(ctx, {100}, 0);
        fired = button(ctx, "Join");
    };
    move(200, 15);
    frame(draw);
    press(200, 15);
    frame(draw);
    // The left button is still down from the press at x 200, so the mouse arrives over the button
    // in mid-drag.
    move(55, 15);
    frame(draw);
    EXPECT_FALSE(has_rect_in(walk(), ctx->style.colors[COLOR_BUTTON_HOVER]));
    release(55, 15);
    frame(draw);
    EXPECT_FALSE(fired);
}

TEST_F(WidgetTest, NoInteractButtonIsNeverHovered) {
    auto draw = [&] {
        layout_row(ctx, {100}, 0);
        button(ctx, "Servers", 0, Opt::ALIGN_CENTER | Opt::NO_INTERACT);
    };
    move(55, 15);
    frame(draw);
    // In the first frame the window under the mouse is not known yet, so a missing hover color
    // would prove nothing; the second frame makes the check count.
    frame(draw);
    EXPECT_TRUE(has_rect_in(walk(), ctx->style.colors[COLOR_BUTTON]));
    EXPECT_FALSE(has_rect_in(walk(), ctx->style.colors[COLOR_BUTTON_HOVER]));
}

TEST_F(WidgetTest, CheckboxTogglesOnPressAndShowsTheCheckIcon) {
    int value = 0;
    bool changed = false;
    auto draw = [&] {
        layout_row(ctx, {200}, 0);
        changed = checkbox(ctx, "", &value);
    };
    auto check_icons = [&] {
        int n = 0;
        for (const Command& c : walk())
            if (c.type == CommandType::ICON && c.icon == ICON_CHECK) n++;
        return n;
    };
    move(150, 15); // anywhere on the item, not only on the box
    frame(draw);
    frame(draw);
    EXPECT_EQ(check_icons(), 0);
    press(150, 15);
    frame(draw);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 1);
    release(150, 15);
    frame(draw);
    EXPECT_FALSE(changed);
    EXPECT_EQ(check_icons(), 1);
    // The loop checks only the commands it finds and would pass if there were none. The icon count
    // above and has_rect_in below make sure that both exist.
    for (const Command& c : walk()) {
        if (c.type == CommandType::ICON) {
            EXPECT_EQ(c.rect, (Rect{5, 5, 20, 20})); // square at the left
        }
        if (c.type == CommandType::RECT && c.color == ctx->style.colors[COLOR_BASE_HOVER]) {
            EXPECT_EQ(c.rect, (Rect{5, 5, 200, 20})); // frame over the whole cell
        }
    }
    EXPECT_TRUE(has_rect_in(walk(), ctx->style.colors[COLOR_BASE_HOVER]));
    press(150, 15);
    frame(draw);
    EXPECT_EQ(value, 0);
    // The variable belongs to the caller and is read again each frame, so a value set between
    // frames shows at once. The toggle yields 0, not 6 or 8.
    value = 7; // any non-zero value is checked and toggles to 0
    release(150, 15);
    frame(draw);
    EXPECT_EQ(check_icons(), 1);
    press(150, 15);
    frame(draw);
    EXPECT_EQ(value, 0);
}

// --- text boxes --------------------------------------------------------------

struct TextboxTest : UiTest {
    // Room for 7 bytes of text plus the terminator; the tests on full buffers depend on this size.
    char buf[8] = "ab";
    Res res = Res::NONE;

    void draw() {
        frame([&] {
            layout_row(ctx, {200}, 0);
            res = textbox(ctx, buf, sizeof buf);
        });
    }
    // The draw between move and press lets the window under the mouse be found. Press and release
    // then fall into the same frame, so a click that is over before the frame starts must still
    // give focus.
    void focus_box() {
        move(50, 15);
        draw();
        press(50, 15);
        release(50, 15);
        draw();
        ASSERT_TRUE(has(res, Res::ACTIVE));
    }
    // The key goes up only after the frame, so that the frame sees it pressed and the next call
    // counts as a new press.
    void key(Key k) {
        input_key_down(ctx, k);
        draw();
        input_key_up(ctx, k);
    }
};

TEST_F(TextboxTest, TypingBackspaceAndReturn) {
    focus_box();
    input_text(ctx, "cd");
    draw();
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(has(res, Res::CHANGE));
    EXPECT_TRUE(has(res, Res::ACTIVE));

    input_key_down(ctx, Key::SHIFT); // Shift changes nothing in a plain text box
    input_text(ctx, "E");
    draw();
    input_key_up(ctx, Key::SHIFT);
    EXPECT_STREQ(buf, "abcdE");

    key(Key::BACKSPACE);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(has(res, Res::CHANGE));

    // Four bytes are in use and the terminator needs one, which leaves three: "xyz" goes in and
    // "w" is dropped.
    input_text(ctx, "xyzw"); // 7 bytes fit in 8
    draw();
    EXPECT_STREQ(buf, "abcdxyz");

    // A frame without input separates the two flags: CHANGE belongs to the frame of the edit,
    // while ACTIVE lasts as long as the focus.
    draw();
    EXPECT_FALSE(has(res, Res::CHANGE));
    EXPECT_TRUE(has(res, Res::ACTIVE));

    key(Key::RETURN);
    EXPECT_TRUE(has(res, Res::SUBMIT));
    EXPECT_FALSE(has(res, Res::ACTIVE));
    input_text(ctx, "q"); // focus is gone
    // The buffer is full, so "q" alone could not show that focus is gone. With focus still held,
    // the backspace would have altered the text.
    key(Key::BACKSPACE);
    EXPECT_STREQ(buf, "abcdxyz");
    EXPECT_EQ(res, Res::NONE);
}

TEST_F(TextboxTest, ClickOutsideDropsFocus) {
    focus_box();
    // Both events come before a single frame, and that frame must already report the focus as
    // lost.
    press(300, 200);
    release(300, 200);
    draw();
    EXPECT_FALSE(has(res, Res::ACTIVE));
    input_text(ctx, "z");
    draw();
    EXPECT_STREQ(buf, "ab");
}

TEST_F(TextboxTest, BackspaceRemovesOneCharacter) {
    // The results amount to one rule: bytes go together only if a lead byte announces exactly the
    // bytes from itself to the end. In C3 A9 the lead announces two, so both go. In C3 A9 A3 the
    // sequence is complete before A3, so only A3 goes. A lone E9, or an A3 with no lead byte,
    // counts as one character.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"a", ""},
        {"a\xC3\xA9", "a"},         // two-byte UTF-8
        {"a\xE2\x82\xAC", "a"},     // three-byte UTF-8
        {"a\xE9", "a"},             // a single byte typed as a code point's low 8 bits
        {"\xC3\xA9\xA3", "\xC3\xA9"}, // a stray continuation byte after a sequence
        {"\xA3\xA3", "\xA3"},
    };
    for (const auto& c : cases) {
        init();
        // init() resets only the context; the buffer belongs to the fixture and has to be filled
        // again for each case.
        std::snprintf(buf, sizeof buf, "%s", c.before);
        focus_box();
        key(Key::BACKSPACE);
        EXPECT_STREQ(buf, c.after) << "from " << c.before;
    }
    init();
    buf[0] = '\0';
    focus_box();
    key(Key::BACKSPACE); // empty stays empty
    EXPECT_STREQ(buf, "");
}

TEST_F(TextboxTest, FullBufferTakesOnlyWholeCharacters) {
    // Six bytes plus the terminator leave one free. The two-byte character must be refused as a
    // whole, since half of it would be invalid UTF-8, and the refusal must not keep the later "g"
    // from taking the last byte.
    std::snprintf(buf, sizeof buf, "abcdef");
    focus_box();
    input_text(ctx, "\xC3\xA9"); // two bytes, one left
    draw();
    EXPECT_STREQ(buf, "abcdef");
    input_text(ctx, "g");
    draw();
    EXPECT_STREQ(buf, "abcdefg");
}

TEST_F(WidgetTest, TextInputKeepsAtMost31BytesPerFrame) {
    std::string many(40, 'x');
    input_text(ctx, many.c_str());
    EXPECT_EQ(std::string(ctx->text_input), std::string(31, 'x'));

    init();
    input_text(ctx, std::string(30, 'x').c_str());
    // With 30 bytes queued, the two-byte character would make 32. The "y" behind it is lost too,
    // although one byte is still free, because the input is cut at that point rather than having
    // the character skipped.
    input_text(ctx, "\xC3\xA9y"); // the two-byte character does not fit: cut there
    EXPECT_EQ(std::string(ctx->text_input), std::string(30, 'x'));

    frame([] {});
    EXPECT_STREQ(ctx->text_input, ""); // per frame
}

// --- sliders and number fields -----------------------------------------------

TEST_F(WidgetTest, SliderFollowsTheMouseWithStepAndClamp) {
    // The slider is {5, 5, 200, 20}: value = 10 * (x - 5) / 200.
    float value = 0;
    // Captured by reference, so the change to 1 further down applies to the frames drawn after it.
    // With 0 the value is not rounded: x 155 gives 10 * 150 / 200 = 7.5.
    float step = 0;
    Res res = Res::NONE;
    auto draw = [&] {
        layout_row(ctx, {200}, 0);
        res = slider(ctx, &value, 0, 10, step, "%.2f");
    };
    move(105, 15);
    frame(draw);
    frame(draw);
    EXPECT_EQ(res, Res::NONE);
    EXPECT_EQ(value, 0);

    press(105, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 5);
    EXPECT_TRUE(has(res, Res::CHANGE));
    EXPECT_EQ(texts().back(), "5.00");

    move(155, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 7.5f);

    // x 500 lies outside the 400 px window as well, yet the drag goes on because the slider keeps
    // its focus while the button is held. The formula gives 24.75, which is limited to 10.
    move(500, 15); // dragging past the end clamps
    frame(draw);
    EXPECT_FLOAT_EQ(value, 10);

    step = 1;
    move(116, 15); // 5.55 rounds to 6
    frame(draw);
    EXPECT_FLOAT_EQ(value, 6);

    release(116, 15);
    // Release and move reach the same frame. Were the drag still on, x 50 would give 2.25, rounded
    // to 2.
    move(50, 15); // not dragging any more
    frame(draw);
    EXPECT_FLOAT_EQ(value, 6);
    EXPECT_EQ(res, Res::NONE);
}

TEST_F(WidgetTest, SliderWithoutFormatShowsNoText) {
    float value = 2;
    frame([&] {
        layout_row(ctx, {200}, 0);
        slider(ctx, &value, 0, 6, 1, nullptr);
    });
    EXPECT_TRUE(texts().empty());
}

TEST_F(WidgetTest, NumberDragAddsMouseMovementTimesStep) {
    float value = 10;
    Res res = Res::NONE;
    auto draw = [&] {
        layout_row(ctx, {100}, 0);
        res = number(ctx, &value, 0.5f, "%.1f");
    };
    move(50, 15);
    frame(draw);
    frame(draw);
    press(50, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 10);
    // 30 px to the right at 0.5 per pixel add 15 to 10. The next move goes 40 px left and takes 20
    // off again, leaving 5.
    move(80, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 25);
    EXPECT_TRUE(has(res, Res::CHANGE));
    move(40, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 5);
    EXPECT_EQ(texts().back(), "5.0");
    release(40, 15);
    // These 50 px would add 25 if the field still followed the mouse after the release.
    move(90, 15);
    frame(draw);
    EXPECT_FLOAT_EQ(value, 5);
}

// Shift + left press turns a slider or number field into a text box.
struct EntryTest : UiTest {
    float value = 2.5f;
    Res res = Res::NONE;
    // Selects which widget draw() puts into the first row, so that both kinds go through the same
    // steps. Only the slider has a range, 0 to 10.
    bool is_slider = true;

    void draw() {
        frame([&] {
            layout_row(ctx, {200}, 0);
            res = is_slider ? slider(ctx, &value, 0, 10, 0, "%.2f") : number(ctx, &value, 1, "%.2f");
            layout_row(ctx, {100}, 0);
            // A second widget below, at {5, 29, 100, 20}, that can take the focus away from the
            // entry.
            button(ctx, "Other");
        });
    }
    void start_entry() {
        move(100, 15);
        draw();
        draw();
        // Shift has to be down before the press reaches a frame; otherwise the press would start
        // an ordinary drag, and at x 100 a slider would jump to 4.75. The last draw shows that the
        // entry outlives the release of both key and button.
        input_key_down(ctx, Key::SHIFT);
        press(100, 15);
        draw();
        input_key_up(ctx, Key::SHIFT);
        release(100, 15);
        draw();
    }
    void clear_and_type(const char* text) {
        // One backspace per frame. Eight are more than "2.5" needs; the surplus ones meet an empty
        // entry and do nothing.
        for (int i = 0; i < 8; i++) {
            input_key_down(ctx, Key::BACKSPACE);
            draw();
            input_key_up(ctx, Key::BACKSPACE);
        }
        input_text(ctx, text);
        draw();
    }
};

TEST_F(EntryTest, ShiftClickShowsTheValueAsText) {
    start_entry();
    EXPECT_TRUE(has(res, Res::ACTIVE));
    EXPECT_FLOAT_EQ(value, 2.5f); // the press did not move the slider
    std::vector<std::string> t = texts();
    // The entry starts as "2.5", not "2.50": the widget's "%.2f" format is not applied to the text
    // being edited.
    EXPECT_NE(std::find(t.begin(), t.end(), "2.5"), t.end());
    input_text(ctx, "1");
    draw();
    t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "2.51"), t.end());
    EXPECT_FLOAT_EQ(value, 2.5f); // not converted while typing
}

TEST_F(EntryTest, EnterConvertsWithStrtod) {
    const struct {
        bool slider;
        const char* typed;
        // Also tells whether a change is expected: 2.5, the starting value, stands for input that
        // must leave the value alone and must not report CHANGE.
        float expected;
    } cases[] = {
        {true, "7.25", 7.25f},
        {true, "42", 10.0f}, // the slider keeps its range
        {true, "-3", 0.0f},
        {true, "1e1", 10.0f},
        {false, "123.5", 123.5f}, // a number field has no range
        {false, "-7", -7.0f},
        {false, "abc", 2.5f}, // not a number: unchanged
        {false, "nan", 2.5f},
        {false, "inf", 2.5f},
        {false, "1e39", 2.5f}, // beyond float
        {false, "", 2.5f},
    };
    for (const auto& c : cases) {
        init();
        // The value is the fixture's, not the context's, so init() leaves it as the previous case
        // set it.
        value = 2.5f;
        is_slider = c.slider;
        start_entry();
        clear_and_type(c.typed);
        input_key_down(ctx, Key::RETURN);
        // This one frame must convert the text, report the change and end the entry.
        draw();
        input_key_up(ctx, Key::RETURN);
        EXPECT_FLOAT_EQ(value, c.expected) << (c.slider ? "slider " : "number ") << '"' << c.typed << '"';
        EXPECT_FALSE(has(res, Res::ACTIVE));
        EXPECT_EQ(has(res, Res::CHANGE), c.expected != 2.5f) << c.typed;
        draw(); // a normal widget again
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.2f", double(c.expected));
        // The slider or number field is drawn ahead of "Other", so its text comes first, and in
        // the widget's own format again: 123.5 shows as "123.50".
        EXPECT_EQ(texts().front(), shown);
    }
}

TEST_F(EntryTest, LosingFocusConvertsToo) {
    for (bool slider : {true, false}) {
        init();
        value = 2.5f;
        is_slider = slider;
        start_entry();
        clear_and_type("4.5");
        move(50, 40); // the "Other" button
        // The press gives the focus to the button, which is drawn after the entry. The conversion
        // must still show up in this same frame, the only one drawn before the checks.
        press(50, 40);
        draw();
        release(50, 40);
        EXPECT_FLOAT_EQ(value, 4.5f) << (slider ? "slider" : "number");
        EXPECT_TRUE(has(res, Res::CHANGE));
    }
}

// --- headers, tree nodes and ids ---------------------------------------------

TEST_F(WidgetTest, HeadersStartCollapsedAndKeepTheirStatePerId) {
    // Two headers named "Help" under different pushed ids, at y 5 and 29.
    bool first = false, second = false, preset = false;
    auto draw = [&] {
        push_id(ctx, "row 1");
        first = header(ctx, "Help");
        pop_id(ctx);
        push_id(ctx, "row 2");
        second = header(ctx, "Help");
        pop_id(ctx);
        // The flag sets only the starting state; a press further down collapses this header like
        // any other. It sits at y 53, one 20 px row and 4 px of spacing below the second.
        preset = header(ctx, "Open", Opt::EXPANDED);
    };
    move(100, 15);
    frame(draw);
    frame(draw);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(preset);

    press(100, 15);
    frame(draw);
    EXPECT_TRUE(first); // expands in the frame of the press
    release(100, 15);
    // More frames without a press show that the state is kept and does not last only for the frame
    // that toggled it.
    for (int i = 0; i < 3; i++) frame(draw);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    int expanded_icons = 0;
    for (const Command& c : walk())
        if (c.type == CommandType::ICON && c.icon == ICON_EXPANDED) expanded_icons++;
    // "Open" and the first "Help" are expanded. A count of three would mean that the two headers
    // named "Help" share their state.
    EXPECT_EQ(expanded_icons, 2);

    move(100, 60); // "Open"
    frame(draw);
    press(100, 60);
    frame(draw);
    release(100, 60);
    frame(draw);
    EXPECT_FALSE(preset);

    move(100, 15);
    frame(draw);
    press(100, 15);
    frame(draw);
    EXPECT_FALSE(first);

    // A reset context forgets every state.
    press(100, 60);
    frame(draw);
    init();
    frame(draw);
    EXPECT_FALSE(first);
    EXPECT_TRUE(preset);
}

TEST_F(WidgetTest, TreeNodeIndentsItsContent) {
    Rect inside;
    bool open = false;
    auto draw = [&] {
        open = begin_treenode(ctx, "Node", Opt::EXPANDED);
        // The node's content and end_treenode belong only to an open node. Were it closed, the
        // rectangle would stay unset, hence the ASSERT before it is compared.
        if (open) {
            layout_row(ctx, {-1}, 0);
            inside = layout_next(ctx);
            end_treenode(ctx);
        }
    };
    frame(draw);
    ASSERT_TRUE(open);
    // The node's own row ends at y 25, and 4 px of spacing put the content at 29. The indent moves
    // the left edge and narrows the width equally, so the right edge stays at 395.
    EXPECT_EQ(inside, (Rect{5 + ctx->style.indent, 29, 390 - ctx->style.indent, 20}));
}

TEST_F(WidgetTest, IdStackSeparatesSameNamedWidgets) {
    Id a1 = 0, a2 = 0, b = 0, plain = 0;
    frame([&] {
        push_id(ctx, "serverA");
        a1 = get_id(ctx, "?");
        a2 = get_id(ctx, "?");
        pop_id(ctx);
        push_id(ctx, "serverB");
        b = get_id(ctx, "?");
        pop_id(ctx);
        // Taken after both pops, so it also shows that popping leaves nothing of the pushed ids
        // behind.
        plain = get_id(ctx, "?");
    });
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    EXPECT_NE(a1, plain);
    EXPECT_NE(b, plain);

    // Pressing one of two "?" buttons fires only that one.
    bool fired[2] = {false, false};
    auto draw = [&] {
        layout_row(ctx, {50, 50}, 0);
        for (int i = 0; i < 2; i++) {
            // The bytes of the loop index serve as the id. They are the same in each frame, which
            // lets a button be recognized from one frame to the next.
            push_id(ctx, &i, sizeof i);
            fired[i] = button(ctx, "?");
            pop_id(ctx);
        }
    };
    move(80, 15); // the second button: {59, 5, 50, 20}
    frame(draw);
    frame(draw);
    press(80, 15);
    frame(draw);
    EXPECT_FALSE(fired[0]);
    EXPECT_TRUE(fired[1]);
}

TEST_F(WidgetTest, TextWrapsAtWordsAndNewlines) {
    // 10 characters of 8 px fit in the 80 px column.
    frame([&] {
        layout_row(ctx, {80}, 0);
        // "aaa bbb" takes 56 px, but adding " ccc" would make 88, so the line breaks there. The
        // 14-letter word needs 112 px and is kept whole on a line of its own, wider than the
        // column.
        text(ctx, "aaa bbb ccc\ndd\n\nabcdefghijklmn x");
    });
    std::vector<Command> lines;
    for (const Command& c : walk())
        if (c.type == CommandType::TEXT) lines.push_back(c);
    std::vector<std::string> got;
    // The length is passed along because a line is a piece of a longer text and need not end in a
    // terminator.
    for (const Command& c : lines) got.emplace_back(c.text, size_t(c.len));
    EXPECT_EQ(got, (std::vector<std::string>{"aaa bbb", "ccc", "dd", "abcdefghijklmn", "x"}));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rect.y, 5);
    EXPECT_EQ(lines[1].rect.y, 25); // one text height (16) plus spacing per line
    // The empty line yields no command, so index 3 is the fifth line: 5 + 4 * 20 = 85.
    EXPECT_EQ(lines[3].rect.y, 85); // the empty line still takes its row
    EXPECT_EQ(lines[0].rect.x, 5);
}

} // namespace
} // namespace uikit_test
