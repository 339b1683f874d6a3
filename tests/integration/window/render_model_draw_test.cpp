// KV6 models on screen: team colours, tint, both drawing styles, the light
// taken from the map, and rebuilding after a release.
#include "gl_window_fixture.h"

#include "game/gamestate.h"
#include "render/model.h"
#include "render/texture.h"
#include "unit/render/render_kv6_builder.h"
#include "world/map.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

class ModelDrawTest : public GlWindowTest {
protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        if (HasFatalFailure()) return;
        texture_generate();
        saved_teams_[0] = gamestate.teams[0];
        saved_teams_[1] = gamestate.teams[1];
        gamestate.teams[0].red = 200, gamestate.teams[0].green = 100, gamestate.teams[0].blue = 40;
        gamestate.teams[1].red = 20, gamestate.teams[1].green = 180, gamestate.teams[1].blue = 240;
        // A white voxel at x 0 and a team-colour voxel at x 1, one voxel deep,
        // their tops facing up (normal index 0: straight up in render axes).
        TestKv6 fixture{2, 1, 1, 1.0f, 0.5f, 0.5f, {}};
        fixture.voxels.push_back({0, 0, 0, 255, 255, 255, 0xFF, 0});
        fixture.voxels.push_back({1, 0, 0, 0, 0, 0, 0xFF, 0});
        bytes_ = test_kv6_bytes(fixture);
        ASSERT_TRUE(kv6_load_data(&model_, bytes_.data(), bytes_.size(), 1.0f));
    }
    void TearDown() override {
        kv6_release(&model_);
        gamestate.teams[0] = saved_teams_[0];
        gamestate.teams[1] = saved_teams_[1];
        GlWindowTest::TearDown();
    }

    // Looking straight down at the origin from 4 above, -z at the top.
    void look_down() {
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        clear(0, 0, 0);
        matrix_perspective(matrix_projection, 70.0f * 3.14159265f / 180.0f,
                           static_cast<float>(settings.xres) / static_cast<float>(settings.yres), 0.1f, 100.0f);
        matrix_lookat(matrix_view, 0, 4, 0, 0, 0, 0, 0, 0, -1);
        matrix_identity(matrix_model);
        matrix_upload_projection();
        matrix_upload();
        const float light[4] = {0.0f, -1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        kv6_light_at(-1, 0, 0); // in the open: 0.5
    }

    // Pixel of a render-frame point.
    Rgb at(float x, float y, float z) {
        mat4 pv;
        std::memcpy(pv, matrix_projection, sizeof pv);
        matrix_multiply(pv, matrix_view);
        const float in[4] = {x, y, z, 1};
        float out[4];
        matrix_vector(pv, in, out);
        return pixel(static_cast<int>((out[0] / out[3] + 1) * 0.5f * settings.xres),
                     static_cast<int>((out[1] / out[3] + 1) * 0.5f * settings.yres));
    }
    Rgb white_voxel() { return at(-0.5f, 0.5f, 0.0f); }
    Rgb team_voxel() { return at(0.5f, 0.5f, 0.0f); }

    static void expect_team_share(const Rgb& team_px, const Rgb& white_px, const uint8_t rgb[3]) {
        EXPECT_NEAR(team_px.r, white_px.r * rgb[0] * 0.75 / 255.0, 2) << team_px << " vs " << white_px;
        EXPECT_NEAR(team_px.g, white_px.g * rgb[1] * 0.75 / 255.0, 2) << team_px << " vs " << white_px;
        EXPECT_NEAR(team_px.b, white_px.b * rgb[2] * 0.75 / 255.0, 2) << team_px << " vs " << white_px;
    }

    Kv6Model model_;
    std::vector<uint8_t> bytes_;
    TeamInfo saved_teams_[2];
};

