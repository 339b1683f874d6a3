// Demos end to end: the program joins pitchmoor-server with bots for most of
// a minute with recording on (the shipped config), builds a block, looks three
// ways; it leaves, finds the demo in the Demos tab and plays it: the kills
// come up in the event lines when they came in the game, and seeks to 45 s,
// back to 10 s and on to 50 s show the map, the players and the picture as
// they were then. The program runs on a display of this test's own, so the
// minute runs beside other tests.

#include "core/chat.h"
#include "core/keys.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "integration/e2e/e2e_fixture.h"
#include "net/demo.h"
#include "support/own_display.h"
#include "world/map.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

OwnDisplay* display = nullptr;

class DisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { display = new OwnDisplay(); }
    void TearDown() override {
        delete display;
        display = nullptr;
    }
};
const auto* registered = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

struct KillLine {
    std::string text;
    uint32_t time_ms;
};

// What the live game showed at a checkpoint.
struct Moment {
    uint32_t target_ms;
    uint32_t time_ms = 0;
    app_test::Picture picture;
    std::vector<std::pair<int, Vec3f>> alive; // alive players and where they were
};

// Mean difference per channel over the middle of the picture, away from the
// HUD, the view model and the playback's controls.
double difference(const app_test::Picture& a, const app_test::Picture& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 1e9;
    double sum = 0;
    int n = 0;
    for (unsigned y = a.height / 10; y < a.height * 55 / 100; y += 2)
        for (unsigned x = a.width * 15 / 100; x < a.width * 85 / 100; x += 2) {
            for (int c = 0; c < 3; c++) sum += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
            n += 3;
        }
    return sum / n;
}

