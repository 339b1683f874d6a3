// The in-game screen's rules that need no window: chat completion and input
// edits, the countdown's beeps, chat line lifetimes, the scope after a shot,
// the capture bar and the minimap's window.
#include "core/chat.h"
#include "game/client_state.h"
#include "game/game_step.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "ui/hud_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class HudRules : public ::testing::Test {
  protected:
    void SetUp() override {
        client_state_reset();
    }
    void connect(int id, const char* name) {
        players[id].connected = 1;
        std::snprintf(players[id].name, sizeof players[id].name, "%s", name);
    }
};

TEST_F(HudRules, CompletionPicksTheBestScoringCandidate) {
    connect(3, "Alice");
    connect(9, "Alfred");
    // Written without connect(), so the slot has a name but keeps the connected flag the reset
    // gave it.
    std::snprintf(players[12].name, sizeof players[12].name, "Zed"); // not connected
    struct Case {
        const char* word;
        const char* expected; // null: nothing
    };
    const Case cases[] = {
        {"/vo", "/votekick"},
        {"/VO", "/votekick"}, // case-insensitive characters count too
        {"Alf", "Alfred"},    // exact letters beat the first player in id order
        {"al", "Alice"},      // equal scores keep the id order
        {"gr", "Green"},      // team names
        {"*li", "Alice"},     // '*' matches any character
        {"Ze", nullptr},      // a slot that is not connected is no candidate
        {"xyz", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = chat_complete(c.word);
        // A null result where a name is expected fails the comparison without a crash. In the
        // other branch the message streams got only after the check has failed, when it cannot be
        // null.
        if (c.expected)
            EXPECT_STREQ(got, c.expected) << c.word;
        else
            EXPECT_EQ(got, nullptr) << c.word << " gave " << got;
    }
}

TEST_F(HudRules, TabReplacesOnlyTheLastWordAndKeepsWithin127Characters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The limit counts the whole input plus the whole candidate, without taking off the word being
    // replaced. The accepted case ends as 114 + 1 + 9 = 124 characters, and the one that is left
    // alone would have ended as 125.
    const std::string pad118(114, 'x'); // + " /vo" = 118; + 9 candidate = 127: completes
    const std::string pad119(115, 'x'); // 119 + 9 = 128: too long, unchanged
    const Case cases[] = {
        {"/vo", "/votekick"},
        {"please /vo", "please /votekick"},
        {"nothing fits", "nothing fits"},
        {"", ""},
        {pad118 + " /vo", pad118 + " /votekick"},
        {pad119 + " /vo", pad119 + " /vo"},
    };
    for (const Case& c : cases) {
        std::snprintf(chat_input, sizeof chat_input, "%s", c.input.c_str());
        chat_input_complete();
        EXPECT_EQ(std::string(chat_input), c.expected) << c.input;
        EXPECT_LE(std::strlen(chat_input), 127u);
    }
}

TEST_F(HudRules, PasteKeepsWhatFitsIn128CharactersOnOneLine) {
    std::snprintf(chat_input, sizeof chat_input, "hi ");
    // The newline and the tab each become one space, which keeps the input on a single line: 3
    // characters plus 19 make 22.
    chat_input_paste("two\nlines\tand a tab");
    EXPECT_STREQ(chat_input, "hi two lines and a tab");

    const std::string long_text(300, 'a');
    // With 22 characters present, only 106 of the 300 fit.
    chat_input_paste(long_text.c_str());
    EXPECT_EQ(std::strlen(chat_input), 128u) << "the paste is cut where the input is full";
    // The cut must fall on the pasted text, never on what was typed before it.
    EXPECT_EQ(std::string(chat_input).substr(0, 22), "hi two lines and a tab");
    chat_input_paste("more");
    EXPECT_EQ(std::strlen(chat_input), 128u);
    chat_input_paste(nullptr); // an empty clipboard
    EXPECT_EQ(std::strlen(chat_input), 128u);

    chat_input_backspace();
    EXPECT_EQ(std::strlen(chat_input), 127u);
    chat_input[0] = 0;
    // On an empty input there is no last character; removing one anyway would write before the
    // start of the buffer.
    chat_input_backspace();
    EXPECT_STREQ(chat_input, "");
}

TEST_F(HudRules, TheCountdownBeepsAtThreeAndTwoWithTheSecondSoundAndAtOneWithTheFirstOnce) {
    const float death = 1000.0f;
    const int delay = 5;
    std::vector<std::pair<int, int>> beeps; // (count, sound)
    std::vector<int> shown;
    // Negative counts are skipped below, so -1 differs from every count that gets this far and the
    // first one always registers as a change.
    int last = -1;
    // Six seconds at 60 frames a second, one second more than the delay, so the end of the count
    // is covered too.
    for (int frame = 0; frame <= 6 * 60; frame++) {
        const float now = death + static_cast<float>(frame) / 60.0f;
        const int n = respawn_countdown(now, death, delay);
        if (n < 0) continue;
        if (n != last) {
            // The beep is asked for only when the number changes, which is what limits each number
            // to one sound across its 60 or so frames. Zero means silence, so 5 and 4 leave no
            // entry.
            if (const int beep = respawn_beep(n, last)) beeps.push_back({n, beep});
            shown.push_back(n);
            last = n;
        }
    }
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{3, 2}, {2, 2}, {1, 1}}));
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], 5) << "the count starts at the delay";
    EXPECT_EQ(respawn_countdown(death + 5.01f, death, delay), -1) << "over once the delay has passed";
}

