// Fighting end to end: the program against pitchmoor-server on a flat map
// (ground at map z 50 everywhere), with a scripted second player. The program
// shoots with its own mouse, changes tools with its own wheel, and digs,
// builds and throws; what the other side saw is read from the scripted
// player's packets and from a late joiner's download of the server's map.

#include "core/chat.h"
#include "core/config.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "game/player.h"
#include "game/weapon.h"
#include "mapgen/mapgen.h"
#include "e2e_fixture.h"
#include "scripted_client.h"
#include "world/map.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

namespace {

constexpr int GROUND_Z = 50;                  // the flat map's top blocks
constexpr float STANDING_Z = GROUND_Z - 2.3f; // a body's reference point standing on them
constexpr float EYE = 1.1f;
constexpr double SPAWN_PROTECTION = 3.0;     // the server's: a life's first seconds, in which nobody hurts or is hurt

class FightEndToEnd : public EndToEnd {
  protected:
    std::filesystem::path map_file;

    void SetUp() override {
        BlockMap flat{};
        ASSERT_TRUE(mapgen_generate(&flat, "flat", 1));
        map_file = std::filesystem::temp_directory_path() / ("pitchmoor-flat-" + std::to_string(getpid()) + ".vxl");
        ASSERT_GT(blockmap_write_file(&flat, map_file.c_str()), 0u);
        blockmap_free(&flat);
        // The window system's clock starts again with every start of the
        // program, but the slots keep the last test's times.
        client_state_reset();
        start_joined({"--map", map_file.string()});
        if (HasFatalFailure()) return;
        join_team_a();
    }
    void TearDown() override { std::filesystem::remove(map_file); }

    Player& me() { return players[local_player_id]; }

    // The scripted players are serviced with every frame, so the server never
    // sees them fall silent while the program plays.
    std::vector<ScriptedClient*> peers;
    void step() {
        main_frame();
        for (ScriptedClient* p : peers) p->service(0);
    }
    void play(double seconds) {
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) step();
    }
    bool play_until(const std::function<bool()>& done, double seconds) {
        const double end = window_time_precise() + seconds;
        while (window_time_precise() < end) {
            step();
            if (done()) return true;
        }
        return false;
    }
    // A scripted player in the game whose waits run the program's frames.
    bool enter(ScriptedClient& peer, int8_t team, const char* name, JoinTranscript* joined) {
        if (!scripted_enter(peer, server.port, team, WEAPON_RIFLE, name, joined)) return false;
        peers.push_back(&peer);
        return true;
    }

    // Stands the local player at a map column; its position reports tell the server.
    void stand_at(float x, float y) {
        Player& p = me();
        p.position = p.smooth_pos = map_to_render_point({x, y, STANDING_Z});
        p.velocity = {0, 0, 0};
        play(1.2); // a report goes out at most once a second
    }

    // Turns the view onto a render point and lets the look smoothing catch up.
    void aim_at(Vec3f target) {
        const Vec3f eye = camera.position;
        const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
        camera.yaw = std::atan2(dx, dz);
        if (camera.yaw < 0) camera.yaw += 6.2831853f;
        camera.pitch = std::acos(dy / std::sqrt(dx * dx + dy * dy + dz * dz));
        play(0.5);
    }

    // The left button held for `seconds`.
    void hold_left(double seconds) {
        mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
        play(seconds);
        mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
        play(0.05);
    }

    // The wheel turned one notch at a time, then long enough for the new tool
    // to come up and for the server to hear of it.
    void wheel_to(uint8_t tool, double y) {
        for (int i = 0; i < 4 && me().tool != tool; i++) {
            wheel(y);
            step();
        }
        ASSERT_EQ(me().tool, tool);
        play(0.8);
    }

    // The server's map as a player joining now downloads it.
    bool download_map(BlockMap* out) {
        ScriptedClient late([this] { main_frame(); });
        JoinTranscript t;
        std::vector<uint8_t> vxl;
        if (!late.connect(server.port) || !scripted_download(late, false, &t) || !scripted_inflate(t.zlib, &vxl))
            return false;
        late.disconnect();
        return blockmap_create(out, 512, 512, 64, vxl.data(), vxl.size()) == 1;
    }
};

} // namespace

