// The server browser's data: the downloaded list and its orders, the cells a
// row shows, the version notice and the news tiles, and the three downloads
// against a real HTTP server on 127.0.0.1.
#include "ui/serverlist_data.h"

#include "net/ping.h"
#include "support/loopback_servers.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a row by hand. The identifier is made from the name, so rows with different names count
// as different servers, and two calls with the same name give the same one. A ping of -1 stands
// for not measured yet.
ServerEntry entry(const char* name, int players, int ping, const char* country = "US", const char* map = "m",
                  const char* mode = "ctf") {
    ServerEntry row;
    // Clears the whole row first, so a field that is not set below reads as zero instead of stack
    // garbage.
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.name, sizeof row.name, "%s", name);
    std::snprintf(row.map, sizeof row.map, "%s", map);
    std::snprintf(row.game_mode, sizeof row.game_mode, "%s", mode);
    std::snprintf(row.country, sizeof row.country, "%s", country);
    std::snprintf(row.identifier, sizeof row.identifier, "kro://%s:1", name);
    row.players_current = players;
    row.players_max = 32;
    row.ping = ping;
    return row;
}

// Reads the rows without taking the lock, so a caller may already hold it. Taking it here would
// deadlock the tests that keep a guard while they compare.
std::vector<std::string> names(ServerList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; i++) out.push_back(list.rows[i].name);
    return out;
}

// The tests share the global server_list, so it is emptied on both sides of a test. The order and
// direction are put back too, or a column chosen in one test would decide the row order in the
// next.
class ServerListTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // The mutex is not recursive: reset() must not be called while the same thread holds a
        // guard on the list.
        std::lock_guard<std::mutex> guard(server_list.lock);
        serverlist_clear(server_list);
        server_list.order = ORDER_DEFAULT;
        server_list.reversed = false;
    }
    static int install(const std::string& body) {
        return serverlist_install(server_list, body.data(), body.size(), nullptr, 0);
    }
};

