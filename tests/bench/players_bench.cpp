// What the players and the particles cost a frame: the whole frame_render and
// the buffer swap (finished with glFinish; the swap's share beside it as
// swap_ms) at 800 x 600 on a generated terrain map, seen from the ground, for
// each scene of the table below against the first (the empty one). Scenes are
// measured in interleaved rounds, so that a slow spell of the machine hits all
// of them alike; each figure is the median over the rounds of the mean frame
// time of one round, set against the empty scene's median. Players walk with their models in first person (no name
// tags). A scene is one row: its name and what it puts into the world.
//
// Needs a display and the generated models: run it from the run directory
// under xvfb-run (LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer):
//   bench_players [--rounds N] [--frames N] [--picture FILE.png] [Google Benchmark flags]
// --picture also keeps the last scene's frame, to see what was measured.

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
#include "render/view.h"
#include "render/frame_draw.h"
#include "world/map.h"

#include "integration/window/mesh_all.h"
#include "gl_window.h"
#include "interleave.h"
#include "mapgen/mapgen.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

Screen bench_screen = {};

// The camera stands on the ground here, looking along +x.
constexpr int CAMERA_X = 200, CAMERA_Z = 256;

// Render height of the top of the highest block of a column.
float ground_height(int x, int z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    for (int mz = 0; mz < MAP_SIZE_Z; mz++)
        if (blockmap_is_solid(&block_map, x, z, mz)) return top_height_from_map_z(static_cast<float>(mz));
    return 0.0f;
}

void clear_particles() {
    locked_list_init(particle_list, 1024);
}

void clear_players() {
    player_reset_all();
    clear_particles();
}

// 32 players walking in four rows of eight, 6 to 27 blocks ahead, on the ground.
void add_players() {
    clear_players();
    const float now = window_time();
    for (int i = 0; i < 32; i++) {
        Player& p = players[i];
        const int row = i / 8, column = i % 8;
        const float x = CAMERA_X + 6.0f + 7.0f * row;
        const float z = CAMERA_Z - 7.0f + 2.0f * column;
        const float feet = ground_height(static_cast<int>(x), static_cast<int>(z));
        p.connected = 1;
        p.alive = 1;
        p.team = static_cast<int8_t>(i % 2);
        p.position = p.smooth_pos = {x, feet + 1.25f, z};
        p.look_dir = p.look_dir_drawn = {-1.0f, 0.0f, 0.0f};
        p.velocity = {-0.2f, 0.0f, 0.0f};
        p.keys = INPUT_FORWARD;
        p.stride_time = now;
        p.tool = static_cast<uint8_t>(i % 4);
        p.weapon = static_cast<uint8_t>(i % 3);
    }
}

// 1000 particles in the air ahead, 4 to 30 blocks out and up to 4 above the
// ground: 900 cubes of 0.1 to 0.5 in block colours and 100 casings lying
// level, as a fight leaves them. Born now, so none has shrunk away.
void add_particles() {
    clear_particles();
    const float now = window_time();
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 1000; i++) {
        Particle p{};
        p.pos.x = CAMERA_X + next(4.0f, 30.0f);
        p.pos.z = CAMERA_Z + next(-10.0f, 10.0f);
        p.pos.y = ground_height(static_cast<int>(p.pos.x), static_cast<int>(p.pos.z)) + next(0.2f, 4.0f);
        p.created = now;
        if (i % 10 == 0) {
            p.kind = static_cast<uint8_t>(i / 10 % 3);
            p.size = 0.1f;
            p.dir = {next(-1.0f, 1.0f), 0.0f, next(-1.0f, 1.0f)};
            p.created = now - 1.0f; // lying level
        } else {
            p.kind = PARTICLE_CUBE;
            p.size = next(0.1f, 0.5f);
            p.color = static_cast<uint32_t>(next(0.0f, 16777215.0f)) | 0xFF000000u; // opaque in --picture
        }
        locked_list_add(particle_list, p);
    }
}

void add_players_and_particles() {
    add_players();
    add_particles();
}

struct Scene {
    const char* name;
    void (*setup)();
};

const Scene SCENES[] = {
    {"nothing", clear_players},
    {"32 players", add_players},
    {"1000 particles", add_particles},
    {"32 players + 1000 particles", add_players_and_particles},
};

