// Joining a game as a player does it, against a scripted server that hands out
// the map at the pace the test chooses: the loading bar while the map comes
// in, the team screen when it is there, the exit prompt before joining, keys
// 1 and 2 sending the join request, the spawn, then changing side and weapon.
// The program runs in this process with its own window (RUN_SERIAL).

#include "core/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "mapgen/mapgen.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "render/screen.h"
#include "scripted_server.h"
#include "support/map_bytes.h"
#include "support/running_app.h"
#include "ui/screens.h"

#include <libdeflate.h>

#include <cmath>

namespace {

// Plays both ends of a join: the fixture prepares a compressed map and starts the client against a
// scripted server, and each test decides which packet goes out next. After every send the test
// runs client frames until the client's own state shows the packet has taken effect, and only then
// reads globals, pixels or the server's records. The order matters: map start, map pieces, state
// data, the client's join request, then the spawn that makes it a joined player. Pixel positions
// scale with the window height, taking 600 rows as one unit per pixel.
constexpr uint8_t LOCAL_ID = 2;
constexpr size_t PIECE = 8192;

class JoiningGame : public app_test::RunningApp {
  protected:
    ScriptedServer server;
    // The compressed map in sending order; joined end to end, the pieces give back exactly `total`
    // bytes.
    std::vector<std::vector<uint8_t>> pieces;
    size_t total = 0;

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        prepare();
        BlockMap map{};
        ASSERT_TRUE(mapgen_generate(&map, "terrain", 7));
        const std::vector<uint8_t> z = map_bytes::zlib(map_bytes::vxl(&map));
        blockmap_free(&map);
        total = z.size();
        for (size_t at = 0; at < z.size(); at += PIECE)
            pieces.emplace_back(z.begin() + static_cast<long>(at),
                                z.begin() + static_cast<long>(std::min(at + PIECE, z.size())));

        ASSERT_NO_FATAL_FAILURE(start_with("-" + server.address()));
        ASSERT_EQ(screen_active, &screen_ingame);
        ASSERT_TRUE(network_connected());
    }
    void TearDown() override { network_disconnect(); }
};

} // namespace

TEST_F(JoiningGame, TheLoadingBarTheTeamScreenAndTheJoin) {
    const float sy = static_cast<float>(settings.yres) / 600.0f;
    server.send(PacketMapStart{static_cast<uint32_t>(total), false, 0, ""});
    size_t sent = 0;
    for (size_t i = 0; i < pieces.size() / 2; i++) {
        server.send(PacketMapChunk{pieces[i]});
        sent += pieces[i].size();
    }
    ASSERT_TRUE(frames_until([&] { return gamestate.map_download_size == sent; }));
    EXPECT_EQ(gamestate.map_loading, 1);

    app_test::Picture loading = screenshot();
    keep(loading, "joining-loading.png");
    ASSERT_EQ(loading.height, static_cast<unsigned>(settings.yres));
    // The bar's rows: its top a quarter of the height above the bottom edge.
    const unsigned bar_top = loading.height - static_cast<unsigned>(0.25f * loading.height);
    const unsigned rows = static_cast<unsigned>(16 * sy);
    const float done = static_cast<float>(sent) / static_cast<float>(total);
    const float yellow = static_cast<float>(loading.count_near(255, 255, 50, bar_top + 2, bar_top + 2 + rows)) / rows;
    const float grey = static_cast<float>(loading.count_near(68, 68, 68, bar_top + 2, bar_top + 2 + rows, 12)) / rows;
    EXPECT_NEAR(yellow, done * 440 * sy, 4 * sy) << "the filled part follows the bytes received";
    EXPECT_NEAR(grey, (1 - done) * 440 * sy, 4 * sy);
    // "Loading Map ...KB/...KB" just under the bar, in dark grey on black.
    const unsigned text_top = loading.height - static_cast<unsigned>(130 * sy);
    EXPECT_GT(loading.count_near(69, 69, 69, text_top, text_top + static_cast<unsigned>(27 * sy), 12), 100);

    for (size_t i = pieces.size() / 2; i < pieces.size(); i++) server.send(PacketMapChunk{pieces[i]});
    PacketStateData state{};
    state.player_id = LOCAL_ID;
    state.team_a = {200, 0, 0};
    state.team_b = {0, 160, 0};
    packet_set_text_field(state.team_a_name, sizeof state.team_a_name, "Azure");
    packet_set_text_field(state.team_b_name, sizeof state.team_b_name, "Moss");
    state.gamemode = PACKET_GAMEMODE_CTF;
    server.send(state);
    // The loading screen stays until the whole map is meshed and uploaded.
    ASSERT_TRUE(frames_until([] { return gamestate_world_shown(); }));
    EXPECT_EQ(gamestate.map_loading, 0);
    EXPECT_EQ(gamestate.selection_screen, 1);
    EXPECT_EQ(camera.mode, CAM_OVERVIEW);
    EXPECT_EQ(local_player_id, LOCAL_ID);
    EXPECT_TRUE(map_transfer_last_inflate().installed);

    app_test::Picture team_screen = screenshot();
    keep(team_screen, "joining-team-screen.png");
    const unsigned prompt_top = team_screen.height - static_cast<unsigned>(61 * sy);
    EXPECT_GT(team_screen.count_near(255, 0, 0, prompt_top, prompt_top + static_cast<unsigned>(18 * sy), 30), 100)
        << "the three team prompts in red";

    // Escape before joining: the screen stays and the exit prompt comes up.
    tap(GLFW_KEY_ESCAPE);
    EXPECT_EQ(gamestate.selection_screen, 1);
    EXPECT_TRUE(exit_confirm);
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(exit_confirm);

    tap(GLFW_KEY_1);
    EXPECT_EQ(gamestate.selection_screen, 2) << "a side picked: the weapon screen";
    EXPECT_TRUE(server.records<PacketExistingPlayer>().empty());
    tap(GLFW_KEY_2);
    EXPECT_EQ(gamestate.selection_screen, 0);
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketExistingPlayer>().empty(); }, 3.0));
    const std::vector<std::vector<uint8_t>> joins = server.received_with_id(PacketExistingPlayer::ID);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].size(), 13u + std::strlen(settings.name));
    const PacketExistingPlayer join = server.records<PacketExistingPlayer>()[0];
    EXPECT_EQ(join.player_id, LOCAL_ID);
    EXPECT_EQ(join.team, TEAM_A);
    EXPECT_EQ(join.weapon, WEAPON_SMG);
    EXPECT_EQ(join.tool, TOOL_GUN);
    EXPECT_EQ(join.kills, 0u);
    EXPECT_EQ(join.color, (PacketColor{111, 111, 111}));
    EXPECT_EQ(join.name, settings.name);
    EXPECT_FALSE(network_joined());
    EXPECT_TRUE(server.records<PacketPositionData>().empty()) << "nothing of the player before the spawn";

    server.send(PacketCreatePlayer{LOCAL_ID, WEAPON_SMG, TEAM_A, 256, 256, 10, settings.name});
    ASSERT_TRUE(frames_until([] { return network_joined(); }));
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    EXPECT_TRUE(frames_until([&] { return !server.records<PacketPositionData>().empty(); }, 3.0))
        << "a joined player's position goes to the server";

    // Joined: the same keys change side and weapon.
    tap(GLFW_KEY_COMMA);
    EXPECT_EQ(gamestate.selection_screen, 1);
    tap(GLFW_KEY_2);
    EXPECT_EQ(gamestate.selection_screen, 0);
    tap(GLFW_KEY_PERIOD);
    EXPECT_EQ(gamestate.selection_screen, 2);
    tap(GLFW_KEY_3);
    EXPECT_EQ(gamestate.selection_screen, 0);
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketChangeWeapon>().empty(); }, 3.0));
    ASSERT_EQ(server.records<PacketChangeTeam>().size(), 1u);
    EXPECT_EQ(server.records<PacketChangeTeam>()[0], (PacketChangeTeam{LOCAL_ID, TEAM_B}));
    EXPECT_EQ(server.records<PacketChangeWeapon>()[0], (PacketChangeWeapon{LOCAL_ID, WEAPON_SHOTGUN}));
    EXPECT_EQ(server.records<PacketExistingPlayer>().size(), 1u) << "no second join";

    // Escape closes the screens of a joined player.
    tap(GLFW_KEY_COMMA);
    tap(GLFW_KEY_ESCAPE);
    EXPECT_EQ(gamestate.selection_screen, 0);
    EXPECT_FALSE(exit_confirm);
}

