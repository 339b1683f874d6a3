#pragma once
// pitchmoor-server as a process of its own on an ephemeral loopback port, and
// the program in this process started with "-kro://127.0.0.1:PORT", driven as
// a player drives it: its keys, mouse buttons and wheel through its own window
// callbacks, its frames by main_frame. The program captures the display's
// pointer: these run alone.

#include "app/window.h"
#include "core/coords.h"
#include "game/gamestate.h"
#include "net/network.h"
#include "render/screen.h"
#include "support/running_app.h"
#include "support/server_process.h"
#include "ui/screens.h"

#include <string>
#include <vector>

class EndToEnd : public app_test::RunningApp {
  protected:
    ServerProcess server;

    // The server with `server_args`, then the program joining it.
    void start_joined(const std::vector<std::string>& server_args) {
        ASSERT_TRUE(server.start(server_args)) << server.output;
        prepare();
        ASSERT_NO_FATAL_FAILURE(start_with("-kro://127.0.0.1:" + std::to_string(server.port)));
        ASSERT_EQ(screen_active, &screen_ingame);
    }

    // The map is in and the team screen open; keys 1 and 1 join team A with the rifle.
    void join_team_a() {
        ASSERT_TRUE(frames_until([] { return gamestate.map_loading == 0 && gamestate.selection_screen == 1; }, 20.0));
        tap(GLFW_KEY_1);
        ASSERT_EQ(gamestate.selection_screen, 2);
        tap(GLFW_KEY_1);
        ASSERT_TRUE(frames_until([] { return network_joined(); }, 5.0)) << server.output;
    }

    // Mouse buttons (GLFW_MOUSE_BUTTON_*) and the wheel as the window reports them.
    void mouse(int button, int action) { window_on_mouse_button(window, button, action, 0); }
    void wheel(double y) { window_on_scroll(window, 0.0, y); }
};
