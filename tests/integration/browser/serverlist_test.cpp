// The server browser end to end: the program downloads the list, the version
// and the news from a game service on loopback, pings it, finds it again by
// LAN discovery (lan_address the service's own loopback address), and shows
// all of it. Web addresses go
// to a recording script instead of a browser.
#include "support/running_app.h"
#include "service_fixture.h"

#include "core/notification.h"
#include "mapgen/mapgen.h"

#include <blockmap/blockmap.h>
#include "render/texture.h"
#include "render/ui_draw.h"
#include "ui/serverlist_data.h"

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

using app_test::Drawn;
using app_test::FakeService;
using app_test::ServiceView;

// Runs the whole program against a FakeService on loopback and judges the browser by what is
// drawn, by the active screen and by the addresses handed to a script. Each test calls open()
// first, which starts the service, writes a config pointing at it and launches the program. Lists,
// pings and news arrive while frames run, so the tests wait with frames_until before they read
// rows. The view member holds the addresses and names the service really uses, so expectations
// follow its ports.
constexpr int LAN_FLAG = ICON_FLAG_FIRST + 126;
constexpr uikit::Color GREEN = {0, 255, 0, 255};

class Browser : public app_test::RunningApp {
  protected:
    std::unique_ptr<FakeService> service;
    ServiceView view;
    app_test::fs::path opened;

    // The variable belongs to the process, not the program's config, so left set it would carry
    // over into later tests.
    void TearDown() override { unsetenv("PITCHMOOR_URL_OPENER"); }

    void open(const std::string& version = PITCHMOOR_VERSION, const std::string& extra_rows = "") {
        service = std::make_unique<FakeService>(version, extra_rows);
        ASSERT_TRUE(service->ready()) << "no free discovery port on a loopback address of the test's own";
        view = service->view();
        std::string config = shipped_config();
        config = app_test::with_value(config, "server_list_url", view.list_url);
        config = app_test::with_value(config, "version_url", view.version_url);
        config = app_test::with_value(config, "news_url", view.news_url);
        config = app_test::with_value(config, "download_url", view.download_url);
        config = app_test::with_value(config, "lan_address", service->lan_host());
        prepare(config);
        opened = dir / "opened.txt";
        app_test::write_file(dir / "opener.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + opened.string() +
                                                    "\"\n");
        app_test::fs::permissions(dir / "opener.sh", app_test::fs::perms::owner_all);
        setenv("PITCHMOOR_URL_OPENER", (dir / "opener.sh").c_str(), 1);
        start();
    }

    // The ping is the last piece of a row and is text; a row that is empty or ends in an icon has
    // none.
    static std::optional<Drawn> ping_cell(const std::vector<Drawn>& line) {
        if (line.empty() || line.back().icon != 0) return std::nullopt;
        return line.back();
    }

    // True for "12ms", false for "?" or a bare "ms". The length test also keeps size() - 2 from
    // wrapping around on shorter text.
    bool measured(const Drawn& row) {
        std::optional<Drawn> ping = ping_cell(line_of(row));
        return ping && ping->text.size() > 2 && ping->text.compare(ping->text.size() - 2, 2, "ms") == 0;
    }

    // The service's one row (listed, and marked by its LAN answer) with its ping.
    bool listed_and_pinged() {
        std::vector<Drawn> rows = rows_named(view.name);
        return rows.size() == 1 && measured(rows[0]) && flag_of(line_of(rows[0])) == LAN_FLAG &&
               shows(FakeService::QUIET);
    }

    // The opener's file may appear some frames after the click, hence the wait. It ends as soon as
    // the file exists, so a second use needs the old file removed first.
    std::string opened_urls() {
        frames_until([&] { return app_test::fs::exists(opened); }, 3.0);
        return app_test::read_file(opened);
    }

    // The names' rows from the top of the table down.
    std::vector<std::string> top_to_bottom(const std::vector<std::string>& names) {
        std::vector<std::pair<int, std::string>> at;
        for (const std::string& name : names)
            for (const Drawn& d : rows_named(name)) at.emplace_back(d.rect.y, name);
        std::sort(at.begin(), at.end());
        std::vector<std::string> out;
        for (const auto& a : at) out.push_back(a.second);
        return out;
    }

