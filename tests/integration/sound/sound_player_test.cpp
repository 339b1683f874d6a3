// The movement rules through to the speakers: a first-person jump and landing
// on a flat floor is heard, a far explosion is not.

#include "sound_fixtures.h"

#include "world/map.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

using namespace soundtest;

namespace {

constexpr int FLOOR_Z = 50; // map frame
constexpr float FLOOR_X = 256.5f, FLOOR_Y = 256.5f;

struct Heard {
    const SoundSample* sample;
    int route;
};
std::vector<Heard> heard;

void remember(const SoundSample* sample, int route, int) {
    heard.push_back({sample, route});
}

// A dry floor around the middle of the map and the local player standing on it
// in first person. Returns the player.
Player& stand_on_floor() {
    map_init();
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        for (int x = 240; x < 272; x++)
            for (int y = 240; y < 272; y++) blockmap_set(&block_map, x, y, FLOOR_Z, 0x00808080u);
    }
    local_player_id = 0;
    Player& p = players[0];
    p.connected = 1;
    p.alive = 1;
    p.look_dir = {1, 0, 0};
    // The feet (2.25 below the eye) a quarter block above the floor: the body
    // settles too softly for a landing sound.
    p.position = map_to_render_point({FLOOR_X, FLOOR_Y, FLOOR_Z - 2.5f});
    camera.mode = CAM_FIRST_PERSON;
    camera.position = p.position;
    // As the program wires the movement rules to the sound module.
    sound_movement_samples(&movement_sounds);
    player_sound_play = sound_play_routed;
    player_sound_observer = remember;
    return p;
}

// One frame: a physics tick, the listener and the source walk, real time.
void frame() {
    physics_tick();
    sound_update();
    sleep_seconds(1.0 / 60.0);
}

TEST(SoundPlayer, FirstPersonJumpAndLandingAreHeard) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        Player& p = stand_on_floor();
        for (int i = 0; i < 30; i++) frame();
        ASSERT_FALSE(p.in_air) << "the player stands on the floor";
        EXPECT_TRUE(heard.empty()) << "standing still makes no sound";

        p.want_jump = 1;
        frame();
        EXPECT_TRUE(p.in_air);
        int ticks = 1;
        while (p.in_air && ticks < 600) {
            frame();
            ticks++;
        }
        ASSERT_FALSE(p.in_air) << "landed again";
        EXPECT_GT(ticks, 10);

        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].sample, &sound_jump);
        EXPECT_EQ(heard[1].sample, &sound_land);
        for (const Heard& h : heard) EXPECT_EQ(h.route, PLAYER_SOUND_LOCAL);
        EXPECT_TRUE(wait_until_quiet(5.0));
        sound_shutdown();
    });
    Level level = measure(dir.file("out.wav"));
    ASSERT_TRUE(level.ok);
    EXPECT_GT(level.peak, 0.05);
}

TEST(SoundPlayer, ExplosionFarBeyondItsRangeStaysSilent) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        Player& p = stand_on_floor();
        camera.pitch = 1.5707963f;
        camera.yaw = 0;
        // 53 blocks is the explosion's range.
        sound_play_at(&sound_explode, p.position.x + 200, p.position.y, p.position.z);
        sound_play_at(&sound_impact, p.position.x, p.position.y, p.position.z - 60);
        EXPECT_EQ(sound_source_count(), 2);
        for (int i = 0; i < 30; i++) frame();
        EXPECT_TRUE(heard.empty());
        EXPECT_TRUE(wait_until_quiet(5.0));
        sound_shutdown();
    });
    Level level = measure(dir.file("out.wav"));
    ASSERT_TRUE(level.ok);
    EXPECT_GT(level.frames, 0);
    EXPECT_LT(level.peak, 1e-4);
}

} // namespace
