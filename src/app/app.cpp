#include "app/app.h"

#include "app/key_actions.h"
#include "app/window.h"
#include "core/config.h"
#include "base/file.h"
#include "base/paths.h"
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
#include <malloc.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MALLOC_MMAP_THRESHOLD = 256 * 1024;
constexpr int MALLOC_TRIM_THRESHOLD = 256 * 1024;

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
// are returned to be logged once the log file is open. An installed game's
// folders are the user's own (0700, as the XDG rules ask).
std::vector<std::string> create_folders() {
    std::vector<std::string> failures;
    const unsigned mode = paths().installed ? 0700 : 0755;
    for (const std::string& dir : paths().folders)
        if (!file_dir_exists(dir.c_str()) && !paths_make_dirs(dir, mode))
            failures.push_back("Could not create the folder '" + dir + "': " + std::strerror(errno) +
                               "; what is saved there will fail");
    return failures;
}

std::string working_folder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// The layout in use: the one a test put in place, else the one this process
// finds (portable beside its data, else installed).
void choose_paths() {
    if (!paths_is_set()) paths_set(paths_client(paths_probe()));
    // In the working folder the caller's config_path stands (a test may name
    // another file there); elsewhere the layout names it.
    static std::string config_storage;
    if (paths().config != "config.ini") {
        config_storage = paths().config;
        config_path = config_storage.c_str();
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 32);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A map file handed over by a desktop launcher as "file:///path" (with
// %-escapes); anything else comes back as it is.
std::string local_file_of(const char* arg) {
    const char* path = nullptr;
    if (std::strncmp(arg, "file://localhost/", 17) == 0)
        path = arg + 16;
    else if (std::strncmp(arg, "file:///", 8) == 0)
        path = arg + 7;
    if (!path) return arg;
    std::string out;
    for (const char* c = path; *c; c++) {
        if (*c == '%' && hex_digit(c[1]) >= 0 && hex_digit(c[2]) >= 0) {
            out += static_cast<char>(hex_digit(c[1]) * 16 + hex_digit(c[2]));
            c += 2;
        } else {
            out += *c;
        }
    }
    return out;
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

// Every form of the command line, for --help.
constexpr const char* USAGE =
    "Usage: pitchmoor                     [server browser]\n"
    "       pitchmoor -kro://<ip>:<port>  [join the server at that address]\n"
    "       pitchmoor <file>              [walk around a map file (.vxl) offline]\n"
    "       pitchmoor <file>.demo         [watch a demo]\n"
    "       pitchmoor --record FILE -kro://<ip>:<port>\n"
    "                                     [join and record the game to FILE]\n"
    "       pitchmoor kro://<ip>:<port> | file:///<path>\n"
    "                                     [the same, as the desktop passes them]\n"
    "       pitchmoor --help              [print this text]\n"
    "Past --record FILE, only the first argument is read.\n";

// The threads that read the data files while the window opens: joined when
// the program ends before main_init takes their work, or the process would
// exit under them.
void prefetch_join_all() {
    map_prefetch_join();
    map_file_prefetch_join();
    font_prefetch_join();
    kv6_prefetch_join();
    texture_prefetch_join();
    sound_prefetch_join();
}

bool is_demo_path(const std::string& path) {
    const size_t n = path.size();
    return n > 5 && path.compare(n - 5, 5, ".demo") == 0;
}

// The argument the command line is about: the first, or the one after
// "--record FILE"; null when there is none.
const char* command_argument(int argc, char** argv) {
    if (argc < 2) return nullptr;
    if (std::strcmp(argv[1], "--record") != 0) return argv[1];
    return argc >= 4 ? argv[3] : nullptr;
}

// The map file that argument names, to be opened offline; empty for anything else.
std::string command_map_file(int argc, char** argv) {
    const char* arg = command_argument(argc, argv);
    if (!arg) return {};
    std::string file = local_file_of(arg);
    if (is_demo_path(file) || !file_exists(file.c_str())) return {};
    return file;
}

// The command line: one argument, or "--record FILE" before it; returns an
// exit status, or -1 to run.
int handle_command_line(int argc, char** argv) {
    if (argc < 2) return -1;
    const char* arg = command_argument(argc, argv);
    if (!arg) {
        log_error("Error: --record needs a file and an address (use --help for instructions)");
        return 1;
    }
    if (arg != argv[1]) demo_record_to(argv[2]);
    const std::string file = local_file_of(arg);
    if (is_demo_path(file) && file_exists(file.c_str())) {
        std::string why;
        if (!demo_play_open_screen(file.c_str(), &why)) {
            log_error("Error: cannot play %s: %s", file.c_str(), why.c_str());
            return 1;
        }
        return -1;
    }
    if (file_exists(file.c_str())) {
        serverlist_join(file.c_str(), nullptr, true);
        return -1;
    }
    // The desktop's handler of kro:// addresses passes the address itself,
    // without the leading character the command line's form has.
    const char* address = std::strncmp(arg, "kro://", 6) == 0 ? arg : arg[0] ? arg + 1 : arg;
    // The window keeps drawing (and Escape keeps working) while it connects.
    bool joining = std::strstr(address, "kro://") && serverlist_join(address, nullptr, false);
    while (joining && serverlist_joining() && !glfwWindowShouldClose(window)) main_frame();
    if (serverlist_joining()) {
        network_connect_cancel(); // the window was closed meanwhile
        return 0;
    }
    if (!joining || screen_active != &screen_ingame) {
        log_error("Error: Connection failed (use --help for instructions)");
        return 1;
    }
    log_info("Connection to %s successful", address);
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
    // Before anything else: the usage needs no window, display, data or config.ini.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        // Where this program keeps its files: deciding it needs nothing but the environment.
        choose_paths();
        for (const std::string& line : paths_describe(paths(), working_folder())) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return 0;
    }
    // Fixed thresholds, before any thread starts: glibc otherwise raises them
    // to the largest block freed (a decoded map: several MB), after which
    // every thread's arena keeps that much free memory resident.
    mallopt(M_MMAP_THRESHOLD, MALLOC_MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, MALLOC_TRIM_THRESHOLD);
    wire_subsystems();
    config_defaults(settings);
    choose_paths();
    demo_folder = paths().folders[USER_DEMOS].c_str();
    std::vector<std::string> folder_failures = create_folders();

    log_set_threshold(LOG_INFO);
    time_t now = std::time(nullptr);
    log_open_day_file(paths().folders[USER_LOGS].c_str(), "", now);
    std::srand(static_cast<unsigned>(now));
    log_info("Game started!");
    for (const std::string& failure : folder_failures) log_warn("%s", failure.c_str());
    std::string config_error;
    if (!paths_install_default_config(paths(), &config_error)) log_error("%s", config_error.c_str());

    config_reload();
    demo_record_set_auto(settings.record_demos != 0);

    // The data files decode on threads of their own while the window opens;
    // main_init uploads them in its order.
    map_prefetch();
    font_prefetch();
    kv6_prefetch();
    texture_prefetch();
    sound_prefetch();
    const std::string map_file = command_map_file(argc, argv);
    if (!map_file.empty()) map_file_prefetch(map_file.c_str());

    if (!open_window()) {
        prefetch_join_all();
        log_flush();
        return 1;
    }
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
