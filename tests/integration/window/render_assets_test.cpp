// The program's own data files (made by the build's generator) through the
// loaders the program uses: every model, picture and font loads cleanly, the
// models fit their size limits and are visible when drawn.
#include "gl_window_fixture.h"

#include "render/font.h"
#include "render/model.h"
#include "render/texture.h"

#include <array>
#include <cstring>

namespace {

// Passes only when none of the three upper-case level words occurs anywhere in the captured text.
// An empty log passes too, so the tests also check the loaded data itself.
bool clean(const std::string& log) {
    return log.find("WARN") == std::string::npos && log.find("ERROR") == std::string::npos &&
           log.find("FATAL") == std::string::npos;
}

// Holds the address of a global model, so the table can be built before anything is loaded; the
// sizes and scale behind the pointer mean something only after kv6_init_models.
struct Named {
    const char* name;
    Kv6Model* model;
    float limit; // 0: none
};

const Named MODELS[] = {
    {"playerdead", &model_playerdead, 0},     {"playerhead", &model_playerhead, 1.2f},
    {"playertorso", &model_playertorso, 1.8f}, {"playertorsoc", &model_playertorsoc, 1.6f},
    {"playerarms", &model_playerarms, 2},     {"playerleg", &model_playerleg, 2},
    {"playerlegc", &model_playerlegc, 1.6f},  {"intel", &model_intel, 0},
    {"cp", &model_cp, 0},                     {"semi", &model_semi, 2.25f},
    {"smg", &model_smg, 2.25f},               {"shotgun", &model_shotgun, 2.25f},
    {"spade", &model_spade, 2.25f},           {"block", &model_block, 2.25f},
    {"grenade", &model_grenade, 2.25f},       {"semitracer", &model_semitracer, 0},
    {"smgtracer", &model_smgtracer, 0},       {"shotguntracer", &model_shotguntracer, 0},
    {"semicasing", &model_semicasing, 0},     {"smgcasing", &model_smgcasing, 0},
    {"shotguncasing", &model_shotguncasing, 0},
};

class AssetsTest : public GlWindowTest {};

TEST_F(AssetsTest, EveryModelLoadsCleanlyAndFitsItsLimit) {
    // The capture has to exist before the loaders run, or their messages would be missed.
    LogCapture log;
    kv6_init_models();
    EXPECT_TRUE(clean(log.text())) << log.text();
    EXPECT_EQ(model_block.tinted, 1);
    for (const Named& m : MODELS) {
        SCOPED_TRACE(m.name);
        EXPECT_GT(m.model->voxel_count, 0u);
        // The longest side in voxels times the model's scale gives its size in world units: 40
        // voxels at a scale of 0.05 make 2.0, which fits a limit of 2.25.
        const int largest = std::max({m.model->size_x, m.model->size_y, m.model->size_z});
        if (m.limit > 0) {
            EXPECT_LE(static_cast<float>(largest) * m.model->scale, m.limit);
        }
    }
    EXPECT_FLOAT_EQ(model_cp.scale, 0.278f);
    EXPECT_FLOAT_EQ(model_semicasing.scale, 0.0125f);
}

TEST_F(AssetsTest, EveryModelIsVisibleInBothStyles) {
    kv6_init_models();
    texture_generate();
    for (int voxlap : {0, 1}) {
        settings.voxlap_models = voxlap;
        for (const Named& m : MODELS) {
            SCOPED_TRACE(testing::Message() << m.name << (voxlap ? " points" : " faces"));
            glEnable(GL_DEPTH_TEST);
            // All models share one window, so colour and depth are both wiped; otherwise the
            // previous model would be counted or would hide this one.
            clear(0, 0, 0);
            matrix_perspective(matrix_projection, 1.2f, 800.0f / 600.0f, 0.1f, 100.0f);
            // Far enough back for the largest model (the control point, 2+ blocks).
            matrix_lookat(matrix_view, 2.5f, 2.5f, 4.0f, 0, 0.5f, 0, 0, 1, 0);
            matrix_identity(matrix_model);
            matrix_upload_projection();
            matrix_upload();
            const float light[4] = {0.0f, -1.0f, 1.0f, 0.0f};
            // GL transforms a light position by the modelview matrix current at this call, so it
            // follows matrix_upload and comes before the model is scaled. The zero w makes it a
            // direction, not a point.
            glLightfv(GL_LIGHT0, GL_POSITION, light);
            kv6_light_at(-1, 0, 0);
            // Small models are scaled up so each covers a fair part of the view.
            const float largest = std::max({m.model->size_x, m.model->size_y, m.model->size_z}) * m.model->scale;
            // Brings the longest side to 2 units: a model 0.5 units long grows by 4, one 4 units
            // long shrinks by half.
            const float grow = 2.0f / largest;
            matrix_scale(matrix_model, grow, grow, grow);
            kv6_draw(m.model, 0);
            matrix_identity(matrix_model);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // Counts pixels with some channel above 4, out of 800 x 600 = 480000; a model that
            // draws nothing leaves 0.
            EXPECT_GT(count_not(read_all(), {0, 0, 0}, 4), 500);
            if (std::strcmp(m.name, "cp") == 0) save_png(voxlap ? "render_assets_cp_points" : "render_assets_cp");
        }
    }
    // Done while the context is still current, as TearDown destroys the window.
    kv6_release_all();
}

TEST_F(AssetsTest, EveryPictureAndBothFontsLoadCleanly) {
    LogCapture log;
    font_init();
    texture_init();
    EXPECT_TRUE(clean(log.text())) << log.text();
    const Texture* all[] = {&texture_splash,      &texture_health,       &texture_block,        &texture_grenade,
                            &texture_semiammo,    &texture_smgammo,      &texture_shotgunammo,  &texture_semi,
                            &texture_smg,         &texture_shotgun,      &texture_white,        &texture_target,
                            &texture_indicator,   &texture_player,       &texture_medical,      &texture_intel,
                            &texture_command,     &texture_tracer,       &texture_ui_wait,      &texture_ui_join,
                            &texture_ui_reload,   &texture_ui_bg,        &texture_ui_input,     &texture_ui_box_empty,
                            &texture_ui_box_check, &texture_ui_collapsed, &texture_ui_expanded, &texture_ui_flags,
                            &texture_ui_alert,    &texture_palette,      &texture_map,          &texture_fog,
                            &texture_blank};
    for (const Texture* t : all) {
        // GL never hands out 0 as a texture name, so 0 would mean that no texture was created.
        EXPECT_NE(t->id, 0u);
        EXPECT_GT(t->width, 0);
    }
    // The generated ones: the palette cell (5, 2) and its gap, the fog mask's
    // centre, half radius and corner, and the transparent blank.
    auto texel = [](const Texture& t, int x, int y) {
        // Reads the copy in memory, not the GL texture: rows of width texels, four bytes each.
        const unsigned char* p = t.pixels + (static_cast<size_t>(y) * t.width + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Cells repeat every 8 pixels, so cell (5, 2) starts at (40, 16). Its colour fills 6 x 6
    // pixels, up to (45, 21); column 46 and row 22 are already the transparent gap.
    EXPECT_EQ(texel(texture_palette, 40, 16), (std::array<int, 4>{255, 175, 95, 255}));
    EXPECT_EQ(texel(texture_palette, 45, 21), (std::array<int, 4>{255, 175, 95, 255}));
    EXPECT_EQ(texel(texture_palette, 46, 16)[3], 0);
    EXPECT_EQ(texel(texture_palette, 40, 22)[3], 0);
    EXPECT_EQ(texel(texture_fog, 256, 256), (std::array<int, 4>{0, 0, 0, 255}));
    // The mask brightens with distance from (256, 256): 128 of 256 pixels out gives 127.5, cut to
    // 127. The corner, about 362 away, stays capped at 255.
    EXPECT_EQ(texel(texture_fog, 384, 256), (std::array<int, 4>{127, 127, 127, 255}));
    EXPECT_EQ(texel(texture_fog, 256, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(texel(texture_fog, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(texel(texture_blank, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(texture_map.width, 512);

    // Both faces bake and measure.
    for (int type : {FONT_FIXEDSYS, FONT_TERMINAL}) {
        // The font lookups below take the face from this global, not from an argument.
        font_type = type;
        EXPECT_NE(font_find(16), nullptr);
        EXPECT_GT(font_text_width("Pitchmoor", 16), 20.0f);
    }
    // The global outlives this test, so the choice made by the loop must not carry over to later
    // ones.
    font_type = FONT_FIXEDSYS;
    font_cache_flush();
}

} // namespace
