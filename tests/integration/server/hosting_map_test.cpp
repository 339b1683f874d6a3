// Changing the map while players play: every connected client is sent the new
// map as a new joiner would be (map start, pieces, state data), spawns again
// with its name and team, and a later joiner gets the same map.
#include "hosting_fixture.h"

#include "demo/demo.h"
#include "map_bytes.h"
#include "server/server.h"

#include <libdeflate.h>

#include <filesystem>
#include <map>

namespace {

// What a connected client receives when the map changes under it, answering
// the map start as a client does ("not cached").
bool receive_new_map(ScriptedClient& c, JoinTranscript* t, double timeout = 20.0) {
    if (!c.expect(&t->map_start, timeout)) return false;
    c.send(PacketMapCached{0});
    if (!c.wait_until([&] { return c.count(PacketStateData::ID) > 0; }, timeout)) return false;
    t->zlib.clear();
    for (const auto& piece : c.take_all(PacketMapChunk::ID)) t->zlib.insert(t->zlib.end(), piece.begin() + 1, piece.end());
    return c.expect(&t->state, timeout);
}

uint32_t crc_of(const JoinTranscript& t) {
    std::vector<uint8_t> vxl;
    if (!scripted_inflate(t.zlib, &vxl)) return 0;
    return libdeflate_crc32(0, vxl.data(), vxl.size());
}

class MapChange : public HostedServer {};

TEST_F(MapChange, AnAdminsMapReachesEveryPlayerWhoKeepsTeamAndNameAndALateJoinerGetsItToo) {
    std::string config = write_config("admin_passwords = [\"boss\"]\n");
    ASSERT_TRUE(server.start({"--config", config, "--generate", "3", "--bots", "2"})) << server.output;
    Player admin = join("127.0.0.2", "Ada", 0);
    Player other = join("127.0.0.3", "Bob", 1);
    EXPECT_EQ(admin.transcript.map_start.name, "terrain-3");
    ASSERT_TRUE(ask(admin, "/login boss", "logged in as admin"));
    say(admin, "/map generate:7");

    JoinTranscript switched[2];
    const Player* both[2] = {&admin, &other};
    for (int i = 0; i < 2; i++) {
        const Player& p = *both[i];
        ASSERT_TRUE(receive_new_map(*p.client, &switched[i])) << p.name << "\n" << server.output;
        EXPECT_EQ(switched[i].map_start.name, "terrain-7");
        EXPECT_EQ(crc_of(switched[i]), switched[i].map_start.crc32) << "the whole new map came";
        EXPECT_NE(switched[i].map_start.crc32, p.transcript.map_start.crc32);
        EXPECT_EQ(switched[i].state.player_id, p.id) << "the same slot";
        // In the game again at once, on the same side, under the same name.
        PacketCreatePlayer created{};
        ASSERT_TRUE(p.client->wait_until(
            [&] {
                for (const auto& bytes : p.client->take_all(PacketCreatePlayer::ID))
                    if (packet_from_bytes(bytes.data(), bytes.size(), &created) && created.player_id == p.id) return true;
                return false;
            },
            5.0));
        EXPECT_EQ(created.team, p.transcript.created.team);
        EXPECT_EQ(created.name, p.name);
    }
    EXPECT_EQ(switched[0].map_start.crc32, switched[1].map_start.crc32);

    Player late = join("127.0.0.4", "Lea", 0);
    EXPECT_EQ(late.transcript.map_start.name, "terrain-7");
    EXPECT_EQ(late.transcript.map_start.crc32, switched[0].map_start.crc32);
    // The bots came along onto the new map, with the two players.
    std::vector<std::string> names;
    for (const PacketExistingPlayer& e : late.transcript.existing) names.push_back(e.name);
    for (const char* name : {"Ada", "Bob", "Bot Amber", "Bot Birch"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_TRUE(server.wait_for("map \"terrain-7\" (ctf)", 5)) << server.output;
    EXPECT_TRUE(server.wait_for("admin #2 \"Ada\" (127.0.0.2): /map generate:7", 5));
}

// A map author's floating structure stays as it is; the log counts it.
TEST_F(MapChange, AVxlKeepsItsUnsupportedBlocksAndTheLogCountsThem) {
    ServerMap map;
    ASSERT_TRUE(server_map_flat(&map, "islands"));
    for (int x = 200; x < 203; x++) blockmap_set(&map.blocks, x, 200, 30, 0x336699);
    const std::vector<uint8_t> vxl = map_bytes::vxl(&map.blocks);
    const std::string path = server.scratch + "/islands.vxl";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()), std::streamsize(vxl.size()));
    ASSERT_TRUE(server.start({"--map", path})) << server.output;
    EXPECT_NE(server.output.find("islands.vxl': 3 blocks in 1 piece are held up by nothing"), std::string::npos)
        << server.output;
    Player p = join("127.0.0.2", "Ada");
    BlockMap got{};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(scripted_inflate(p.transcript.zlib, &bytes));
    ASSERT_EQ(blockmap_create(&got, 512, 512, 64, bytes.data(), bytes.size()), 1);
    EXPECT_TRUE(blockmap_is_solid(&got, 201, 200, 30)) << "sent as the author made it";
    blockmap_free(&got);
}

// The clock of a rotation, on a server in this process whose clock the test
// moves on: a map's time runs out, the next map that loads is announced and
// everyone is moved to it a few seconds later.
TEST(Rotation, WhenTimeIsUpTheNextMapThatLoadsIsAnnouncedThenPlayed) {
    ServerProcess scratch; // for its folder only
    std::ofstream(scratch.scratch + "/broken.vxl") << "not a map";
    ServerOptions options;
    options.port = 0;
    options.lan = false;
    options.database = scratch.database;
    options.time_limit = 1;
    options.rotation = {{"generate:3", ""}, {scratch.scratch + "/broken.vxl", ""}, {"generate:5", "tc"}};
    options.record_dir = scratch.scratch + "/demos";
    auto server = std::make_unique<Server>();
    std::string error;
    ASSERT_TRUE(server_start(server.get(), options, &error)) << error;
    EXPECT_EQ(server->game.map.name, "terrain-3") << "the rotation's first map without --map or --generate";

    double offset = 0;
    std::unique_ptr<ScriptedClient> c;
    c = std::make_unique<ScriptedClient>([&] {
        server_step(server.get(), 0, server_clock() + offset);
        c->service(0);
    });
    JoinTranscript joined;
    ASSERT_TRUE(scripted_enter(*c, server->connection.port, 0, 0, "Ada", &joined));
    const uint8_t id = joined.state.player_id;
    auto said = [&](uint8_t kind, const std::string& part) {
        return c->wait_until([&] {
            for (auto it = c->inbox.begin(); it != c->inbox.end(); ++it) {
                PacketChatMessage m;
                if ((*it)[0] == PacketChatMessage::ID && packet_from_bytes(it->data(), it->size(), &m) &&
                    m.kind == kind && m.text.find(part) != std::string::npos && m.player_id == id) {
                    c->inbox.erase(it);
                    return true;
                }
            }
            return false;
        });
    };
    c->send(PacketChatMessage{id, CHAT_KIND_GLOBAL, "/time"});
    EXPECT_TRUE(said(CHAT_KIND_SYSTEM, "1:00 left on this map"));

    offset = 61; // the minute is over
    EXPECT_TRUE(said(CHAT_KIND_BIG_WHITE, "Next map: terrain-5")) << "broken.vxl is skipped";
    EXPECT_TRUE(said(CHAT_KIND_SYSTEM, "Time is up: the next map, terrain-5, starts in 5 seconds"));
    EXPECT_EQ(server->game.map.name, "terrain-3") << "not before the announced time";
    offset = 61 + ROTATION_ANNOUNCE_SECONDS;
    JoinTranscript t;
    ASSERT_TRUE(receive_new_map(*c, &t));
    EXPECT_EQ(t.map_start.name, "terrain-5");
    EXPECT_EQ(t.state.gamemode, PACKET_GAMEMODE_TC) << "the entry's mode";
    EXPECT_EQ(crc_of(t), t.map_start.crc32);
    c->send(PacketChatMessage{id, CHAT_KIND_GLOBAL, "/time"});
    EXPECT_TRUE(said(CHAT_KIND_SYSTEM, "1:00 left on this map")) << "a fresh clock";
    c.reset();
    server_shutdown(server.get());

    // Each map played is a demo of its own, named and headed for its map.
    std::map<std::string, uint8_t> demos; // map name: game mode
    for (const auto& entry : std::filesystem::directory_iterator(options.record_dir)) {
        DemoHeader h;
        ASSERT_TRUE(demo_read_header(entry.path().c_str(), &h, &error)) << error;
        EXPECT_NE(entry.path().filename().string().find(h.map_name), std::string::npos) << entry.path();
        EXPECT_TRUE(h.flags & DEMO_FLAG_FINISHED);
        demos[h.map_name] = h.game_mode;
    }
    EXPECT_EQ(demos, (std::map<std::string, uint8_t>{{"terrain-3", PACKET_GAMEMODE_CTF}, {"terrain-5", PACKET_GAMEMODE_TC}}));
}

} // namespace
