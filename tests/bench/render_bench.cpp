// Frame figures on a generated 512 x 512 x 64 terrain map at 800 x 600, from
// a high camera looking across the map, with 32 players, 1000 particles, two
// grenades and four tracers in the view: milliseconds per frame (the whole
// frame_render and the buffer swap, finished with glFinish; each run the mean
// of 5 frames; the swap's own share beside it as swap_ms),
// leaving out the direction groups that face away from the camera against
// drawing every group (the frame's work before direction groups), in
// interleaved rounds, for the per-block and the greedy mesher, on the
// buffer-object path and on display lists. Counters: chunks and quads drawn,
// quads left out, and the pixels in which the frame differs from the whole
// frame and from the frame of meshes in the meshers' own order (0: identical).
// Needs a display and the models: run under xvfb-run (with
// LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer) from the run directory.

#include "core/config.h"
#include "base/log.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "render/chunk.h"
#include "render/displaylist.h"
#include "render/screen.h"
#include "render/model.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "world/map.h"

#include "integration/window/mesh_all.h"
#include "gl_window.h"
#include "interleave.h"
#include "mapgen/mapgen.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

Screen bench_screen = {};
constexpr int FRAMES = 5;

// The view: high above (40, 40), towards the map's centre, a little down.
constexpr float EYE_X = 40.0f, EYE_Y = 90.0f, EYE_Z = 40.0f;

float ground_height(int x, int z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    for (int mz = 0; mz < MAP_SIZE_Z; mz++)
        if (blockmap_is_solid(&block_map, x, z, mz)) return top_height_from_map_z(static_cast<float>(mz));
    return 0.0f;
}

// Players, particles, grenades and tracers where the camera looks, 60 to 100
// blocks out along the view.
void populate() {
    player_reset_all();
    locked_list_init(particle_list, 1024);
    locked_list_init(grenade_list, 32);
    locked_list_init(tracer_list, 32);
    const float now = window_time();
    for (int i = 0; i < 32; i++) {
        Player& p = players[i];
        const float x = 85.0f + 4.0f * static_cast<float>(i % 8), z = 85.0f + 4.0f * static_cast<float>(i / 8);
        p.connected = 1;
        p.alive = 1;
        p.team = static_cast<int8_t>(i % 2);
        p.position = p.smooth_pos = {x, ground_height(static_cast<int>(x), static_cast<int>(z)) + 1.25f, z};
        p.look_dir = p.look_dir_drawn = {-0.7f, 0.0f, -0.7f};
        p.keys = INPUT_FORWARD;
        p.stride_time = now;
        p.tool = static_cast<uint8_t>(i % 4);
        p.weapon = static_cast<uint8_t>(i % 3);
    }
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 1000; i++) {
        Particle p{};
        p.pos.x = next(80.0f, 120.0f);
        p.pos.z = next(80.0f, 120.0f);
        p.pos.y = ground_height(static_cast<int>(p.pos.x), static_cast<int>(p.pos.z)) + next(0.2f, 4.0f);
        p.created = now;
        p.kind = PARTICLE_CUBE;
        p.size = next(0.1f, 0.5f);
        p.color = static_cast<uint32_t>(next(0.0f, 16777215.0f)) | 0xFF000000u;
        locked_list_add(particle_list, p);
    }
    for (int i = 0; i < 2; i++) {
        const float x = 95.0f + 6.0f * static_cast<float>(i);
        locked_list_add(grenade_list, Grenade{3.0f, now, {x, ground_height(static_cast<int>(x), 95) + 2.0f, 95.0f},
                                              {0.0f, 0.0f, 0.0f}});
    }
    for (int i = 0; i < 4; i++) {
        Tracer t{};
        t.start = t.pos = {90.0f + 3.0f * static_cast<float>(i), ground_height(90 + 3 * i, 100) + 1.5f, 100.0f};
        t.dir = {1.0f, 0.0f, 0.5f};
        t.weapon = i % 3;
        t.created = now;
        t.hit.kind = 0;
        locked_list_add(tracer_list, t);
    }
}

// Born again now, so that none shrinks away over the rounds.
void refresh_particles() {
    const float now = window_time();
    std::lock_guard<std::mutex> guard(particle_list.lock);
    for (unsigned i = 0; i < particle_list.count; i++) particle_list.elements[i].created = now;
}

