// The way in when no server list answers: the program's list, version and news
// addresses are a closed port of 127.0.0.1 and pitchmoor-server runs without
// its HTTP endpoints, as a quick local game is started. The browser must say
// that the list cannot be reached, leave what the player typed alone while it
// keeps trying, and a join by the typed address must hold.

#include "core/notification.h"
#include "e2e_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* UNREACHABLE = "Server list unreachable (retrying)";

// A loopback TCP port that nothing listens on.
uint16_t closed_port() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    uint16_t port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(probe);
    return port;
}

class NoListEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start({"--generate", "7"})) << server.output;
        const uint16_t closed = closed_port();
        ASSERT_NE(closed, 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(closed);
        std::string config = shipped_config();
        config = app_test::with_value(config, "server_list_url", base + "/serverlist.json");
        config = app_test::with_value(config, "version_url", base + "/pm/version/");
        config = app_test::with_value(config, "news_url", base + "/pm/news/");
        config = app_test::with_value(config, "lan_address", "");
        prepare(config);
        start();
    }

    // Frames until `done`, reading the server's output meanwhile so it never
    // blocks on a full pipe.
    bool frames_reading(const std::function<bool()>& done, double seconds) {
        return frames_until(
            [&] {
                server.read_available();
                return done();
            },
            seconds);
    }
    void frames_reading_for(double seconds) {
        frames_reading([] { return false; }, seconds);
    }
};

} // namespace

TEST_F(NoListEndToEnd, TheBrowserSaysTheListIsUnreachableKeepsTheAddressAndAJoinByItLasts) {
    ASSERT_TRUE(frames_reading([&] { return shows(UNREACHABLE); }, 5.0)) << screen_text();
    EXPECT_FALSE(shows("Fetching servers..."));

    std::optional<app_test::Drawn> join = text("Join");
    ASSERT_TRUE(join) << screen_text();
    click(join->rect.x / 2 + settings.xres / 16, join->cy());
    const std::string address = "kro://127.0.0.1:" + std::to_string(server.port);
    type(address);
    frames_reading_for(10.0); // the list is tried again several times meanwhile
    EXPECT_TRUE(shows(address)) << "the typed address is still there: " << screen_text();
    EXPECT_TRUE(shows(UNREACHABLE)) << screen_text();

    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(frames_reading([] { return screen_active == &screen_ingame; }, 6.0)) << screen_text();
    ASSERT_NO_FATAL_FAILURE(join_team_a());
    frames_reading_for(20.0);
    EXPECT_EQ(screen_active, &screen_ingame);
    EXPECT_TRUE(network_connected());
    EXPECT_TRUE(network_joined());
    EXPECT_TRUE(gamestate_world_shown()) << "not left on the loading screen";
    EXPECT_EQ(server.output.find("disconnect"), std::string::npos) << server.output;
}