TEST_F(HudRules, AChatLineShowsForTenSecondsOrWhileTheChatIsOpen) {
    ChatLine line = {};
    std::snprintf(line.text, sizeof line.text, "hello");
    line.time = 50.0f;
    EXPECT_TRUE(chat_line_visible(line, 59.9f, false));
    // The ten seconds exclude their end: at an age of exactly 10 the line is gone.
    EXPECT_FALSE(chat_line_visible(line, 60.0f, false));
    EXPECT_TRUE(chat_line_visible(line, 500.0f, true));
    ChatLine empty = {};
    empty.time = 50.0f;
    EXPECT_FALSE(chat_line_visible(empty, 51.0f, true)) << "an empty line never shows";

    // The shadow box spans up to the last visible line, and two rows for the input.
    const bool gap[6] = {true, false, true, false, false, false};
    const bool none[6] = {};
    // The last visible row has index 2, so the box is 3 rows high and covers the hidden row
    // between. The open input makes it 3 + 2 = 5.
    EXPECT_EQ(chat_shadow_rows(gap, 6, false), 3);
    EXPECT_EQ(chat_shadow_rows(gap, 6, true), 5);
    EXPECT_EQ(chat_shadow_rows(none, 6, false), 0);
    EXPECT_EQ(chat_shadow_rows(none, 6, true), 2);
}

TEST_F(HudRules, TheScopeStartsAQuarterLargerAfterAShotAndItsEdgesReachTheWindowSides) {
    EXPECT_FLOAT_EQ(scope_zoom(10.0f, 10.0f, 0.5f), 1.25f);
    // Halfway through the 0.5 s, half of the extra quarter is left: 1 + 0.25 x 0.5 = 1.125.
    EXPECT_FLOAT_EQ(scope_zoom(10.25f, 10.0f, 0.5f), 1.125f);
    EXPECT_FLOAT_EQ(scope_zoom(10.05f, 10.0f, 0.1f), 1.125f) << "the SMG shrinks back over its 0.1 s";
    EXPECT_FLOAT_EQ(scope_zoom(11.0f, 10.0f, 0.5f), 1.0f);
    // A duration of zero must give the resting size rather than a division by zero.
    EXPECT_FLOAT_EQ(scope_zoom(11.0f, 10.0f, 0.0f), 1.0f);

    // A square picture in an 800 x 600 window: 600 wide, margins of 100.
    ScopeLayout s = scope_layout(800, 600, 256, 256, 1.0f);
    EXPECT_FLOAT_EQ(s.width, 600);
    EXPECT_FLOAT_EQ(s.height, 600);
    EXPECT_FLOAT_EQ(s.x, 100);
    EXPECT_FLOAT_EQ(s.top, 600);
    EXPECT_FLOAT_EQ(s.left_width, 100);
    EXPECT_FLOAT_EQ(s.right_x, 700);
    EXPECT_FLOAT_EQ(s.right_width, 100);

    // Right after a shot: 1.25 times the window height, centred, still stretched to the sides.
    s = scope_layout(800, 600, 256, 256, 1.25f);
    EXPECT_FLOAT_EQ(s.height, 750);
    EXPECT_FLOAT_EQ(s.x, 25);
    // The extra 150 pixels are split evenly, so the top edge lies 75 above the window's 600.
    EXPECT_FLOAT_EQ(s.top, 675);
    EXPECT_FLOAT_EQ(s.left_width + s.width + s.right_width, 800);

    // A picture wider than the window leaves no margins.
    s = scope_layout(800, 600, 512, 256, 1.25f);
    // At a height of 750 this picture is 1500 wide; the margins stop at 0 instead of becoming (800
    // - 1500) / 2.
    EXPECT_FLOAT_EQ(s.left_width, 0);
    EXPECT_FLOAT_EQ(s.right_width, 0);
}

