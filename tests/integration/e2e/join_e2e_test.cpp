// The program joining pitchmoor-server as a player does: the server a process
// of its own on an ephemeral loopback port with a generated map, the program
// in this process started with "-kro://127.0.0.1:PORT", and a scripted second
// player who joins, moves and digs. Everything the client shows or keeps is
// read from the running program: its screenshots, its map and its player
// slots. The program captures the display's pointer: these run alone.

#include "core/config.h"
#include "core/coords.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "mapgen/mapgen.h"
#include "net/network.h"
#include "render/chunk.h"
#include "render/screen.h"
#include "e2e_fixture.h"
#include "scripted_client.h"
#include "world/map.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr uint32_t SEED = 7;

float distance(Vec3f a, Vec3f b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class JoinEndToEnd : public EndToEnd {
  protected:
    BlockMap expected{}; // the server's map, made here by the same generator

    void SetUp() override {
        ASSERT_TRUE(mapgen_generate(&expected, "playable", SEED));
        start_joined({"--generate", std::to_string(SEED)});
    }
    void TearDown() override { blockmap_free(&expected); }

    // The map-frame z of the topmost block of a column of the server's map.
    int top_z(int x, int y) const {
        int z = 64;
        blockmap_column_top(&expected, x, y, nullptr, &z);
        return z;
    }
};

} // namespace

TEST_F(JoinEndToEnd, AJoinedPlayerSeesASecondPlayerMoveAndLeavesGracefully) {
    // On loopback the whole map arrives within the connection's first second
    // (the scripted-server test shows the loading bar at a slower pace).
    ASSERT_TRUE(frames_until([] { return gamestate.map_loading == 0 && gamestate.selection_screen == 1; }, 20.0));
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        int differing = 0;
        for (int y = 3; y < 512; y += 37)
            for (int x = 5; x < 512; x += 41) {
                int got = 64;
                blockmap_column_top(&block_map, x, y, nullptr, &got);
                differing += got != top_z(x, y);
            }
        EXPECT_EQ(differing, 0) << "the client holds the server's map";
    }
    frames_for(0.5);
    app_test::Picture team_screen = screenshot();
    keep(team_screen, "e2e-team-screen.png");
    const float sy = static_cast<float>(settings.yres) / 600.0f;
    const unsigned prompt_top = team_screen.height - static_cast<unsigned>(61 * sy);
    EXPECT_GT(team_screen.count_near(255, 0, 0, prompt_top, prompt_top + static_cast<unsigned>(18 * sy), 30), 100)
        << "the team prompts";

    tap(GLFW_KEY_1);
    ASSERT_EQ(gamestate.selection_screen, 2);
    tap(GLFW_KEY_1);
    ASSERT_TRUE(frames_until([] { return network_joined(); }, 5.0)) << server.output;
    EXPECT_TRUE(server.wait_for("\"" + std::string(settings.name) + "\" joined the", 5.0)) << server.output;
    Player& local = players[local_player_id];
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    EXPECT_EQ(local.team, TEAM_A);
    EXPECT_EQ(local.weapon, WEAPON_RIFLE);
    // Spawned over the terrain, the player comes to stand on it.
    EXPECT_TRUE(frames_until([&] { return !local.in_air && local.alive; }, 5.0));
    const Vec3f feet = render_to_map_point(local.position);
    EXPECT_NEAR(feet.z + 2.25f, static_cast<float>(top_z(static_cast<int>(feet.x), static_cast<int>(feet.y))), 1.1f)
        << "standing on the surface of its column";
    keep(screenshot(), "e2e-first-person.png");

    // A second player joins team B and walks to a spot three blocks away.
    ScriptedClient second([this] { main_frame(); });
    JoinTranscript joined;
    ASSERT_TRUE(scripted_enter(second, server.port, TEAM_B, WEAPON_SMG, "second", &joined));
    const uint8_t id = joined.created.player_id;
    ASSERT_NE(id, local_player_id);
    ASSERT_TRUE(frames_until([&] { return players[id].connected && players[id].alive; }, 5.0));
    EXPECT_STREQ(players[id].name, "second");
    EXPECT_EQ(players[id].team, TEAM_B);

    const int tx = static_cast<int>(joined.created.x) + 3, ty = static_cast<int>(joined.created.y);
    const Vec3f target = {tx + 0.5f, ty + 0.5f, static_cast<float>(top_z(tx, ty)) - 2.3f};
    second.send(PacketPositionData{target.x, target.y, target.z});
    EXPECT_TRUE(frames_until([&] { return distance(players[id].position, map_to_render_point(target)) < 0.2f; }, 5.0))
        << "the second player is seen where it went";

    // Quitting: the exit handler says goodbye and the server hears it.
    main_deinit();
    EXPECT_FALSE(network_connected());
    EXPECT_TRUE(server.wait_for("\"" + std::string(settings.name) + "\" left", 5.0)) << server.output;
}

TEST_F(JoinEndToEnd, ABlockTheSecondPlayerDestroysDisappearsAndItsChunkIsRemeshed) {
    join_team_a();
    ScriptedClient second([this] { main_frame(); });
    JoinTranscript joined;
    ASSERT_TRUE(scripted_enter(second, server.port, TEAM_B, WEAPON_RIFLE, "digger", &joined));
    // Meshed once, so a new mesh can be told from the first.
    ASSERT_TRUE(frames_until([] { return channel_size(chunk_jobs) == 0; }, 30.0));
    frames_for(0.5);

    const int x = static_cast<int>(joined.created.x) + 2, y = static_cast<int>(joined.created.y);
    const int z = top_z(x, y);
    ASSERT_TRUE(map_is_solid(x, y, z));
    Chunk& chunk = chunks[y / CHUNK_SIZE][x / CHUNK_SIZE];
    chunk.max_height = 0; // every upload writes at least 1
    second.send(PacketBlockAction{joined.created.player_id, BLOCK_ACTION_DESTROY, x, y, z});
    ASSERT_TRUE(frames_until([&] { return !map_is_solid(x, y, z); }, 5.0)) << "the block is gone";
    int frames_after = 0;
    while (chunk.max_height == 0 && frames_after < 10) {
        main_frame();
        frames_after++;
    }
    EXPECT_LE(frames_after, 2) << "its chunk is drawn anew within two frames";
    main_deinit();
}

TEST_F(JoinEndToEnd, LeavingThroughTheExitPromptEndsTheConnection) {
    join_team_a();
    tap(GLFW_KEY_ESCAPE);
    tap(GLFW_KEY_Y);
    frames_for(0.1);
    EXPECT_EQ(screen_active, &screen_serverlist);
    EXPECT_FALSE(network_connected());
    EXPECT_TRUE(server.wait_for("\"" + std::string(settings.name) + "\" left", 5.0)) << server.output;
}
