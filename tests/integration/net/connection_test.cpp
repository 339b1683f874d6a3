// Connecting to a scripted server over loopback: the address forms, the two
// protocol versions, a server that does not answer, the reasons a server gives
// for closing, and the graceful goodbye.

#include "net_fixture.h"


#include "support/link_relay.h"
#include "support/log_capture.h"
#include "support/own_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

// Checks how network_connect and network_disconnect end, against the server that NetTest starts
// for each test. A connection attempt blocks until it is accepted, refused or timed out, so its
// return value, the notification and the versions the server recorded can be checked right after
// it. What the server notices later is awaited with pump_until, which keeps calling
// network_update. The window clock is set by hand, so waits are measured on steady_clock.
constexpr uint32_t RED = 255;

} // namespace

TEST_F(NetTest, TheNumericHostFormConnectsToItsDottedAddress) {
    LogCapture log;
    const std::string port = std::to_string(server->port());
    // 16777343 is 0x0100007F: lowest byte first, 127.0.0.1.
    ASSERT_TRUE(network_connect(("kro://16777343:" + port).c_str()));
    EXPECT_TRUE(network_connected());
    // Connected is not yet joined: this server has sent neither state data nor a spawn.
    EXPECT_FALSE(network_joined());
    EXPECT_TRUE(log.contains("Connecting to 127.0.0.1 at port " + port));
    // Version 3 is tried first, and once it is accepted version 4 is not tried.
    EXPECT_EQ(server->connect_versions(), std::vector<uint32_t>{3});
    EXPECT_TRUE(pump_until([&] { return server->client_connected(); }));
}

TEST_F(NetTest, WithoutAPortTheDefaultPortIsUsed) {
    // On a loopback address of the test's own: a real server may hold 127.0.0.1:32887.
    const std::string host = own_loopback::address({{SOCK_DGRAM, 32887}});
    ASSERT_FALSE(host.empty()) << "no loopback address with port 32887 free";
    ScriptedServer default_port(32887, host);
    ASSERT_TRUE(default_port.ok()) << host;
    ASSERT_TRUE(network_connect(("kro://" + host).c_str()));
    EXPECT_EQ(default_port.connect_versions(), std::vector<uint32_t>{3});
    network_disconnect();
}

