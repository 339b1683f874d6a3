// The frame as a player sees it: generated terrain, sky and distance fog, the
// map's wrap-around, a camera inside a block, text and a model in the picture,
// both GL paths, and the damage overlay.
#include "render_world_fixture.h"

#include "core/window.h"
#include "render/font.h"
#include "unit/render/render_kv6_builder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr float PI = 3.14159265f;

struct Ray {
    Vec3f origin, dir;
};

// The view ray through the centre of window pixel (px, py) of the free camera.
Ray pixel_ray(int px, int py) {
    const float tan_half = std::tan(settings.camera_fov * PI / 180.0f / 2.0f);
    const float aspect = static_cast<float>(settings.xres) / static_cast<float>(settings.yres);
    const Vec3f d = camera_direction();
    // right = d x up, up' = right x d
    Vec3f right = {-d.z, 0.0f, d.x};
    const float rl = std::sqrt(right.x * right.x + right.z * right.z);
    right = {right.x / rl, 0, right.z / rl};
    const Vec3f up = {right.y * d.z - right.z * d.y, right.z * d.x - right.x * d.z, right.x * d.y - right.y * d.x};
    const float nx = ((px + 0.5f) / static_cast<float>(settings.xres) * 2 - 1) * tan_half * aspect;
    const float ny = ((py + 0.5f) / static_cast<float>(settings.yres) * 2 - 1) * tan_half;
    return {camera.position, {d.x + nx * right.x + ny * up.x, d.y + nx * right.y + ny * up.y, d.z + nx * right.z + ny * up.z}};
}

void damaged_blocks_add(uint32_t x, uint32_t map_y, uint32_t h, int damage) {
    hashmap_put(damaged_blocks, damage_key(x, map_y, h), BlockDamage{damage, window_time(), -FLT_MAX});
}

int wrap512(int v) {
    return ((v % 512) + 512) % 512;
}

struct SurfaceCheck {
    int samples = 0;
    int matched = 0;
    int sky_samples = 0;
    int sky_matched = 0;
    int wrapped = 0;   // samples lying beyond the map's edge
    float nearest = 1; // smallest and largest fog share among the samples
    float farthest = 0;
};

class WorldPictureTest : public WorldTest {
protected:
    // What a pixel showing the top face of block (x, map y, z) at point p must
    // look like, given the block's colour.
    using Expectation = std::function<Rgb(Rgb color, Vec3f p, int x, int y, int z)>;

    // The texture fog: the block colour blended toward the fog colour by its
    // horizontal distance / render distance.
    Expectation texture_fog_look() {
        return [this](Rgb c, Vec3f p, int, int, int) {
            const float dx = p.x - camera.position.x, dz = p.z - camera.position.z;
            const float f = std::min(std::sqrt(dx * dx + dz * dz) / settings.render_distance, 1.0f);
            const Rgb fog = fog_rgb();
            return Rgb{static_cast<int>(c.r * (1 - f) + fog.r * f), static_cast<int>(c.g * (1 - f) + fog.g * f),
                       static_cast<int>(c.b * (1 - f) + fog.b * f)};
        };
    }