    // Pixels of the screenshot (the program's own key) inside a UI rectangle
    // that are close to the colour.
    int pixels_like(const uikit::Rect& r, uikit::Color c) { return screenshot().count_in(r, c); }
};

// A server both listed and found on the local network is one row, marked LAN.
TEST_F(Browser, ListsTheServerOnceMarkedLanWithItsPingNewsAndPlayerCount) {
    open();
    ASSERT_TRUE(frames_until([&] { return listed_and_pinged(); }, 10.0)) << screen_text();
    frames(20); // further LAN answers and pings change nothing
    EXPECT_TRUE(shows("3 players on 2 servers")) << screen_text();

    std::vector<Drawn> rows = rows_named(view.name);
    ASSERT_EQ(rows.size(), 1u) << screen_text();
    std::vector<Drawn> listed = line_of(rows[0]);
    EXPECT_EQ(flag_of(listed), LAN_FLAG);
    EXPECT_EQ(listed.front().text, "3/12");
    std::optional<Drawn> ping = ping_cell(listed);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->color, GREEN) << ping->text;
    EXPECT_GT(pixels_like(ping->rect, GREEN), 5) << "the ping reads green on the screen";

    std::vector<Drawn> quiet = rows_named(FakeService::QUIET);
    ASSERT_EQ(quiet.size(), 1u);
    std::vector<Drawn> quiet_line = line_of(quiet[0]);
    EXPECT_GT(quiet[0].rect.y, rows[0].rect.y) << "fewer players, lower";
    EXPECT_EQ(flag_of(quiet_line), ICON_FLAG_UNKNOWN);
    EXPECT_EQ(ping_cell(quiet_line)->text, "?");
    EXPECT_EQ(quiet_line.front().color, (uikit::Color{115, 115, 115, 255})) << "an empty server is dimmed";

    // The news tile: its picture and its caption in the tile's colour.
    ASSERT_TRUE(frames_until([&] { return !icons(32).empty(); }, 3.0));
    bool resize = false;
    Texture* picture = screen_serverlist.ui_image(32, &resize);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->id, 0u);
    std::optional<Drawn> caption = first_line(view.news_caption);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->color, (uikit::Color{255, 255, 0, 255}));
    EXPECT_FALSE(shows("NEW CLIENT VERSION AVAILABLE!")) << "the service runs this version";
}

TEST_F(Browser, TheAddressBoxFiltersTheRowsAndEnterTriesTheTypedAddress) {
    open();
    ASSERT_TRUE(frames_until([&] { return listed_and_pinged(); }, 10.0)) << screen_text();
    std::optional<Drawn> join = text("Join");
    ASSERT_TRUE(join);
    click(join->rect.x / 2 + settings.xres / 16, join->cy()); // into the address box
    type("ctf");
    EXPECT_EQ(rows_named(view.name).size(), 1u);
    EXPECT_TRUE(rows_named(FakeService::QUIET).empty());
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(screen_active, &screen_serverlist) << "\"ctf\" is no address to connect to";
}

// A list names what to connect to; only what the player types may be a map file.
TEST_F(Browser, ARowNamingALocalFileDoesNotOpenIt) {
    // In the run directory, the working directory: a name short enough for a
    // row's identifier wherever the temporary folder is.
    const std::string path = "row.vxl";
    open(PITCHMOOR_VERSION, ",{\"name\":\"Local file\",\"map\":\"flat\",\"game_mode\":\"ctf\","
                            "\"players_current\":9,\"players_max\":16,\"identifier\":\"" + path + "\"}");
    BlockMap map{};
    ASSERT_TRUE(mapgen_generate(&map, "flat", 1));
    ASSERT_GT(blockmap_write_file(&map, (dir / path).c_str()), 0u);
    blockmap_free(&map);
    ASSERT_TRUE(frames_until([&] { return !rows_named("Local file").empty(); }, 10.0)) << screen_text();
    click(rows_named("Local file")[0]);
    frames(2);
    EXPECT_EQ(screen_active, &screen_serverlist) << "the row's file was opened as a map";

    // The same path typed into the address box opens it.
    std::optional<Drawn> join = text("Join");
    ASSERT_TRUE(join);
    click(join->rect.x / 2 + settings.xres / 16, join->cy());
    type(path);
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(screen_active, &screen_ingame);
}

