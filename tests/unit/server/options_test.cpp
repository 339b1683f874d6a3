// The command line's browser options.
#include "server/http.h"
#include "server/listing.h"
#include "server/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds option lists to the server's command line parser and checks the fields it fills in and the
// error text it leaves. The helper puts a program name in front, because the parser takes its
// arguments as main does, so each test lists just the options. Accepted lists are judged by the
// resulting ServerOptions; refused ones must make the parser return false, and nearly all of them
// must also name the offending option in the error.
bool parse(std::vector<const char*> args, ServerOptions* o, std::string* error) {
    args.insert(args.begin(), "pitchmoor-server");
    return server_options_parse(int(args.size()), args.data(), o, error);
}

TEST(ServerOptions, HttpPortIsOptionalAndLanCanBeTurnedOff) {
    // An http_port of -1 means --http was not given, so it stays distinct from 0, which is
    // accepted as a port. Without a number --http takes HTTP_DEFAULT_PORT, even when another
    // option follows it, as in "--http --no-lan".
    struct Case {
        std::vector<const char*> args;
        int http_port;
        bool lan;
        const char* country;
    } cases[] = {
        {{}, -1, true, ""},
        {{"--http"}, HTTP_DEFAULT_PORT, true, ""},
        {{"--http", "--no-lan"}, HTTP_DEFAULT_PORT, false, ""},
        {{"--http", "0", "--country", "GB"}, 0, true, "GB"},
        {{"--country", "", "--http", "8080"}, 8080, true, ""},
    };
    for (const Case& c : cases) {
        ServerOptions o;
        std::string error;
        ASSERT_TRUE(parse(c.args, &o, &error)) << error;
        EXPECT_EQ(o.http_port, c.http_port);
        EXPECT_EQ(o.lan, c.lan);
        EXPECT_EQ(o.country, c.country);
    }
    // Only the first list spells out its type; the braced ones after it take theirs from it. 65536
    // is one more than a 16-bit port can hold.
    for (std::vector<const char*> wrong : {std::vector<const char*>{"--http", "65536"}, {"--http", "web"},
                                           {"--country", "gb"}, {"--country", "LANX"}, {"--country", "G"}}) {
        ServerOptions o;
        std::string error;
        EXPECT_FALSE(parse(wrong, &o, &error)) << wrong[1];
        EXPECT_NE(error.find(wrong[0]), std::string::npos) << error;
    }
}

TEST(ServerOptions, MapRateIsKibibytesPerSecondAndZeroMeansUnlimited) {
    struct Case {
        std::vector<const char*> args;
        int rate;
    } cases[] = {{{}, 0}, {{"--map-rate", "0"}, 0}, {{"--map-rate", "512"}, 512}, {{"--map-rate", "1048576"}, 1048576}};
    // 1048576 is the largest rate accepted and 1048577, below, the smallest refused above it.
    for (const Case& c : cases) {
        ServerOptions o;
        std::string error;
        ASSERT_TRUE(parse(c.args, &o, &error)) << error;
        EXPECT_EQ(o.map_rate, c.rate);
    }
    for (std::vector<const char*> wrong : {std::vector<const char*>{"--map-rate"}, {"--map-rate", "-1"},
                                           {"--map-rate", "1048577"}, {"--map-rate", "fast"}, {"--map-rate", ""}}) {
        ServerOptions o;
        std::string error;
        // One list is the bare option with its value missing, so wrong[1] may be read only when it
        // exists.
        EXPECT_FALSE(parse(wrong, &o, &error)) << (wrong.size() > 1 ? wrong[1] : "no value");
        EXPECT_NE(error.find("--map-rate"), std::string::npos) << error;
    }
}

TEST(ServerOptions, BotsTheirSkillAndModeAreChecked) {
    ServerOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--bots", "6", "--mode", "tc", "--bot-skill", "easy"}, &o, &error)) << error;
    EXPECT_EQ(o.bots, 6);
    EXPECT_EQ(o.mode, "tc");
    EXPECT_EQ(o.bot_skill, BOT_EASY);
    ASSERT_TRUE(parse({"--bot-skill", "hard"}, &o, &error)) << error;
    EXPECT_EQ(o.bot_skill, BOT_HARD);
    // Never parsed, so these are the values the struct itself starts with.
    ServerOptions defaults;
    EXPECT_EQ(defaults.bots, 0);
    EXPECT_EQ(defaults.mode, "ctf");
    EXPECT_EQ(defaults.bot_skill, BOT_NORMAL);
    EXPECT_NE(std::string(server_usage()).find("--bot-skill easy|normal|hard"), std::string::npos);
    // 9 bots are within the option's own limit but not within the 8 players allowed beside them,
    // and the error must blame --bots, the first word of the list. The skill is matched with its
    // case, so "Easy" is refused.
    for (std::vector<const char*> wrong :
         {std::vector<const char*>{"--bots", "33"}, {"--bots", "-1"}, {"--bots", "x"}, {"--mode", "deathmatch"},
          {"--bots", "9", "--max-players", "8"}, {"--bot-skill", "Easy"}, {"--bot-skill"}}) {
        ServerOptions w;
        EXPECT_FALSE(parse(wrong, &w, &error)) << wrong[0];
        EXPECT_NE(error.find(wrong[0]), std::string::npos) << error;
    }
}

TEST(ServerOptions, NameFitsTheBrowsersField) {
    const std::string fits(SERVER_NAME_MAX, 'n');
    const std::string longer = fits + "n";
    ServerOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--name", fits.c_str()}, &o, &error)) << error;
    EXPECT_EQ(o.name, fits);
    EXPECT_FALSE(parse({"--name", longer.c_str()}, &o, &error));
    EXPECT_NE(error.find("--name takes at most 31 bytes"), std::string::npos) << error;
    // Bytes, not characters: the field holds bytes.
    std::string wide;
    // Each pass adds one character of two bytes: 16 characters make 32 bytes, one over the 31
    // allowed.
    for (int i = 0; i < 16; i++) wide += "\xC3\xA9";
    EXPECT_FALSE(parse({"--name", wide.c_str()}, &o, &error));
}

TEST(ServerOptions, PracticeSpawnsAreOffUnlessAskedForAndNamedInTheHelp) {
    ServerOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, &o, &error)) << error;
    EXPECT_FALSE(o.practice_spawns);
    ASSERT_TRUE(parse({"--bots", "4", "--practice-spawns"}, &o, &error)) << error;
    EXPECT_TRUE(o.practice_spawns);
    const std::string usage = server_usage();
    // The two spaces in front and the one behind match the option's own entry in the help, not a
    // mention inside a sentence. The next search starts from there, so the wording has to come
    // after it.
    const size_t at = usage.find("  --practice-spawns ");
    ASSERT_NE(at, std::string::npos) << usage;
    EXPECT_NE(usage.find("for tests and practice", at), std::string::npos) << usage;
}

} // namespace