    // Marches view rays through the map; where a ray meets the top of a block
    // well inside the face, the pixel must look as `expected` says; where it
    // meets nothing, it shows the fog colour.
    SurfaceCheck check_surface(const std::vector<unsigned char>& rgba, int tolerance, const Expectation& expected) {
        SurfaceCheck out;
        const float r = settings.render_distance;
        const Rgb fog = fog_rgb();
        std::shared_lock<std::shared_mutex> guard(map_lock);
        for (int py = 8; py < settings.yres; py += 23) {
            for (int px = 8; px < settings.xres; px += 29) {
                const Ray ray = pixel_ray(px, py);
                const float len = std::sqrt(ray.dir.x * ray.dir.x + ray.dir.y * ray.dir.y + ray.dir.z * ray.dir.z);
                int prev_y = static_cast<int>(std::floor(ray.origin.y));
                bool hit = false, top = false;
                Vec3f p = ray.origin;
                int cx = 0, cy = 0, cz = 0;
                for (float t = 0; t < 250.0f; t += 0.01f) {
                    p = {ray.origin.x + ray.dir.x / len * t, ray.origin.y + ray.dir.y / len * t,
                         ray.origin.z + ray.dir.z / len * t};
                    cx = static_cast<int>(std::floor(p.x));
                    cy = static_cast<int>(std::floor(p.y));
                    cz = static_cast<int>(std::floor(p.z));
                    if (cy < 0) break;
                    if (cy <= 63 && blockmap_is_solid(&block_map, wrap512(cx), wrap512(cz), 63 - cy)) {
                        hit = true;
                        top = prev_y > cy;
                        break;
                    }
                    prev_y = cy;
                }
                const unsigned char* q = &rgba[(static_cast<size_t>(py) * settings.xres + px) * 4];
                const Rgb seen = {q[0], q[1], q[2]};
                if (!hit) {
                    if (ray.dir.y > 0.02f) {
                        out.sky_samples++;
                        out.sky_matched += near_color(seen, fog, 2);
                    }
                    continue;
                }
                const float fx = p.x - std::floor(p.x), fz = p.z - std::floor(p.z);
                const float dx = p.x - camera.position.x, dz = p.z - camera.position.z;
                const float distance = std::sqrt(dx * dx + dz * dz);
                if (!top || fx < 0.1f || fx > 0.9f || fz < 0.1f || fz > 0.9f || distance > r - 4) continue;
                const uint32_t c = blockmap_get_color(&block_map, wrap512(cx), wrap512(cz), 63 - cy);
                const Rgb color = {static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255),
                                   static_cast<int>(c & 255)};
                const Rgb want = expected(color, p, cx, cz, 63 - cy);
                out.samples++;
                out.matched += near_color(seen, want, tolerance);
                out.wrapped += p.x < 0 || p.x >= 512 || p.z < 0 || p.z >= 512;
                const float f = std::min(distance / r, 1.0f);
                out.nearest = std::min(out.nearest, f);
                out.farthest = std::max(out.farthest, f);
            }
        }
        return out;
    }

    static void expect_surface(const SurfaceCheck& s) {
        EXPECT_GT(s.samples, 40);
        EXPECT_GE(s.matched, s.samples * 85 / 100) << s.matched << " of " << s.samples;
        EXPECT_EQ(s.sky_matched, s.sky_samples);
        // Both near and far terrain were sampled, so the blend was seen at work.
        EXPECT_LT(s.nearest, 0.35f);
        EXPECT_GT(s.farthest, 0.6f);
    }

    // A red cube model as the intel of team 0, standing at map (x, y, z).
    void place_test_model(float x, float y, float z) {
        TestKv6 cube{8, 8, 8, 4, 4, 8, {}};
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                for (int k = 0; k < 8; k++) cube.voxels.push_back({i, j, k, 230, 20, 20});
        const std::vector<uint8_t> bytes = test_kv6_bytes(cube);
        ASSERT_TRUE(kv6_load_data(&model_intel, bytes.data(), bytes.size(), 0.2f));
        gamestate.gamemode = GAMEMODE_CTF;
        gamestate.ctf_state = {};
        gamestate.ctf_state.intel[0].pos = {x, y, z};
        gamestate.ctf_state.intel_flags = 2; // team 1's intel is carried: only team 0's is drawn
    }
};

TEST_F(WorldPictureTest, TerrainInBlockColoursUnderAFogColouredSky) {
    settings.greedy_meshing = 1; // top faces carry the block colour unshaded
    install_map("terrain", 1);
    mesh_all();
    place_camera(256.5f, 70.0f, 256.5f, 0.6f, 2.0f);
    render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    save_png("render_world_terrain");
    const std::vector<unsigned char> rgba = read_all();
    expect_surface(check_surface(rgba, 6, texture_fog_look()));
    // The top rows look above the horizon: nothing but sky.
    EXPECT_EQ(count_not(rgba, fog_rgb(), 2, 0, settings.yres - 40), 0);
    // The bottom rows are all ground.
    EXPECT_EQ(count_not(rgba, fog_rgb(), 2, 0, 0, settings.xres, 60), settings.xres * 60);
}

