// The database's bans and statistics, where it lives by default, and the
// count of blocks a map holds up in the air.
#include "server/database.h"
#include "mapgen/mapgen.h"
#include "server/map.h"
#include "server/options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Seconds with a fraction. database_open takes no time argument, so the bans are dated around the
// real clock and not around a made-up one.
double wall_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Each test starts with a fresh folder and a path where no file exists yet, so the first open has
// to create it. The .old copies land in the same folder and go with it.
class DatabaseFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X, so this must be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/pm-db-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        path = dir + "/bans.sqlite";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

TEST_F(DatabaseFile, BansLastTillTheyEndOrAreLiftedAndOutliveAReopening) {
    const double now = wall_now();
    {
        // This database is destroyed at the end of the block, before the second one opens the
        // path, so what the second one knows can only come from the file.
        Database d;
        std::string error;
        ASSERT_TRUE(database_open(&d, path, false, &error)) << error;
        database_ban(&d, {"127.0.0.2", "Tom", "griefing", "Ada", now, 0});
        database_ban(&d, {"127.0.0.3", "", "spam", "vote of Sam", now - 120, now - 60}); // ended a minute ago
        database_ban(&d, {"127.0.0.4", "Lou", "flood", "Mo", now, now + 3600});
        database_ban(&d, {"127.0.0.5", "Eve", "cheat", "Ada", now, 0});
        EXPECT_NE(database_banned(&d, "127.0.0.2", now), nullptr);
        EXPECT_EQ(database_banned(&d, "127.0.0.3", now), nullptr);
        // The time asked about is an argument, so an hour's ban is probed one second before and
        // one second after its end without waiting.
        EXPECT_NE(database_banned(&d, "127.0.0.4", now + 3599), nullptr);
        EXPECT_EQ(database_banned(&d, "127.0.0.4", now + 3601), nullptr);
        EXPECT_EQ(database_unban(&d, "127.0.0.5"), 1);
        EXPECT_EQ(database_unban(&d, "127.0.0.6"), 0);
    }
    Database d;
    std::string error;
    ASSERT_TRUE(database_open(&d, path, false, &error)) << error;
    const BanRecord* tom = database_banned(&d, "127.0.0.2", now);
    ASSERT_NE(tom, nullptr);
    EXPECT_EQ(tom->name, "Tom");
    EXPECT_EQ(tom->reason, "griefing");
    EXPECT_EQ(tom->by, "Ada");
    EXPECT_EQ(tom->until, 0);
    EXPECT_NE(database_banned(&d, "127.0.0.4", now), nullptr);
    EXPECT_EQ(database_banned(&d, "127.0.0.5", now), nullptr) << "the lifting was written too";
    // Four were added, .5 was lifted and .3 had ended, which leaves .2 and .4.
    EXPECT_EQ(d.bans.size(), 2u) << "the ended ban is not read back";
}

TEST_F(DatabaseFile, StatisticsGoToTheWriterAtMostOnceASecondAndAddUp) {
    {
        Database d;
        std::string error;
        ASSERT_TRUE(database_open(&d, path, false, &error)) << error;
        PlayerStats kill;
        kill.kills = 1;
        database_add_stats(&d, "Ada", kill);
        database_tick(&d, 100.0);
        EXPECT_TRUE(d.pending.empty()) << "handed over";
        database_add_stats(&d, "Ada", kill);
        PlayerStats death;
        death.deaths = 2;
        death.seconds_played = 1.5;
        database_add_stats(&d, "Bob", death);
        // Only 0.6 s after the handover at 100.0, so both entries wait; at 101.0 exactly one
        // second has passed, and that is enough.
        database_tick(&d, 100.6);
        EXPECT_EQ(d.pending.size(), 2u) << "not again within the second";
        database_tick(&d, 101.0);
        EXPECT_TRUE(d.pending.empty());
        database_add_stats(&d, "Ada", kill); // pending at the close: written by it
    }
    Database d;
    std::string error;
    ASSERT_TRUE(database_open(&d, path, false, &error)) << error;
    std::vector<TopPlayer> top = database_top(&d);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "Ada");
    // One kill went through the tick at 100.0, one through the tick at 101.0 and one through the
    // close, so a write adds to the stored numbers instead of replacing them.
    EXPECT_EQ(top[0].stats.kills, 3);
    EXPECT_EQ(top[1].name, "Bob");
    EXPECT_EQ(top[1].stats.deaths, 2);
    EXPECT_DOUBLE_EQ(top[1].stats.seconds_played, 1.5);
}

