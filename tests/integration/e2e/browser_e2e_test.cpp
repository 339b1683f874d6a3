// The way in as a player finds it: pitchmoor-server runs as a process of its
// own with its browser documents on the shipped config's port and LAN
// discovery on, a scripted visitor is in its game, and the program starts
// with the shipped config.ini, its addresses moved from 127.0.0.1 to a
// loopback address of the test's own (a real server may hold the shipped
// ports there). The browser must list the server from its HTTP list, mark
// that row by its LAN answer, ping it, show its news tile and its player; a
// click on the row joins, and the server sends the map slowly enough
// (--map-rate) for the loading bar to be seen filling.

#include "game/gamestate.h"
#include "net/network.h"
#include "render/texture.h"
#include "render/ui_draw.h"
#include "scripted_client.h"
#include "net/lan.h"
#include "support/own_loopback.h"
#include "support/running_app.h"
#include "support/server_process.h"
#include "ui/serverlist_data.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace {

using app_test::Drawn;

constexpr uint16_t SHIPPED_HTTP_PORT = 32886; // where the shipped config's addresses point
constexpr const char* NAME = "Loopback e2e";
constexpr const char* MAP_RATE_KIB = "512"; // a generated map (about 1.2 MB) in some two seconds
constexpr uikit::Color GREEN = {0, 255, 0, 255};
constexpr int LAN_FLAG = ICON_FLAG_FIRST + 126;

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class BrowseAndJoin : public app_test::RunningApp {
  protected:
    ServerProcess server;
    ScriptedClient visitor;

    std::string host;

    void SetUp() override {
        host = own_loopback::address({{SOCK_STREAM, SHIPPED_HTTP_PORT},
                                      {SOCK_DGRAM, static_cast<uint16_t>(LAN_PORT_FIRST)}});
        ASSERT_FALSE(host.empty()) << "no loopback address with the shipped ports free";
        server.lan = true;
        server.bind = host;
        ASSERT_TRUE(server.start({"--generate", "7", "--http", std::to_string(SHIPPED_HTTP_PORT), "--name", NAME,
                                  "--country", "GB", "--map-rate", MAP_RATE_KIB}))
            << server.output;
        ASSERT_NE(server.output.find("answering LAN discovery"), std::string::npos)
            << "no free discovery port: " << server.output;
        // A player in the game (it has the map already), so the count is the server's.
        JoinTranscript greeting;
        visitor.host = host;
        ASSERT_TRUE(visitor.connect(server.port));
        ASSERT_TRUE(scripted_download(visitor, true, &greeting)) << server.output;

        const std::string shipped = shipped_config();
        ASSERT_NE(shipped.find("http://127.0.0.1:32886/serverlist.json"), std::string::npos);
        ASSERT_NE(shipped.find("127.0.0.1:32886/pm/news/"), std::string::npos);
        ASSERT_NE(shipped.find("lan_address                    = 127.0.0.1"), std::string::npos);
        prepare(replaced(shipped, "127.0.0.1", host));
        start();
    }

    // Frames with the visitor kept answering, so the server keeps it.
    bool frames_serving(const std::function<bool()>& done, double seconds) {
        return frames_until(
            [&] {
                visitor.service(0);
                return done();
            },
            seconds);
    }

    // The list as the browser holds it now.
    std::vector<ServerEntry> rows() {
        std::lock_guard<std::mutex> guard(server_list.lock);
        return std::vector<ServerEntry>(server_list.rows, server_list.rows + server_list.count);
    }
    // Index in the list of this server's downloaded row once it is measured and
    // marked by its LAN answer; -1 while there is none.
    int measured(const std::vector<ServerEntry>& list) const {
        const std::string listed = "kro://" + host + ":" + std::to_string(server.port);
        for (size_t i = 0; i < list.size(); i++)
            if (list[i].identifier == listed && std::string(list[i].country) == "LAN" && list[i].ping >= 0)
                return static_cast<int>(i);
        return -1;
    }
    static int named(const std::vector<ServerEntry>& list) {
        return static_cast<int>(std::count_if(list.begin(), list.end(),
                                              [](const ServerEntry& row) { return std::string(row.name) == NAME; }));
    }

    static std::optional<Drawn> cell(const std::vector<Drawn>& line, const std::string& text) {
        for (const Drawn& d : line)
            if (d.icon == 0 && d.text == text) return d;
        return std::nullopt;
    }
};