TEST_F(NetTest, AServerRefusingVersion3GetsVersion4AndTheUserSeesNothing) {
    // The arguments are the version to refuse and the reason code; code 3 is the one shown as
    // "Wrong protocol" below.
    server->refuse_version(3, 3);
    ASSERT_TRUE(connect());
    EXPECT_EQ(server->connect_versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(network_connected());
    EXPECT_FLOAT_EQ(notification.duration, 0.0f) << "no notification of the refused attempt";
    network_disconnect();

    // Refused both times: no connection, and the reason is shown.
    server->refuse_version(4, 3);
    // The refusal of version 3 is still in force, so both attempts fail now.
    EXPECT_FALSE(connect());
    EXPECT_FALSE(network_connected());
    EXPECT_STREQ(notification.text, "Wrong protocol");
    EXPECT_EQ(notification.color, RED);
}

// A bound port that reads nothing: the client's requests go unanswered.
class SilentPort {
  public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }
    std::string address() const { return "kro://127.0.0.1:" + std::to_string(port_); }
    bool ok() const { return port_ != 0; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The frame goes on while the client waits for a server: each service comes
// back at once, and the answer it waits for is given the same time as ever.
TEST_F(NetTest, ASilentServerIsWaitedForWithoutBlockingAndGivesNoResponse) {
    SilentPort silent;
    ASSERT_TRUE(silent.ok());
    const auto start = Clock::now();
    ASSERT_TRUE(network_connect_start(silent.address().c_str()));
    double longest = 0;
    while (network_connecting() && seconds_since(start) < 8) {
        const auto before = Clock::now();
        network_update();
        longest = std::max(longest, seconds_since(before));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double waited = seconds_since(start);
    EXPECT_FALSE(network_connecting());
    EXPECT_GT(waited, 4.9) << "2.5 s for each of the two versions";
    EXPECT_LT(waited, 6.5);
    // A call takes a few milliseconds; the bound leaves room for a loaded
    // machine's preemption and still catches a wait for the server (2.5 s).
    EXPECT_LT(longest, 0.5) << "no service waits for the server";
    EXPECT_FALSE(network_connected());
    EXPECT_STREQ(notification.text, "No response");
    EXPECT_EQ(notification.color, RED);
    EXPECT_FLOAT_EQ(notification.duration, 3.0f);

    // Given up (Escape) while waiting: over at once, and nothing to tell.
    notification.duration = 0;
    ASSERT_TRUE(network_connect_start(silent.address().c_str()));
    for (int i = 0; i < 50; i++) network_update();
    network_connect_cancel();
    EXPECT_FALSE(network_connecting());
    EXPECT_FALSE(network_connected());
    EXPECT_FLOAT_EQ(notification.duration, 0.0f);
    EXPECT_EQ(network_update(), 1);
}

// A server that sends its first packet has taken the version: no second of
// waiting for a refusal that will not come.
TEST_F(NetTest, TheServersFirstPacketSettlesTheConnection) {
    ASSERT_TRUE(network_connect_start(server->address().c_str()));
    ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
    ASSERT_TRUE(network_connecting());
    server->send(PacketMapStart{1000, false, 0, ""});
    ASSERT_TRUE(pump_until([] { return gamestate.map_loading == 1; }));
    EXPECT_FALSE(network_connecting()) << "settled by the map start";
    EXPECT_TRUE(network_connected());
    EXPECT_EQ(server->connect_versions(), std::vector<uint32_t>{3});
}

TEST_F(NetTest, AnAddressWithoutTheSchemeOrWithAnOverlongHostIsRefusedAtOnce) {
    LogCapture log;
    EXPECT_FALSE(network_connect("127.0.0.1:32887"));
    EXPECT_EQ(log.text(), "") << "nothing is logged for an address without kro://";
    // The host part is 39 characters long.
    EXPECT_FALSE(network_connect("kro://a.very.long.host.name.that.does.not.fit:1234"));
    EXPECT_FALSE(log.contains("Connecting to"));
    EXPECT_TRUE(server->connect_versions().empty());
}

TEST_F(NetTest, ADisconnectionShowsTheServersReasonOrTheCodesText) {
    struct Case {
        const char* said; // system chat from player 255 first, or none
        uint32_t code;
        const char* shown;
    } cases[] = {
        {"Griefing", 10, "Griefing"},
        {nullptr, 10, "Kicked"},
        {nullptr, 0, "Unknown"},
        {nullptr, 4, "Server full"},
        {nullptr, 7, "Unknown"},
    };
    // The first two cases share code 10, so only the chat text can explain the different result.
    // Codes 0 and 7 both fall back to "Unknown".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(connect());
        ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
        LogCapture log;
        disconnect_switches() = 0;
        if (c.said) server->send(PacketChatMessage{255, CHAT_KIND_SYSTEM, c.said});
        server->disconnect(c.code);
        // Starts at 1 so that the 0 expected below can only come from network_update.
        int result = 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // Written out instead of using pump_until, which discards the return value. The loop stops
        // right after the call that dropped the connection, so result belongs to that call.
        while (network_connected() && std::chrono::steady_clock::now() < deadline) {
            result = network_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(network_connected());
        EXPECT_EQ(result, 0) << "the frame that lost the connection reports it";
        EXPECT_STREQ(notification.text, c.shown);
        EXPECT_EQ(notification.color, RED);
        EXPECT_FLOAT_EQ(notification.duration, 10.0f);
        EXPECT_EQ(disconnect_switches(), 1) << "back to the server browser";
        EXPECT_TRUE(log.contains(std::string("server disconnected! reason: ") + c.shown));
        EXPECT_EQ(chat_history[CHAT_MESSAGES][0].text, std::string()) << "the reason is no chat line";
    }
}

// The browser the disconnection switches to ends any connection as it starts:
// that must find this one gone, not wait 3 s for a goodbye from a server that
// has already closed it.
TEST_F(NetTest, AServerStartedDisconnectionIsHandledAtOnce) {
    network_on_disconnect = [] {
        disconnect_switches()++;
        network_disconnect();
    };
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
    server->disconnect(5);
    double longest = 0;
    const auto start = Clock::now();
    while (network_connected() && seconds_since(start) < 5) {
        const auto before = Clock::now();
        network_update();
        longest = std::max(longest, seconds_since(before));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(network_connected());
    EXPECT_LT(longest, 0.5) << "the old wait on a dropped peer took 3 s (room for a loaded machine)";
    EXPECT_EQ(disconnect_switches(), 1);
    EXPECT_STREQ(notification.text, "Server shutdown");
}

// Pieces keep a download alive; 15 s without one give it up, back to the browser.
TEST_F(NetTest, AMapDownloadThatStopsArrivingIsGivenUp) {
    ASSERT_TRUE(connect());
    server->send(PacketMapStart{100000, false, 0, ""});
    server->send(PacketMapChunk{std::vector<uint8_t>(1000, 7)});
    ASSERT_TRUE(pump_until([] { return gamestate.map_download_size == 1000; }));
    test_clock() += 14;
    network_update();
    server->send(PacketMapChunk{std::vector<uint8_t>(1000, 7)});
    ASSERT_TRUE(pump_until([] { return gamestate.map_download_size == 2000; }));
    test_clock() += 14;
    network_update();
    EXPECT_TRUE(network_connected()) << "14 s since the last piece";
    EXPECT_EQ(disconnect_switches(), 0);

    test_clock() += 1.5;
    EXPECT_EQ(network_update(), 0);
    EXPECT_FALSE(network_connected());
    EXPECT_EQ(disconnect_switches(), 1) << "back to the server browser";
    EXPECT_STREQ(notification.text, "Map download stalled");
    EXPECT_EQ(notification.color, RED);
    EXPECT_TRUE(pump_until([&] { return server->client_disconnects() == 1; })) << "the server was told";
}

// Through a relay with a 400 ms round trip: a server that is alive but sends
// nothing keeps the connection; one gone silent is shown lost within 10 s.
TEST_F(NetTest, AServerGoneSilentIsShownLostWithinTenSeconds) {
    LinkRelay relay;
    ASSERT_TRUE(relay.start("127.0.0.1", server->port(), {0.2, 0, 0}, {0.2, 0, 0}));
    ASSERT_TRUE(network_connect(("kro://127.0.0.1:" + std::to_string(relay.port())).c_str()));
    const auto quiet = Clock::now();
    while (seconds_since(quiet) < 9) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(network_connected()) << "9 s of a quiet, live server";
    EXPECT_EQ(disconnect_switches(), 0);

    relay.kill();
    const auto start = Clock::now();
    while (network_connected() && seconds_since(start) < 15) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(network_connected());
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(disconnect_switches(), 1) << "back to the server browser";
    EXPECT_STREQ(notification.text, "Connection lost");
}

TEST_F(NetTest, LeavingSaysGoodbyeAndANewConnectionEndsTheOldOne) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
    // Connecting while still connected: the old connection must be closed before the new one is
    // made, so the server has already counted one goodbye when this returns.
    ASSERT_TRUE(connect());
    EXPECT_EQ(server->client_disconnects(), 1) << "the first connection was closed first";
    EXPECT_EQ(server->connect_versions().size(), 2u);

    const auto start = std::chrono::steady_clock::now();
    network_disconnect();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(network_connected());
    EXPECT_LT(waited, 2.0) << "confirmed, not timed out";
    EXPECT_TRUE(pump_until([&] { return server->client_disconnects() == 2; }));
}