TEST_F(HudRules, TheCaptureBarExtrapolatesTheProgressNearTheTerritory) {
    gamestate.tc_state = {};
    gamestate.tc_state.territory_count = 2;
    gamestate.tc_state.territory[1] = {100, 200, 60, 0}; // owned by team A; render (100, 3, 200)
    Player& local = players[local_player_id];
    local.position = {105, 4, 200};
    auto set = [](uint8_t territory, uint8_t team, float progress, float rate) {
        gamestate.tc_progress = {territory, team, progress, rate, 100.0f};
    };
    CaptureBar bar = {};

    set(1, 1, 0.5f, 2.0f);
    ASSERT_TRUE(capture_bar(101.0f, &bar));
    EXPECT_FLOAT_EQ(bar.fraction, 0.6f) << "value + 0.05 x rate x elapsed";
    EXPECT_EQ(bar.owner, 0);
    EXPECT_EQ(bar.capturer, 1);

    set(1, 1, 0.1f, -4.0f);
    ASSERT_TRUE(capture_bar(101.0f, &bar));
    EXPECT_FLOAT_EQ(bar.fraction, 0.0f) << "a falling progress stops at 0";

    set(1, 1, 0.95f, 2.0f);
    EXPECT_FALSE(capture_bar(101.0f, &bar)) << "captured: no bar";
    set(1, 0, 0.5f, 2.0f);
    EXPECT_FALSE(capture_bar(101.0f, &bar)) << "the owner is not capturing";
    set(2, 1, 0.5f, 2.0f);
    EXPECT_FALSE(capture_bar(101.0f, &bar)) << "no such territory";
    set(1, 1, 0.5f, 2.0f);
    local.position = {121, 3, 200};
    EXPECT_FALSE(capture_bar(101.0f, &bar)) << "more than 20 blocks away";
    local.position = {100, 3, 219};
    EXPECT_TRUE(capture_bar(101.0f, &bar));
}

TEST_F(HudRules, MinimapMarkersOutsideItsWindowSitOnItsBorder) {
    const float ox = 200, oy = 300;
    struct Case {
        float x, y, cx, cy;
    };
    // The window is 128 on each side, so its far edges are at 200 + 128 = 328 and 300 + 128 = 428.
    // Each axis is clamped by itself.
    const Case cases[] = {
        {250, 350, 250, 350}, // inside: unchanged
        {10, 350, 200, 350},  // far left
        {500, 500, 328, 428}, // beyond both far edges: the corner
        {260, 0, 260, 300},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        minimap_clamp(ox, oy, &x, &y);
        EXPECT_FLOAT_EQ(x, c.cx);
        EXPECT_FLOAT_EQ(y, c.cy);
    }
    // Players and tracers: strictly inside only.
    EXPECT_TRUE(minimap_inside(64, 64));
    // These coordinates are relative to the window, and both 0 and 128 count as outside.
    EXPECT_FALSE(minimap_inside(0, 64));
    EXPECT_FALSE(minimap_inside(64, 128));
    EXPECT_FALSE(minimap_inside(-3, 200));
}