TEST_F(JoiningGame, AMapAnnouncedWithNoSizeShowsAnEmptyBarAndNoughtKilobytes) {
    const float sy = static_cast<float>(settings.yres) / 600.0f;
    server.send(PacketMapStart{0, false, 0, ""});
    ASSERT_TRUE(frames_until([] { return gamestate.map_loading == 1; }));
    frames_for(0.1);
    const app_test::Picture p = screenshot();
    keep(p, "joining-loading-empty.png");
    const unsigned bar_top = p.height - static_cast<unsigned>(0.25f * p.height);
    const unsigned rows = static_cast<unsigned>(16 * sy);
    EXPECT_EQ(p.count_near(255, 255, 50, bar_top + 2, bar_top + 2 + rows), 0) << "nothing filled";
    const float grey = static_cast<float>(p.count_near(68, 68, 68, bar_top + 2, bar_top + 2 + rows, 12)) / rows;
    EXPECT_NEAR(grey, 440 * sy, 4 * sy) << "the whole bar is the empty part";
    const unsigned text_top = p.height - static_cast<unsigned>(130 * sy);
    EXPECT_GT(p.count_near(69, 69, 69, text_top, text_top + static_cast<unsigned>(27 * sy), 12), 100)
        << "\"Loading Map 0KB/0KB\"";
}

// A map that stops coming leaves nothing to do on the loading screen but to
// give the join up: Escape does, back to the browser.
TEST_F(JoiningGame, EscapeOnAStalledLoadingScreenReturnsToTheBrowser) {
    server.send(PacketMapStart{static_cast<uint32_t>(total), false, 0, ""});
    for (size_t i = 0; i < 8; i++) server.send(PacketMapChunk{pieces[i]});
    ASSERT_TRUE(frames_until([] { return gamestate.map_download_size == 8 * PIECE; }, 3));
    frames(10);
    ASSERT_EQ(gamestate.map_loading, 1);
    ASSERT_EQ(screen_active, &screen_ingame);
    tap(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(frames_until([] { return screen_active == &screen_serverlist; }, 3));
    EXPECT_FALSE(network_connected());
    EXPECT_TRUE(frames_until([&] { return server.client_disconnects() == 1; }, 3)) << "the server was told";
}
