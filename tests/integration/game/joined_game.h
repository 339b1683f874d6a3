#pragma once
// A player joined to a game a scripted server runs: the program started with
// the server's address, a flat map sent whole, the state data, team A and the
// SMG picked with the keys, the spawn. A fixture may start from another
// config.ini (config()) or stop at the team screen (joins() false, then
// join() when it likes). The program runs in this process with its own window
// (RUN_SERIAL).

#include "core/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "mapgen/mapgen.h"
#include "net/network.h"
#include "support/map_bytes.h"
#include "render/screen.h"
#include "scripted_server.h"
#include "support/running_app.h"
#include "ui/screens.h"

#include <libdeflate.h>

#include <algorithm>
#include <vector>

class JoinedGame : public app_test::RunningApp {
  protected:
    static constexpr uint8_t LOCAL_ID = 3;
    ScriptedServer server;

    virtual std::string config() { return shipped_config(); }
    virtual bool joins() { return true; }

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        prepare(config());
        ASSERT_NO_FATAL_FAILURE(start_with("-" + server.address()));
        ASSERT_TRUE(network_connected());

        const std::vector<uint8_t> z = flat_map();
        server.send(PacketMapStart{static_cast<uint32_t>(z.size()), false, 0, ""});
        for (size_t at = 0; at < z.size(); at += 8192)
            server.send(PacketMapChunk{std::vector<uint8_t>(
                z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(std::min(at + 8192, z.size())))});
        PacketStateData state{};
        state.player_id = LOCAL_ID;
        state.fog = {255, 231, 127}; // blue, green, red
        state.team_a = {0, 0, 200};  // red
        state.team_b = {0, 160, 0};
        packet_set_text_field(state.team_a_name, sizeof state.team_a_name, "Azure");
        packet_set_text_field(state.team_b_name, sizeof state.team_b_name, "Moss");
        state.gamemode = PACKET_GAMEMODE_CTF;
        state.ctf.capture_limit = 5;
        server.send(state);
        // The world shows once its map is in play and its meshes are all uploaded.
        ASSERT_TRUE(frames_until([] { return gamestate_world_shown() && gamestate.selection_screen == 1; }));
        if (joins()) {
            ASSERT_NO_FATAL_FAILURE(join());
        }
    }
    // Team A and the SMG picked with the keys, and the spawn.
    void join() {
        tap(GLFW_KEY_1);
        tap(GLFW_KEY_2);
        ASSERT_TRUE(frames_until([&] { return !server.received_with_id(PacketExistingPlayer::ID).empty(); }, 3));
        server.send(PacketCreatePlayer{LOCAL_ID, WEAPON_SMG, TEAM_A, 256, 256, 45, settings.name});
        ASSERT_TRUE(frames_until([] { return network_joined() && camera.mode == CAM_FIRST_PERSON; }));
        frames_for(0.5); // the player lands; the nearby chunks and the map overview are meshed
    }
    void TearDown() override { network_disconnect(); }

    static std::vector<uint8_t> flat_map() {
        BlockMap map{};
        EXPECT_TRUE(mapgen_generate(&map, "flat", 1));
        std::vector<uint8_t> z = map_bytes::zlib(map_bytes::vxl(&map));
        blockmap_free(&map);
        return z;
    }

    // Pixels near a colour inside the window rectangle [x0, x1) x [top, bottom)
    // (rows counted from the top, as the picture stores them).
    static int count_in(const app_test::Picture& p, int r, int g, int b, float x0, float x1, float top, float bottom,
                        int tolerance = 40) {
        int count = 0;
        for (int y = std::max(0, static_cast<int>(top)); y < std::min(static_cast<int>(p.height), static_cast<int>(bottom));
             y++)
            for (int x = std::max(0, static_cast<int>(x0)); x < std::min(static_cast<int>(p.width), static_cast<int>(x1));
                 x++) {
                const unsigned char* c = p.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
                if (std::abs(c[0] - r) + std::abs(c[1] - g) + std::abs(c[2] - b) < tolerance) count++;
            }
        return count;
    }
};