TEST_F(WorldPictureTest, PerBlockMesherTerrainUnderSmoothFog) {
    settings.smooth_fog = 1;
    install_map("terrain", 1);
    mesh_all();
    place_camera(256.5f, 70.0f, 256.5f, 0.6f, 2.0f);
    glColor3f(0.3f, 0.1f, 0.0f); // whatever colour is current must not tint the fog
    render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    save_png("render_world_smooth_fog");
    const std::vector<unsigned char> rgba = read_all();

    // The fog is the ambient light, taken back inside light 1's narrow cone
    // straight above the camera; lighting is per vertex with flat shading, so
    // a top face takes the light of its last corner (x + 1, h + 1, y). The
    // per-block mesher has already darkened the colour by the sun shade.
    const BlockMapSnapshot view = {block_map.width, block_map.depth, block_map.solid, nullptr, 0,
                                   block_map.height, 0, 0, block_map.width, block_map.height};
    const Rgb fog = fog_rgb();
    const Expectation spot_fog = [&](Rgb c, Vec3f, int x, int y, int z) {
        const int sun = chunk_sun_shade(&view, x, y, z);
        const float r = settings.render_distance;
        const Vec3f corner = {x + 1.0f, 64.0f - z, static_cast<float>(y)};
        const float lx = camera.position.x - corner.x, ly = 4 * r - corner.y, lz = camera.position.z - corner.z;
        const float cos_angle = ly / std::sqrt(lx * lx + ly * ly + lz * lz);
        const float spot = std::acos(cos_angle) <= 14.6304455f * PI / 180 ? std::pow(cos_angle, 128.0f) : 0.0f;
        auto channel = [&](int value, int fog_value) {
            const float shaded = static_cast<float>(value * sun / 127);
            const float lit = fog_value / 255.0f + spot * (cos_angle * shaded / 255.0f - fog_value / 255.0f);
            return static_cast<int>(std::lround(std::clamp(lit, 0.0f, 1.0f) * 255));
        };
        return Rgb{channel(c.r, fog.r), channel(c.g, fog.g), channel(c.b, fog.b)};
    };
    expect_surface(check_surface(rgba, 4, spot_fog));
    EXPECT_EQ(count_not(rgba, fog, 2, 0, settings.yres - 40), 0);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(WorldPictureTest, TerrainContinuesAcrossTheMapEdge) {
    settings.greedy_meshing = 1;
    install_map("terrain", 1);
    mesh_all();
    // At map x = 2 looking toward -x, a few blocks above the ground: what lies
    // ahead is the far side of the map.
    float ground = 0;
    for (int x : {0, 2, 500, 511}) {
        uint32_t color;
        int z;
        blockmap_column_top(&block_map, x, 256, &color, &z);
        ground = std::max(ground, 64.0f - static_cast<float>(z));
    }
    place_camera(2.0f, ground + 8.0f, 256.5f, 3 * PI / 2, 1.95f);
    render();
    save_png("render_world_edge");
    const std::vector<unsigned char> rgba = read_all();
    const SurfaceCheck s = check_surface(rgba, 6, texture_fog_look());
    expect_surface(s);
    EXPECT_GT(s.wrapped, s.samples / 2);

    int count = 0;
    const ChunkDrawEntry* list = chunk_draw_list(&count);
    int copies = 0, column31 = 0;
    for (int i = 0; i < count; i++) {
        if (list[i].wrap_x == -1) {
            copies++;
            column31 += list[i].chunk->x == 31;
            EXPECT_GE(list[i].chunk->x, 32 - 9); // at most b = 9 columns beyond the edge
        }
        if (i > 0) {
            EXPECT_LE(list[i - 1].distance, list[i].distance);
        }
    }
    EXPECT_GT(copies, 5);
    EXPECT_GT(column31, 0);
}

TEST_F(WorldPictureTest, FogMaskIsHalfWayAt64AndCompleteAt128) {
    settings.greedy_meshing = 1; // no sun shading: the walls' -x faces are 0.75 white
    install_map(nullptr);
    for (int y = 240; y < 250; y++)
        for (int z = 20; z < 50; z++) set_block(320, y, z, 255, 255, 255); // 64 ahead
    for (int y = 262; y < 272; y++)
        for (int z = 20; z < 50; z++) set_block(384, y, z, 255, 255, 255); // 128 ahead
    mesh_all();
    place_camera(256.0f, 28.0f, 256.0f, PI / 2, PI / 2);
    render();
    save_png("render_world_fog_mask");
    const Rgb fog = fog_rgb();
    float sx, sy;
    ASSERT_TRUE(project({320.0f, 28.0f, 245.0f}, &sx, &sy));
    const Rgb half = pixel(static_cast<int>(sx), static_cast<int>(sy));
    const float f = 127.5f / 255.0f;
    const Rgb expected = {static_cast<int>(191 * (1 - f) + fog.r * f), static_cast<int>(191 * (1 - f) + fog.g * f),
                          static_cast<int>(191 * (1 - f) + fog.b * f)};
    EXPECT_TRUE(near_color(half, expected, 4)) << half << " expected " << expected;
    ASSERT_TRUE(project({384.0f, 28.0f, 267.0f}, &sx, &sy));
    const Rgb full = pixel(static_cast<int>(sx), static_cast<int>(sy));
    EXPECT_TRUE(near_color(full, fog, 2)) << full;
}

void draw_marker(uikit::Context*, float, float) {
    glColor3f(1, 1, 1);
    quad_draw(10, 30, 20, 20);
}

TEST_F(WorldPictureTest, CameraInsideABlockSeesOnlyTheFogColourWithThe2dLayer) {
    install_map(nullptr);
    mesh_all();
    screen_.render_2d = draw_marker;
    place_camera(256.5f, 0.5f, 256.5f, 0.3f, 1.9f); // inside the floor at z = 63
    render();
    save_png("render_world_inside_block");
    const std::vector<unsigned char> rgba = read_all();
    EXPECT_EQ(count_not(rgba, fog_rgb(), 1), 20 * 20);
    EXPECT_TRUE(near_color(pixel(20, 20), {255, 255, 255}, 0));

    // Just above the floor the floor is seen.
    place_camera(256.5f, 1.5f, 256.5f, 0.3f, 2.4f);
    render();
    EXPECT_GT(count_not(read_all(), fog_rgb(), 4), settings.xres * settings.yres / 4);
}

TEST_F(WorldPictureTest, MapLoadingShowsBlackAndSkipsTheWorld) {
    install_map(nullptr);
    mesh_all();
    gamestate.map_loading = 1;
    place_camera(256.5f, 20.0f, 256.5f, 0.3f, 2.4f);
    render();
    EXPECT_EQ(count_not(read_all(), {0, 0, 0}, 0), 0);
    gamestate.map_loading = 0;
}

// A new map's world appears in one frame, once every chunk of its rebuild is
// uploaded: until then the frame stays black behind the loading screen.
TEST_F(WorldPictureTest, NewMapIsDrawnOnlyOnceEveryChunkHasArrived) {
    install_map("terrain", 2);
    chunk_init(0); // this test runs the jobs itself, in its own order
    place_camera(256.5f, 70.0f, 256.5f, 0.6f, 2.0f);
    chunk_rebuild_all();
    EXPECT_EQ(gamestate.map_meshing, 1);
    std::vector<ChunkJob> jobs;
    for (ChunkJob job; channel_size(chunk_jobs) > 0;) {
        channel_take(chunk_jobs, &job);
        jobs.push_back(job);
    }
    ASSERT_EQ(jobs.size(), static_cast<size_t>(CHUNK_REBUILD_JOBS));
    auto run = [](const ChunkJob& job) {
        ChunkResult r;
        chunk_process_job(job, &r);
        channel_put(chunk_results, r);
    };
    // Every chunk but the last one queued: the centre of the view is meshed.
    // The frames upload them in batches, and show nothing meanwhile.
    for (size_t i = 0; i + 1 < jobs.size(); i++)
        if (jobs[i].chunk != jobs.back().chunk) run(jobs[i]);
    for (int frame = 0; channel_size(chunk_results) > 0; frame++) {
        ASSERT_LT(frame, 10);
        render();
        EXPECT_EQ(count_not(read_all(), {0, 0, 0}, 0), 0) << "nothing of the world before the last chunk";
    }
    EXPECT_EQ(chunk_rebuild_waiting(), 1);
    run(jobs.back());
    render();
    EXPECT_EQ(chunk_rebuild_waiting(), 0);
    EXPECT_EQ(gamestate.map_meshing, 0);
    EXPECT_GT(count_not(read_all(), fog_rgb(), 8), settings.xres * settings.yres / 4) << "the whole world at once";
}

std::string system_font() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fonts/truetype/terminus", error))
        if (entry.path().extension() == ".ttf") return entry.path().string();
    return {};
}