TEST_F(Browser, TheUpdateNoticeAndAWebTileOpenTheirPagesWithTheHandler) {
    open("v0.1.5\n");
    ASSERT_TRUE(frames_until([&] { return shows("NEW CLIENT VERSION AVAILABLE!"); }, 5.0));
    std::string all;
    for (const Drawn& d : drawn()) all += d.text;
    EXPECT_NE(all.find(view.download_url), std::string::npos) << "the notice names the download page";
    ASSERT_TRUE(click_text("Go to website"));
    EXPECT_EQ(opened_urls(), "1|" + view.download_url + "\n");
    ASSERT_TRUE(click_text("Close"));
    EXPECT_FALSE(shows("NEW CLIENT VERSION AVAILABLE!"));

    app_test::fs::remove(opened);
    std::vector<Drawn> tiles = icons(33);
    ASSERT_EQ(tiles.size(), 1u);
    click(tiles[0]);
    EXPECT_EQ(opened_urls(), "1|" + service->web_tile_url() + "\n");
    EXPECT_EQ(screen_active, &screen_serverlist);
}

TEST_F(Browser, RefreshDownloadsTheListAgainAndFindsTheLanServerAgain) {
    open();
    ASSERT_TRUE(frames_until([&] { return listed_and_pinged(); }, 10.0)) << screen_text();
    size_t before = service->list_requests();
    ASSERT_TRUE(click_text("Refresh"));
    // The old rows may still be on screen right after the click, so the request count must rise as
    // well.
    ASSERT_TRUE(frames_until([&] { return service->list_requests() > before && listed_and_pinged(); }, 10.0));
    EXPECT_EQ(flag_of(line_of(rows_named(view.name)[0])), LAN_FLAG);
}

// A column picked by its header keeps the table in its order through pings,
// LAN answers and a refresh; its header shows the direction, and a second
// press turns it round.
TEST_F(Browser, AChosenOrderStaysThroughPingsAndRefreshesAndASecondPressReversesIt) {
    const std::string extra = ",{\"name\":\"Alpha\",\"map\":\"a\",\"game_mode\":\"ctf\",\"players_current\":1,"
                              "\"players_max\":8,\"identifier\":\"kro://127.0.0.1:9\",\"country\":\"US\"}"
                              ",{\"name\":\"Zulu\",\"map\":\"z\",\"game_mode\":\"ctf\",\"players_current\":5,"
                              "\"players_max\":8,\"identifier\":\"kro://127.0.0.1:9\",\"country\":\"US\"}";
    open(PITCHMOOR_VERSION, extra);
    const std::vector<std::string> names = {"Alpha", view.name, FakeService::QUIET, "Zulu"};
    ASSERT_TRUE(frames_until([&] { return listed_and_pinged() && shows("Zulu"); }, 10.0)) << screen_text();
    EXPECT_EQ(top_to_bottom(names), (std::vector<std::string>{view.name, "Zulu", "Alpha", FakeService::QUIET}))
        << "the LAN row first, then by players";

    ASSERT_TRUE(click_text("Name"));
    frame();
    const std::vector<std::string> by_name = {"Alpha", view.name, FakeService::QUIET, "Zulu"};
    EXPECT_EQ(top_to_bottom(names), by_name);
    EXPECT_TRUE(shows("Name ^")) << screen_text();
    frames_for(1.0); // pings and LAN answers come in
    EXPECT_EQ(top_to_bottom(names), by_name);

    size_t before = service->list_requests();
    ASSERT_TRUE(click_text("Refresh"));
    ASSERT_TRUE(frames_until([&] { return service->list_requests() > before && listed_and_pinged(); }, 10.0));
    frame();
    EXPECT_EQ(top_to_bottom(names), by_name);
    EXPECT_TRUE(shows("Name ^")) << screen_text();

    ASSERT_TRUE(click_text("Name ^"));
    frame();
    EXPECT_EQ(top_to_bottom(names),
              (std::vector<std::string>{"Zulu", FakeService::QUIET, view.name, "Alpha"}));
    EXPECT_TRUE(shows("Name v")) << screen_text();
    EXPECT_TRUE(shows("Players")) << "only the chosen column shows a direction";
}

