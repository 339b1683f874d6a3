#include "app/app.h"

#include "app/key_actions.h"
#include "app/window.h"
#include "core/config.h"
#include "base/file.h"
#include "core/frame.h"
#include "base/log.h"
#include "base/version.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game_step.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/demo.h"
#include "net/network.h"
#include "net/ping.h"
#include "render/chunk.h"
#include "render/context.h"
#include "render/displaylist.h"
#include "render/font.h"
#include "render/screen.h"
#include "render/model.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "sound/sound.h"
#include "ui/screens.h"
#include "world/blocks.h"
#include "world/collapse.h"
#include "world/map.h"

#include <GLFW/glfw3.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <time.h>
#include <vector>

namespace {

struct AppState {
    FrameClock clock;
    bool screenshot_pending = false; // taken between composition and swap
};

// SIGTERM and SIGINT end the program as closing its window does.
std::atomic<bool> quit_signalled{false};

void on_quit_signal(int) {
    quit_signalled.store(true);
}

AppState& state() {
    static AppState s;
    return s;
}

void on_window_error(int code, const char* description) {
    // Logged and carried on: waiting for a key on standard input here would
    // freeze a game started from a terminal.
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
}

void simulation_tick() {
    physics_tick();
    grenades_tick();
}

void simulation_substep(float step) {
    player_smooth_remote_looks(step);
    camera_update(step);
    tracers_update(step);
    particles_update(step);
    falling_blocks_update(step);
}

// The folders the program writes into; the ones it could not make, with why,
// are returned to be logged once the log file is open.
std::vector<std::string> create_folders() {
    std::vector<std::string> failures;
    for (const char* dir : {"logs", "cache", "screenshots", "vxl", demo_folder})
        if (!file_dir_exists(dir) && !file_make_dir(dir))
            failures.push_back(std::string("Could not create the folder '") + dir + "': " + std::strerror(errno) +
                               "; what is saved there will fail");
    return failures;
}

void open_log_file(time_t now) {
    struct tm local;
    localtime_r(&now, &local);
    char path[64];
    std::strftime(path, sizeof path, "logs/%m-%d-%Y.log", &local);
    FILE* file = std::fopen(path, "a");
    if (!file)
        log_warn("Could not open the log file '%s': %s; logging to the console only", path, std::strerror(errno));
    log_set_file(file);
}

void sleep_seconds(double seconds) {
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    nanosleep(&wait, nullptr);
}

bool open_window() {
    glfwSetErrorCallback(on_window_error);
    if (!glfwInit()) {
        log_fatal("GLFW3 init failed");
        return false;
    }
    // Hints given before the window system is initialised are dropped by it.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // A size the window system cannot make (a malformed config.ini) must not
    // stop the game. Beyond the largest viewport GL drivers offer, the X
    // server or the driver fails on the first frame, past recovery.
    constexpr int WINDOW_MAX_SIDE = 16384;
    if (settings.xres < 1 || settings.yres < 1 || settings.xres > WINDOW_MAX_SIDE || settings.yres > WINDOW_MAX_SIDE) {
        log_warn("Window size %ix%i from config.ini is unusable, using 800x600", settings.xres, settings.yres);
        settings.xres = 800;
        settings.yres = 600;
    }
    if (settings.multisamples > 0) glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    window = glfwCreateWindow(settings.xres, settings.yres, PITCHMOOR_TITLE,
                              settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    if (!window && (settings.xres != 800 || settings.yres != 600)) {
        log_warn("Could not open a %ix%i window, using 800x600", settings.xres, settings.yres);
        settings.xres = 800;
        settings.yres = 600;
        window = glfwCreateWindow(settings.xres, settings.yres, PITCHMOOR_TITLE,
                                  settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    }
    if (!window) {
        log_fatal("Could not open window");
        glfwTerminate();
        return false;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode)
        glfwSetWindowPos(window, static_cast<int>((mode->width - settings.xres) * 0.5),
                         static_cast<int>((mode->height - settings.yres) * 0.5));
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    window_install_callbacks();
    keys_platform.toggle_fullscreen = window_toggle_fullscreen;
    keys_platform.read_pixels = render_read_pixels;
    keys_platform.defer_screenshot = [] { state().screenshot_pending = true; };
    if (glfwRawMouseMotionSupported()) glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    return true;
}

bool is_demo_path(const char* path) {
    const size_t n = std::strlen(path);
    return n > 5 && std::strcmp(path + n - 5, ".demo") == 0;
}

// The command line: one argument, or "--record FILE" before it; returns an
// exit status, or -1 to run.
int handle_command_line(int argc, char** argv) {
    if (argc < 2) return -1;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--help") == 0) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -kro://<ip>:<port>  [custom address]");
        log_info("       client --record FILE -kro://<ip>:<port>  [record the game to FILE]");
        log_info("       client FILE.demo           [play a demo]");
        return 0;
    }
    if (std::strcmp(arg, "--record") == 0) {
        if (argc < 4) {
            log_error("Error: --record needs a file and an address (use --help for instructions)");
            return 1;
        }
        demo_record_to(argv[2]);
        arg = argv[3];
    }
    if (is_demo_path(arg) && file_exists(arg)) {
        std::string why;
        if (!demo_play_open_screen(arg, &why)) {
            log_error("Error: cannot play %s: %s", arg, why.c_str());
            return 1;
        }
        return -1;
    }
    if (file_exists(arg)) {
        serverlist_join(arg, nullptr, true);
        return -1;
    }
    const char* address = arg[0] ? arg + 1 : arg;
    if (!std::strstr(address, "kro://") || !network_connect(address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        return 1;
    }
    log_info("Connection to %s successful", address);
    screen_change(&screen_ingame);
    return -1;
}

// Block edits and falling blocks reach the chunks, sound, particles and the
// GPU through these.
void wire_block_hooks() {
    block_hooks.column_changed = chunk_mark_dirty;
    block_hooks.play_sound = [](int sound, Vec3f at) {
        const SoundSample* sample = sound == BLOCK_SOUND_BUILD    ? &sound_build
                                    : sound == BLOCK_SOUND_DEBRIS ? &sound_debris
                                                                  : &sound_bounce;
        sound_play_at(sample, at.x, at.y, at.z);
    };
    block_hooks.particles_burst = particles_burst;
    block_hooks.particle_add = particles_add_cube;
    block_hooks.release_display_list = displaylist_delete;
}

// The seams through which the rooms below reach the ones above them, before
// anything runs that could use one.
void wire_subsystems() {
    window_platform_install();
    config_on_volume = sound_set_volume;
    config_on_save = kv6_release_all;
    sound_movement_samples(&movement_sounds);
    player_sound_play = sound_play_routed;
    sound_event_samples(&event_sounds);
    sound_effect_samples(&effect_sounds);
    sound_weapon_samples(&weapon_sounds);
    game_send = network_send;
    player_muzzle_place = player_muzzle;
    gamestate_remesh_all = chunk_rebuild_all;
    wire_block_hooks();
    network_on_disconnect = [] { screen_change(&screen_serverlist); };
}

} // namespace

void main_init() {
    // The frame clock counts from the window system's clock, which starts anew
    // with the window system.
    state().clock = {};
    state().clock.last_frame_time = window_time_precise();
    render_gl_defaults();

    map_init();
    world_init();
    collapse_init();
    collapse_start_worker();

    displaylist_choose_path(render_gl_major_version(), settings.force_displaylist);

    font_init();
    player_reset_all();
    locked_list_init(particle_list, 256);
    camera_reset();

    network_init();

    // The worker pings on the window system's clock, the one the browser stamps requests with.
    PingConfig ping;
    ping.lan_address = settings.lan_address;
    ping.now = window_time;
    if (!ping_start(ping)) log_warn("Servers will be listed without their ping");

    kv6_init_models();
    texture_init();
    sound_init();
    locked_list_init(tracer_list, 256);

    screens_init();
    screen_change(&screen_serverlist);

    chunk_init(-1);
    locked_list_init(grenade_list, 32);

    // A rifle's ammunition until a server hands out a weapon.
    int magazine, reserve;
    gamestate_weapon_ammo(WEAPON_RIFLE, &magazine, &reserve);
    local_player.ammo = static_cast<uint8_t>(magazine);
    local_player.ammo_spare = static_cast<uint8_t>(reserve);
}

void main_deinit() {
    ping_stop();
    demo_record_stop();
    network_disconnect();
    if (window) glfwTerminate();
    window = nullptr;
    log_flush();
}

void main_frame() {
    AppState& m = state();
    double t1 = window_time_precise();
    double dt = t1 - m.clock.last_frame_time;
    m.clock.last_frame_time = window_time_precise();

    if (screen_active->render_world) {
        // A demo plays at its own speed, or stands still while paused (its
        // free camera still flies).
        const double scale = demo_play_time_scale();
        if (scale == 0 && dt > 0) camera_update(static_cast<float>(dt < FIXED_STEP ? dt : FIXED_STEP));
        const FrameSteps steps = frame_simulate(m.clock, dt * scale, simulation_tick, simulation_substep);
        // The frame's play (keys, tools, shots, beeps) before anything is drawn.
        game_step(steps.substeps);
    }

    frame_render();

    if (sound_enabled) sound_update();

    // The re-meshing work of this frame's edits goes to the workers after the
    // network service, except in the frame that lost the connection.
    if (network_update()) chunk_flush_pending();

    if (m.screenshot_pending) {
        m.screenshot_pending = false;
        keys_screenshot(nullptr, 0);
    }
    glfwSwapBuffers(window);
    glfwPollEvents();

    if (settings.vsync > 1) {
        double limit = 1.0 / settings.vsync;
        double elapsed = window_time_precise() - m.clock.last_frame_time;
        if (limit > elapsed) sleep_seconds(limit - elapsed);
    }
    fps = frame_rate(dt, fps);
}

int app_start(int argc, char** argv) {
    wire_subsystems();
    config_defaults(settings);
    std::vector<std::string> folder_failures = create_folders();

    log_set_threshold(LOG_INFO);
    time_t now = std::time(nullptr);
    open_log_file(now);
    std::srand(static_cast<unsigned>(now));
    log_info("Game started!");
    for (const std::string& failure : folder_failures) log_warn("%s", failure.c_str());

    config_reload();
    demo_record_set_auto(settings.record_demos != 0);

    // The data files decode on threads of their own while the window opens;
    // main_init uploads them in its order.
    map_prefetch();
    font_prefetch();
    kv6_prefetch();
    texture_prefetch();
    sound_prefetch();

    if (!open_window()) return 1;
    if (!render_load_extensions()) {
        // The error is logged; the 1.1 entry points still work.
    }
    render_log_info();
    if (settings.multisamples > 0) {
        render_set_multisample(true);
        log_info("MSAAx%i on", settings.multisamples);
    }
    render_drain_errors();

    main_init();
    std::atexit(main_deinit);
    struct sigaction quit = {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    sigaction(SIGTERM, &quit, nullptr);
    sigaction(SIGINT, &quit, nullptr);
    window_apply_swap_interval(settings.vsync);

    return handle_command_line(argc, argv);
}

int app_main(int argc, char** argv) {
    int status = app_start(argc, argv);
    if (status >= 0) return status;
    while (!glfwWindowShouldClose(window) && !quit_signalled.load()) main_frame();
    return 0;
}
