// Grenade flight against small maps (map frame here; the step itself takes
// render-frame position and velocity).
#include "sim/grenade.h"

#include "test_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Flight {
    Vec3f pos, vel; // render frame
};

// Map-frame position and velocity in, as a grenade packet carries them.
Flight launched(Vec3f map_pos, Vec3f map_vel) { return {map_to_render_point(map_pos), map_to_render_dir(map_vel)}; }

TEST(GrenadeClip, Edges) {
    TestMap map;
    map.set(10, 10, 62);
    map.set(511, 5, 30);
    map.set(3, 4, 20);
    struct Case {
        int x, y, z;
        bool solid;
    } cases[] = {
        {10, 10, 63, true},  // the water layer collides like the layer above
        {11, 10, 63, false}, // so it sinks through where that is open
        {10, 10, 64, true},  // below the map
        {10, 10, -1, false}, // above it
        {-1, 5, 30, true},   // x wraps to 511
        {3, 4 + 512, 20, true},
        {3, 4 - 512, 20, true},
        {3, 4, 21, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim_grenade_clip(map.view(), c.x, c.y, c.z), c.solid) << c.x << ", " << c.y << ", " << c.z;
}

TEST(GrenadeStep, DroppedOntoAFloorBouncesStraightUp) {
    TestMap map;
    map.land(90, 110, 90, 110);
    Flight g = launched({100.5f, 100.5f, 55.0f}, {0, 0, 0});
    int bounces = 0;
    bool heard_after_silence = false, silent = false;
    float last_up = 0;
    for (int tick = 0; tick < 2000; tick++) {
        const Vec3f before = g.pos;
        const float down = -g.vel.y + 1.0f / 60.0f; // the map-frame fall speed after this tick's gravity
        const GrenadeStep s = sim_grenade_step(map.view(), &g.pos, &g.vel);
        EXPECT_EQ(g.vel.x, 0.0f);
        EXPECT_EQ(g.vel.z, 0.0f);
        EXPECT_EQ(g.pos.x, 100.5f);
        EXPECT_EQ(g.pos.z, 100.5f);
        EXPECT_GT(g.pos.y, 1.0f); // never inside the land: map z 62 holds the points of render y 0..1
        if (!s.bounced) continue;
        bounces++;
        EXPECT_EQ(g.pos.y, before.y); // the move is dropped
        EXPECT_FLOAT_EQ(g.vel.y, down * 0.36f); // reflected upwards, 0.36 kept
        EXPECT_EQ(s.sound, down > 0.1f);
        if (!s.sound) silent = true;
        if (s.sound && silent) heard_after_silence = true;
        last_up = g.vel.y;
    }
    EXPECT_GT(bounces, 5);
    EXPECT_TRUE(silent);
    EXPECT_FALSE(heard_after_silence);
    EXPECT_LT(last_up, 0.1f * 0.36f + 1e-6f);
}

TEST(GrenadeStep, BounceAxes) {
    // Each case starts inside cell o = (10, 10, 30) and moves into cell c; the
    // blocks are set so the case's row of the bounce table decides.
    const float g = 1.0f / 60.0f; // cancels this tick's gravity on v.z
    struct Case {
        const char* why;
        std::vector<std::tuple<int, int, int>> blocks;
        Vec3f vel; // map frame, before gravity
        bool rx, ry, rz;
    } cases[] = {
        {"into a wall along x", {{11, 10, 30}}, {1, 0, -g}, true, false, false},
        {"into a wall along y", {{10, 11, 30}}, {0, 1, -g}, false, true, false},
        {"diagonally into a corner block, open beside: x", {{11, 11, 30}}, {1, 1, -g}, true, false, false},
        {"diagonally, the y neighbour solid too: y", {{11, 11, 30}, {10, 11, 30}}, {1, 1, -g}, false, true, false},
        {"diagonally, both neighbours solid: nothing", {{11, 11, 30}, {10, 11, 30}, {11, 10, 30}}, {1, 1, -g}, false,
         false, false},
        {"straight down", {{10, 10, 31}}, {0, 0, 1}, false, false, true},
        {"down and along x onto a floor", {{11, 10, 31}}, {1, 0, 1}, false, false, true},
        {"down and along x into a wall", {{11, 10, 31}, {11, 10, 30}}, {1, 0, 1}, true, false, false},
        {"down and along y into a wall over an open cell", {{10, 11, 31}, {10, 11, 30}}, {0, 1, 1}, false, true,
         false},
        {"down and along y into a wall over a floor", {{10, 11, 31}, {10, 11, 30}, {10, 10, 31}}, {0, 1, 1}, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TestMap map;
        for (auto [x, y, z] : c.blocks) map.set(x, y, z);
        Flight f = launched({10.5f, 10.5f, 30.5f}, c.vel);
        const Vec3f start = f.pos;
        const GrenadeStep s = sim_grenade_step(map.view(), &f.pos, &f.vel);
        ASSERT_TRUE(s.bounced);
        EXPECT_TRUE(s.sound);
        EXPECT_EQ(f.pos.x, start.x);
        EXPECT_EQ(f.pos.y, start.y);
        EXPECT_EQ(f.pos.z, start.z);
        const Vec3f v = render_to_map_dir(f.vel);
        const Vec3f in = {c.vel.x, c.vel.y, c.vel.z + g};
        EXPECT_FLOAT_EQ(v.x, (c.rx ? -in.x : in.x) * 0.36f);
        EXPECT_FLOAT_EQ(v.y, (c.ry ? -in.y : in.y) * 0.36f);
        EXPECT_FLOAT_EQ(v.z, (c.rz ? -in.z : in.z) * 0.36f);
    }
}

TEST(GrenadeStep, OpenAirAndBadInput) {
    TestMap map;
    Flight f = launched({200.5f, 200.5f, 10.5f}, {0.3f, -0.2f, -0.1f});
    const GrenadeStep s = sim_grenade_step(map.view(), &f.pos, &f.vel);
    EXPECT_FALSE(s.bounced);
    const Vec3f p = render_to_map_point(f.pos);
    EXPECT_FLOAT_EQ(p.x, 200.5f + 0.3f * 0.53333336f);
    EXPECT_FLOAT_EQ(p.y, 200.5f - 0.2f * 0.53333336f);
    EXPECT_FLOAT_EQ(p.z, 10.5f + (-0.1f + 1.0f / 60.0f) * 0.53333336f);

    // Positions from a hostile packet: no overflow, no query outside the map.
    const Vec3f wild[] = {{NAN, 10, 10}, {1e30f, -1e30f, 5}, {-3e9f, 20, 3e9f}};
    for (Vec3f w : wild) {
        Flight g = {w, {1e20f, NAN, -1e20f}};
        sim_grenade_step(map.view(), &g.pos, &g.vel);
    }
}

} // namespace
