// A server that floods the client: each frame handles what fits its budget and
// the rest waits in order, so frames stay short, nothing is lost or reordered
// and the disconnection behind the flood is still seen; the log takes only a
// trickle of the chat.

#include "integration/net/net_fixture.h"

#include "support/log_capture.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The time this thread spent working: what a frame costs, whatever else the
// machine runs meanwhile (a busy test machine may take the processor away for
// longer than a frame).
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class NetFlood : public NetTest {
  protected:
    double longest_frame = 0;
    int frames = 0;

    // Frames, the game clock a frame on each, until the disconnection queued
    // behind the flood has been handled.
    void play_until_disconnected() {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (disconnect_switches() == 0 && Clock::now() < deadline) {
            const double start = thread_seconds();
            network_update();
            longest_frame = std::max(longest_frame, thread_seconds() - start);
            frames++;
            test_clock() += 1.0 / 60;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

constexpr int LINES = 100000;

TEST_F(NetFlood, AChatFloodKeepsEveryFrameShortAndTheLogSmall) {
    ASSERT_TRUE(connect());
    LogCapture log;
    const std::string padding(200, 'f');
    for (int i = 0; i < LINES; i++) server->send(PacketChatMessage{1, 0, std::to_string(i) + padding});
    server->send(PacketChatMessage{1, 0, "the end"});
    server->disconnect(10);
    const double clock_start = test_clock();
    play_until_disconnected();

    ASSERT_EQ(disconnect_switches(), 1) << "the disconnection behind the flood is handled";
    EXPECT_STREQ(notification.text, "Kicked");
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, ": the end") << "every line, in order, before it";
    EXPECT_EQ(std::string(chat_history[CHAT_MESSAGES][1].text), ": " + std::to_string(LINES - 1) + padding);
    EXPECT_LT(longest_frame, 0.05) << "over " << frames << " frames";

    const std::string text = log.text();
    long logged = 0; // chat lines in the log
    for (size_t at = text.find(" chat.cpp:"); at != std::string::npos; at = text.find(" chat.cpp:", at + 1)) logged++;
    const double seconds = test_clock() - clock_start;
    EXPECT_LE(logged, CHAT_LOG_LINES * (seconds / CHAT_LOG_WINDOW + 1) + 10) << "in " << seconds << " s of game time";
    EXPECT_EQ(chat_log_left_out() + logged, LINES + 1) << "the rest is counted";
    EXPECT_LT(text.size(), 10u << 20);
}

// Packets the client has no handler for each cost a logged error: a flood of
// them spreads over frames too.
TEST_F(NetFlood, AFloodOfUnknownPacketsKeepsEveryFrameShort) {
    ASSERT_TRUE(connect());
    LogCapture log;
    std::vector<uint8_t> unknown(200, 7);
    unknown[0] = 200;
    for (int i = 0; i < LINES; i++) server->send_bytes(unknown);
    server->send(PacketChatMessage{1, 0, "the end"});
    server->disconnect(10);
    play_until_disconnected();

    ASSERT_EQ(disconnect_switches(), 1);
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, ": the end");
    EXPECT_LT(longest_frame, 0.05) << "over " << frames << " frames";
    EXPECT_LE(log.text().size(), LOG_FILE_LIMIT);
}

} // namespace