TEST_F(ServerListTest, AnythingButAnArrayGivesNoRows) {
    // In turn: an object, plain text, no bytes at all, a JSON string that merely contains
    // brackets, and an array cut off before its end.
    for (const char* body : {"{\"name\":\"alone\"}", "not json", "", "\"[]\"", "[1,"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(install(body), 0);
        EXPECT_EQ(server_list.count, 0);
        EXPECT_EQ(server_list.players_total, 0);
    }
}

TEST_F(ServerListTest, MissingAndMistypedFieldsReadAsEmptyOrZero) {
    // The body opens with a UTF-8 byte order mark, which the parser has to skip. The three
    // elements are an object whose fields have the wrong types, a bare number, and an object with
    // texts too long for their fields.
    std::string body = "\xEF\xBB\xBF["
                       "{\"name\":5,\"players_current\":\"3\",\"players_max\":12.9,\"map\":[1],\"game_mode\":null,"
                       "\"identifier\":{},\"country\":7},"
                       "7,"
                       "{\"name\":\"abcdefghijklmnopqrstuvwxyz0123456789\",\"map\":\"abcdefghijklmnopqrstuvwxyz\","
                       "\"game_mode\":\"territory\",\"identifier\":\"kro://1.2.3.4:32887\",\"country\":\"GBR1\","
                       "\"players_current\":4,\"players_max\":16}"
                       "]";
    // The bare 7 counts as a row as well: an element that is not an object gives a blank row and
    // is not dropped.
    ASSERT_EQ(install(body), 3);
    ASSERT_EQ(server_list.count, 3);
    const ServerEntry& full = server_list.rows[0]; // the most players first
    // Long texts are cut to what the field holds beside its terminator: 31 bytes of the name, 20
    // of the map, 7 of the mode and 3 of the country.
    EXPECT_STREQ(full.name, "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_STREQ(full.map, "abcdefghijklmnopqrst");
    EXPECT_STREQ(full.game_mode, "territo");
    EXPECT_STREQ(full.identifier, "kro://1.2.3.4:32887");
    EXPECT_STREQ(full.country, "GBR");
    EXPECT_EQ(full.ping, -1);
    // The two blank rows tie on players, ping and name, so their relative order is not relied on.
    // That is why the check for 12 below accepts either row.
    for (int i = 1; i < 3; i++) {
        const ServerEntry& row = server_list.rows[i];
        EXPECT_STREQ(row.name, "");
        EXPECT_STREQ(row.map, "");
        EXPECT_STREQ(row.game_mode, "");
        EXPECT_STREQ(row.identifier, "");
        EXPECT_STREQ(row.country, "");
        EXPECT_EQ(row.players_current, 0);
        EXPECT_EQ(row.ping, -1);
    }
    // 12.9 is a number: taken toward zero.
    EXPECT_TRUE(server_list.rows[1].players_max == 12 || server_list.rows[2].players_max == 12);
    // Only the full row adds to the total: the players_current of "3" is a string and reads as 0,
    // so 0 + 0 + 4 = 4.
    EXPECT_EQ(server_list.players_total, 4);
}

TEST_F(ServerListTest, TextsAreNeverCutInsideACharacter) {
    // 30 ASCII bytes, then a two-byte character that would end at byte 32.
    std::string name = std::string(30, 'n') + "\xC3\xA9";
    // 30 + 2 bytes make 32, one more than the 31 that fit. A plain byte cut would keep the first
    // half of the last character and leave invalid UTF-8, so the whole character goes.
    ASSERT_EQ(install("[{\"name\":\"" + name + "\"}]"), 1);
    EXPECT_EQ(std::string(server_list.rows[0].name), std::string(30, 'n'));
}

TEST_F(ServerListTest, PingResultsSetTheMatchingRowAndReorder) {
    install("[{\"name\":\"far\",\"identifier\":\"kro://1.1.1.1:1\"},{\"name\":\"near\",\"identifier\":\"kro://2.2.2.2:2\"},"
            "{\"name\":\"other\",\"identifier\":\"kro://3.3.3.3:3\"}]");
    // A null entry means a plain ping result: the time is in seconds, and the row is found by its
    // identifier.
    ping_result(nullptr, 0.25f, "kro://1.1.1.1:1");
    ping_result(nullptr, 0.0423f, "kro://2.2.2.2:2");
    ping_result(nullptr, 0.1f, "kro://9.9.9.9:9"); // a ping of an earlier list
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"other", "near", "far"}));
    // 0.0423 s is 42.3 ms and becomes 43, so fractions are rounded up and not to the nearest.
    EXPECT_EQ(server_list.rows[1].ping, 43);
    EXPECT_EQ(server_list.rows[2].ping, 250);

    char text[16];
    serverlist_ping_text(server_list.rows[1].ping, text, sizeof text);
    EXPECT_STREQ(text, "43ms");
    EXPECT_EQ(serverlist_ping_color(43, 1), (uikit::Color{0, 255, 0, 255}));
    serverlist_ping_text(server_list.rows[2].ping, text, sizeof text);
    EXPECT_STREQ(text, "250ms");
    EXPECT_EQ(serverlist_ping_color(250, 1), (uikit::Color{255, 0, 0, 255}));
    serverlist_ping_text(server_list.rows[0].ping, text, sizeof text);
    EXPECT_STREQ(text, "?");
}

TEST(ServerCells, PingColoursPlayersAndDimming) {
    // The cases sit on both sides of the limits: green up to 109, yellow from 110 to 199, red from
    // 200. The dim value divides the colour channels, 255 / 2 = 127, and leaves alpha at 255.
    struct {
        int ping, dim;
        uikit::Color color;
    } colours[] = {
        {109, 1, {0, 255, 0, 255}}, {110, 1, {255, 255, 0, 255}}, {199, 1, {255, 255, 0, 255}},
        {200, 1, {255, 0, 0, 255}}, {50, 2, {0, 127, 0, 255}},    {150, 2, {127, 127, 0, 255}},
    };
    for (const auto& c : colours) EXPECT_EQ(serverlist_ping_color(c.ping, c.dim), c.color) << c.ping;

    char text[32];
    ServerEntry row = entry("a", 3, -1);
    row.players_max = 12;
    serverlist_players_text(row, text, sizeof text);
    EXPECT_STREQ(text, "3/12");
    // The result is a divisor for the colours: 1 keeps full brightness, 2 halves it. Full and
    // empty servers are both dimmed.
    EXPECT_EQ(serverlist_dim(row), 1);
    row.players_current = 12;
    EXPECT_EQ(serverlist_dim(row), 2) << "full";
    row.players_current = 0;
    EXPECT_EQ(serverlist_dim(row), 2) << "empty";
    // A negative player count means the figures are unknown, so the cell shows a dash instead of
    // "-1/12".
    row.players_current = -1;
    serverlist_players_text(row, text, sizeof text);
    EXPECT_STREQ(text, "-");
}