void draw_title(uikit::Context*, float, float) {
    glColor3f(1, 0, 1);
    font_text_draw("PITCHMOOR", 100, 550, 32);
}

TEST_F(WorldPictureTest, TextAndModelAreDrawnWhereExpected) {
    const std::string font = system_font();
    ASSERT_FALSE(font.empty());
    font_init_files(font.c_str(), font.c_str());
    install_map("terrain", 1);
    mesh_all();
    place_camera(256.5f, 70.0f, 256.5f, 0.6f, 2.0f);
    // The model hangs in the air 12 blocks ahead of the camera, level with it.
    const Vec3f d = camera_direction();
    const float mx = 256.5f + std::sin(0.6f) * 12, mz = 256.5f + std::cos(0.6f) * 12;
    place_test_model(mx, mz, 63.0f - 69.0f);
    screen_.render_2d = draw_title;
    render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    save_png("render_world_text_model");
    const std::vector<unsigned char> rgba = read_all();

    // The model: its centre is 0.8 above its map position (pivot at the bottom).
    float sx, sy;
    ASSERT_TRUE(project({mx, 70.0f + 0.8f, mz}, &sx, &sy));
    const Rgb centre = pixel(static_cast<int>(sx), static_cast<int>(sy));
    EXPECT_GT(centre.r, 60) << centre;
    EXPECT_GT(centre.r, 2 * centre.g) << centre;
    EXPECT_GT(centre.r, 2 * centre.b) << centre;
    // Nothing red a model's width beside it.
    const Rgb beside = pixel(static_cast<int>(sx) + 120, static_cast<int>(sy));
    EXPECT_FALSE(beside.r > 2 * beside.g && beside.r > 2 * beside.b && beside.r > 60) << beside;
    (void)d;

    // The text: every fully covered (pure magenta) pixel lies in its box.
    const float width = font_text_width("PITCHMOOR", 32);
    int inside = 0, outside = 0;
    for (int y = 0; y < settings.yres; y++)
        for (int x = 0; x < settings.xres; x++) {
            const unsigned char* p = &rgba[(static_cast<size_t>(y) * settings.xres + x) * 4];
            if (p[0] != 255 || p[1] != 0 || p[2] != 255) continue;
            const bool in_box = x >= 100 && x <= 100 + width && y <= 550 && y >= 550 - 32;
            (in_box ? inside : outside)++;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    font_cache_flush();
}

TEST_F(WorldPictureTest, BufferObjectsAndDisplayListsDrawTheSamePicture) {
    install_map("terrain", 3);
    place_test_model(300.0f, 280.0f, 10.0f);
    place_camera(280.0f, 62.0f, 250.0f, 0.5f, 1.95f);

    std::vector<unsigned char> pictures[2];
    for (int pass = 0; pass < 2; pass++) {
        settings.force_displaylist = pass;
        displaylist_choose_path(2, settings.force_displaylist);
        ASSERT_EQ(displaylist_use_buffers, pass == 0);
        chunk_init(4); // fresh chunk records, so every mesh is made on this path
        kv6_release_all();
        mesh_all();
        render();
        save_png(pass == 0 ? "render_world_buffers" : "render_world_displaylists");
        pictures[pass] = read_all();
    }
    int differing = 0;
    for (size_t i = 0; i < pictures[0].size(); i += 4)
        for (int c = 0; c < 3; c++)
            if (std::abs(pictures[0][i + c] - pictures[1][i + c]) > 3) {
                differing++;
                break;
            }
    EXPECT_LT(differing, settings.xres * settings.yres / 500);
    EXPECT_GT(count_not(pictures[0], fog_rgb(), 8), settings.xres * settings.yres / 4);
}

TEST_F(WorldPictureTest, DamagedBlockIsDarkenedUntilItExpiresOrGoes) {
    settings.greedy_meshing = 0; // unit faces, exactly those of the overlay
    install_map(nullptr);
    for (int y = 250; y < 263; y++)
        for (int z = 30; z < 50; z++) set_block(262, y, z, 200, 200, 200);
    mesh_all();
    place_camera(256.0f, 23.5f, 256.5f, PI / 2, PI / 2);
    float sx, sy;
    ASSERT_TRUE(project({262.0f, 23.5f, 256.5f}, &sx, &sy)); // block (262, 256, z 40), h 23
    const int px = static_cast<int>(sx), py = static_cast<int>(sy);

    play_frame();
    const Rgb plain = pixel(px, py);
    damaged_blocks_add(262, 256, 23, 100);
    play_frame();
    save_png("render_world_damage");
    const Rgb dark = pixel(px, py);
    // Black at alpha 191 over the face; the overlay is fogged like the face (6 blocks).
    const Rgb fog = fog_rgb();
    const double f = 6.0 / 128.0, a = 191.0 / 255.0;
    EXPECT_NEAR(dark.r, plain.r * (1 - a) + fog.r * f * a, 3) << plain << " " << dark;
    EXPECT_NEAR(dark.g, plain.g * (1 - a) + fog.g * f * a, 3) << plain << " " << dark;
    EXPECT_NEAR(dark.b, plain.b * (1 - a) + fog.b * f * a, 3) << plain << " " << dark;
    EXPECT_EQ(damaged_blocks.count, 1);
    // The block below keeps its colour (same sun shade).
    ASSERT_TRUE(project({262.0f, 22.5f, 256.5f}, &sx, &sy));
    EXPECT_TRUE(near_color(pixel(static_cast<int>(sx), static_cast<int>(sy)), plain, 2));

    // Ten seconds after the last hit the entry is dropped.
    hashmap_get(damaged_blocks, damage_key(262, 256, 23))->hit_time = window_time() - 10.5f;
    play_frame();
    EXPECT_EQ(damaged_blocks.count, 0);
    EXPECT_TRUE(near_color(pixel(px, py), plain, 1));

    // A removed block loses its entry at the next frame.
    damaged_blocks_add(262, 256, 23, 50);
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_remove(&block_map, 262, 256, 40);
    }
    play_frame();
    EXPECT_EQ(damaged_blocks.count, 0);
}

} // namespace