float distance(Vec3f a, Vec3f b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class DemoEndToEnd : public EndToEnd {
  protected:
    std::vector<KillLine> kills;
    std::set<std::pair<std::string, float>> seen_lines; // event lines already counted: text and time

    void SetUp() override { ASSERT_TRUE(display && !display->name().empty()) << "no Xvfb of its own"; }

    // The event lines added since the last look, oldest first (at high speeds
    // several come in one frame), each with how long ago it was added in
    // seconds of window_time (the test may have run frames of its own since).
    std::vector<std::pair<std::string, float>> new_event_lines() {
        std::vector<std::pair<std::string, float>> out;
        for (int i = CHAT_LINES - 1; i >= 0; i--) {
            const ChatLine& line = chat_history[CHAT_EVENTS][i];
            if (line.text[0] && seen_lines.insert({line.text, line.time}).second)
                out.push_back({line.text, std::max(0.0f, window_time() - line.time)});
        }
        return out;
    }

    // The local view, turned as the test wants it.
    void look(float yaw, float pitch) {
        camera.yaw = yaw;
        camera.pitch = pitch;
    }

    std::vector<std::pair<int, Vec3f>> alive_players() {
        std::vector<std::pair<int, Vec3f>> out;
        for (int id = 0; id < PLAYERS_MAX; id++)
            if (players[id].connected && players[id].alive && id != local_player_id)
                out.push_back({id, players[id].position});
        return out;
    }
};

TEST_F(DemoEndToEnd, AGameIsRecordedListedAndPlayedAndEachSeekShowsWhatWasThen) {
    ASSERT_NO_FATAL_FAILURE(start_joined({"--generate", "7", "--bots", "4", "--practice-spawns", "--name", "Demo test"}));
    ASSERT_NO_FATAL_FAILURE(join_team_a());
    ASSERT_TRUE(demo_recording()) << "record_demos is on in the shipped config";
    const std::string path = demo_record_path();
    EXPECT_EQ(path.rfind("demos/", 0), 0u) << path;

    // ------------------------------------------------------------ the live game
    std::vector<Moment> moments(3);
    moments[0].target_ms = 10000;
    moments[1].target_ms = 45000;
    moments[2].target_ms = 50000;
    SimCell built{};
    bool placed = false;
    uint32_t placed_at = 0;
    std::string tries; // what stood in the way, for the failure message
    float down = 2.15f; // the pitch looking at the ground ahead, where the block goes
    // A pitch whose target cell is within a builder's reach (the ground may fall away).
    auto choose_down = [&] {
        for (float pitch = 2.0f; pitch < 2.9f; pitch += 0.1f) {
            camera.pitch = pitch;
            SimCell c;
            if (!camera_block_target(&c)) continue;
            const Vec3f centre = {c.x + 0.5f, c.y + 0.5f, c.z + 0.5f};
            const float d = distance(camera.position, centre);
            if (d > 1.8f && d < 3.5f) {
                down = pitch;
                return;
            }
        }
    };
    frames_until([] { return gamestate_world_shown(); }, 20.0);
    new_event_lines(); // a line from before the loop came at a time not known here
    while (demo_record_time_ms() < 52000) {
        const uint32_t t = demo_record_time_ms();
        if (t < 11000)
            look(0.6f, 1.45f);
        else if (t < 47000)
            look(2.2f, down);
        else
            look(4.4f, 1.5f);
        if (t > 12000 && t < 40000 && !placed && players[local_player_id].alive && camera.mode == CAM_FIRST_PERSON) {
            if (players[local_player_id].tool != TOOL_BLOCK) {
                tap(GLFW_KEY_2);
                frames_for(0.5);
            }
            choose_down();
            look(2.2f, down);
            if (camera_block_target(&built)) {
                mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
                frame();
                mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
                placed = frames_until([&] { return map_is_solid(built.x, built.z, map_z_from_height(built.y)); }, 3.0);
                if (placed) placed_at = demo_record_time_ms();
            }
            if (!placed)
                tries += "[" + std::to_string(t) + " ms: tool " + std::to_string(players[local_player_id].tool) +
                         ", blocks " + std::to_string(local_player.blocks) + ", pitch " + std::to_string(down) + "] ";
        }
        for (Moment& m : moments) {
            if (m.time_ms || t < m.target_ms) continue;
            m.alive = alive_players();
            m.time_ms = demo_record_time_ms();
            m.picture = screenshot();
        }
        frame();
        // When it came, in the recording's time: the test may have been busy building.
        for (const auto& [line, age] : new_event_lines())
            kills.push_back({line, demo_record_time_ms() - std::min(demo_record_time_ms(), uint32_t(age * 1000))});
    }
    ASSERT_TRUE(placed) << "a block was built in view; tries: " << tries;
    const app_test::Picture& live = moments[0].picture;
    // Beside the minimap, whose left edge is 145 units of a 600-high window from the right.
    const int rec_right = int(live.width) - int(152.0f * float(live.height) / 600.0f);
    EXPECT_GT(live.count_in({rec_right - 60, 0, 60, 24}, {255, 0, 0, 255}), 20) << "a red REC at the top right";
    for (Moment& m : moments) ASSERT_GT(m.time_ms, 0u) << m.target_ms;

    // Leaving the game finishes the demo.
    const uint32_t recorded_ms = demo_record_time_ms();
    tap(GLFW_KEY_ESCAPE);
    tap(GLFW_KEY_Y);
    frames(3);
    ASSERT_EQ(screen_active, &screen_serverlist);
    EXPECT_FALSE(demo_recording());
    ASSERT_TRUE(std::filesystem::exists(path));

    // The demo tool's summary: everyone seen, and the time it ran.
    {
        FILE* pipe = popen(("'" PITCHMOOR_DEMO "' info '" + path + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << out;
        const nlohmann::json info = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(info.is_discarded()) << out;
        EXPECT_NEAR(info["duration_s"].get<double>(), recorded_ms / 1000.0, 1.0) << out;
        EXPECT_EQ(info["map_name"], "terrain-7");
        EXPECT_EQ(info["mode"], "ctf");
        std::vector<std::string> seen = info["players"].get<std::vector<std::string>>();
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(settings.name)), seen.end()) << out;
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& n) { return n.rfind("Bot ", 0) == 0; }),
                  4)
            << out;
    }

    // ------------------------------------------------------------ the Demos tab
    ASSERT_TRUE(click_text("Demos")) << screen_text();
    ASSERT_EQ(screen_active, &screen_demos);
    const std::string file = std::filesystem::path(path).filename().string();
    ASSERT_TRUE(shows(file)) << screen_text();
    // Joined by address, the program knows the server by it.
    EXPECT_TRUE(shows("kro://127.0.0.1:" + std::to_string(server.port))) << screen_text();
    EXPECT_TRUE(shows("terrain-7")) << screen_text();
    EXPECT_TRUE(shows("ctf")) << screen_text();
    ASSERT_TRUE(click_text(file));
    ASSERT_EQ(screen_active, &screen_demo_playback);
    ASSERT_TRUE(demo_playing());
    EXPECT_NEAR(demo_play_duration_ms(), 52000, 1500);

    // ------------------------------------------------------------ kills at their times
    demo_play_set_speed(8);
    seen_lines.clear();
    std::vector<KillLine> seen;
    ASSERT_TRUE(frames_until(
        [&] {
            for (const auto& line : new_event_lines()) seen.push_back({line.first, demo_play_time_ms()});
            return demo_play_time_ms() >= demo_play_duration_ms();
        },
        40.0));
    EXPECT_FALSE(kills.empty()) << "the bots fight from the start";
    for (const KillLine& k : kills) {
        bool found = false;
        for (const KillLine& s : seen)
            found |= s.text == k.text && std::abs(int64_t(s.time_ms) - int64_t(k.time_ms)) <= 1500;
        std::string shown;
        for (const KillLine& s : seen) shown += "\n  \"" + s.text + "\" at " + std::to_string(s.time_ms) + " ms";
        EXPECT_TRUE(found) << "\"" << k.text << "\" at " << k.time_ms << " ms; played:" << shown;
    }

    // ------------------------------------------------------------ seeks
    demo_play_set_paused(true);
    std::vector<app_test::Picture> played;
    for (const Moment& m : {moments[1], moments[0], moments[2]}) {
        std::string error;
        ASSERT_TRUE(demo_play_seek(m.time_ms, &error)) << error;
        EXPECT_EQ(demo_play_time_ms(), m.time_ms);
        ASSERT_TRUE(frames_until([] { return gamestate_world_shown(); }, 20.0));
        frames(4);
        const bool block_there = map_is_solid(built.x, built.z, map_z_from_height(built.y));
        EXPECT_EQ(block_there, m.time_ms > placed_at) << "the built block (at " << placed_at << ") at " << m.time_ms;
        for (const auto& [id, where] : m.alive) {
            EXPECT_TRUE(players[id].connected && players[id].alive) << players[id].name << " at " << m.target_ms;
            EXPECT_LT(distance(players[id].position, where), 2.5f) << players[id].name << " at " << m.target_ms;
        }
        played.push_back(screenshot());
    }
    // played: 45 s, 10 s, 50 s.
    const int live_of[3] = {1, 0, 2};
    for (int i = 0; i < 3; i++) {
        const std::string at = std::to_string(moments[live_of[i]].target_ms / 1000);
        keep(played[i], ("demo-played-" + at + "s.png").c_str());
        keep(moments[live_of[i]].picture, ("demo-live-" + at + "s.png").c_str());
        const double same = difference(played[i], moments[live_of[i]].picture);
        std::printf("seek to %s s: difference %.1f from the live frame\n", at.c_str(), same);
        EXPECT_LT(same, 22.0) << "the seek to " << moments[live_of[i]].target_ms << " ms";
        for (int other = 0; other < 3; other++) {
            if (other == live_of[i]) continue;
            EXPECT_LT(same, difference(played[i], moments[other].picture))
                << "the seek to " << moments[live_of[i]].target_ms << " looks more like " << moments[other].target_ms;
        }
    }

    // A seek key, the next kill, the timeline clicked and dragged, and leaving.
    tap(GLFW_KEY_LEFT);
    EXPECT_EQ(demo_play_time_ms(), moments[2].time_ms - 5000);
    uint32_t first_kill = 0;
    DemoRecord r;
    for (uint64_t at = demo_records_begin(*demo_play_file()); at < demo_play_file()->records_end && !first_kill;
         at = r.next) {
        std::string error;
        ASSERT_TRUE(demo_record_read(*demo_play_file(), at, &r, &error)) << error;
        if (r.type == DEMO_RECORD_PACKET && r.payload[0] == PacketKillAction::ID) first_kill = r.time_ms;
    }
    if (first_kill) {
        std::string error;
        ASSERT_TRUE(demo_play_seek(0, &error)) << error;
        tap(GLFW_KEY_K);
        const double lead = std::max(double(first_kill) - 2000, 1.0);
        EXPECT_NEAR(double(demo_play_time_ms()), lead, 600) << "just before the first kill";
    }
    auto clock_text = [](uint32_t ms) {
        char t[16];
        std::snprintf(t, sizeof t, "%u:%02u", ms / 60000, ms / 1000 % 60);
        return std::string(t);
    };
    frames(2);
    const std::optional<app_test::Drawn> clock =
        text(clock_text(demo_play_time_ms()) + " / " + clock_text(demo_play_duration_ms()));
    ASSERT_TRUE(clock) << screen_text();
    // The timeline runs from the left edge to the clock.
    const int bar_y = clock->cy(), bar_end = clock->rect.x;
    const double duration = demo_play_duration_ms();
    click(bar_end / 4, bar_y);
    frames(2);
    EXPECT_NEAR(demo_play_time_ms(), duration / 4, duration * 0.08) << "a click a quarter along";
    drag(bar_end / 4, bar_y, bar_end * 3 / 4);
    frames(2);
    EXPECT_NEAR(demo_play_time_ms(), duration * 3 / 4, duration * 0.08) << "dragged three quarters along";
    tap(GLFW_KEY_ESCAPE);
    frames(2);
    EXPECT_FALSE(demo_playing());
    EXPECT_EQ(screen_active, &screen_demos);
    main_deinit();
}

} // namespace

