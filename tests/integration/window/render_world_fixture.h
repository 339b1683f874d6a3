#pragma once
// A drawable world for frame tests: a window, the generated textures, the
// chunk workers meshing a map, and a screen that shows the world.

#include "gl_window_fixture.h"
#include "mesh_all.h"

#include "render/screen.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/game_step.h"
#include "game/gamestate.h"
#include "mapgen/mapgen.h"
#include "render/chunk.h"
#include "render/model.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "render/view.h"
#include "world/map.h"

#include <chrono>
#include <cstring>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>

class WorldTest : public GlWindowTest {
protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        if (HasFatalFailure()) return;
        texture_generate();
        world_init();
        chunk_init(4);
        screen_ = {};
        screen_.render_world = 1;
        screen_active = &screen_;
        client_state_reset();
        gamestate.gamemode = 255; // no game-mode objects unless a test sets them up
        player_muzzle_place = player_muzzle; // as app wires it
    }

    void TearDown() override {
        player_muzzle_place = nullptr;
        chunk_stop_workers();
        kv6_release_all();
        hashmap_reset(damaged_blocks, 16);
        GlWindowTest::TearDown();
    }

    // Replaces the map by a generated one ("terrain", "flat") or, with a null
    // kind, by the empty map (a floor at z = 63).
    void install_map(const char* kind, uint32_t seed = 1) {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        if (kind)
            ASSERT_TRUE(mapgen_generate(&block_map, kind, seed));
        else
            blockmap_create(&block_map, 512, 512, 64, nullptr, 0);
    }

    void set_block(int x, int y, int z, uint8_t r, uint8_t g, uint8_t b) {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, x, y, z, static_cast<uint32_t>(b) | (g << 8) | (r << 16));
    }

    // Queues the whole map and uploads until every chunk has its mesh.
    void mesh_all() { ASSERT_TRUE(::mesh_all()) << "meshing did not finish"; }

    // Camera at a render-frame point, looking along yaw and pitch (radians).
    void place_camera(float x, float y, float z, float yaw, float pitch) {
        camera.mode = CAM_FREE;
        camera.follow_attached = false;
        camera.position = {x, y, z};
        camera.yaw = yaw;
        camera.pitch = pitch;
    }

    void render() { frame_render(); }
    // What the frame loop runs after the simulation steps: the game's part of
    // the frame (with no input read), then the drawing.
    void play_frame() {
        game_step(0);
        frame_render();
    }

    // Window position (y from the bottom) of a render-frame point for the
    // current camera; false behind the camera.
    bool project(Vec3f p, float* sx, float* sy) {
        camera_apply();
        mat4 pv;
        std::memcpy(pv, matrix_projection, sizeof pv);
        matrix_multiply(pv, matrix_view);
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float out[4];
        matrix_vector(pv, in, out);
        if (out[3] <= 0) return false;
        *sx = (out[0] / out[3] + 1) * 0.5f * static_cast<float>(settings.xres);
        *sy = (out[1] / out[3] + 1) * 0.5f * static_cast<float>(settings.yres);
        return true;
    }

    Rgb fog_rgb() const {
        return {static_cast<int>(std::lround(gamestate.fog_color[0] * 255)),
                static_cast<int>(std::lround(gamestate.fog_color[1] * 255)),
                static_cast<int>(std::lround(gamestate.fog_color[2] * 255))};
    }

    Screen screen_ = {};
};
