// The in-game HUD of a joined player as the screen shows it: the crosshair,
// health and ammunition, the minimap with the player's own marker, the score
// board while Tab is held, the HUD hidden leaving the network graph; and the
// in-game keys that reach the server (reload, chat, block colour) or leave it.

#include "core/chat.h"
#include "core/keys.h"
#include "game/player.h"
#include "joined_game.h"
#include "render/texture.h"

#include <GLFW/glfw3.h>

#include <cstring>

namespace {

class InGameHud : public JoinedGame {
  protected:
    float w() const { return static_cast<float>(settings.xres); }
    float h() const { return static_cast<float>(settings.yres); }
    float sy() const { return h() / 600.0f; }
};

} // namespace

TEST_F(InGameHud, CrosshairHealthAmmunitionAndTheMinimapMarker) {
    const float W = w(), H = h(), sy = this->sy();
    app_test::Picture p = screenshot();
    keep(p, "hud-first-person.png");
    ASSERT_EQ(p.width, static_cast<unsigned>(W));

    // The crosshair's white arms at the centre of the window.
    EXPECT_GE(count_in(p, 255, 255, 255, (W - 16) / 2, (W + 16) / 2, (H - 16) / 2, (H + 16) / 2), 30);
    // "100" in white ending at the middle, "30-120" in yellow left of the ammunition icon.
    const float number_top = H - 53 * sy, number_bottom = number_top + 45 * sy;
    EXPECT_GT(count_in(p, 255, 255, 255, W / 2 - 120 * sy, W / 2, number_top, number_bottom), 150);
    EXPECT_GT(count_in(p, 255, 255, 0, W / 2 + 40 * sy, W - 44 * sy, number_top, number_bottom), 200);
    EXPECT_EQ(count_in(p, 255, 0, 0, W / 2 + 40 * sy, W - 44 * sy, number_top, number_bottom), 0);
    // The local player in cyan at the minimap's middle.
    const float mx = W - 143 * sy + 64 * sy, my = H - (585 - 64) * sy;
    EXPECT_GT(count_in(p, 0, 255, 255, mx - 8 * sy, mx + 8 * sy, my - 8 * sy, my + 8 * sy, 60), 10);
    // The minimap's black frame, one pixel wide, around the map.
    EXPECT_GT(count_in(p, 0, 0, 0, W - 144 * sy, W - 14 * sy, H - 586 * sy, H - 585 * sy + 1, 30), 60);

    // An empty magazine is counted in red; low health too.
    local_player.ammo = 0;
    local_player.health = 25;
    p = screenshot();
    keep(p, "hud-empty-magazine.png");
    EXPECT_GT(count_in(p, 255, 0, 0, W / 2 + 40 * sy, W - 44 * sy, number_top, number_bottom), 150);
    EXPECT_GT(count_in(p, 255, 0, 0, W / 2 - 120 * sy, W / 2, number_top, number_bottom), 100);
}