TEST_F(ServerListTest, DefaultOrderPutsLanFirstThenPlayersPingAndName) {
    // Appending and sorting are done with the lock held by the caller. The guard ends with the
    // test body, before TearDown takes the same lock.
    std::lock_guard<std::mutex> guard(server_list.lock);
    for (const ServerEntry& row : {entry("b-busy", 10, 80), entry("a-measured", 5, 30), entry("lan", 0, 5, "LAN"),
                                   entry("z-unmeasured", 5, -1), entry("b-same", 5, 30), entry("quiet", 0, 20)})
        serverlist_append(server_list, row);
    serverlist_sort(server_list, ORDER_DEFAULT);
    // "lan" leads in spite of having no players, then "b-busy" with 10. Among the three with 5
    // players the ping of -1 comes before 30, and the two at 30 fall back to the name. "quiet" is
    // last with 0 players and no LAN flag.
    EXPECT_EQ(names(server_list),
              (std::vector<std::string>{"lan", "b-busy", "z-unmeasured", "a-measured", "b-same", "quiet"}));
}

TEST_F(ServerListTest, EachColumnSortsByItsField) {
    // The three rows are chosen so that the columns disagree. Players run from high to low (9, 5,
    // 1), the others from low to high: the maps give arena, beach, canyon, the modes babel, ctf,
    // tc, and the pings -1, 40, 90.
    struct {
        int order;
        std::vector<std::string> expected;
    } cases[] = {
        {ORDER_PLAYERS, {"two", "three", "one"}},
        {ORDER_NAME, {"one", "three", "two"}},
        {ORDER_MAP, {"three", "one", "two"}},
        {ORDER_MODE, {"two", "one", "three"}},
        {ORDER_PING, {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        std::lock_guard<std::mutex> guard(server_list.lock);
        // The rows are built anew for each case, so a sort does not start from the order the
        // previous one left behind.
        serverlist_clear(server_list);
        serverlist_append(server_list, entry("one", 1, -1, "US", "beach", "ctf"));
        serverlist_append(server_list, entry("two", 9, 40, "US", "canyon", "babel"));
        serverlist_append(server_list, entry("three", 5, 90, "US", "arena", "tc"));
        serverlist_sort(server_list, c.order);
        EXPECT_EQ(names(server_list), c.expected) << "order " << c.order;
    }
}

// Gives a column title as the browser would show it for the current state of server_list: "^"
// marks a chosen column running upwards, "v" one running downwards, and other columns get the bare
// name.
std::string header(int order, const char* name) {
    char text[32];
    serverlist_header_text(server_list, order, name, text, sizeof text);
    return text;
}

TEST_F(ServerListTest, AChosenOrderStaysThroughPingsAndNewListsAndASecondPressReversesIt) {
    const std::string list = "[{\"name\":\"bravo\",\"players_current\":9,\"identifier\":\"kro://127.0.0.1:1\"},"
                             "{\"name\":\"alpha\",\"players_current\":1,\"identifier\":\"kro://127.0.0.1:2\"},"
                             "{\"name\":\"charlie\",\"players_current\":5,\"identifier\":\"kro://127.0.0.1:3\"}]";
    install(list);
    // Default order: 9, 5 and 1 players.
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"bravo", "charlie", "alpha"}));
    EXPECT_EQ(header(ORDER_NAME, "Name"), "Name") << "no column chosen yet";
    {
        // The caller holds the lock while choosing, and the block releases it before the ping and
        // install calls further down, which are made without it. Choosing also re-sorts at once,
        // as the next check shows.
        std::lock_guard<std::mutex> guard(server_list.lock);
        serverlist_choose_order(server_list, ORDER_NAME);
    }
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
    EXPECT_EQ(header(ORDER_NAME, "Name"), "Name ^");
    EXPECT_EQ(header(ORDER_PING, "Ping"), "Ping");

    // Pings, a LAN answer and a new download keep it.
    ping_result(nullptr, 0.01f, "kro://127.0.0.1:3");
    ServerEntry lan = entry("delta", 20, 1, "LAN");
    // With an entry given, the call is a server's answer on the local network instead of a ping:
    // an unknown identifier adds a row, here the fourth one.
    ping_result(&lan, 0, lan.identifier);
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    install(list);
    // Installing replaces the downloaded rows but keeps "delta", which came from the LAN answer,
    // and sorts by the chosen name column instead of going back to the default order.
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));

    // The same column again: the other way round.
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        serverlist_choose_order(server_list, ORDER_NAME);
    }
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"delta", "charlie", "bravo", "alpha"}));
    EXPECT_EQ(header(ORDER_NAME, "Name"), "Name v");
    // Another column starts in its own first direction.
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        serverlist_choose_order(server_list, ORDER_PLAYERS);
    }
    // The reversal of the name column does not carry over: players start from the highest, 20, 9,
    // 5, 1, hence the "v" in the header even on the first press.
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"delta", "bravo", "charlie", "alpha"}));
    EXPECT_EQ(header(ORDER_PLAYERS, "Players"), "Players v");
    EXPECT_EQ(header(ORDER_NAME, "Name"), "Name");
}

