// The ping worker stepped by hand against real UDP responders on 127.0.0.1,
// with a clock the test sets, so the reported times and the retry schedule are
// exact.
#include "net/address.h"
#include "net/ping.h"
#include "support/log_capture.h"
#include "support/loopback_servers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the idle-worker test runs a step on a second thread, and that thread can read the
// clock through fake_now. Time moves only when a test assigns it.
std::atomic<float> fake_time{0};
float fake_now() {
    return fake_time.load();
}

// One call of the result callback, held by value. has_row tells a LAN discovery result, which
// brings a row, from a plain ping result, which brings none and leaves row value-initialised.
struct Report {
    bool has_row;
    ServerEntry row;
    float seconds;
    std::string identifier;
};
std::mutex reports_lock;
std::vector<Report> reports;

// Copies the row and the identifier instead of keeping the pointers, so a report can be checked
// long after the callback returned. A null identifier is stored as an empty string.
void record(const ServerEntry* row, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(reports_lock);
    Report r{row != nullptr, {}, seconds, identifier ? identifier : ""};
    if (row) r.row = *row;
    reports.push_back(r);
}

size_t report_count() {
    std::lock_guard<std::mutex> guard(reports_lock);
    return reports.size();
}

uint16_t socket_port(int fd) {
    return loopback::bound_port(fd);
}

class PingWorkerTest : public ::testing::Test {
  protected:
    PingWorker worker;

    // The clock and the report list are globals that outlive a test, so both are reset here. The
    // worker needs no reset, since gtest builds a new fixture object for each test.
    void SetUp() override {
        fake_time = 0;
        std::lock_guard<std::mutex> guard(reports_lock);
        reports.clear();
    }

    // The default range, 0 to -1, holds no port, and the empty address turns discovery off, so
    // most tests see pings alone. The callback is set before ping_worker_begin, so no result can
    // come up without a receiver.
    void open(const char* lan_address = "", int first = 0, int last = -1) {
        PingConfig config;
        config.lan_address = lan_address;
        config.lan_port_first = first;
        config.lan_port_last = last;
        config.now = fake_now;
        ASSERT_TRUE(ping_worker_open(worker, config));
        ping_set_result(worker, record);
        ping_worker_begin(worker);
    }

