/*
 * Checks the chat history, the copying of chat messages to the log and the chat input line. The
 * fixture clears the shared global buffers and replaces the window clock with one the tests move
 * by hand, so the ten second log window can be crossed without waiting. Lines go in through
 * chat_add, and the tests then look at chat_history and at what was captured from stderr. The
 * clock has to be set before the log counters are reset, and it is taken out again after each
 * test.
 */
#include "core/chat.h"
#include "base/log.h"
#include "core/window.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using core_test::capture_stderr;
using core_test::TempDir;

// Held in a function so that the lambda given to window_platform needs no capture, while a test
// can still move the time through the returned reference.
double& chat_clock() {
    static double now = 50.0;
    return now;
}

class CoreChat : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        std::memset(chat_history, 0, sizeof chat_history);
        std::memset(chat_input, 0, sizeof chat_input);
        log_set_threshold(LOG_INFO);
        chat_clock() = 50.0;
        window_platform.time = [] { return chat_clock(); };
        chat_log_reset();
    }
    void TearDown() override { window_platform.time = nullptr; }
};

TEST_F(CoreChat, TenthLineDropsTheFirstNewestAtZero) {
    for (int i = 1; i <= 10; i++) {
        std::string text = "line " + std::to_string(i);
        chat_add(CHAT_EVENTS, static_cast<uint32_t>(i), text.c_str());
    }
    for (int index = 0; index < CHAT_LINES; index++) {
        int number = 10 - index;
        EXPECT_EQ(std::string(chat_history[CHAT_EVENTS][index].text), "line " + std::to_string(number));
        EXPECT_EQ(chat_history[CHAT_EVENTS][index].color, static_cast<uint32_t>(number));
    }
    // The other channel is untouched.
    for (const ChatLine& line : chat_history[CHAT_MESSAGES]) EXPECT_STREQ(line.text, "");
}

TEST_F(CoreChat, MessagesAreLoggedEventsAreNot) {
    std::string events = capture_stderr(dir.file("e.txt"), [] { chat_add(CHAT_EVENTS, 0, "alpha killed beta"); });
    EXPECT_EQ(events, "");
    std::string messages = capture_stderr(dir.file("m.txt"), [] { chat_add(CHAT_MESSAGES, 0, "100% sure"); });
    // One info message with the text as it stands (no format expansion).
    EXPECT_NE(messages.find(" INFO  "), std::string::npos) << messages;
    EXPECT_NE(messages.find(": 100% sure\n"), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
}

// A flood of chat reaches the history line by line, but the log takes a full
// server's worth in ten seconds, then says how many it left out.
TEST_F(CoreChat, AChatFloodIsLeftOutOfTheLogAndCounted) {
    // Numbers each line from 0, so the last number found in the log tells how many got through.
    auto flood = [](int lines) {
        for (int i = 0; i < lines; i++) chat_add(CHAT_MESSAGES, 0, ("flood " + std::to_string(i)).c_str());
    };
    std::string log = capture_stderr(dir.file("1.txt"), [&] { flood(100000); });
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 64);
    EXPECT_NE(log.find(": flood 63\n"), std::string::npos);
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, "flood 99999");
    EXPECT_EQ(chat_log_left_out(), 100000 - 64);

    chat_clock() += 9.5; // the same window
    // At 59.5 the window that began at 50 is still open, so these ten are left out too and the
    // count grows to 99946.
    log = capture_stderr(dir.file("2.txt"), [&] { flood(10); });
    EXPECT_EQ(log, "");

    // Exactly ten seconds after the start already counts as the next window.
    chat_clock() += 0.5; // the next one
    log = capture_stderr(dir.file("3.txt"), [&] { flood(100); });
    const size_t notice = log.find(": (99946 chat lines were left out of the log)\n");
    ASSERT_NE(notice, std::string::npos) << log;
    // The newline is character 45 of the text searched for, so the first newline in the whole log
    // must be the notice's own.
    EXPECT_EQ(log.find('\n'), notice + 45) << "the first line says it";
    // The notice uses up one of the 64 lines, which leaves room for flood 0 to 62. The count
    // starts afresh, so 37 of these 100 are left out.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 64);
    EXPECT_NE(log.find(": flood 62\n"), std::string::npos);
    EXPECT_EQ(chat_log_left_out(), 100 - 63);
}

TEST_F(CoreChat, LongTextsAreCutBadInputIgnored) {
    std::string long_text(400, 'x');
    chat_add(CHAT_EVENTS, 0, long_text.c_str());
    EXPECT_EQ(std::string(chat_history[CHAT_EVENTS][0].text), std::string(255, 'x'));
    // A null text still adds a line, an empty one, and pushes the long text to index 1.
    chat_add(CHAT_EVENTS, 0, nullptr);
    EXPECT_STREQ(chat_history[CHAT_EVENTS][0].text, "");
    EXPECT_EQ(std::string(chat_history[CHAT_EVENTS][1].text), std::string(255, 'x'));
    // Channels out of range are dropped on both sides, above and below zero.
    chat_add(7, 0, "nowhere");
    chat_add(-1, 0, "nowhere");
    EXPECT_STREQ(chat_history[CHAT_EVENTS][0].text, "");
}

TEST_F(CoreChat, InputTakesAtMost128Characters) {
    for (int i = 0; i < 128; i++) chat_input_append(static_cast<char>('a' + i % 26));
    EXPECT_EQ(std::strlen(chat_input), 128u);
    chat_input_append('!');
    EXPECT_EQ(std::strlen(chat_input), 128u);
    // The last accepted character is still the one from step 127, an x, because 127 % 26 is 23.
    // The exclamation mark did not replace it.
    EXPECT_EQ(chat_input[127], static_cast<char>('a' + 127 % 26));
    // Clearing the first byte is enough to empty the input: the next character goes to the front,
    // with no separate length to reset.
    chat_input[0] = 0;
    chat_input_append('z');
    EXPECT_STREQ(chat_input, "z");
}

} // namespace
