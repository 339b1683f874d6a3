// Programming errors end the process with a "uikit: ..." message: unbalanced
// stacks at end_frame, overflowing capacities, missing callbacks.

#include "unit/uikit/uikit_fixture.h"

#include <functional>

namespace uikit_test {
namespace {

// Runs deliberate misuse of the library inside EXPECT_DEATH and matches the message it dies with
// against a regular expression. Two tests walk tables that pair a small function, called with the
// fixture, with its expected message; the last test spells its cases out one by one. Each case
// starts from init(), and in_window supplies an open window where only the body matters. The death
// statement runs in a child process, so the frame it breaks off leaves this process's context as
// it was.
struct UikitDeathTest : UiTest {
    void SetUp() override {
        UiTest::SetUp();
        // In this style the child runs the test again from its start, so SetUp and the lines ahead
        // of the death statement are executed there too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Runs the body inside a window of an open frame, then ends the frame.
    void in_window(const std::function<void()>& body) {
        // Whatever the body leaves pushed has to get through end_window, because the patterns for
        // unbalanced stacks expect end_frame to report it.
        begin_frame(ctx);
        begin_window(ctx, "Main", {0, 0, 400, 300}, PLAIN_WINDOW);
        body();
        end_window(ctx);
        end_frame(ctx);
    }
};

TEST_F(UikitDeathTest, UnbalancedStacksAtEndFrame) {
    const struct {
        const char* name;
        std::function<void(UikitDeathTest*)> run;
        const char* message;
    } cases[] = {
        {"window not ended",
         [](UikitDeathTest* t) {
             // Written out instead of using in_window, which would end the window.
             begin_frame(t->ctx);
             begin_window(t->ctx, "Main", {0, 0, 400, 300}, PLAIN_WINDOW);
             end_frame(t->ctx);
         },
         "uikit: end_frame: container stack .* unbalanced"},
        {"panel not ended",
         [](UikitDeathTest* t) {
             t->in_window([t] {
                 layout_row(t->ctx, {-1}, -1);
                 begin_panel(t->ctx, "Servers");
             });
         },
         "uikit: end_frame: .* unbalanced"},
        {"clip pushed, not popped",
         [](UikitDeathTest* t) { t->in_window([t] { push_clip_rect(t->ctx, {0, 0, 10, 10}); }); },
         "uikit: end_frame: clip stack .* unbalanced"},
        {"id pushed, not popped", [](UikitDeathTest* t) { t->in_window([t] { push_id(t->ctx, "row"); }); },
         "uikit: end_frame: id stack .* unbalanced"},
        {"column not ended", [](UikitDeathTest* t) { t->in_window([t] { begin_column(t->ctx); }); },
         "uikit: end_frame: layout stack .* unbalanced"},
        {"pop without push",
         [](UikitDeathTest* t) {
             // There is no end_frame here: pop_id itself has to fail on the empty stack.
             begin_frame(t->ctx);
             pop_id(t->ctx);
         },
         "uikit: id stack underflow"},
    };
    for (const auto& c : cases) {
        init();
        EXPECT_DEATH(c.run(this), c.message) << c.name;
    }
}

TEST_F(UikitDeathTest, CapacitiesFailLoudly) {
    // The "row items" pattern contains the number 17, which is MAX_WIDTHS + 1, so changing that
    // constant means changing the text as well.
    const struct {
        const char* name;
        std::function<void(UikitDeathTest*)> run;
        const char* message;
    } cases[] = {
        {"commands",
         [](UikitDeathTest* t) {
             t->in_window([t] {
                 // The <= asks for one rectangle more than the list holds, so it overflows
                 // whatever the window itself has added.
                 for (int i = 0; i <= COMMAND_CAPACITY; i++) draw_rect(t->ctx, {0, 0, 1, 1}, {0, 0, 0, 255});
             });
         },
         "uikit: command list full"},
        {"text",
         [](UikitDeathTest* t) {
             std::string big(TEXT_ARENA_SIZE, 'x');
             t->in_window([&] { draw_text(t->ctx, nullptr, big.c_str(), -1, {0, 0}, {0, 0, 0, 255}); });
         },
         "uikit: text arena full"},
        {"row items", [](UikitDeathTest* t) { t->in_window([t] { layout_row(t->ctx, MAX_WIDTHS + 1, nullptr, 0); }); },
         "uikit: layout_row: 17 items"},
        {"id stack",
         [](UikitDeathTest* t) {
             begin_frame(t->ctx);
             for (int i = 0; i <= ID_STACK_SIZE; i++) push_id(t->ctx, &i, sizeof i);
         },
         "uikit: id stack overflow"},
        {"retained containers",
         [](UikitDeathTest* t) {
             t->in_window([t] {
                 // The window "Main" has a container too, so CONTAINER_POOL_SIZE panels make one
                 // too many. The pushed index keeps the panels apart although they share the name
                 // "p".
                 for (int i = 0; i < CONTAINER_POOL_SIZE; i++) {
                     push_id(t->ctx, &i, sizeof i);
                     begin_panel(t->ctx, "p");
                     end_panel(t->ctx);
                     pop_id(t->ctx);
                 }
             });
         },
         "uikit: container pool full"},
        {"windows per frame",
         [](UikitDeathTest* t) {
             begin_frame(t->ctx);
             // Each window is ended before the next begins, so nesting stays flat and only the
             // number of windows in the frame grows.
             for (int i = 0; i <= ROOT_CAPACITY; i++) {
                 char name[8];
                 std::snprintf(name, sizeof name, "w%d", i);
                 begin_window(t->ctx, name, {0, 0, 10, 10}, PLAIN_WINDOW);
                 end_window(t->ctx);
             }
         },
         "uikit: root list .* overflow"},
    };
    for (const auto& c : cases) {
        init();
        EXPECT_DEATH(c.run(this), c.message) << c.name;
    }
}

TEST_F(UikitDeathTest, MisuseIsReported) {
    init();
    // This assignment happens outside the death statement, so it changes the fixture's own
    // context; the init() below sets the callback again.
    ctx->text_height = nullptr;
    EXPECT_DEATH(begin_frame(ctx), "uikit: begin_frame: the text_width and text_height callbacks are not set");

    init();
    EXPECT_DEATH(
        {
            begin_frame(ctx);
            draw_rect(ctx, {0, 0, 1, 1}, {0, 0, 0, 255});
        },
        "uikit: drawing outside of a window");

    init();
    EXPECT_DEATH(
        {
            begin_frame(ctx);
            layout_next(ctx);
        },
        "uikit: layout stack is empty");
}

} // namespace
} // namespace uikit_test