bool open_window() {
    if (!bench::open_gl_window(settings.xres, settings.yres, "players bench")) return false;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    displaylist_choose_path(version ? std::atoi(version) : 1, settings.force_displaylist);
    texture_generate();
    world_init();
    kv6_init_models();
    bench_screen.render_world = 1;
    screen_active = &bench_screen;
    gamestate.map_loading = 0;
    gamestate.gamemode = 255;
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        if (!mapgen_generate(&block_map, "terrain", 1)) return false;
    }
    chunk_init(4);
    return mesh_all();
}

std::vector<double> swap_seconds; // per frame, every run of every scene

double frame_ms(int frames) {
    frame_render();
    bench::swap_buffers();
    glFinish();
    double swap = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        frame_render();
        swap += bench::swap_buffers();
    }
    glFinish();
    swap_seconds.push_back(swap / frames);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / frames;
}

void save_picture(const char* path) {
    const int w = settings.xres, h = settings.yres;
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4), flipped(rgba.size());
    // Drawn again: after a swap the back buffer holds nothing defined.
    frame_render();
    glFinish();
    render_read_pixels(w, h, rgba.data());
    for (int y = 0; y < h; y++)
        std::copy_n(&rgba[static_cast<size_t>(h - 1 - y) * w * 4], w * 4, &flipped[static_cast<size_t>(y) * w * 4]);
    if (lodepng_encode32_file(path, flipped.data(), static_cast<unsigned>(w), static_cast<unsigned>(h)) != 0)
        std::fprintf(stderr, "players bench: could not write %s\n", path);
}

// The run directory holds the models; the program lies in it.
void enter_run_directory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) std::filesystem::current_path(exe.parent_path(), error);
}

int rounds_wanted = 15, frames_wanted = 10;

// Every scene in the same interleaved rounds, measured once for all the rows.
const std::vector<std::vector<double>>& scene_samples() {
    static std::vector<std::vector<double>> seconds;
    if (!seconds.empty()) return seconds;
    seconds = bench::interleaved(static_cast<int>(std::size(SCENES)), bench::rounds(rounds_wanted), 1, [](int s) {
        SCENES[s].setup();
        return frame_ms(frames_wanted) / 1000.0;
    });
    return seconds;
}

// One scene against the empty one.
void BM_Scene(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (scene == 0)
            bench::report_alone(state, scene_samples()[0]);
        else
            bench::report(state, scene_samples(), scene, 0, benchmark::kMillisecond);
    }
    state.counters["swap_ms"] = bench::median(swap_seconds) * 1e3;
    state.SetLabel(std::string(SCENES[scene].name) + (scene ? "; reference: nothing" : ""));
}
BENCHMARK(BM_Scene)
    ->ArgName("scene")
    ->DenseRange(0, static_cast<int>(std::size(SCENES)) - 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const char* picture = nullptr;
    // Our options out, Google Benchmark's left in.
    std::vector<char*> args = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (i + 1 < argc && std::strcmp(argv[i], "--picture") == 0)
            picture = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0)
            rounds_wanted = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && std::strcmp(argv[i], "--frames") == 0)
            frames_wanted = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(argv[i]);
    }
    std::error_code error;
    const std::filesystem::path picture_path =
        picture ? std::filesystem::absolute(picture, error) : std::filesystem::path();
    enter_run_directory();
    log_set_threshold(LOG_WARN);
    config_defaults(settings);
    settings.xres = 800;
    settings.yres = 600;
    if (!open_window()) {
        std::fprintf(stderr, "players bench: no window or no map (run under xvfb-run from the run directory)\n");
        return 1;
    }
    camera_reset();
    camera.mode = CAM_FIRST_PERSON; // no name tags
    camera.position = {static_cast<float>(CAMERA_X), ground_height(CAMERA_X, CAMERA_Z) + 2.35f,
                       static_cast<float>(CAMERA_Z)};
    camera.yaw = 1.5707964f; // +x
    camera.pitch = 1.6f;     // a little below the horizon
    local_player_id = 255;   // not among the players, so nothing is drawn for it

    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (picture) save_picture(picture_path.string().c_str());
    chunk_stop_workers();
    glfwTerminate();
    return 0;
}