TEST_F(Browser, ALostConnectionsReasonIsShownOverTheBrowser) {
    open();
    notification_show("Kicked", 255, 10);
    frames(2);
    EXPECT_TRUE(shows("Disconnected from server"));
    std::optional<Drawn> reason = text("Reason:");
    ASSERT_TRUE(reason);
    // The label and the reason share a line, the reason being its last piece.
    std::vector<Drawn> line = line_of(*reason);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back().text, "Kicked");
}

// The peak of this process's resident memory, in MiB.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A news feed of 31 tiles whose pictures are each `side` pixels square: one
// flat colour, so the document is small for what it unpacks to.
std::string big_news(unsigned side) {
    std::vector<unsigned char> rgba(static_cast<size_t>(side) * side * 4, 90);
    std::vector<unsigned char> png;
    lodepng::encode(png, rgba, side, side);
    const std::string picture = loopback::base64(png);
    std::string body = "[";
    for (int i = 0; i < 31; i++)
        body += std::string(i ? "," : "") + "{\"caption\":\"Big " + std::to_string(i) +
                "\",\"tilesize\":1,\"color\":255,\"image\":\"" + picture + "\"}";
    return body + "]";
}

class BigNews : public app_test::RunningApp {
  protected:
    std::unique_ptr<loopback::TcpServer> http;

    // The browser against a service whose news is `news`; the longest frame
    // from the start until `in` holds (or `seconds` have passed), in seconds.
    double open_and_time(const std::string& news, double seconds, const std::function<bool()>& in) {
        http = std::make_unique<loopback::TcpServer>(loopback::serve({
            {"/serverlist.json", "[]", "application/json"},
            {"/pm/version/", PITCHMOOR_VERSION, ""},
            {"/pm/news/", news, "application/json"},
        }));
        std::string config = shipped_config();
        config = app_test::with_value(config, "server_list_url", http->url("/serverlist.json"));
        config = app_test::with_value(config, "version_url", http->url("/pm/version/"));
        config = app_test::with_value(config, "news_url", http->url("/pm/news/"));
        config = app_test::with_value(config, "lan_address", "");
        prepare(config);
        start();
        double longest = 0;
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) {
            const double before = window_time_precise();
            frame();
            longest = std::max(longest, window_time_precise() - before);
            if (in()) break;
        }
        frames(5); // the tiles drawn, their pictures uploaded
        return longest;
    }
};

// 31 tiles of 4096 x 4096 pixels: pictures far larger than a tile is drawn
// are left out, the captions shown, and the news arrives without a frozen
// frame or gigabytes of pictures.
TEST_F(BigNews, HugePicturesAreLeftOutWithoutAFrozenFrameOrGigabytes) {
    double longest = open_and_time(big_news(4096), 8.0, [&] { return shows("Big 0"); });
    EXPECT_TRUE(shows("Big 0")) << screen_text();
    EXPECT_LT(longest, 0.1);
    EXPECT_LT(peak_mib(), 300.0);
    bool resize = false;
    for (int tile = 32; tile < 63; tile++) EXPECT_EQ(screen_serverlist.ui_image(tile, &resize), nullptr) << tile;
}

// A news document past its limit is not taken at all.
TEST_F(BigNews, ANewsDocumentPastItsLimitIsNotTaken) {
    std::string news = big_news(16);
    news.insert(1, 3u << 20, ' ');
    double longest = open_and_time(news, 3.0, [] { return false; });
    EXPECT_FALSE(shows("Big 0")) << screen_text();
    EXPECT_LT(longest, 0.1);
}

} // namespace