TEST(ServerFilter, MatchesAnyTextFieldCaseSensitively) {
    // The default mode of entry() is "ctf", the very text searched for, so the rows that should
    // not match by mode are given "tc".
    ServerEntry by_name = entry("ctf pub", 1, 1, "US", "beach", "tc");
    ServerEntry by_map = entry("plain", 1, 1, "US", "ctf_arena", "tc");
    ServerEntry by_mode = entry("plain2", 1, 1, "US", "beach", "ctf");
    ServerEntry by_address = entry("plain3", 1, 1, "US", "beach", "tc");
    // Replaces the identifier made from the name, so that only the address contains the searched
    // text.
    std::snprintf(by_address.identifier, sizeof by_address.identifier, "kro://ctf.example:1");
    ServerEntry none = entry("CTF loud", 1, 1, "US", "beach", "tc");
    for (const ServerEntry* row : {&by_name, &by_map, &by_mode, &by_address})
        EXPECT_TRUE(serverlist_matches(*row, "ctf")) << row->name;
    EXPECT_FALSE(serverlist_matches(none, "ctf"));
    // An empty filter hides nothing.
    EXPECT_TRUE(serverlist_matches(none, ""));
}

TEST(ServerFlags, KnownCodesLanAndUnknownOnes) {
    // A flag icon is the first flag's icon plus the position of the code in country_codes. AD and
    // ZW pin the two ends of the table, so inserting or removing a code shifts the icons and has
    // to show up here.
    EXPECT_EQ(serverlist_flag_icon("LAN"), ICON_FLAG_FIRST + 126);
    EXPECT_EQ(serverlist_flag_icon("AD"), ICON_FLAG_FIRST);
    EXPECT_EQ(serverlist_flag_icon("ZW"), ICON_FLAG_FIRST + COUNTRY_CODE_COUNT - 1);
    EXPECT_EQ(serverlist_flag_icon("US"), ICON_FLAG_FIRST + 232);
    // Ties the 232 used above to the table itself, so the icon and the code cannot drift apart
    // unnoticed.
    EXPECT_EQ(std::string(country_codes[232]), "US");
    // The code must match in full and in case: lower case, a longer text that begins with a known
    // code, and a single letter all give the unknown flag.
    for (const char* unknown : {"", "XX", "us", "LANX", "A"}) EXPECT_EQ(serverlist_flag_icon(unknown), ICON_FLAG_UNKNOWN);
}

TEST_F(ServerListTest, LanRowsComeFirstAndSurviveTheDownloadedList) {
    ServerEntry lan = entry("basement", 2, 3, "LAN");
    ping_result(&lan, 0, lan.identifier);
    // The same identifier answers again with a new figure, which must update the row and not add a
    // second one.
    lan.players_current = 4; // the same server answering a second discovery
    ping_result(&lan, 0, lan.identifier);
    install("[{\"name\":\"public\",\"players_current\":20,\"players_max\":32}]");
    // The LAN row stays first although the public one has 20 players against 4.
    ASSERT_EQ(names(server_list), (std::vector<std::string>{"basement", "public"}));
    EXPECT_EQ(server_list.rows[0].players_current, 4);
    EXPECT_EQ(server_list.players_total, 20) << "the total counts the downloaded rows";
}