TEST_F(ModelDrawTest, TeamVoxelsTakeThreeQuartersOfTheTeamColourAndBlackOtherwise) {
    for (int voxlap : {0, 1}) {
        SCOPED_TRACE(voxlap ? "points" : "faces");
        settings.voxlap_models = voxlap;
        Rgb white[3], team[3];
        const int team_ids[3] = {0, 1, -1};
        for (int i = 0; i < 3; i++) {
            look_down();
            kv6_draw(&model_, team_ids[i]);
            save_png(std::string("render_model_team_") + (voxlap ? "points_" : "faces_") + std::to_string(i));
            white[i] = white_voxel();
            team[i] = team_voxel();
        }
        ASSERT_GT(white[0].r, 100) << white[0];
        uint8_t rgb[3] = {200, 100, 40};
        expect_team_share(team[0], white[0], rgb);
        rgb[0] = 20, rgb[1] = 180, rgb[2] = 240;
        expect_team_share(team[1], white[1], rgb);
        EXPECT_TRUE(near_color(team[2], {0, 0, 0}, 0)) << team[2];
        // The body is the same whatever the team.
        EXPECT_TRUE(near_color(white[0], white[1], 0));
        EXPECT_TRUE(near_color(white[0], white[2], 0));
    }
    // The points were drawn with the GLSL program and left no program bound.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

bool no_shader() { return false; }

TEST_F(ModelDrawTest, FixedFunctionPointsWithoutTheShader) {
    bool (*saved)() = kv6_points_use_shader;
    kv6_points_use_shader = no_shader;
    settings.voxlap_models = 1;
    look_down();
    kv6_draw(&model_, 0);
    save_png("render_model_points_fixed");
    const Rgb white = white_voxel();
    EXPECT_GT(white.r, 100) << white;
    uint8_t rgb[3] = {200, 100, 40};
    expect_team_share(team_voxel(), white, rgb);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    kv6_points_use_shader = saved;
}

TEST_F(ModelDrawTest, TintedModelDrawsItsVoxelsInTheTint) {
    look_down();
    kv6_draw(&model_, 0);
    const Rgb white = white_voxel();
    kv6_release(&model_);

    // Same model, its own voxel coloured: tinted, only the tint shows.
    TestKv6 fixture{2, 1, 1, 1.0f, 0.5f, 0.5f, {}};
    fixture.voxels.push_back({0, 0, 0, 10, 200, 10, 0xFF, 0});
    fixture.voxels.push_back({1, 0, 0, 0, 0, 0, 0xFF, 0});
    const std::vector<uint8_t> bytes = test_kv6_bytes(fixture);
    ASSERT_TRUE(kv6_load_data(&model_, bytes.data(), bytes.size(), 1.0f));
    model_.tinted = 1;
    model_.tint[0] = 1.0f, model_.tint[1] = 0.5f, model_.tint[2] = 0.25f;
    look_down();
    kv6_draw(&model_, 0);
    save_png("render_model_tinted");
    const Rgb tinted = white_voxel();
    EXPECT_NEAR(tinted.r, white.r * 1.0, 2) << tinted;
    EXPECT_NEAR(tinted.g, white.g * 0.5, 2) << tinted;
    EXPECT_NEAR(tinted.b, white.b * 0.25, 2) << tinted;
    uint8_t rgb[3] = {200, 100, 40};
    expect_team_share(team_voxel(), white, rgb);
}

TEST_F(ModelDrawTest, ReleasedOrRestyledModelsRebuild) {
    look_down();
    kv6_draw(&model_, 0);
    EXPECT_EQ(model_.built, 1);
    const Rgb first = white_voxel();
    kv6_release(&model_);
    EXPECT_EQ(model_.built, 0);
    look_down();
    kv6_draw(&model_, 0);
    EXPECT_EQ(model_.built, 1);
    EXPECT_TRUE(near_color(white_voxel(), first, 0));

    // A style switch without a release still draws in the new style.
    settings.voxlap_models = 1;
    look_down();
    kv6_draw(&model_, 0);
    EXPECT_EQ(model_.built_points, 1);
    EXPECT_GT(white_voxel().r, 100);

    // An emptied model draws nothing.
    kv6_check_size(&model_, 0.5f);
    kv6_release(&model_);
    look_down();
    kv6_draw(&model_, 0);
    EXPECT_EQ(count_not(read_all(), {0, 0, 0}, 0), 0);
}

TEST_F(ModelDrawTest, LightComesFromTheBlocksOnTheDiagonalTowardTheSky) {
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        blockmap_create(&block_map, 512, 512, 64, nullptr, 0);
    }
    auto light = [](int x, int y, int z) {
        kv6_light_at(x, y, z);
        float ambient[4], diffuse[4];
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(ambient[0], diffuse[0]);
        EXPECT_FLOAT_EQ(ambient[3], 1.0f);
        return ambient[0];
    };
    EXPECT_FLOAT_EQ(light(10, 1, 10), 0.5f);  // in the open
    EXPECT_FLOAT_EQ(light(-1, 1, 10), 0.5f);  // outside the map
    // Render point (10, 1, 10) looks at map (10, 9 - i, 61 - i), weights 18 - 2i.
    auto put = [](int i) {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, 10, 9 - i, 61 - i, 0x808080);
    };
    put(0);
    put(8);
    EXPECT_NEAR(light(10, 1, 10), (127 - 18 - 2) / 127.0f * 0.5f, 1e-6);
    for (int i = 1; i < 8; i++) put(i);
    EXPECT_NEAR(light(10, 1, 10), 37 / 127.0f * 0.5f, 1e-6);
    // The diagonal starts at the point: the same blocks do not shade a point
    // high above them, whose walk ends at the top of the map.
    EXPECT_NEAR(light(10, 60, 10), 0.5f, 1e-6);
}

} // namespace