namespace {

class BuildPreviewTest : public GlWindowTest {};

TEST_F(BuildPreviewTest, BlocksBeyondTheSupplyAreOutlinedInRed) {
    // Looking straight down on 14 cells in a row (x = 2, 4, .., 28; z = -10):
    // 20 pixels per block, the cells' x = const edges on pixel columns.
    clear(0, 0, 0);
    matrix_ortho(matrix_projection, -0.025f, 39.975f, 0, 30, -100, 100);
    matrix_identity(matrix_view);
    matrix_rotate(matrix_view, 90, 1, 0, 0);
    matrix_identity(matrix_model);
    matrix_upload_projection();
    matrix_upload();
    int32_t cells[14][3];
    for (int k = 0; k < 14; k++) {
        cells[k][0] = 2 + 2 * k;
        cells[k][1] = 0;
        cells[k][2] = -10;
    }
    build_preview_draw(cells, 14, 10);
    save_png("render_build_preview");
    for (int k = 0; k < 14; k++) {
        const Rgb expected = k < 10 ? Rgb{255, 255, 255} : Rgb{255, 0, 0};
        const Rgb other = k < 10 ? Rgb{255, 0, 0} : Rgb{255, 255, 255};
        int seen = 0, wrong = 0;
        for (int x = 40 + 40 * k - 1; x <= 40 + 40 * k + 1; x++) {
            seen += near_color(pixel(x, 190), expected, 0);
            wrong += near_color(pixel(x, 190), other, 0);
        }
        EXPECT_GT(seen, 0) << "block " << k + 1;
        EXPECT_EQ(wrong, 0) << "block " << k + 1;
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
}

} // namespace
