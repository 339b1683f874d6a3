// What an operator sets up and looks at: the configuration file, the database
// when it is damaged, read-only or full, and the status pages.
#include "hosting_fixture.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Read from the source tree, so the last part of the precedence test runs the very file that ships
// and not a copy of it.
const std::string EXAMPLE = std::string(PM_SOURCE_DIR) + "/data/server.example.toml";

// Blocking GET over loopback, which works here because the server is a process of its own. Only
// the body comes back: the status is dropped, and a refused connection or a reply without a blank
// line after its headers gives an empty string.
std::string http_get(uint16_t port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    std::string reply;
    char buffer[4096];
    // The five seconds hold for each recv, not for the whole reply. When they run out recv returns
    // -1, which ends the loop below just as the server's closing does, and the bytes so far are
    // used.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    close(fd);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

// The tests pass --http 0, so the real port is known only from the program's output. atoi stops at
// the first character that is no digit; 0 means the line was not found. With several such lines
// the first one counts.
uint16_t http_port_of(const std::string& output) {
    const std::string line = "news on http://127.0.0.1:";
    size_t at = output.find(line);
    return at == std::string::npos ? 0 : uint16_t(std::atoi(output.c_str() + at + line.size()));
}

// Empty on purpose: it only gives these tests a suite name of their own on the shared fixture.
class ConfigFile : public HostedServer {};

// Runs the program once for each faulty file and expects it to end by itself, with exit status 2
// and a message that leads to the mistake.
TEST_F(ConfigFile, AMistakeStopsTheStartNamingTheFileTheLineAndTheKey) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"name = \"x\"\nprot = 32887\n", "server.toml:2: unknown key 'prot'"},
        {"port = \"32887\"\n", "server.toml:1: port: needs a whole number"},
        {"\n\nmax_players = 40\n", "server.toml:3: max_players: needs a number from 1 to 32, not '40'"},
        {"map = \"missing.vxl\"\n", "server.toml:1: map: cannot read map file"},
        {"rotation = [\"generate:1\", \"gone.vxl\"]\n", "server.toml:1: rotation: cannot read map file"},
        {"rotation = [{ map = \"generate:1\", mode = \"dm\" }]\n", "rotation: mode needs ctf or tc, not 'dm'"},
        {"admin_passwords = \"secret\"\n", "server.toml:1: admin_passwords: needs a list of strings"},
        {"no_lan = 1\n", "no_lan: needs true or false"},
        {"map = \"a.vxl\"\ngenerate = 3\n", "map and generate exclude each other"},
        {"bots = 9\nmax_players = 8\n", "--bots 9 is more than --max-players 8"},
        {"name = \n", "server.toml:1:"},
        // Past ASCII only in strings and comments; elsewhere the parser's own
        // test of it is undefined, so it is refused before.
        {"name = \"Caf\xC3\xA9\" # \xC3\xA9\nwelcome = \"\"\"\xC3\xA9\"\"\"\nprot = 1\n", "server.toml:3: unknown key 'prot'"},
        {"port = 1\nn\xC3\xA9 = 1\n", "server.toml:2: characters past ASCII may stand only in quoted strings"},
        {"name = \"\xC3(\"\n", "server.toml:1: characters past ASCII may stand only in quoted strings and comments, as UTF-8"},
    };
    // Gives the case with both map and generate a file that exists, so a missing map is not what
    // is wrong there. The temporary stream closes at the end of the statement, so the byte is on
    // disk before the first launch.
    std::ofstream(server.scratch + "/a.vxl") << "x";
    for (const Case& c : cases) {
        std::string path = write_config(c.text);
        ServerProcess run;
        // launch() is for runs that should end by themselves; start() is used where a running
        // server is wanted.
        ASSERT_TRUE(run.launch({"--config", path, "--port", "0", "--no-lan"}));
        // Status 2 stands for a wrong configuration; a damaged database ends the program with 1
        // instead, see DatabaseTrouble.
        EXPECT_EQ(run.wait_exit(30.0), 2) << c.text;
        // "server.toml" has 11 characters, so this leaves the directory in front of it: the
        // message must show where the file lies, not just its name. It relies on write_config
        // using that file name.
        EXPECT_NE(run.output.find(path.substr(0, path.size() - 11)), std::string::npos);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.text << "\n" << run.output;
    }
}