// One server both listed and answering on the local network is one row,
// whichever comes first; the LAN answer gives it its flag (and its ping until
// the row's own is measured), the list its name and figures.
TEST_F(ServerListTest, ALanAnswerFromAListedServerMarksItsRowInsteadOfAddingOne) {
    const std::string list = "[{\"name\":\"listed\",\"players_current\":3,\"players_max\":8,"
                             "\"identifier\":\"kro://127.0.0.1:32887\",\"country\":\"GB\"},"
                             "{\"name\":\"elsewhere\",\"players_current\":1,\"players_max\":8,"
                             "\"identifier\":\"kro://127.0.0.2:32887\",\"country\":\"DE\"}]";
    ServerEntry answer = entry("answer", 3, 12, "LAN");
    // The LAN answer spells the address as one number: 127 + 1 * 16777216 = 16777343, the first
    // byte lowest. Matching therefore has to compare address and port, not the text of the
    // identifiers.
    std::snprintf(answer.identifier, sizeof answer.identifier, "kro://16777343:32887"); // 127.0.0.1
    ServerEntry other = entry("basement", 0, 7, "LAN");
    std::snprintf(other.identifier, sizeof other.identifier, "kro://16777343:32888"); // another port
    for (bool answer_first : {false, true}) {
        SCOPED_TRACE(answer_first ? "the answer before the list" : "the list before the answer");
        // Starts both rounds from an empty list. The guard taken further down belongs to the loop
        // body and is gone by the time this locks again.
        reset();
        if (answer_first) ping_result(&answer, 0, answer.identifier);
        install(list);
        ping_result(&answer, 0, answer.identifier); // a second discovery
        ping_result(&other, 0, other.identifier);
        std::lock_guard<std::mutex> guard(server_list.lock);
        // Three rows from two listed servers and two answers: the first answer merged into
        // "listed", while "basement" has the same address but another port and stays a row of its
        // own. The two LAN rows lead, with 3 and 0 players.
        ASSERT_EQ(names(server_list), (std::vector<std::string>{"listed", "basement", "elsewhere"}));
        EXPECT_STREQ(server_list.rows[0].country, "LAN");
        // The merged row keeps the list's spelling of the address, so later pings sent under that
        // identifier still find it.
        EXPECT_STREQ(server_list.rows[0].identifier, "kro://127.0.0.1:32887");
        EXPECT_EQ(server_list.rows[0].ping, 12);
        EXPECT_STREQ(server_list.rows[2].country, "DE");
        // 3 + 1: neither the merged answer nor "basement" adds to the total.
        EXPECT_EQ(server_list.players_total, 4) << "each listed server counted once";
    }
    // The row's own ping replaces the LAN answer's.
    ping_result(nullptr, 0.005f, "kro://127.0.0.1:32887");
    EXPECT_EQ(server_list.rows[0].ping, 5);
}

TEST_F(ServerListTest, LanAnswersStopAddingRowsAtTheRowLimit) {
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        ServerEntry row = entry("public", 1, 5);
        // Leaves exactly one free place. Appending does not look for duplicates, so the same row
        // can fill the list.
        for (int i = 0; i < SERVERLIST_MAX_ROWS - 1; i++) serverlist_append(server_list, row);
    }
    ServerEntry lan = entry("basement", 2, 3, "LAN");
    ping_result(&lan, 0, lan.identifier);
    ServerEntry flood = entry("flood", 9, 3, "LAN");
    // The list is full now, so this answer is dropped. With 9 players against 2 it would have
    // sorted ahead of "basement", which the check of the first row would reveal.
    ping_result(&flood, 0, flood.identifier);
    ASSERT_EQ(server_list.count, SERVERLIST_MAX_ROWS);
    EXPECT_STREQ(server_list.rows[0].name, "basement");
    lan.players_current = 4; // a known server still updates its row
    ping_result(&lan, 0, lan.identifier);
    EXPECT_EQ(server_list.count, SERVERLIST_MAX_ROWS);
    EXPECT_EQ(server_list.rows[0].players_current, 4);
}

TEST(ServerVersion, OnlyTheExactVersionIsCurrent) {
    // The length is passed along with the text. The second case needs it, as its 11 bytes hold a
    // zero byte after the version and the text is compared only up to there. A trailing newline
    // counts as a difference, and so do a shorter text and one that merely begins with the
    // version.
    struct {
        std::string body;
        bool outdated;
    } cases[] = {
        {"v0.1.5", false},
        {std::string("v0.1.5\0junk", 11), false},
        {"v0.1.5\n", true},
        {"v0.1.6", true},
        {"v0.1", true},
        {"", true},
        {"v0.1.50", true},
    };
    for (const auto& c : cases) EXPECT_EQ(serverlist_version_outdated(c.body.data(), c.body.size()), c.outdated) << c.body;
}

