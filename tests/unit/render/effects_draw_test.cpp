// What the world pass gets from the cube particles: their quads, shrunk with
// age, and none for a particle beyond the render distance, which still moves.

#include "core/config.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "render/effects_draw.h"
#include "world/map.h"
#include "world/tesselator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <shared_mutex>

namespace {

double draw_clock = 0.0;

class EffectsDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::unique_lock<std::shared_mutex> guard(map_lock);
            blockmap_free(&block_map);
        }
        map_init();
        config_defaults(settings);
        client_state_reset();
        camera.position = {256.0f, 40.0f, 256.0f};
        draw_clock = 50.0;
        window_platform.time = [] { return draw_clock; };
        tesselator_create(&quads, VERTEX_FLOAT, 0);
    }
    void TearDown() override {
        tesselator_free(&quads);
        window_platform.time = nullptr;
    }
    Tesselator quads = {};
};

TEST_F(EffectsDrawTest, CubesShrinkWithAgeAndOnlyThoseWithinTheRenderDistanceAreDrawn) {
    const float r = settings.render_distance;
    // Only the horizontal distance counts: the near one is far above the camera.
    particles_add_cube({256.0f + r - 1.0f, 40.0f + 300.0f, 256.0f}, {0, 0, 0}, 0.4f, 0x0000FF);
    particles_add_cube({256.0f, 40.0f, 256.0f + r + 1.0f}, {2.0f, 0, 0}, 0.4f, 0x00FF00);
    draw_clock += 1.0; // half its size left: edge 0.4 * (1 - 1 / 2)
    particles_draw(&quads);
    ASSERT_EQ(quads.quad_count, 6u);
    const float* v = static_cast<const float*>(quads.vertices);
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < quads.quad_count * 4; i++)
        for (int c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], v[i * 3 + c]);
            hi[c] = std::max(hi[c], v[i * 3 + c]);
        }
    const float centre[3] = {256.0f + r - 1.0f, 340.0f, 256.0f};
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(lo[c], centre[c] - 0.1f, 1e-3f) << "axis " << c;
        EXPECT_NEAR(hi[c], centre[c] + 0.1f, 1e-3f) << "axis " << c;
    }
    for (uint32_t i = 0; i < quads.quad_count * 4; i++) EXPECT_EQ(quads.colors[i], 0x0000FFu);

    // The one not drawn still flies.
    const float x = particle_list.elements[1].pos.x;
    particles_update(1.0f / 60.0f);
    ASSERT_EQ(particle_list.count, 2u);
    EXPECT_GT(particle_list.elements[1].pos.x, x);
}

} // namespace
