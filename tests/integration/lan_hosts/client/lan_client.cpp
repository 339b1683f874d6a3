// The client machine of the two-host test (lan_hosts_test.cpp), which runs
// this program inside the client's network namespace: the whole program in
// this process, driven as a player drives it, looking for the server on the
// link's broadcast address. Not a test of the suite by itself: it reads
// what to expect from the environment the two-host test gives it.
//   PM_LAN_BROADCAST  the link's broadcast address (the lan_address setting)
//   PM_LAN_NAME       the server's name, as the browser lists it
//   PM_LAN_LIST_URL   a server list to fetch (blocked case), or empty
#include "support/running_app.h"

#include "game/gamestate.h"
#include "net/network.h"
#include "render/ui_draw.h"

#include <cstdlib>
#include <string>

namespace {

using app_test::Drawn;

constexpr int LAN_FLAG = ICON_FLAG_FIRST + 126;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class LanClient : public app_test::RunningApp {
protected:
    void open() {
        std::string config = shipped_config();
        config = app_test::with_value(config, "lan_address", env("PM_LAN_BROADCAST"));
        config = app_test::with_value(config, "server_list_url", env("PM_LAN_LIST_URL"));
        config = app_test::with_value(config, "version_url", "");
        config = app_test::with_value(config, "news_url", "");
        prepare(config);
        start();
    }
    // The ping cell of a row: the last text on its line.
    std::string ping_of(const Drawn& row) {
        std::vector<Drawn> line = line_of(row);
        return line.empty() || line.back().icon != 0 ? "" : line.back().text;
    }
    static bool is_ms(const std::string& t) {
        return t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0 &&
               t.find_first_not_of("0123456789") == t.size() - 2;
    }
};

// Listed and found by discovery on the link: one row, marked LAN, with a
// ping measured over the link; a click on it joins, and the map comes in.
TEST_F(LanClient, FindsTheServerOnTheLinkAndJoins) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string name = env("PM_LAN_NAME");
    auto found_and_pinged = [&] {
        std::vector<Drawn> rows = rows_named(name);
        return rows.size() == 1 && flag_of(line_of(rows[0])) == LAN_FLAG && is_ms(ping_of(rows[0]));
    };
    ASSERT_TRUE(frames_until(found_and_pinged, 10.0)) << screen_text();
    frames_for(1.0);
    std::vector<Drawn> rows = rows_named(name);
    ASSERT_EQ(rows.size(), 1u) << "the listed server found on the LAN is one row: " << screen_text();
    std::printf("lan row: %s, %s\n", name.c_str(), ping_of(rows[0]).c_str());

    click(rows[0]);
    ASSERT_TRUE(frames_until([] { return gamestate.map_loading == 0 && gamestate.selection_screen == 1; }, 30.0))
        << screen_text();
    EXPECT_TRUE(network_connected());
    std::printf("joined: the map is in, the team screen open\n");
}

// The game port blocked: the listed server's ping stays "?" after every
// retry, discovery (answered from the game port) finds nothing, and a click
// on the row ends in "No response", back in the browser.
TEST_F(LanClient, ABlockedPortShowsNoPingAndNoResponse) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string name = env("PM_LAN_NAME");
    ASSERT_TRUE(frames_until([&] { return !rows_named(name).empty(); }, 10.0)) << screen_text();
    // Three retries two seconds apart, then the worker gives up.
    frames_for(8.5);
    std::vector<Drawn> rows = rows_named(name);
    ASSERT_EQ(rows.size(), 1u) << "no LAN row: " << screen_text();
    EXPECT_NE(flag_of(line_of(rows[0])), LAN_FLAG);
    EXPECT_EQ(ping_of(rows[0]), "?");
    std::printf("listed row: ping %s\n", ping_of(rows[0]).c_str());

    click(rows[0]);
    ASSERT_TRUE(frames_until([&] { return shows("No response"); }, 15.0)) << screen_text();
    EXPECT_FALSE(network_connected());
    EXPECT_EQ(screen_active, &screen_serverlist);
    std::printf("join: No response\n");
}

} // namespace