bool open_window() {
    if (!bench::open_gl_window(settings.xres, settings.yres, "render bench")) return false;
    texture_generate();
    world_init();
    kv6_init_models();
    bench_screen.render_world = 1;
    screen_active = &bench_screen;
    gamestate.map_loading = 0;
    gamestate.gamemode = 255;
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_free(&block_map);
    return mapgen_generate(&block_map, "terrain", 1);
}

// A frame at one fixed time, so that the players' strides and the particles
// are the same in every picture.
std::vector<unsigned char> picture() {
    window_platform.time = [] { return 1000.0; };
    refresh_particles();
    std::vector<unsigned char> rgba(static_cast<size_t>(settings.xres) * settings.yres * 4);
    frame_render();
    glFinish();
    render_read_pixels(settings.xres, settings.yres, rgba.data());
    window_platform.time = glfwGetTime;
    return rgba;
}

int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

// range(0): greedy meshing; range(1): force display lists.
void BM_Frame(benchmark::State& state) {
    settings.greedy_meshing = static_cast<int>(state.range(0));
    settings.force_displaylist = static_cast<int>(state.range(1));
    displaylist_choose_path(2, settings.force_displaylist);
    // The models are built at their first draw on the path then chosen (and
    // with the mesher then set): rebuilt on this one, or a record of the other
    // path is drawn on this one (a list drawn as buffers reads address 0).
    kv6_release_all();
    camera_reset();
    camera.mode = CAM_FREE;
    camera.position = {EYE_X, EYE_Y, EYE_Z};
    camera.yaw = 0.785f;  // toward the map's centre
    camera.pitch = 1.85f; // a little below the horizon
    local_player_id = 255; // not among the players
    populate();

    // The meshers' own order first, for the picture only.
    chunk_direction_groups = false;
    chunk_init(4);
    if (!mesh_all()) {
        state.SkipWithError("meshing did not finish");
        return;
    }
    const std::vector<unsigned char> before = picture();
    chunk_direction_groups = true;
    chunk_init(4);
    if (!mesh_all()) {
        state.SkipWithError("meshing did not finish");
        return;
    }
    chunk_skip_facing_away = false;
    const std::vector<unsigned char> whole = picture();
    chunk_skip_facing_away = true;
    const std::vector<unsigned char> grouped = picture();
    const ChunkDrawStats stats = chunk_draw_stats;

    enum { SKIP = 0, WHOLE = 1 };
    std::vector<double> swaps; // seconds per frame of the measured configuration's swaps
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(15), 1, [&swaps](int config) {
            chunk_skip_facing_away = config == SKIP;
            refresh_particles();
            frame_render();
            bench::swap_buffers();
            glFinish();
            double swap = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < FRAMES; i++) {
                frame_render();
                swap += bench::swap_buffers();
            }
            glFinish();
            if (config == SKIP) swaps.push_back(swap / FRAMES);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / FRAMES;
        });
        bench::report(state, seconds, SKIP, WHOLE, benchmark::kMillisecond);
    }
    state.counters["swap_ms"] = bench::median(swaps) * 1e3;
    chunk_skip_facing_away = true;
    state.counters["chunks"] = stats.chunks;
    state.counters["quads"] = static_cast<double>(stats.quads);
    state.counters["quads_left_out"] = static_cast<double>(stats.quads_skipped);
    state.counters["pixels_vs_whole"] = differing(grouped, whole);
    state.counters["pixels_vs_unsorted"] = differing(grouped, before);
    state.SetLabel(std::string(state.range(0) ? "greedy" : "per-block") +
                   (state.range(1) ? ", display lists" : ", buffers") + "; reference: every group drawn");
    chunk_stop_workers();
}

BENCHMARK(BM_Frame)
    ->ArgNames({"greedy", "display_lists"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// The run directory holds the models; the program lies in it.
void enter_run_directory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) std::filesystem::current_path(exe.parent_path(), error);
}

} // namespace

int main(int argc, char** argv) {
    enter_run_directory();
    log_set_threshold(LOG_WARN);
    config_defaults(settings);
    settings.xres = 800;
    settings.yres = 600;
    if (!open_window()) {
        std::fprintf(stderr, "render bench: no window (run under xvfb-run)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    glfwTerminate();
    return 0;
}