// Three runs: a name given in both places, text past ASCII, and the example file with only its
// database, HTTP port and bots overridden.
TEST_F(ConfigFile, TheCommandLineWinsOverTheFileAndTheShippedExampleRuns) {
    std::string path = write_config("name = \"From the file\"\nmax_players = 8\nwelcome = \"Hi\"\n");
    ASSERT_TRUE(server.start({"--config", path, "--name", "From the command line", "--generate", "3"}))
        << server.output;
    EXPECT_NE(server.output.find("\"From the command line\" (ctf) listening"), std::string::npos) << server.output;
    // Only the name was given twice. The limit of 8 stands in the file alone and must survive the
    // merging.
    EXPECT_NE(server.output.find("for up to 8 players"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);

    // Text past ASCII in strings of either kind, and in comments.
    path = write_config("name = 'Caf\xC3\xA9 \\ \"1\"' # \xE2\x82\xAC\nwelcome = \"\"\"\xC3\xA9\\\n  \xC3\xA9\"\"\"\n");
    ServerProcess accented;
    // The database is named because its default place is beside the configuration file, which here
    // lies in the first server's scratch directory.
    ASSERT_TRUE(accented.start({"--config", path, "--database", accented.database, "--generate", "3"}))
        << accented.output;
    // A single-quoted TOML string knows no escapes, so the backslash and the inner quotes must
    // come out just as they stand in the file.
    EXPECT_NE(accented.output.find("\"Caf\xC3\xA9 \\ \"1\"\" (ctf) listening"), std::string::npos) << accented.output;
    EXPECT_EQ(accented.stop(), 0);

    ServerProcess example;
    // Without --database the file would be created beside the example, inside the source tree.
    // Port 0 for HTTP takes a free port, so the test does not depend on the one in the example
    // being unused.
    ASSERT_TRUE(example.start({"--config", EXAMPLE, "--database", example.database, "--http", "0", "--bots", "0"}))
        << example.output;
    EXPECT_NE(example.output.find("\"A Pitchmoor server\" (ctf) listening"), std::string::npos) << example.output;
    EXPECT_NE(example.output.find("map \"terrain-7\""), std::string::npos) << "the rotation's first map";
    EXPECT_EQ(example.stop(), 0);
}

class DatabaseTrouble : public HostedServer {};

TEST_F(DatabaseTrouble, ADamagedFileStopsTheStartUnlessANewOneIsAskedFor) {
    // 4096 bytes of x lack the header an SQLite file begins with, so the file exists and can be
    // read but is no database.
    std::ofstream(server.database) << std::string(4096, 'x');
    ServerProcess refused;
    // A second process is pointed at the first one's database, so that server can be started on
    // the same damaged file afterwards.
    ASSERT_TRUE(refused.launch({"--port", "0", "--no-lan", "--generate", "3", "--database", server.database}));
    EXPECT_EQ(refused.wait_exit(30.0), 1);
    EXPECT_NE(refused.output.find("is damaged or not a database"), std::string::npos) << refused.output;
    // The refusal must also tell the operator which switch gets past it.
    EXPECT_NE(refused.output.find("--new-database"), std::string::npos);

    ASSERT_TRUE(server.start({"--generate", "3", "--new-database"})) << server.output;
    EXPECT_NE(server.output.find("the old file is kept as " + server.database + ".old"), std::string::npos)
        << server.output;
    // The full size shows that the old file was moved aside and not emptied or overwritten.
    EXPECT_EQ(std::filesystem::file_size(server.database + ".old"), 4096u);
    join("127.0.0.2", "Ada");
}

// A database the server may read but not write: it still applies the bans in
// it, and everything else goes on.
TEST_F(DatabaseTrouble, AReadOnlyFileKeepsItsBansAndTheGamePlaysOn) {
    std::string config = write_config("admin_passwords = [\"boss\"]\n");
    // The database is named here because with --config it would otherwise lie beside that file,
    // and the modes set below must fall on the file in use.
    ASSERT_TRUE(server.start({"--config", config, "--generate", "3", "--database", server.database}))
        << server.output;
    Player admin = join("127.0.0.2", "Ada");
    ASSERT_TRUE(ask(admin, "/login boss", "logged in as admin"));
    ASSERT_TRUE(ask(admin, "/ban 127.0.0.9 spam", "127.0.0.9 is banned for ever"));
    clients.clear();
    ASSERT_EQ(server.stop(), 0);

    // The modes leave reading open to everybody, which matters when the test runs as root and the
    // server then reads the file as another user. The directory loses its write permission too,
    // since SQLite creates its journal beside the database.
    chmod(server.database.c_str(), 0444);
    chmod(server.scratch.c_str(), 0555);
    const bool root = geteuid() == 0;
    // Root writes whatever the modes say: the server runs as nobody then.
    if (root)
        server.in_child = [] {
            // The order matters: dropping the groups and changing the group both need root, so the
            // user is changed last. If a step fails the child ends at once instead of running the
            // server as root. _exit skips the exit handlers and buffers inherited from the test
            // process.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        };
    // Output of the first run would otherwise still be there and could satisfy the searches below.
    server.output.clear();
    ASSERT_TRUE(server.start({"--config", config, "--generate", "3", "--database", server.database}))
        << server.output;
    EXPECT_NE(server.output.find("1 bans in force; read-only"), std::string::npos) << server.output;
    EXPECT_EQ(refusal("127.0.0.9"), 1u);
    Player again = join("127.0.0.2", "Ada", 0);
    Player other = join("127.0.0.3", "Bob", 1);
    ASSERT_TRUE(ask(again, "/login boss", "logged in as admin"));
    ASSERT_TRUE(ask(again, "/ban 127.0.0.8 flood", "127.0.0.8 is banned for ever")) << "kept in memory";
    EXPECT_EQ(refusal("127.0.0.8"), 1u);
    say(other, "still playing");
    EXPECT_TRUE(heard(again, CHAT_KIND_GLOBAL, "still playing"));
    // Entries can be removed from a directory only with write permission on it, so the scratch
    // directory gets it back for the cleanup.
    chmod(server.scratch.c_str(), 0755);
}

// A database that cannot grow: the statistics fail to be written, which is
// logged, and the game goes on.
TEST_F(DatabaseTrouble, AFullFileIsLoggedAndTheGamePlaysOn) {
    // This run has no limit, because a server that may write only 1024 bytes to a file could not
    // create the tables.
    ASSERT_TRUE(server.start({"--generate", "3"})) << server.output;
    ASSERT_EQ(server.stop(), 0); // the tables are made
    server.in_child = [] {
        rlimit limit{1024, 1024}; // no file of the server may grow past a kibibyte
        // A write past this limit raises SIGXFSZ, whose default action ends the process. The game
        // can go on only if the signal does not kill the server and the write just fails with an
        // error.
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    server.output.clear();
    ASSERT_TRUE(server.start({"--generate", "3"})) << server.output;
    Player a = join("127.0.0.2", "Ada", 0);
    Player b = join("127.0.0.3", "Bob", 1);
    // Time played is written every second: the first write fails.
    EXPECT_TRUE(server.wait_for("cannot write statistics", 10)) << server.output;
    EXPECT_NE(server.output.find("the game goes on"), std::string::npos);
    say(b, "still playing");
    EXPECT_TRUE(heard(a, CHAT_KIND_GLOBAL, "still playing"));
    // A newcomer still gets the map, so the failed writes have not held up joining either.
    Player late = join("127.0.0.4", "Lea");
    EXPECT_EQ(late.transcript.map_start.name, "terrain-3");
}

class StatusPages : public HostedServer {};

TEST_F(StatusPages, StatusAndStatisticsShowThePlayersButNoAddressAndTheDatabaseKeepsTheTotals) {
    // The angle brackets in the name test both outputs: the HTML page must escape them, the JSON
    // must carry them unchanged. The same arguments serve both runs.
    std::vector<std::string> args = {"--generate", "3", "--http", "0", "--name", "Status <test>"};
    ASSERT_TRUE(server.start(args)) << server.output;
    const uint16_t http = http_port_of(server.output);
    ASSERT_NE(http, 0);
    Player ada = join("127.0.0.2", "Ada", 0);
    join("127.0.0.3", "Bob", 1);
    // Ada builds a block and changes sides (a death of her own choosing).
    ada.client->send(PacketSetTool{ada.id, 1} /* the block tool */);
    // One block, which must show up as blocks_built == 1 in the statistics; the change of side
    // below must show up as one death.
    ada.client->send(PacketBlockAction{ada.id, BLOCK_ACTION_BUILD, 100, 100, 20});
    ada.client->send(PacketChangeTeam{ada.id, 1});
    // Waiting for the kill makes sure the server has dealt with the change of side before the page
    // is fetched.
    ASSERT_TRUE(ada.client->wait_for(PacketKillAction::ID));

    std::string html = http_get(http, "/status");
    EXPECT_NE(html.find("<h1>Status &lt;test&gt;</h1>"), std::string::npos) << html;
    EXPECT_NE(html.find("terrain-3"), std::string::npos);
    EXPECT_NE(html.find("<td>Ada</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>Bob</td>"), std::string::npos);
    // Both players sent from addresses with this prefix, so one search covers the two of them.
    EXPECT_EQ(html.find("127.0.0."), std::string::npos) << "no addresses";

    // The totals reach the file within a second or two.
    nlohmann::json stats;
    ASSERT_TRUE(ada.client->wait_until(
        [&] {
            // The last argument turns exceptions off: an empty or broken reply gives a discarded
            // value, and the predicate simply asks again until the eight seconds are over.
            stats = nlohmann::json::parse(http_get(http, "/stats.json"), nullptr, false);
            if (stats.is_discarded()) return false;
            // All three conditions must hold for one and the same entry. A missing top_players
            // reads as null and loops over nothing.
            for (const auto& p : stats["top_players"])
                if (p["name"] == "Ada" && p["blocks_built"] == 1 && p["deaths"] == 1) return true;
            return false;
        },
        8.0))
        << stats.dump();
    EXPECT_EQ(stats["name"], "Status <test>");
    EXPECT_EQ(stats["map"], "terrain-3");
    EXPECT_EQ(stats["players"].size(), 2u);
    // Looks for the key; the next line searches the whole text for the addresses themselves, under
    // whatever key.
    for (const auto& p : stats["players"]) EXPECT_FALSE(p.contains("address"));
    EXPECT_EQ(stats.dump().find("127.0.0."), std::string::npos);

    clients.clear();
    ASSERT_EQ(server.stop(), 0);
    // Needed for the port: http_port_of takes the first matching line, which would be that of the
    // stopped run.
    server.output.clear();
    ASSERT_TRUE(server.start(args)) << server.output;
    nlohmann::json again = nlohmann::json::parse(http_get(http_port_of(server.output), "/stats.json"), nullptr, false);
    ASSERT_FALSE(again.is_discarded());
    bool kept = false;
    // Nobody has joined this second run, so Ada's totals can only come from the database.
    for (const auto& p : again["top_players"]) kept |= p["name"] == "Ada" && p["blocks_built"] == 1;
    EXPECT_TRUE(kept) << again.dump();
}

} // namespace
