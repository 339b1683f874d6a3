// Connecting to a scripted server over loopback: the address forms, the two
// protocol versions, a server that does not answer, the reasons a server gives
// for closing, and the graceful goodbye.

#include "net_fixture.h"

#include "support/log_capture.h"
#include "support/own_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

constexpr uint32_t RED = 255;

} // namespace

TEST_F(NetTest, TheNumericHostFormConnectsToItsDottedAddress) {
    LogCapture log;
    const std::string port = std::to_string(server->port());
    // 16777343 is 0x0100007F: lowest byte first, 127.0.0.1.
    ASSERT_TRUE(network_connect(("kro://16777343:" + port).c_str()));
    EXPECT_TRUE(network_connected());
    EXPECT_FALSE(network_joined());
    EXPECT_TRUE(log.contains("Connecting to 127.0.0.1 at port " + port));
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
    server->refuse_version(3, 3);
    ASSERT_TRUE(connect());
    EXPECT_EQ(server->connect_versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(network_connected());
    EXPECT_FLOAT_EQ(notification.duration, 0.0f) << "no notification of the refused attempt";
    network_disconnect();

    // Refused both times: no connection, and the reason is shown.
    server->refuse_version(4, 3);
    EXPECT_FALSE(connect());
    EXPECT_FALSE(network_connected());
    EXPECT_STREQ(notification.text, "Wrong protocol");
    EXPECT_EQ(notification.color, RED);
}

TEST_F(NetTest, AServerThatNeverAnswersGivesNoResponse) {
    // A bound port that reads nothing: the client's requests go unanswered.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(network_connect(("kro://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str()));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 4.9) << "2.5 s for each of the two versions";
    EXPECT_FALSE(network_connected());
    EXPECT_STREQ(notification.text, "No response");
    EXPECT_EQ(notification.color, RED);
    EXPECT_FLOAT_EQ(notification.duration, 3.0f);
    close(silent);
}

TEST_F(NetTest, AnAddressWithoutTheSchemeOrWithAnOverlongHostIsRefusedAtOnce) {
    LogCapture log;
    EXPECT_FALSE(network_connect("127.0.0.1:32887"));
    EXPECT_EQ(log.text(), "") << "nothing is logged for an address without kro://";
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(connect());
        ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
        LogCapture log;
        disconnect_switches() = 0;
        if (c.said) server->send(PacketChatMessage{255, CHAT_KIND_SYSTEM, c.said});
        server->disconnect(c.code);
        int result = 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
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

TEST_F(NetTest, LeavingSaysGoodbyeAndANewConnectionEndsTheOldOne) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([&] { return server->client_connected(); }));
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