TEST_F(HudRules, TheScoreBoardListsConnectedPlayersByKills) {
    const int kills[][2] = {{4, 2}, {7, 9}, {1, 5}, {20, 9}};
    for (const auto& k : kills) {
        players[k[0]].connected = 1;
        players[k[0]].kills = k[1];
    }
    players[30].kills = 99; // not connected
    int ids[PLAYERS_MAX];
    const int count = score_board_order(ids);
    ASSERT_EQ(count, 4);
    // Slots 7 and 20 tie at 9 kills. Only the kills are compared here, so either may come first.
    EXPECT_EQ(players[ids[0]].kills, 9);
    EXPECT_EQ(players[ids[1]].kills, 9);
    EXPECT_EQ(ids[2], 1);
    EXPECT_EQ(ids[3], 4);
}

// The scores and team names of the team screen never reach into the logo nor
// past the window's sides, at any window size from a phone's to a wide
// screen's; where there is room they stand as ever, each score centred on a
// quarter of the width with its name ending where the score begins.
TEST(ScoreBoardLayout, TheTeamLabelsKeepClearOfTheLogoAtEveryWindowSize) {
    // Widths as the fonts give them per sy: "10-10" at 53 and a ten-letter name at 18.
    const float score_per_sy[2] = {140, 110}, name_per_sy[2] = {95, 60};
    int layouts = 0, stacked = 0, narrowed = 0;
    for (int w = 320; w <= 2560; w += 40)
        for (int h = 240; h <= 1600; h += 40) {
            const float sy = static_cast<float>(h) / 600, fw = static_cast<float>(w);
            const float score[2] = {score_per_sy[0] * sy, score_per_sy[1] * sy};
            const float name[2] = {name_per_sy[0] * sy, name_per_sy[1] * sy};
            // Narrower than the two stacked scores side by side, nothing can help.
            if (fw < 2 * (std::max(score[0], name[0]) + 16 * sy)) continue;
            const ScoreBoardLayout l = score_board_layout(fw, sy, score, name, true);
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            layouts++;
            stacked += l.stacked;
            narrowed += l.logo_width < SCORE_BOARD_LOGO_WIDTH * sy;
            // Team A's block ends before the logo begins, team B's begins after it ends.
            const float a_right = std::max(l.score_x[0] + score[0], l.name_x[0] + name[0]);
            const float b_left = std::min(l.score_x[1], l.name_x[1]);
            if (l.logo_width > 0) {
                EXPECT_LE(a_right, l.logo_x + 0.01f);
                EXPECT_GE(b_left, l.logo_x + l.logo_width - 0.01f);
            }
            EXPECT_LE(a_right, b_left + 0.01f);
            EXPECT_GE(std::min(l.score_x[0], l.name_x[0]), -0.01f);
            EXPECT_LE(std::max(l.score_x[1] + score[1], l.name_x[1] + name[1]), fw + 0.01f);
            if (!l.stacked) {
                EXPECT_FLOAT_EQ(l.name_x[0] + name[0], l.score_x[0]) << "the name ends where the score begins";
            }
            if (::testing::Test::HasFailure()) return;
        }
    EXPECT_GT(stacked, 0) << "narrow windows stack the names";
    EXPECT_GT(narrowed, 0) << "and the narrowest narrow the logo";
    EXPECT_LT(narrowed, layouts / 4);

    // 800 x 600 leaves room: the places the screen always had.
    const float score[2] = {140, 110}, name[2] = {95, 60};
    const ScoreBoardLayout l = score_board_layout(800, 1, score, name, true);
    EXPECT_FALSE(l.stacked);
    EXPECT_FLOAT_EQ(l.score_x[0], 200 - 70);
    EXPECT_FLOAT_EQ(l.logo_x, 280);
    EXPECT_FLOAT_EQ(l.logo_width, 240);
    // Without the logo (the board held open in a game) nothing moves for it.
    const ScoreBoardLayout board = score_board_layout(1280, 1024.0f / 600, score, name, false);
    EXPECT_FLOAT_EQ(board.score_x[1], 960 - 55);
    EXPECT_FLOAT_EQ(board.name_x[1], 960 - 55 - 60);
}

} // namespace
