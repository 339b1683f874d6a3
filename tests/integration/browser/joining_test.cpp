// Joining from the browser while no server list answers: the list's address is
// a closed port of 127.0.0.1, so every download of it is refused at once and
// the browser keeps trying. A join typed into the address box connects over
// the following frames: the window goes on drawing and answering its keys.
#include "support/running_app.h"

#include "core/notification.h"
#include "net/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using app_test::Drawn;

// A loopback port nothing listens on (TCP) or reads from (UDP: bound, never read).
class QuietPort {
  public:
    explicit QuietPort(int type) {
        fd_ = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        if (type == SOCK_STREAM) {
            close(fd_); // refused from now on
            fd_ = -1;
        }
    }
    ~QuietPort() {
        if (fd_ >= 0) close(fd_);
    }
    uint16_t port = 0;

  private:
    int fd_ = -1;
};

class Joining : public app_test::RunningApp {
  protected:
    QuietPort no_list{SOCK_STREAM};

    void open() {
        ASSERT_NE(no_list.port, 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(no_list.port);
        std::string config = shipped_config();
        config = app_test::with_value(config, "server_list_url", base + "/serverlist.json");
        config = app_test::with_value(config, "version_url", base + "/pm/version/");
        config = app_test::with_value(config, "news_url", base + "/pm/news/");
        config = app_test::with_value(config, "lan_address", "");
        prepare(config);
        start();
    }

    void click_address_box() {
        std::optional<Drawn> join = text("Join");
        ASSERT_TRUE(join) << screen_text();
        click(join->rect.x / 2 + settings.xres / 16, join->cy());
    }
    // Clicks into the address box, types there and presses Enter.
    void join_typed(const std::string& address) {
        click_address_box();
        type(address);
        tap(GLFW_KEY_ENTER);
    }
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(Joining, ASilentServerKeepsTheWindowDrawingUntilNoResponseAndEscapeGivesUp) {
    QuietPort silent(SOCK_DGRAM);
    ASSERT_NE(silent.port, 0);
    open();
    const std::string address = "kro://127.0.0.1:" + std::to_string(silent.port);
    const auto start = Clock::now();
    join_typed(address);
    ASSERT_TRUE(serverlist_joining());
    const std::string connecting = "Connecting to 127.0.0.1:" + std::to_string(silent.port) + "...";
    EXPECT_TRUE(shows(connecting)) << screen_text();

    int drawn = 0;
    double longest = 0;
    bool shown_throughout = true;
    while (serverlist_joining() && since(start) < 8) {
        const auto before = Clock::now();
        frame();
        longest = std::max(longest, since(before));
        drawn++;
        shown_throughout = shown_throughout && (!serverlist_joining() || shows(connecting));
    }
    const double waited = since(start);
    EXPECT_FALSE(serverlist_joining());
    EXPECT_GT(waited, 4.9) << "2.5 s for each of the two versions";
    EXPECT_GT(drawn, 50) << "frames went on while it waited";
    EXPECT_LT(longest, 0.25) << "no frame waited for the server";
    EXPECT_TRUE(shown_throughout);
    frame();
    EXPECT_EQ(screen_active, &screen_serverlist);
    std::optional<Drawn> reason = text("Reason:");
    ASSERT_TRUE(reason) << screen_text();
    EXPECT_EQ(line_of(*reason).back().text, "No response");
    EXPECT_TRUE(shows(address)) << "the browser is as it was: " << screen_text();

    // Escape while it connects: back to the browser at once, nothing to tell.
    notification.duration = 0;
    frame();
    click_address_box();
    const auto again = Clock::now();
    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(serverlist_joining()) << screen_text();
    frames(5);
    tap(GLFW_KEY_ESCAPE);
    frame();
    EXPECT_FALSE(serverlist_joining());
    EXPECT_FALSE(network_connecting());
    EXPECT_LT(since(again), 1.0);
    EXPECT_EQ(screen_active, &screen_serverlist);
    EXPECT_FALSE(shows(connecting));
    EXPECT_FALSE(shows("Reason:")) << screen_text();
    EXPECT_TRUE(shows(address));
}

} // namespace