TEST_F(FightEndToEnd, TwoShotsAtThePlayerInFrontHurtThenKillIt) {
    stand_at(100.5f, 200.5f);
    ScriptedClient peer([this] { main_frame(); });
    JoinTranscript joined;
    ASSERT_TRUE(enter(peer, TEAM_B, "target", &joined));
    const uint8_t id = joined.created.player_id;
    const Vec3f spot = {104.5f, 200.5f, STANDING_Z};
    peer.send(PacketPositionData{spot.x, spot.y, spot.z});
    const Vec3f seen = map_to_render_point(spot);
    ASSERT_TRUE(play_until(
        [&] {
            const Player& p = players[id];
            return p.connected && p.alive && std::fabs(p.smooth_pos.x - seen.x) < 0.2f &&
                   std::fabs(p.smooth_pos.z - seen.z) < 0.2f && !p.in_air;
        },
        5.0))
        << "the client sees the target in front of it";
    const Player& target = players[id];
    play(SPAWN_PROTECTION); // the target's first seconds, in which the server lets nobody hurt it

    // At the chest: the health drops and the target lives.
    aim_at({target.smooth_pos.x, target.smooth_pos.y + 0.4f, target.smooth_pos.z});
    hold_left(0.1);
    PacketSetHP hp{};
    ASSERT_TRUE(peer.expect(&hp, 5.0)) << server.output;
    EXPECT_LT(hp.health, 100);
    EXPECT_GT(hp.health, 0);
    EXPECT_EQ(hp.damage_kind, DAMAGE_KIND_PLAYER);

    // At the head, once the rifle is ready again: the target dies.
    aim_at({target.smooth_pos.x, target.smooth_pos.y + EYE, target.smooth_pos.z});
    hold_left(0.1);
    ASSERT_TRUE(peer.expect(&hp, 5.0)) << server.output;
    EXPECT_EQ(hp.health, 0);
    PacketKillAction kill{};
    ASSERT_TRUE(peer.expect(&kill, 5.0));
    EXPECT_EQ(kill.victim_id, id);
    EXPECT_EQ(kill.killer_id, local_player_id);
    ASSERT_TRUE(play_until([&] { return !target.alive; }, 5.0));
    const std::string line = chat_history[CHAT_EVENTS][0].text;
    EXPECT_NE(line.find(std::string(me().name) + " killed target (Headshot)"), std::string::npos) << line;
    EXPECT_EQ(local_player.ammo, 8);
    main_deinit();
}