    // Steps (real time passing) until n reports arrived or the deadline passed.
    bool step_until_reports(size_t n, double seconds = 2.0) {
        // The deadline runs on the real clock: the fake one stands still during the loop and could
        // never end it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (report_count() < n && std::chrono::steady_clock::now() < deadline) {
            // With false the step returns at once when there is nothing to do; the idle test
            // passes true to make it wait.
            ping_worker_step(worker, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return report_count() >= n;
    }

    // A few steps with real time to let datagrams in flight arrive.
    void settle() {
        // At least 30 ms of real time pass while the fake clock stays put, so settling by itself
        // never makes a retry fall due.
        for (int i = 0; i < 30; i++) {
            ping_worker_step(worker, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static std::string identifier_for(uint16_t port, const char* host = "127.0.0.1") {
        return std::string("kro://") + host + ":" + std::to_string(port);
    }
};

TEST_F(PingWorkerTest, AHiReportsTheTimeSinceTheHello) {
    loopback::UdpResponder server(loopback::answer_hi());
    open();
    fake_time = 10.0f;
    // The host as one number whose bytes, lowest first, are 127.0.0.1.
    std::string identifier = "kro://16777343:" + std::to_string(server.port());
    ASSERT_TRUE(ping_request(worker, identifier.c_str(), fake_time));
    // No step has run yet, so this also shows that ping_request sends the first hello itself.
    ASSERT_TRUE(server.wait_for(1));
    EXPECT_EQ(server.received()[0].bytes, "HELLO") << "five bytes, no terminator";
    EXPECT_EQ(server.received()[0].from_port, socket_port(worker.ping_socket));

    // The clock moves before the first step, so even an answer that has already arrived is timed
    // at 10.0423. Less the request time of 10.0 that gives 0.0423; the tolerance absorbs float
    // rounding, as neighbouring floats near 10 are about 1e-6 apart.
    fake_time = 10.0423f;
    ASSERT_TRUE(step_until_reports(1));
    EXPECT_FALSE(reports[0].has_row);
    EXPECT_EQ(reports[0].identifier, identifier);
    EXPECT_NEAR(reports[0].seconds, 0.0423f, 1e-4f);
    EXPECT_EQ(worker.pending.count, 0);
}

TEST_F(PingWorkerTest, ASilentServerIsAskedThreeTimesMoreWithAWarningThenGivenUp) {
    loopback::UdpResponder server(nullptr);
    open();
    LogCapture log;
    std::string identifier = identifier_for(server.port());
    ASSERT_TRUE(ping_request(worker, identifier.c_str(), 0));
    // The request only becomes a pending entry once a step has taken it from the queue.
    ping_worker_step(worker, false);
    ASSERT_EQ(worker.pending.count, 1);

    fake_time = 1.9f; // not yet due
    ping_worker_step(worker, false);
    // The steps fall at 2.1, 4.2 and 6.3, each 2.1 seconds after the last send. The first hello
    // counts too, so retry 1 waits for two datagrams and retry 3 for four.
    for (int retry = 1; retry <= 3; retry++) {
        fake_time = 2.1f * static_cast<float>(retry);
        ping_worker_step(worker, false);
        ASSERT_TRUE(server.wait_for(static_cast<size_t>(retry) + 1)) << "retry " << retry;
    }
    fake_time = 8.5f;
    ping_worker_step(worker, false);
    // Gives a wrongly sent fifth hello time to arrive before the exact count of four is checked.
    settle();
    EXPECT_EQ(worker.pending.count, 0) << "given up after the third retry";
    EXPECT_EQ(server.received().size(), 4u);
    EXPECT_EQ(report_count(), 0u);

    std::string text = log.text();
    std::string warning = "Ping timeout on " + identifier + ", retrying";
    size_t warnings = 0;
    // Restarting one character past each match counts every occurrence: one warning for each
    // resend and none for giving up.
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) warnings++;
    EXPECT_EQ(warnings, 3u);

    // Asked again later (a refresh), it is pinged and awaited anew.
    fake_time = 20.0f;
    ASSERT_TRUE(ping_request(worker, identifier.c_str(), fake_time));
    ping_worker_step(worker, false);
    EXPECT_EQ(worker.pending.count, 1);
    // The responder's record is not cleared in between, so the new hello is the fifth: four from
    // before plus this one.
    EXPECT_TRUE(server.wait_for(5));
}

TEST_F(PingWorkerTest, OnlyTheAskedServerCanAnswerAndOnlyWithHi) {
    loopback::UdpResponder server([](const std::string&) { return std::string("NOPE"); });
    open();
    std::string identifier = identifier_for(server.port());
    ASSERT_TRUE(ping_request(worker, identifier.c_str(), 0));

    // A stranger's "HI" from another port is not the server's answer.
    int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback::address(socket_port(worker.ping_socket));
    sendto(stranger, "HI", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // An empty datagram is legal in UDP and makes a receive return zero bytes, which must not pass
    // for an answer either.
    sendto(stranger, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(stranger);
    ASSERT_TRUE(server.wait_for(1));
    settle();
    EXPECT_EQ(report_count(), 0u);
    // Pending entries are keyed by address, with the host in network byte order, hence the htonl.
    PingAddress key = {0, server.port(), 0};
    key.host = htonl(INADDR_LOOPBACK);
    PingEntry* entry = hashmap_get(worker.pending, key);
    ASSERT_NE(entry, nullptr) << "a wrong answer leaves the server pending";
    // The clock still reads 0, so nothing has been resent: retry stands at 1 after the first hello
    // alone, and the wrong answers have not moved it.
    EXPECT_EQ(entry->retry, 1);
}

TEST_F(PingWorkerTest, AClearedQueueSendsOnlyTheFirstHello) {
    loopback::UdpResponder server(loopback::answer_hi());
    open();
    ASSERT_TRUE(ping_request(worker, identifier_for(server.port()).c_str(), 0));
    ping_clear(worker); // the browser was refreshed before the worker looked
    ping_worker_step(worker, false);
    EXPECT_EQ(worker.pending.count, 0);
    ASSERT_TRUE(server.wait_for(1));
    settle();
    EXPECT_EQ(report_count(), 0u) << "an answer for a request no longer pending is not reported";
}

TEST_F(PingWorkerTest, DiscoveryAsksTheConfiguredAddressAndReportsLanRows) {
    // The reply opens with the three bytes of a UTF-8 byte order mark, which the worker has to get
    // past before the JSON.
    const std::string reply =
        "\xEF\xBB\xBF{\"name\":\"Basement\",\"game_mode\":\"ctf\",\"map\":\"hallway\",\"players_current\":3,"
        "\"players_max\":12}";
    loopback::UdpResponder server([reply](const std::string& bytes) {
        return bytes == "HELLOLAN" ? reply : std::string();
    });
    // Both ends of the port range are inclusive, so equal values ask exactly one port.
    open("127.0.0.1", server.port(), server.port());
    // open runs no step, so the first discovery has gone out by the time it returns.
    ASSERT_TRUE(server.wait_for(1));
    EXPECT_EQ(server.received()[0].bytes, "HELLOLAN");
    EXPECT_EQ(server.received()[0].from_port, socket_port(worker.lan.socket));

    fake_time = 0.0151f;
    ASSERT_TRUE(step_until_reports(1));
    const Report& r = reports[0];
    ASSERT_TRUE(r.has_row);
    EXPECT_STREQ(r.row.country, "LAN");
    EXPECT_EQ(std::string(r.row.identifier), "kro://16777343:" + std::to_string(server.port()));
    EXPECT_EQ(r.identifier, r.row.identifier);
    EXPECT_STREQ(r.row.name, "Basement");
    EXPECT_STREQ(r.row.game_mode, "ctf");
    EXPECT_STREQ(r.row.map, "hallway");
    EXPECT_EQ(r.row.players_current, 3);
    EXPECT_EQ(r.row.players_max, 12);
    // 0.0151 seconds is 15.1 ms and is shown as 16, where rounding to nearest would give 15.
    EXPECT_EQ(r.row.ping, 16);

    // A refresh asks again.
    ping_discover(worker);
    ping_worker_step(worker, false);
    EXPECT_TRUE(server.wait_for(2));
}

TEST_F(PingWorkerTest, WithoutALanAddressNothingIsDiscovered) {
    loopback::UdpResponder server(nullptr);
    // The port range is a valid one here, so only the empty address holds discovery back.
    open("", server.port(), server.port());
    ping_discover(worker);
    settle();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(PingWorkerTest, AnIdleWorkerSleepsUntilARequestOrARefresh) {
    loopback::UdpResponder server(nullptr);
    open();
    // Opening starts a discovery window at time 0, during which a step would not sleep; this puts
    // the clock beyond it.
    fake_time = PING_DISCOVERY_SECONDS + 1;
    for (int wake = 0; wake < 2; wake++) {
        std::atomic<bool> done{false};
        std::thread stepper([&] {
            ping_worker_step(worker, true);
            done = true;
        });
        // Real time for the stepper to reach its wait; a step that did not block would have set
        // done by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done) << "nothing to do: the worker should wait";
        if (wake == 0) {
            ping_discover(worker);
        } else {
            EXPECT_TRUE(ping_request(worker, identifier_for(server.port()).c_str(), fake_time));
        }
        // Returns only once the step has woken, by a refresh in the first round and by a request
        // in the second.
        stepper.join();
        EXPECT_TRUE(done);
        if (wake == 1) {
            EXPECT_EQ(worker.pending.count, 1);
        }
        // A fresh discovery keeps the worker awake for its window; move past it.
        fake_time = fake_time + PING_DISCOVERY_SECONDS + 1;
        hashmap_reset(worker.pending, PING_BUCKETS);
    }
}

struct AddressCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
};

TEST(AddressParse, SplitsHostAndPort) {
    // A numeric host is read as four bytes, lowest first: 4294967295 is 255 in all four. As 32
    // bits, -1 would be the same value, yet it must give 0.0.0.0. Ports run from 1 to 65535, so 0
    // and 65536 both fail.
    const AddressCase cases[] = {
        {"kro://127.0.0.1:32887", true, "127.0.0.1", 32887},
        {"kro://16777343:32890", true, "127.0.0.1", 32890}, // 127 + 2^24
        {"kro://127.0.0.1", true, "127.0.0.1", 32887},      // no port: the default
        {"-kro://10.0.0.2:4000", true, "10.0.0.2", 4000},   // the command line's leading character
        {"kro://example:1234", true, "0.0.0.0", 1234},      // no dot and not a number
        {"kro://-1:1234", true, "0.0.0.0", 1234},           // never the broadcast address
        {"kro://4294967295:1", true, "255.255.255.255", 1},
        {"kro://host.example:7", true, "host.example", 7},
        {"kro://127.0.0.1:0", false, "", 0},
        {"kro://127.0.0.1:65536", false, "", 0},
        {"kro://127.0.0.1:port", false, "", 0},
        {"127.0.0.1:32887", false, "", 0},
        {"kro://a.very.long.host.name.that.does.not.fit.in.the.buffer.of.the.test:1", false, "", 0},
    };
    for (const AddressCase& c : cases) {
        // Room for 31 characters and the terminator; the long host name in the last case exceeds
        // that and must be refused, not cut short.
        char host[32] = {};
        int port = 0;
        EXPECT_EQ(address_parse(c.text, host, sizeof host, &port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

} // namespace

namespace {

// Counted on the worker's thread and read on the test's, hence atomic.
std::atomic<int> clock_reads{0};
float counting_clock() {
    clock_reads++;
    return 100.0f;
}

// The program's worker on its own thread: it pings, and once stopped (the
// process is ending, the window system's clock is gone) it reads nothing more.
TEST(PingProgramWorker, PingsOnItsThreadAndStopsReadingTheClockWhenStopped) {
    loopback::UdpResponder server(loopback::answer_hi());
    PingConfig config;
    config.lan_address = "";
    config.now = counting_clock;
    ASSERT_TRUE(ping_start(config));
    PingWorker* worker = ping_instance();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(ping_request(*worker, ("kro://127.0.0.1:" + std::to_string(server.port())).c_str(), 100.0f));
    EXPECT_TRUE(server.wait_for(1));

    ping_stop();
    // The instance is still readable after ping_stop, and -1 marks its socket as closed.
    EXPECT_EQ(worker->ping_socket, -1);
    // Taken after the stop, so a thread still running would push the count up during the 30 ms
    // that follow.
    int reads = clock_reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock_reads.load(), reads);
}

} // namespace