namespace {

// The program as a process of its own, recording a game to a file: killed in
// the middle, the file plays up to its last second; ended by SIGTERM, it is
// finished and the server sees the player leave.
class DemoProcess : public ::testing::Test {
  protected:
    ServerProcess server;
    std::filesystem::path dir;
    pid_t pid = -1;

    void SetUp() override {
        ASSERT_TRUE(display && !display->name().empty());
        ASSERT_TRUE(server.start({"--generate", "7", "--bots", "2", "--practice-spawns"})) << server.output;
        dir = std::filesystem::temp_directory_path() / ("pitchmoor-demo-process-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* data : {"png", "fonts", "kv6", "wav"})
            std::filesystem::create_symlink(std::filesystem::path(PM_RUN_DIR) / data, dir / data);
        std::filesystem::copy_file(std::filesystem::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }

    void launch(const std::string& file) {
        const std::string program = std::string(PM_RUN_DIR) + "/pitchmoor";
        const std::string address = "-kro://127.0.0.1:" + std::to_string(server.port);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), "--record", file.c_str(), address.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    // Waits until the recording reaches `ms`; its duration then, or 0.
    uint32_t wait_for_duration(const std::string& file, uint32_t ms, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            DemoFile f;
            std::string error;
            if (demo_load((dir / file).c_str(), &f, &error) && f.duration_ms >= ms) return f.duration_ms;
            usleep(200000);
        }
        return 0;
    }

    int wait_exit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }
};

TEST_F(DemoProcess, AKilledRecordingPlaysUpToItsLastSecond) {
    ASSERT_NO_FATAL_FAILURE(launch("killed.demo"));
    const uint32_t seen = wait_for_duration("killed.demo", 12000, 60.0);
    ASSERT_GT(seen, 0u) << "the recording reached 12 s";
    kill(pid, SIGKILL);
    ASSERT_EQ(wait_exit(10.0), 128 + SIGKILL);

    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_load((dir / "killed.demo").c_str(), &f, &error)) << error;
    EXPECT_TRUE(f.cut_off);
    EXPECT_FALSE(f.finished);
    ASSERT_TRUE(demo_check(f, &error)) << error;
    EXPECT_GE(f.duration_ms, seen) << "everything flushed before the kill is there";
    ASSERT_GE(f.keyframes.size(), 2u);
    // Every record reads, the last keyframe decodes, and views run to the end.
    DemoKeyframe k;
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(demo_keyframe_read(f, f.keyframes.back().offset, &k, &vxl, &error)) << error;
    uint32_t last_view = 0;
    DemoRecord r;
    for (uint64_t at = demo_records_begin(f); at < f.records_end; at = r.next) {
        ASSERT_TRUE(demo_record_read(f, at, &r, &error)) << error;
        if (r.type == DEMO_RECORD_VIEW) last_view = r.time_ms;
    }
    EXPECT_GE(last_view + 1000, f.duration_ms) << "the view was recorded up to the last second";
}

TEST_F(DemoProcess, SigtermLeavesTheGameAndFinishesTheDemo) {
    ASSERT_NO_FATAL_FAILURE(launch("ended.demo"));
    ASSERT_GT(wait_for_duration("ended.demo", 3000, 60.0), 0u);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(15.0), 0);
    EXPECT_TRUE(server.wait_for("left", 5.0)) << server.output;
    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_load((dir / "ended.demo").c_str(), &f, &error)) << error;
    EXPECT_TRUE(f.finished);
    EXPECT_TRUE(demo_check(f, &error)) << error;
    EXPECT_GE(f.duration_ms, 3000u);
}

} // namespace