TEST_F(BrowseAndJoin, TheServerIsListedPingedAndFoundOnTheLanAndAClickJoinsItWithTheLoadingBar) {
    ASSERT_TRUE(frames_serving(
        [&] {
            std::vector<ServerEntry> list = rows();
            return measured(list) >= 0 && rows_named(NAME).size() == 1;
        },
        10.0))
        << screen_text() << "\n" << server.output;
    // What was drawn lags the list by the frame that installed it.
    int more = 2;
    frames_serving([&] { return --more < 0; }, 1.0);

    // The list data: one row from the HTTP list, marked by the LAN answer,
    // with the server's own figures.
    const std::vector<ServerEntry> list = rows();
    EXPECT_EQ(named(list), 1) << "listed and found on the LAN: one server, one row";
    const ServerEntry listed = list[static_cast<size_t>(measured(list))];
    EXPECT_EQ(std::string(listed.name), NAME);
    EXPECT_EQ(std::string(listed.map), "terrain-7");
    EXPECT_EQ(std::string(listed.game_mode), "ctf");
    EXPECT_EQ(listed.players_current, 1);
    EXPECT_EQ(listed.players_max, 32);
    EXPECT_EQ(serverlist_ping_color(listed.ping, serverlist_dim(listed)), GREEN) << listed.ping << "ms";

    // The screen: the same row with the LAN flag, the player count and the
    // ping in green.
    const std::vector<Drawn> named_rows = rows_named(NAME);
    ASSERT_EQ(named_rows.size(), 1u) << screen_text();
    const std::vector<Drawn> listed_line = line_of(named_rows[0]);
    EXPECT_EQ(flag_of(listed_line), LAN_FLAG);
    EXPECT_TRUE(cell(listed_line, "1/32")) << screen_text();
    EXPECT_TRUE(shows("1 players on " + std::to_string(list.size()) + " servers")) << screen_text();
    std::optional<Drawn> ping = cell(listed_line, std::to_string(listed.ping) + "ms");
    ASSERT_TRUE(ping) << screen_text();
    EXPECT_EQ(ping->color, GREEN);
    app_test::Picture browser = screenshot();
    keep(browser, "e2e-browser.png");
    EXPECT_GT(browser.count_in(ping->rect, GREEN), 5) << "the ping reads green on the screen";

    // The news tile: the server's picture decoded and uploaded, its caption in gold.
    ASSERT_TRUE(frames_serving([&] { return !icons(32).empty(); }, 3.0)) << screen_text();
    bool resize = false;
    Texture* picture = screen_serverlist.ui_image(32, &resize);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->id, 0u);
    std::optional<Drawn> caption = first_line(std::string("Play on ") + NAME);
    ASSERT_TRUE(caption) << screen_text();
    EXPECT_EQ(caption->color, (uikit::Color{255, 215, 0, 255}));

    // A click on the row joins the server.
    click(named_rows[0]);
    ASSERT_TRUE(frames_serving([] { return screen_active == &screen_ingame; }, 6.0)) << server.output;
    ASSERT_TRUE(network_connected());

    // The paced map: the bar fills over many frames.
    int loading_frames = 0;
    ASSERT_TRUE(frames_serving(
        [&] {
            loading_frames += gamestate.map_loading == 1;
            return gamestate.map_loading == 1 && gamestate.map_total_size > 0 &&
                   gamestate.map_download_size >= gamestate.map_total_size / 4;
        },
        10.0))
        << server.output;
    const float sy = static_cast<float>(settings.yres) / 600.0f;
    const uint32_t before = gamestate.map_download_size;
    app_test::Picture loading = screenshot();
    const uint32_t after = gamestate.map_download_size;
    keep(loading, "e2e-loading.png");
    ASSERT_EQ(gamestate.map_loading, 1)
        << "the map came in before the screenshot; the rate is too high for this machine";
    ASSERT_EQ(loading.height, static_cast<unsigned>(settings.yres));
    // The bar's rows: its top a quarter of the height above the bottom edge.
    const unsigned bar_top = loading.height - static_cast<unsigned>(0.25f * loading.height);
    const unsigned bar_rows = static_cast<unsigned>(16 * sy);
    const float width = 440 * sy, total = static_cast<float>(gamestate.map_total_size);
    const float yellow =
        static_cast<float>(loading.count_near(255, 255, 50, bar_top + 2, bar_top + 2 + bar_rows)) / bar_rows;
    EXPECT_GE(yellow, static_cast<float>(before) / total * width - 4 * sy) << "the filled part follows the bytes";
    EXPECT_LE(yellow, static_cast<float>(after) / total * width + 4 * sy);
    EXPECT_LT(yellow, width - 10 * sy) << "not full yet";

    ASSERT_TRUE(frames_serving(
        [&] {
            loading_frames += gamestate.map_loading == 1;
            return gamestate.map_loading == 0 && gamestate.selection_screen == 1;
        },
        20.0))
        << server.output;
    EXPECT_GE(loading_frames, 10) << "the loading bar was up for several frames";
    EXPECT_TRUE(network_connected());
    EXPECT_EQ(screen_active, &screen_ingame);
}

} // namespace
