// The link emulator itself, with plain UDP sockets at both ends: what it holds
// back, drops and reorders, per direction, for several clients at once, and
// that a killed link stays silent.
#include "link_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A UDP socket on an ephemeral loopback port.
class Udp {
public:
    Udp() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 4 << 20; // a burst never overflows it: only the relay drops
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a = to(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Udp() { close(fd_); }
    static sockaddr_in to(uint16_t p) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        return a;
    }
    void send(uint16_t p, const std::string& text) {
        sockaddr_in a = to(p);
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One datagram within timeout seconds; false when none came.
    bool receive(std::string* text, uint16_t* from = nullptr, double timeout = 1.0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, int(timeout * 1000)) <= 0) return false;
        char buffer[2048];
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &n);
        if (got < 0) return false;
        text->assign(buffer, size_t(got));
        if (from) *from = ntohs(a.sin_port);
        return true;
    }
    uint16_t port = 0;

private:
    int fd_ = -1;
};

TEST(LinkRelay, HoldsEachDirectionBackByItsOwnDelayAndJitter) {
    Udp server, client;
    LinkRelay relay;
    ASSERT_TRUE(relay.start("127.0.0.1", server.port, {0.080, 0.020, 0}, {0.030, 0, 0}));
    constexpr int N = 40;
    std::vector<Clock::time_point> sent(N);
    for (int i = 0; i < N; i++) {
        sent[size_t(i)] = Clock::now();
        client.send(relay.port(), std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<int> order;
    uint16_t from = 0;
    std::string text;
    while (int(order.size()) < N && server.receive(&text, &from)) {
        int i = std::stoi(text);
        double delay = since(sent[size_t(i)]);
        // Never early; late only by the scheduling of a busy machine.
        EXPECT_GE(delay, 0.060 - 0.001) << "datagram " << i;
        EXPECT_LE(delay, 0.100 + 0.050) << "datagram " << i;
        order.push_back(i);
        server.send(from, text);
    }
    ASSERT_EQ(int(order.size()), N) << "no loss was set";
    int inversions = 0;
    for (size_t k = 1; k < order.size(); k++) inversions += order[k] < order[k - 1];
    EXPECT_GT(inversions, 0) << "40 ms of jitter over 2 ms gaps reorders";

    // The way back has its own 30 ms and no jitter: each answer comes back
    // 30 ms after the server sent it, in the order sent.
    int back = 0;
    std::vector<int> back_order;
    while (back < N && client.receive(&text)) {
        back_order.push_back(std::stoi(text));
        back++;
    }
    EXPECT_EQ(back, N);
    EXPECT_EQ(back_order, order) << "without jitter nothing overtakes";
    EXPECT_EQ(relay.up().datagrams, uint64_t(N));
    EXPECT_EQ(relay.down().datagrams, uint64_t(N));
    EXPECT_EQ(relay.up().dropped, 0u);
}

TEST(LinkRelay, DropsItsShareAndCountsWhatPassed) {
    Udp server, client;
    LinkRelay relay;
    ASSERT_TRUE(relay.start("127.0.0.1", server.port, {0, 0, 0.25}, {}, 7));
    constexpr int N = 2000;
    const std::string payload(100, 'x');
    int got = 0;
    std::string text;
    for (int i = 0; i < N; i++) {
        client.send(relay.port(), payload);
        // Read as we go, so no socket buffer overflows and counts as loss.
        while (server.receive(&text, nullptr, 0)) got++;
    }
    while (server.receive(&text, nullptr, 0.2)) got++;
    LinkCounters up = relay.up();
    EXPECT_EQ(up.datagrams + up.dropped, uint64_t(N));
    EXPECT_EQ(up.datagrams, uint64_t(got));
    EXPECT_EQ(up.bytes, uint64_t(got) * payload.size());
    EXPECT_EQ(link_ip_bytes(up), up.bytes + 28 * up.datagrams);
    // 25 % of 2000: 500 dropped, give or take five standard deviations (97).
    EXPECT_NEAR(double(up.dropped), 500.0, 100.0);
}

TEST(LinkRelay, EachClientHasItsOwnWayToTheServerAndBack) {
    Udp server, a, b;
    LinkRelay relay;
    ASSERT_TRUE(relay.start("127.0.0.1", server.port, {}, {}));
    a.send(relay.port(), "from a");
    b.send(relay.port(), "from b");
    std::map<std::string, uint16_t> seen_from;
    std::string text;
    uint16_t from = 0;
    for (int i = 0; i < 2 && server.receive(&text, &from); i++) seen_from[text] = from;
    ASSERT_EQ(seen_from.size(), 2u);
    EXPECT_NE(seen_from["from a"], seen_from["from b"]) << "the server sees two peers";
    server.send(seen_from["from b"], "to b");
    server.send(seen_from["from a"], "to a");
    ASSERT_TRUE(a.receive(&text));
    EXPECT_EQ(text, "to a");
    ASSERT_TRUE(b.receive(&text));
    EXPECT_EQ(text, "to b");
}

TEST(LinkRelay, AKilledLinkCarriesNothingMoreNotEvenWhatWasUnderway) {
    Udp server, client;
    LinkRelay relay;
    // A long delay, so what is sent just before the kill is surely still underway.
    ASSERT_TRUE(relay.start("127.0.0.1", server.port, {1.0, 0, 0}, {1.0, 0, 0}));
    client.send(relay.port(), "hello");
    std::string text;
    uint16_t from = 0;
    ASSERT_TRUE(server.receive(&text, &from, 3.0));
    client.send(relay.port(), "underway");
    server.send(from, "underway back");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    relay.kill();
    client.send(relay.port(), "after");
    server.send(from, "after back");
    EXPECT_FALSE(server.receive(&text, nullptr, 1.5));
    EXPECT_FALSE(client.receive(&text, nullptr, 0.1));
    EXPECT_EQ(relay.up().dropped, 2u);
    EXPECT_EQ(relay.down().dropped, 2u);
}

} // namespace