TEST_F(InGameHud, TheScoreBoardWhileTabIsHeldAndTheHiddenHudLeavingTheGraph) {
    const float W = w(), H = h(), sy = this->sy();
    // Team A's "0-5" in its red, centred on a quarter of the width; the local
    // player's name in yellow on the first row of team A's column.
    auto score_pixels = [&](const app_test::Picture& p) {
        return count_in(p, 200, 0, 0, W / 4 - 80 * sy, W / 4 + 80 * sy, H - 487 * sy, H - 487 * sy + 45 * sy);
    };
    auto own_row_pixels = [&](const app_test::Picture& p) {
        return count_in(p, 255, 255, 0, W / 4 - 160 * sy, W / 4, H - 427 * sy, H - 427 * sy + 16 * sy);
    };
    const app_test::Picture before = screenshot();
    EXPECT_LT(score_pixels(before), 20);
    EXPECT_LT(own_row_pixels(before), 20);

    key(GLFW_KEY_TAB, GLFW_PRESS);
    main_frame();
    const app_test::Picture board = screenshot();
    key(GLFW_KEY_TAB, GLFW_RELEASE);
    main_frame();
    keep(board, "hud-score-board.png");
    EXPECT_GT(score_pixels(board), 300);
    EXPECT_GT(own_row_pixels(board), 50);
    const app_test::Picture after = screenshot();
    EXPECT_LT(score_pixels(after), 20) << "released: the board is gone";

    // The network graph on, then the HUD hidden: only the graph is left.
    tap(GLFW_KEY_F12);
    tap(GLFW_KEY_F6);
    const app_test::Picture hidden = screenshot();
    keep(hidden, "hud-hidden-with-graph.png");
    const float crosshair = static_cast<float>(
        count_in(hidden, 255, 255, 255, (W - 16) / 2, (W + 16) / 2, (H - 16) / 2, (H + 16) / 2));
    EXPECT_LT(crosshair, 5);
    const float number_top = H - 53 * sy;
    EXPECT_LT(count_in(hidden, 255, 255, 0, W / 2, W, number_top, number_top + 45 * sy), 10);
    const float mx = W - 79 * sy, my = H - 521 * sy;
    EXPECT_LT(count_in(hidden, 0, 255, 255, mx - 8 * sy, mx + 8 * sy, my - 8 * sy, my + 8 * sy, 60), 3);
    // The graph's traffic bars (the map came in: green) stand on the line 220 units up.
    const float graph_x0 = 8 * sy, graph_x1 = graph_x0 + 160 * sy;
    EXPECT_GT(count_in(hidden, 0, 255, 0, graph_x0, graph_x1, H - 380 * sy, H - 220 * sy, 30), 20);
    // Its frame: black around the graph's square.
    EXPECT_GT(count_in(hidden, 0, 0, 0, graph_x0 - 2 * sy, graph_x1 + 2 * sy, H - 381 * sy - 1, H - 380 * sy + 1, 30),
              60);
}

TEST_F(InGameHud, ReloadChatAndBlockColourReachTheServerAndYesAtTheExitPromptLeaves) {
    // A partly spent magazine: R reloads and tells the server what is left.
    local_player.ammo = 12;
    tap(GLFW_KEY_R);
    EXPECT_TRUE(local_player.reloading);
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketWeaponReload>().empty(); }, 3));
    EXPECT_EQ(server.records<PacketWeaponReload>()[0], (PacketWeaponReload{LOCAL_ID, 12, 120}));

    // Team chat typed and sent with Enter.
    tap(GLFW_KEY_Y);
    ASSERT_EQ(chat_mode, 2);
    for (char c : std::string("go go")) window_on_character(window, static_cast<unsigned>(c));
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(chat_mode, 0);
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketChatMessage>().empty(); }, 3));
    EXPECT_EQ(server.records<PacketChatMessage>()[0], (PacketChatMessage{LOCAL_ID, CHAT_KIND_TEAM, "go go"}));

    // The block in hand, one palette step left of the spawn's grey (the top row's fourth cell).
    tap(GLFW_KEY_2);
    ASSERT_EQ(players[LOCAL_ID].tool, TOOL_BLOCK);
    server.clear_received();
    tap(GLFW_KEY_LEFT);
    const uint32_t c = palette_color(2, 0);
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketSetColor>().empty(); }, 3));
    const PacketColor expected = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    EXPECT_EQ(server.records<PacketSetColor>()[0], (PacketSetColor{LOCAL_ID, expected}));

    // Escape, then N keeps playing; Escape, then Y leaves for the browser.
    tap(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(exit_confirm);
    tap(GLFW_KEY_N);
    EXPECT_FALSE(exit_confirm);
    EXPECT_EQ(screen_active, &screen_ingame);
    tap(GLFW_KEY_ESCAPE);
    tap(GLFW_KEY_Y);
    EXPECT_EQ(screen_active, &screen_serverlist);
    EXPECT_TRUE(frames_until([&] { return server.client_disconnects() > 0; }, 5)) << "the game is left";
}
