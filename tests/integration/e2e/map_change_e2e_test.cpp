// The program in a game whose admin changes the map: it receives the new map
// as it did when it joined, shows it, and is back in the game on its team
// without choosing again. The admin is a scripted player from an address of
// its own. The program captures the display's pointer: these run alone.

#include "e2e_fixture.h"
#include "game/player.h"
#include "net/network.h"
#include "scripted_client.h"
#include "world/map.h"

#include <fstream>
#include <mutex>
#include <shared_mutex>

namespace {

class MapChangeEndToEnd : public EndToEnd {};

// Waits for a system line to the scripted player holding `part`.
bool replied(ScriptedClient& c, uint8_t id, const std::string& part) {
    return c.wait_until(
        [&] {
            for (const auto& bytes : c.take_all(PacketChatMessage::ID)) {
                PacketChatMessage m;
                if (packet_from_bytes(bytes.data(), bytes.size(), &m) && m.player_id == id &&
                    m.text.find(part) != std::string::npos)
                    return true;
            }
            return false;
        },
        10.0);
}

} // namespace

TEST_F(MapChangeEndToEnd, AnAdminsNewMapReplacesTheOneShownAndThePlayerPlaysOnOnItsTeam) {
    const std::string config = server.scratch + "/server.toml";
    std::ofstream(config) << "admin_passwords = [\"boss\"]\n";
    start_joined({"--config", config, "--generate", "7"});
    join_team_a();
    const uint8_t local = local_player_id;

    ScriptedClient admin([this] { main_frame(); }, "127.0.0.2");
    JoinTranscript joined;
    ASSERT_TRUE(scripted_enter(admin, server.port, TEAM_B, WEAPON_SMG, "admin", &joined));
    const uint8_t id = joined.state.player_id;
    admin.send(PacketChatMessage{id, CHAT_KIND_GLOBAL, "/login boss"});
    ASSERT_TRUE(replied(admin, id, "logged in as admin")) << server.output;
    admin.send(PacketChatMessage{id, CHAT_KIND_GLOBAL, "/map generate:5"});

    // The admin's copy of the new map, downloaded as the program downloads it.
    PacketMapStart start{};
    ASSERT_TRUE(admin.expect(&start, 20.0)) << server.output;
    EXPECT_EQ(start.name, "terrain-5");
    admin.send(PacketMapCached{0});
    ASSERT_TRUE(admin.wait_until([&] { return admin.count(PacketStateData::ID) > 0; }, 20.0));
    std::vector<uint8_t> zlib, vxl;
    for (const auto& piece : admin.take_all(PacketMapChunk::ID)) zlib.insert(zlib.end(), piece.begin() + 1, piece.end());
    ASSERT_TRUE(scripted_inflate(zlib, &vxl));
    BlockMap expected{};
    ASSERT_EQ(blockmap_create(&expected, 512, 512, 64, vxl.data(), vxl.size()), 1);

    // The program's waits ran along with the admin's: it may be through already.
    auto shows_new_map = [&] {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        int differing = 0;
        for (int y = 3; y < 512; y += 37)
            for (int x = 5; x < 512; x += 41) {
                int got = 64, want = 64;
                blockmap_column_top(&block_map, x, y, nullptr, &got);
                blockmap_column_top(&expected, x, y, nullptr, &want);
                differing += got != want;
            }
        return differing == 0;
    };
    ASSERT_TRUE(frames_until([&] { return gamestate.map_loading == 0 && network_joined() && players[local].alive && shows_new_map(); },
                             20.0))
        << server.output;
    blockmap_free(&expected);
    EXPECT_EQ(local_player_id, local) << "the same slot";
    EXPECT_EQ(players[local].team, TEAM_A) << "the same side, without choosing again";
    EXPECT_TRUE(server.wait_for("map \"terrain-5\" (ctf)", 5.0)) << server.output;
}
