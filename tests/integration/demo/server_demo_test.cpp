// A server's recording of a bot match, played faster than real time by the
// game alone, then played by the client's playback: every bot is in it, the
// playback puts them where the server had them, and its camera follows each
// one in turn.

#include "base/log.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/player.h"
#include "net/demo.h"
#include "net/handlers.h"
#include "server/bot.h"
#include "server/demo_record.h"
#include "server/mode.h"
#include "support/scratch_dir.h"
#include "world/collapse.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

namespace {

// Simulated seconds per tick. The match runs on a clock the test advances itself, so 40 s of play
// is about 2400 ticks and takes only as long as they need to compute.
constexpr double STEP = 1.0 / 60.0;

float distance(Vec3f a, Vec3f b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The server's game and the client's globals live side by side in this process, joined only by the
// demo file. The game and the bots outlive the recording because the playback's names, positions
// and slots are compared with them.
TEST(ServerDemo, ABotMatchPlaysInTheClientWhichFollowsEachBot) {
    log_set_threshold(LOG_WARN);
    ScratchDir dir("pitchmoor-server-demo");
    auto game = std::make_unique<Game>();
    Bots bots;
    std::string error;
    ASSERT_TRUE(server_map_generate(&game->map, 20240611u, &error)) << error;
    GameConfig config;
    config.server_name = "Bot arena";
    config.practice_spawns = true;
    game_init(game.get(), config);
    // An arbitrary start, so recording time is now minus 1000: the 1030.0 below is 30 s in, the
    // same moment as the seek to 30000 ms.
    double now = 1000.0;
    ServerDemo demo;
    ASSERT_TRUE(server_demo_start(&demo, game.get(), dir.path().string(), "kro://127.0.0.1:1", now, &error)) << error;
    ASSERT_EQ(bots_add(&bots, game.get(), 6, 3, now), 6);

    // Where the server has every bot 30 s in, for the playback to match.
    std::map<int, Vec3f> at_30;
    for (double end = now + 40.0; now < end;) {
        now += STEP;
        demo.now = now;
        bots_tick(&bots, game.get(), now);
        game_tick(game.get(), now);
        server_demo_tick(&demo, game.get(), now);
        outbox_clear(&game->outbox);
        // The positions are taken on the first tick at or past 30 s that has a living bot, then
        // never again, since the map is no longer empty. A bot dead at that tick gets no entry.
        if (at_30.empty() && now >= 1030.0)
            for (const Bot& b : bots.bots)
                if (game->slots[b.slot].alive) {
                    // The server keeps map coordinates and the client render coordinates, so the
                    // point is converted before the two can be compared.
                    const float* p = game->slots[b.slot].position;
                    at_30[b.slot] = map_to_render_point({p[0], p[1], p[2]});
                }
    }
    const std::string path = demo.writer.path;
    server_demo_finish(&demo, game.get(), now);

    DemoFile f;
    ASSERT_TRUE(demo_load(path.c_str(), &f, &error)) << error;
    ASSERT_TRUE(demo_check(f, &error)) << error;
    EXPECT_TRUE(f.header.flags & DEMO_FLAG_SERVER);
    EXPECT_EQ(f.header.server_name, "Bot arena");
    EXPECT_NE(std::filesystem::path(path).filename().string().find("_Bot_arena_terrain-20240611.demo"),
              std::string::npos)
        << path;
    // The loop stops on the first tick at or past 40 s; 50 ms allows for about three ticks of 16.7
    // ms.
    EXPECT_NEAR(f.duration_ms, 40000, 50);
    EXPECT_GE(f.keyframes.size(), 4u);
    EXPECT_GT(f.packet_count, 500u);

    // The client plays it: no window, no connection.
    map_init();
    collapse_init();
    collapse_start_worker();
    handlers_install(network_handlers);
    client_state_reset();
    ASSERT_TRUE(demo_play_open(path.c_str(), &error)) << error;
    ASSERT_TRUE(demo_play_seek(30000, &error)) << error;
    EXPECT_EQ(local_player_id, SERVER_DEMO_OBSERVER);
    for (const Bot& b : bots.bots) {
        const Player& p = players[b.slot];
        EXPECT_TRUE(p.connected) << game->slots[b.slot].name;
        EXPECT_EQ(std::string(p.name), game->slots[b.slot].name);
        // Compared only if the bot was alive on the server and is alive in the playback.
        if (at_30.count(b.slot) && p.alive) {
            EXPECT_LT(distance(p.position, at_30[b.slot]), 3.0f) << p.name << " is where the server had it";
        }
    }

    // The camera follows each bot in turn, whatever its team.
    demo_play_set_camera(DEMO_CAMERA_ORBIT);
    std::vector<int> followed;
    for (size_t i = 0; i < bots.bots.size(); i++) {
        demo_play_follow(1);
        demo_play_update();
        // Half a second of camera updates before the distance to the followed player is measured.
        for (int s = 0; s < 30; s++) camera_update(1.0f / 60.0f);
        const int id = demo_play_followed();
        followed.push_back(id);
        EXPECT_EQ(camera.follow_id, id);
        EXPECT_EQ(camera.mode, CAM_FOLLOW);
        EXPECT_LT(distance(camera.position, players[id].position), 7.0f) << players[id].name;
    }
    // The order of following is not checked. Sorting both lists still shows a bot that was skipped
    // or followed twice.
    std::sort(followed.begin(), followed.end());
    std::vector<int> slots;
    for (const Bot& b : bots.bots) slots.push_back(b.slot);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(followed, slots) << "every bot, once";

    // Through their eyes too.
    demo_play_set_camera(DEMO_CAMERA_EYES);
    demo_play_update();
    camera_update(1.0f / 60.0f);
    // Seen through a player's eyes, the camera is in free mode but attached, unlike the orbit's
    // CAM_FOLLOW.
    EXPECT_EQ(camera.mode, CAM_FREE);
    EXPECT_TRUE(camera.follow_attached);
    demo_play_close();
    collapse_stop_worker();
    EXPECT_FALSE(camera_follow_any);
}

} // namespace