TEST_F(DatabaseFile, AFileThatIsNoDatabaseIsRefusedAndANewOneKeepsIt) {
    std::ofstream(path) << std::string(2048, 'z');
    Database d;
    std::string error;
    EXPECT_FALSE(database_open(&d, path, false, &error));
    EXPECT_NE(error.find("damaged or not a database"), std::string::npos) << error;
    // With true as the third argument the unreadable file is moved to .old and a new database
    // starts at the path.
    ASSERT_TRUE(database_open(&d, path, true, &error)) << error;
    EXPECT_TRUE(d.writable);
    EXPECT_EQ(std::filesystem::file_size(path + ".old"), 2048u);
    // Lets go of the path before junk is written over it. The unnamed stream on the next line
    // closes at the end of its statement, so the bytes are in the file when database_open looks.
    database_close(&d);
    std::ofstream(path) << std::string(2048, 'z');
    ASSERT_TRUE(database_open(&d, path, true, &error)) << error;
    EXPECT_TRUE(std::filesystem::exists(path + ".old.2")) << "an older copy is not overwritten";
}

TEST(ServerDatabasePath, BesideTheConfigurationFileUnlessNamedOrInstalled) {
    ServerPaths portable;
    ServerPaths installed;
    installed.installed = true;
    installed.state = "/home/ada/.local/state/pitchmoor/";
    ServerPaths service = installed;
    service.service = true;
    service.state = "/var/lib/pitchmoor/";
    struct Case {
        const ServerPaths* where;
        const char* config;
        const char* database;
        const char* path;
    } cases[] = {
        {&portable, "", "", "pitchmoor-server.sqlite"},
        {&portable, "server.toml", "", "pitchmoor-server.sqlite"},
        {&portable, "/etc/pm/server.toml", "", "/etc/pm/pitchmoor-server.sqlite"},
        {&portable, "/etc/pm/server.toml", "/var/lib/pm.sqlite", "/var/lib/pm.sqlite"},
        {&installed, "", "", "/home/ada/.local/state/pitchmoor/pitchmoor-server.sqlite"},
        {&service, "/etc/pitchmoor/server.toml", "", "/var/lib/pitchmoor/pitchmoor-server.sqlite"},
        {&service, "/etc/pitchmoor/server.toml", "/srv/bans.sqlite", "/srv/bans.sqlite"},
    };
    for (const Case& c : cases) {
        // A named database wins; failing that, an installed server uses its state folder wherever
        // the configuration lies; otherwise the configuration's folder counts, and a bare file
        // name gives a relative path.
        ServerOptions o;
        o.config_path = c.config;
        o.database = c.database;
        EXPECT_EQ(server_database_path(o, *c.where), c.path) << c.config << " " << c.where->state;
    }
}

TEST(FloatingBlocks, CountsWhatHasNoWayToTheGround) {
    ServerMap map;
    ASSERT_TRUE(server_map_flat(&map, "flat"));
    EXPECT_EQ(mapgen_count_floating(&map.blocks).blocks, 0u);
    // A tower from the ground holds a bridge; two blocks hang in the air alone.
    for (int z = 40; z < 63; z++) blockmap_set(&map.blocks, 10, 10, z, 0x808080);
    for (int x = 11; x < 20; x++) blockmap_set(&map.blocks, x, 10, 40, 0x808080);
    blockmap_set(&map.blocks, 300, 300, 20, 0x808080);
    blockmap_set(&map.blocks, 300, 301, 20, 0x808080);
    // Touching only at an edge is no support.
    blockmap_set(&map.blocks, 20, 11, 39, 0x808080);
    // Two at (300, 300..301, 20) and one at (20, 11, 39): its nearest bridge block, (19, 10, 40),
    // is a step away on all three axes, so they share no face.
    EXPECT_EQ(mapgen_count_floating(&map.blocks).blocks, 3u);
}

} // namespace