TEST_F(FightEndToEnd, ADugABuiltAndABlownUpBlockAreGoneOrThereOnEverySide) {
    stand_at(100.5f, 200.5f);
    ScriptedClient peer([this] { main_frame(); });
    JoinTranscript joined;
    ASSERT_TRUE(enter(peer, TEAM_B, "watcher", &joined));

    // The spade: gun, block, spade going up. Two swings at the top of a block
    // two columns ahead remove it.
    wheel_to(TOOL_SPADE, 1.0);
    const int dug_x = 102, dug_y = 200;
    ASSERT_TRUE(map_is_solid(dug_x, dug_y, GROUND_Z));
    aim_at({dug_x + 0.5f, height_from_map_z(GROUND_Z) + 1.0f, dug_y + 0.5f});
    hold_left(0.35);
    ASSERT_TRUE(play_until([&] { return !map_is_solid(dug_x, dug_y, GROUND_Z); }, 5.0)) << server.output;

    // A block on top of the ground two columns behind.
    wheel_to(TOOL_BLOCK, -1.0);
    const int built_x = 98, built_y = 200;
    aim_at({built_x + 0.5f, height_from_map_z(GROUND_Z) + 1.0f, built_y + 0.5f});
    hold_left(0.1);
    ASSERT_TRUE(play_until([&] { return map_is_solid(built_x, built_y, GROUND_Z - 1); }, 5.0)) << server.output;
    EXPECT_EQ(local_player.blocks, 49);

    // A grenade cooked for a second and thrown ahead and up: it flies, lands,
    // bounces and goes off; the server blows the cube around it away.
    wheel_to(TOOL_GRENADE, -1.0);
    camera.yaw = 1.5707964f;
    camera.pitch = 1.2f;
    play(0.5);
    mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    play(1.0);
    mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    ASSERT_EQ(grenade_list.count, 1u);
    EXPECT_EQ(local_player.grenades, 2);
    bool bounced = false;
    float last_vy = grenade_list.elements[0].vel.y;
    ASSERT_TRUE(play_until(
        [&] {
            std::lock_guard<std::mutex> guard(grenade_list.lock);
            if (grenade_list.count == 0) return true;
            const float vy = grenade_list.elements[0].vel.y;
            if (last_vy < 0 && vy > 0) bounced = true;
            last_vy = vy;
            return false;
        },
        5.0));
    EXPECT_TRUE(bounced) << "it bounced off the ground before going off";
    std::vector<uint8_t> bytes;
    PacketBlockAction blast{};
    ASSERT_TRUE(peer.wait_for(PacketBlockAction::ID, &bytes, 5.0) &&
                packet_from_bytes(bytes.data(), bytes.size(), &blast));
    // The dig and the build came first.
    while (blast.action != BLOCK_ACTION_GRENADE) {
        ASSERT_TRUE(peer.wait_for(PacketBlockAction::ID, &bytes, 5.0) &&
                    packet_from_bytes(bytes.data(), bytes.size(), &blast));
    }
    EXPECT_GT(blast.x, 110) << "thrown well ahead";
    play(0.3);

    BlockMap served{};
    ASSERT_TRUE(download_map(&served));
    auto cube_gone = [&](auto solid) {
        int left = 0;
        for (int z = blast.z - 1; z <= blast.z + 1; z++)
            for (int y = blast.y - 1; y <= blast.y + 1; y++)
                for (int x = blast.x - 1; x <= blast.x + 1; x++) left += solid(x, y, z);
        return left == 0;
    };
    EXPECT_TRUE(cube_gone([](int x, int y, int z) { return map_is_solid(x, y, z); })) << "on the client";
    EXPECT_TRUE(cube_gone([&](int x, int y, int z) { return blockmap_is_solid(&served, x, y, z); }))
        << "on the server";
    EXPECT_TRUE(blockmap_is_solid(&served, blast.x, blast.y, GROUND_Z + 1)) << "the layer below stays";
    EXPECT_FALSE(blockmap_is_solid(&served, dug_x, dug_y, GROUND_Z)) << "the dug block";
    EXPECT_TRUE(blockmap_is_solid(&served, built_x, built_y, GROUND_Z - 1)) << "the built block";
    blockmap_free(&served);
    main_deinit();
}

TEST_F(FightEndToEnd, TheEnemyIntelCarriedHomeScoresACapture) {
    ASSERT_EQ(gamestate.gamemode, GAMEMODE_CTF);
    const auto& intel = gamestate.ctf_state.intel[TEAM_B].pos;
    stand_at(intel.x + 1.0f, intel.y);
    ASSERT_TRUE(play_until([] { return (gamestate.ctf_state.intel_flags & (1 << TEAM_B)) != 0; }, 5.0))
        << server.output;
    EXPECT_EQ(gamestate.ctf_state.intel[TEAM_B].carrier, local_player_id);

    const float* base = gamestate.ctf_state.base[TEAM_A];
    stand_at(base[0], base[1] + 1.0f);
    ASSERT_TRUE(play_until([] { return gamestate.ctf_state.score[TEAM_A] == 1; }, 5.0)) << server.output;
    EXPECT_EQ(gamestate.ctf_state.intel_flags & (1 << TEAM_B), 0) << "the intel went back to its stand";
    const std::string line = chat_history[CHAT_MESSAGES][0].text;
    EXPECT_NE(line.find("has captured the"), std::string::npos) << line;
    main_deinit();
}