TEST(Base64, DecodesStandardTextAndRefusesOtherBytes) {
    std::vector<unsigned char> out;
    ASSERT_TRUE(base64_decode("TWFu", 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Man");
    ASSERT_TRUE(base64_decode("TWE=", 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Ma");
    ASSERT_TRUE(base64_decode("TQ==", 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "M");
    ASSERT_TRUE(base64_decode("+/+/", 4, out));
    // The four characters stand for 62, 63, 62, 63. Their 24 bits regrouped into bytes are FB FF
    // BF, which also covers the two symbols outside letters and digits.
    EXPECT_EQ(out, (std::vector<unsigned char>{0xFB, 0xFF, 0xBF}));
    // A fifth character brings 6 bits, too few for another byte.
    EXPECT_FALSE(base64_decode("TWFuT", 5, out)) << "a dangling character";
    // The URL variant's "-" and embedded spaces are refused, not skipped.
    EXPECT_FALSE(base64_decode("TW-u", 4, out));
    EXPECT_FALSE(base64_decode("TW u", 4, out));
}

// A 3 x 2 picture: red, green, blue over white, black, grey.
std::vector<unsigned char> tile_png() {
    // Six pixels of four bytes, RGBA, row by row from the top.
    std::vector<unsigned char> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                       255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255};
    std::vector<unsigned char> png;
    lodepng::encode(png, rgba, 3, 2);
    return png;
}

TEST(ServerNews, TilesWithAndWithoutPictures) {
    std::vector<unsigned char> png = tile_png();
    // Valid base64 whose bytes are no picture, so decoding the text succeeds and only the PNG step
    // fails, unlike the "Bad text" tile.
    std::string not_png = loopback::base64({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    std::string body = "\xEF\xBB\xBF["
                       "{\"caption\":\"Play now\",\"url\":\"kro://127.0.0.1:32887\",\"tilesize\":1.5,\"color\":255,"
                       "\"image\":\"" + loopback::base64(png) + "\"},"
                       "{\"caption\":\"Bad text\",\"image\":\"!!not base64!!\"},"
                       "{\"caption\":\"Bad picture\",\"image\":\"" + not_png + "\"},"
                       "42,"
                       "{\"caption\":3,\"url\":false,\"tilesize\":\"wide\",\"color\":\"red\",\"image\":7}"
                       "]";
    std::vector<NewsItem> news = serverlist_parse_news(body.data(), body.size());
    // The bare 42 counts as a tile too. A bad picture costs the tile only its pixels, and a field
    // of the wrong type reads as empty or zero.
    ASSERT_EQ(news.size(), 5u);
    EXPECT_STREQ(news[0].caption, "Play now");
    EXPECT_STREQ(news[0].url, "kro://127.0.0.1:32887");
    EXPECT_FLOAT_EQ(news[0].tilesize, 1.5f);
    EXPECT_EQ(news[0].color, 255);
    ASSERT_TRUE(news[0].pixels);
    EXPECT_EQ(news[0].width, 3);
    EXPECT_EQ(news[0].height, 2);
    // Pixel 5 of 0 to 5 starts at byte 4 * 5 = 20, and its red byte is 128.
    EXPECT_EQ(news[0].pixels.get()[4 * 5], 128) << "the last pixel is grey";
    EXPECT_EQ(news[0].texture.id, 0u) << "textures are the screen's to make";
    for (size_t i = 1; i < news.size(); i++) {
        EXPECT_FALSE(news[i].pixels) << i;
        EXPECT_EQ(news[i].width, 0) << i;
    }
    EXPECT_STREQ(news[3].caption, "");
    EXPECT_STREQ(news[4].caption, "");
    EXPECT_STREQ(news[4].url, "");
    EXPECT_EQ(news[4].tilesize, 0.0f);
    EXPECT_EQ(news[4].color, 0);

    for (const char* not_array : {"{}", "nonsense", ""})
        EXPECT_TRUE(serverlist_parse_news(not_array, std::strlen(not_array)).empty());
}

std::string solid_png_base64(unsigned width, unsigned height) {
    // The cast widens the product before it is multiplied out, so large sides do not wrap in
    // unsigned arithmetic.
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 200);
    std::vector<unsigned char> png;
    lodepng::encode(png, rgba, width, height);
    return loopback::base64(png);
}

// Tiles are drawn a few hundred pixels high: a picture past the side limit is
// left out, and so is any once the tiles together have spent the budget.
TEST(ServerNews, PicturesStayWithinTheSideLimitAndThePixelBudget) {
    const unsigned side = NEWS_MAX_IMAGE_SIDE;
    const std::string full = solid_png_base64(side, side);
    // The division rounds down: this many full-size pictures stay within the budget and one more
    // exceeds it.
    const size_t fit = NEWS_PIXEL_BUDGET / (static_cast<size_t>(side) * side);
    // Both pictures are one pixel over on a single side and one pixel across on the other, so
    // their area is tiny and only the side limit can refuse them.
    std::string body = "[{\"image\":\"" + solid_png_base64(side + 1, 1) + "\"},{\"image\":\"" +
                       solid_png_base64(1, side + 1) + "\"}";
    for (size_t i = 0; i < fit + 1; i++) body += ",{\"image\":\"" + full + "\"}";
    body += "]";
    std::vector<NewsItem> news = serverlist_parse_news(body.data(), body.size());
    // Two oversized tiles, those that fit, and one past the budget: 2 + fit + 1. Tiles without
    // pictures are still kept, so the sum has to stay within the 31 tiles a list may give.
    ASSERT_EQ(news.size(), fit + 3);
    EXPECT_FALSE(news[0].pixels) << "one pixel too wide";
    EXPECT_FALSE(news[1].pixels) << "one pixel too high";
    for (size_t i = 2; i < 2 + fit; i++) {
        EXPECT_TRUE(news[i].pixels) << i;
        EXPECT_EQ(news[i].width, static_cast<int>(side));
    }
    EXPECT_FALSE(news.back().pixels) << "past the budget";
}

TEST(ServerNews, KeepsAsManyTilesAsThereAreIconsForThem) {
    std::string body = "[";
    // The comma goes before every element but the first, as a trailing one would make the JSON
    // invalid.
    for (int i = 0; i < 40; i++) body += std::string(i ? "," : "") + "{\"caption\":\"t\"}";
    body += "]";
    EXPECT_EQ(serverlist_parse_news(body.data(), body.size()).size(), 31u);
}

// Polls the browser's downloads (with a clock the test moves) until `done`.
template <typename Done> bool process_until(ServerBrowser& browser, float& now, Done done) {
    // Two clocks run here: the real one only stops a hanging test after three seconds, while the
    // downloads see `now`, which moves 10 ms per round. It is passed by reference, so the caller
    // goes on from the time reached.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        serverlist_downloads_process(browser, server_list, nullptr, now);
        now += 0.01f;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asks once more, so a condition met by the last round before the deadline still counts.
    return done();
}

void start(ServerBrowser& browser, const loopback::TcpServer& server, float now) {
    serverlist_downloads_start(browser, server.url("/serverlist.json").c_str(), server.url("/pm/version/").c_str(),
                               server.url("/pm/news/").c_str(), now);
}

size_t requests_for(loopback::TcpServer& server, const std::string& path) {
    size_t n = 0;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The space after the path keeps longer paths from being counted.
    for (const std::string& r : server.requests()) n += r.rfind("GET " + path + " ", 0) == 0;
    return n;
}

TEST_F(ServerListTest, DownloadsFillTheListTheNoticeAndTheNews) {
    std::string news = "[{\"caption\":\"Hello\",\"tilesize\":2,\"image\":\"" + loopback::base64(tile_png()) + "\"}]";
    loopback::TcpServer server(loopback::serve({
        {"/serverlist.json", "[{\"name\":\"one\",\"players_current\":2,\"players_max\":8}]", "application/json"},
        {"/pm/version/", "v0.1.5\n", ""},
        {"/pm/news/", news, "application/json"},
    }));
    ServerBrowser browser;
    float now = 0;
    start(browser, server, now);
    ASSERT_TRUE(process_until(browser, now, [&] { return !serverlist_downloads_busy(browser); }));
    EXPECT_EQ(names(server_list), (std::vector<std::string>{"one"}));
    EXPECT_EQ(server_list.players_total, 2);
    EXPECT_FALSE(browser.list_unreachable);
    EXPECT_TRUE(browser.update_available) << "\"v0.1.5\\n\" is not this version";
    EXPECT_TRUE(browser.news_loaded);
    ASSERT_EQ(browser.news.size(), 1u);
    EXPECT_TRUE(browser.news[0].pixels);

    // Once loaded, the news is not asked for again.
    start(browser, server, now);
    // The news_loaded flag from the first round holds the request back, so none is open after the
    // second start.
    EXPECT_FALSE(browser.news_request);
}

// The list alone is asked for again, later each time, until it comes; the
// version and the news are not, and nothing else of the browser is touched.
TEST_F(ServerListTest, AFailedListIsTriedAgainAloneAfterGrowingPauses) {
    // Atomic because the test changes it while the server's handler may be reading it. It is
    // declared before the server, whose handler refers to it, and so outlives it.
    std::atomic<bool> listing{false};
    loopback::TcpServer server([&](int fd, const std::string& request) {
        if (listing && request.rfind("GET /serverlist.json ", 0) == 0)
            loopback::write_all(fd, loopback::http_response(200, "OK", "[{\"name\":\"back\"}]"));
        else
            loopback::write_all(fd, loopback::http_response(404, "Not Found", ""));
        return true;
    });
    ServerBrowser browser;
    // A value for the retries to leave alone; it is compared again after three of them.
    std::snprintf(browser.address, sizeof browser.address, "kro://127.0.0.1:32887");
    float now = 100;
    start(browser, server, now);
    ASSERT_TRUE(process_until(browser, now, [&] { return !serverlist_downloads_busy(browser); }));
    EXPECT_FALSE(browser.news_loaded) << "a failed news download is tried again next time";
    // A 404 for the version is no answer about the version, so it raises no notice.
    EXPECT_FALSE(browser.update_available);

    float pause = 0;
    for (int failure = 1; failure <= 3; failure++) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(browser.list_unreachable);
        ASSERT_EQ(browser.list_failures, failure);
        // One request per failure: polling during a pause must not send extra ones.
        ASSERT_EQ(requests_for(server, "/serverlist.json"), static_cast<size_t>(failure));
        // A little less than the full pause, because process_until has already moved `now` past
        // the round that failed.
        const float next = browser.list_retry_at - now;
        EXPECT_GT(next, pause) << "each pause is longer than the one before";
        pause = next;
        // Nothing before the pause is over; then one attempt.
        serverlist_downloads_process(browser, server_list, nullptr, now + 0.5f * pause);
        EXPECT_FALSE(browser.list_request);
        // Jumps the test's clock to the retry time instead of waiting for it, so pauses of seconds
        // cost no real time.
        now = browser.list_retry_at;
        ASSERT_TRUE(process_until(browser, now, [&] { return browser.list_failures == failure + 1; }));
    }
    EXPECT_EQ(requests_for(server, "/pm/version/"), 1u);
    EXPECT_EQ(requests_for(server, "/pm/news/"), 1u);
    EXPECT_STREQ(browser.address, "kro://127.0.0.1:32887");

    listing = true;
    // The loop ended with a fourth failure, so one more retry is already planned, and this one
    // gets the list.
    now = browser.list_retry_at;
    ASSERT_TRUE(process_until(browser, now, [&] { return server_list.count == 1; }));
    EXPECT_FALSE(browser.list_unreachable);
    EXPECT_EQ(browser.list_failures, 0);
    // A negative time means that no retry is planned.
    EXPECT_LT(browser.list_retry_at, 0) << "no more attempts once it came";

    // The pauses double from a second up to half a minute.
    const float expected[] = {1, 2, 4, 8, 16, 30, 30};
    // The count of failures starts at 1. The sixth doubling would give 32 and is held at 30, as is
    // the seventh.
    for (int n = 1; n <= 7; n++) EXPECT_FLOAT_EQ(serverlist_retry_delay(n), expected[n - 1]) << n;
}

TEST_F(ServerListTest, DocumentsPastTheirLimitAreNotTaken) {
    // Spaces inside an array are valid JSON, so this is a proper empty list that is two bytes over
    // the limit. Only its size can be the reason for refusing it, and the same goes for the news.
    const std::string big_list = "[" + std::string(SERVERLIST_LIST_LIMIT, ' ') + "]";
    const std::string big_news = "[" + std::string(SERVERLIST_NEWS_LIMIT, ' ') + "]";
    loopback::TcpServer server(loopback::serve({
        {"/serverlist.json", big_list, "application/json"},
        {"/pm/version/", "v0.1.5" + std::string(SERVERLIST_VERSION_LIMIT, '\n'), ""},
        {"/pm/news/", big_news, "application/json"},
    }));
    ServerBrowser browser;
    float now = 0;
    start(browser, server, now);
    ASSERT_TRUE(process_until(browser, now, [&] { return !serverlist_downloads_busy(browser); }));
    EXPECT_TRUE(browser.list_unreachable);
    EXPECT_FALSE(browser.news_loaded);
    // Had the text been compared, its newlines would have made it differ from the version and
    // raised the notice, so no notice shows that it was discarded first.
    EXPECT_FALSE(browser.update_available) << "the version text was refused, not compared";
}

} // namespace
