// Frame figures on a generated 512 x 512 x 64 terrain map, from a high camera
// looking across the map: milliseconds per frame (the whole frame_render,
// finished with glFinish), and the chunks and quads drawn per frame, for the
// per-block and the greedy mesher, on the buffer-object path and on display
// lists. Needs a display: run under xvfb-run (with LIBGL_ALWAYS_SOFTWARE=1
// for Mesa's software renderer), by hand.

#include "core/config.h"
#include "render/hud.h"
#include "core/log.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "render/chunk.h"
#include "render/displaylist.h"
#include "render/texture.h"
#include "render/world.h"
#include "world/map.h"

#include "integration/window/mesh_all.h"
#include "mapgen.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace {

Hud bench_screen = {};

bool open_window() {
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* w = glfwCreateWindow(settings.xres, settings.yres, "render bench", nullptr, nullptr);
    if (!w) return false;
    glfwMakeContextCurrent(w);
    glfwSwapInterval(0);
    window_platform.time = glfwGetTime;
    glewExperimental = GL_TRUE;
    glewInit();
    glViewport(0, 0, settings.xres, settings.yres);
    render_gl_defaults();
    texture_generate();
    world_init();
    bench_screen.render_world = 1;
    hud_active = &bench_screen;
    map_loading = 0;
    gamemode = 255;
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_free(&block_map);
    return mapgen_generate(&block_map, "terrain", 1);
}

// range(0): greedy meshing; range(1): force display lists.
void BM_Frame(benchmark::State& state) {
    settings.greedy_meshing = static_cast<int>(state.range(0));
    settings.force_displaylist = static_cast<int>(state.range(1));
    displaylist_choose_path(2, settings.force_displaylist);
    chunk_init(4);
    if (!mesh_all()) {
        state.SkipWithError("meshing did not finish");
        return;
    }
    camera_reset();
    camera.mode = CAM_FREE;
    camera.position = {40.0f, 90.0f, 40.0f};
    camera.yaw = 0.785f;   // toward the map's centre
    camera.pitch = 1.85f;  // a little below the horizon
    frame_render();
    glFinish();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        frame_render();
        glFinish();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["chunks"] = chunk_draw_stats.chunks;
    state.counters["quads"] = static_cast<double>(chunk_draw_stats.quads);
    state.SetLabel(std::string(state.range(0) ? "greedy" : "per-block") +
                   (state.range(1) ? ", display lists" : ", buffers"));
    chunk_stop_workers();
}

BENCHMARK(BM_Frame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    log_set_threshold(LOG_WARN);
    config_defaults(settings);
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
