// scripts/play.sh with the real game in the shared display, played through
// real X input (the XTest extension) as a player plays it: the browser lists
// the local server with its bots and asks for a player name (the first
// start), a click joins the server, 1 and 1 pick the team and
// the weapon, the bots fight, Tab shows them on the score board, and closing
// the window (or Ctrl+C) stops the game and the server. What the game shows is
// read from its log, which it also writes to its standard error, and the
// event lines from the window's pixels (they are not logged). The script
// takes the shipped config's fixed ports, so it runs from a run directory
// whose config.ini names a loopback address of the test's own instead of
// 127.0.0.1 (where a real server may be running), and the server starts its
// bots face to face (a test and practice option) so the first kill comes soon.
#include "support/own_loopback.h"
#include "uikit/uikit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


namespace {

namespace fs = std::filesystem;
constexpr uint16_t GAME_PORT = 32887, LIST_PORT = 32886;
// The shipped config.ini's window.
constexpr int XRES = 800, YRES = 600;
constexpr int BOTS = 6;
constexpr const char* PLAYER = "newcomer"; // the name typed at the first start's question
// Seconds of play, from the player's spawn, by which a bot has killed.
constexpr double KILL_WITHIN = 30;

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ports_free(const std::string& host) {
    return own_loopback::bindable(host, SOCK_DGRAM, GAME_PORT) && own_loopback::bindable(host, SOCK_STREAM, LIST_PORT);
}

// The process, or a process of the group (pid < 0), still exists (a zombie counts).
bool exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Where the browser lays out its address box and its first server row in an
// XRES x YRES window, worked out with the kit's own layout from the screen's
// rows: the page's tab row, the news row (0.3 of the height), the address
// row, then the "Servers" panel with its column headers. Text is 16/600 of
// the height; widths of text move nothing used here.
struct BrowserLayout {
    uikit::Rect address, first_row_players;
};

BrowserLayout browser_layout() {
    auto ctx = std::make_unique<uikit::Context>();
    uikit::context_init(ctx.get());
    ctx->text_width = [](uikit::Font, const char* text, int len) {
        return 8 * (len < 0 ? static_cast<int>(std::strlen(text)) : len);
    };
    ctx->text_height = [](uikit::Font) { return static_cast<int>(std::lround(YRES / 600.0 * 16.0)); };
    const float w = XRES, h = YRES;
    BrowserLayout out{};
    uikit::begin_frame(ctx.get());
    uikit::Rect rect = {static_cast<int>(w * 0.125f), 0, static_cast<int>(w * 0.75f), static_cast<int>(h)};
    EXPECT_TRUE(uikit::begin_window(ctx.get(), "Main", rect,
                                    uikit::Opt::NO_TITLE | uikit::Opt::NO_RESIZE | uikit::Opt::NO_FRAME |
                                        uikit::Opt::FORCE_RECT));
    uikit::layout_row(ctx.get(), {60, 60, 60, -1}, 0);
    for (int i = 0; i < 4; i++) uikit::layout_next(ctx.get());
    uikit::layout_row(ctx.get(), {-1}, static_cast<int>(0.3f * h));
    uikit::layout_next(ctx.get());
    uikit::layout_row(ctx.get(), {-200, -100, -1}, 0);
    out.address = uikit::layout_next(ctx.get());
    uikit::layout_next(ctx.get());
    uikit::layout_next(ctx.get());
    uikit::layout_row(ctx.get(), {-1}, -1);
    uikit::begin_panel(ctx.get(), "Servers");
    const int pw = uikit::get_current_container(ctx.get())->body.w;
    uikit::layout_row(ctx.get(),
                      {static_cast<int>(0.12f * pw), static_cast<int>(0.418f * pw), static_cast<int>(0.22f * pw),
                       static_cast<int>(0.117f * pw), -1},
                      0);
    for (int i = 0; i < 5; i++) uikit::layout_next(ctx.get());
    const int s = ctx->style.size.y + 2 * ctx->style.padding;
    uikit::layout_row(ctx.get(),
                      {static_cast<int>(0.12f * pw), s,
                       static_cast<int>(0.418f * pw - static_cast<float>(s) - 2.0f * ctx->style.spacing),
                       static_cast<int>(0.22f * pw), static_cast<int>(0.117f * pw), -1},
                      0);
    out.first_row_players = uikit::layout_next(ctx.get());
    uikit::end_panel(ctx.get());
    uikit::end_window(ctx.get());
    uikit::end_frame(ctx.get());
    return out;
}

class PlayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = own_loopback::address({{SOCK_DGRAM, GAME_PORT}, {SOCK_STREAM, LIST_PORT}});
        ASSERT_FALSE(host.empty()) << "no loopback address with ports " << GAME_PORT << " and " << LIST_PORT << " free";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (DISPLAY=" << (getenv("DISPLAY") ? getenv("DISPLAY") : "") << ")";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "the display has no XTest";
        std::string name = (fs::temp_directory_path() / "pm-play-window-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(name.data()));
        dir = name;
        // The run directory: the built programs and data, and the shipped
        // config.ini with every address on the test's own loopback address.
        const fs::path run = dir / "run", built(PM_RUN_DIR);
        fs::create_directories(run);
        for (const char* item : {"pitchmoor", "pitchmoor-server", "png", "fonts", "kv6", "wav"})
            fs::create_symlink(built / item, run / item);
        std::ifstream shipped(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", std::ios::binary);
        std::string config((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
        for (size_t at = config.find("127.0.0.1"); at != std::string::npos;
             at = config.find("127.0.0.1", at + host.size()))
            config.replace(at, 9, host);
        std::ofstream(run / "config.ini", std::ios::binary) << config;
    }
    void TearDown() override {
        if (script > 0) {
            kill(-script, SIGKILL); // the script's group: the game and the server too
            waitpid(script, nullptr, 0);
        }
        if (display) XCloseDisplay(display);
        if (!dir.empty()) fs::remove_all(dir);
    }

    // play.sh as a player runs it, in a process group of its own, its output
    // (the server's pid, the game's log) into a file.
    void start() {
        script = fork();
        if (script == 0) {
            setpgid(0, 0);
            int fd = open((dir / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
            setenv("PITCHMOOR_PLAY_NO_SETUP", "1", 1);
            setenv("PITCHMOOR_PLAY_RUN_DIR", (dir / "run").c_str(), 1);
            // A set terrain, so a failure can be run again; no LAN row beside
            // the listed one; the bots start facing each other.
            setenv("PITCHMOOR_PLAY_SERVER_ARGS", "--no-lan --generate 7 --practice-spawns", 1);
            execl("/bin/bash", "bash", PM_SOURCE_DIR "/scripts/play.sh", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(script, script);
    }
    std::string output() const {
        std::ifstream in(dir / "output");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Polls `done` every 50 ms until it holds or the script ends or the time is up.
    bool until(const std::function<bool()>& done, double timeout) {
        const double deadline = seconds() + timeout;
        while (!done()) {
            if (seconds() > deadline || script_ended()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool script_ended() {
        if (script <= 0) return true;
        int status = 0;
        if (waitpid(script, &status, WNOHANG) != script) return false;
        script = -1;
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    bool shows(const std::string& text) const { return output().find(text) != std::string::npos; }
    // Waits for the script to end; its exit status, or -1 after the timeout.
    int finish(double timeout) {
        const pid_t group = script;
        until([] { return false; }, timeout);
        if (script > 0) return -1;
        group_left = group;
        return exit_status;
    }

    pid_t server_pid() const {
        const std::string out = output();
        size_t at = out.find("pitchmoor-server (pid ");
        return at == std::string::npos ? -1 : pid_t(std::atoi(out.c_str() + at + 22));
    }
    // The game: the script's child running ./pitchmoor.
    pid_t game_pid() const {
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            size_t close = line.rfind(')');
            if (close == std::string::npos || line.substr(line.find('(') + 1, close - line.find('(') - 1) != "pitchmoor")
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            int parent;
            rest >> state >> parent;
            if (parent == script) return std::stoi(pid);
        }
        return -1;
    }
    // The mapped top-level window whose _NET_WM_PID is `pid`, or 0.
    Window window_of(pid_t pid) {
        const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
        if (wm_pid == None) return 0;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; i++) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1) {
                XWindowAttributes attributes;
                if (pid_t(*reinterpret_cast<unsigned long*>(data)) == pid &&
                    XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }
    // Until the game's window is up: the game's pid and its window.
    bool wait_for_window(pid_t* game, Window* window) {
        return until(
            [&] {
                *game = game_pid();
                *window = *game > 0 ? window_of(*game) : 0;
                return *window != 0;
            },
            60);
    }

    // Real input, as the X server gets it from a mouse and a keyboard.
    void click(Window window, int x, int y) {
        int sx, sy;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &sx, &sy, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), sx, sy, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the hover, before the press
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
        XSync(display, False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        key(sym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // What a window manager sends when the window's close button is pressed.
    void close_window(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &e);
        XSync(display, False);
    }

    // Tab held until the game has logged the board it shows: each name on it
    // with its kills.
    std::map<std::string, int> score_board(Window window) {
        const size_t before = output().size();
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        key(XK_Tab, true);
        const bool shown = until([&] { return output().find("score board, Green team:", before) != std::string::npos; }, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        key(XK_Tab, false);
        EXPECT_TRUE(shown) << output();
        std::map<std::string, int> board;
        const std::string text = output().substr(before);
        const std::regex row("([^:,\\n]+) \\(([0-9]+)\\)");
        for (const char* team : {"score board, Blue team:", "score board, Green team:"}) {
            size_t at = text.find(team);
            if (at == std::string::npos) continue;
            const std::string line = text.substr(at + std::strlen(team), text.find('\n', at) - at - std::strlen(team));
            for (std::sregex_iterator m(line.begin(), line.end(), row), end; m != end; ++m) {
                std::string name = (*m)[1];
                name.erase(0, name.find_first_not_of(' '));
                board[name] = std::stoi((*m)[2]);
            }
        }
        return board;
    }
    // Pixels that stand out from the background (its commonest colour) where
    // the event lines are drawn: the window's top left corner, sky while the
    // player looks ahead.
    int event_pixels(Window window) {
        constexpr int W = 320, H = 90;
        XImage* image = XGetImage(display, window, 0, 0, W, H, AllPlanes, ZPixmap);
        if (!image) return -1;
        std::map<unsigned long, int> histogram;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) histogram[XGetPixel(image, x, y)]++;
        unsigned long background = 0;
        int most = 0;
        for (const auto& [pixel, n] : histogram)
            if (n > most) most = n, background = pixel;
        auto channel = [](unsigned long p, int shift) { return int((p >> shift) & 255); };
        int count = 0;
        for (const auto& [pixel, n] : histogram) {
            int distance = 0;
            for (int shift : {0, 8, 16}) distance += std::abs(channel(pixel, shift) - channel(background, shift));
            if (distance > 60) count += n;
        }
        XDestroyImage(image);
        return count;
    }

    // Nothing the script started is left: not the server by its pid, nor any
    // process of the script's group.
    void expect_all_gone(pid_t server, pid_t game) {
        EXPECT_FALSE(exists(server)) << "pitchmoor-server (pid " << server << ") is still running";
        EXPECT_FALSE(exists(game)) << "the game (pid " << game << ") is still running";
        EXPECT_FALSE(exists(-group_left)) << "a process of the script's group is left";
        EXPECT_TRUE(ports_free(host));
    }

    std::string host; // the test's own loopback address
    Display* display = nullptr;
    fs::path dir;
    pid_t script = -1;
    pid_t group_left = -1;
    int exit_status = -1;
};

TEST_F(PlayWindowTest, ABrowserClickJoinsTheLocalServerTheBotsFightAndClosingTheWindowStopsIt) {
    start();
    pid_t game = -1;
    Window window = 0;
    ASSERT_TRUE(wait_for_window(&game, &window)) << output();
    const pid_t server = server_pid();
    ASSERT_GT(server, 0) << output();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    ASSERT_EQ(attributes.width, XRES);
    ASSERT_EQ(attributes.height, YRES);

    // The browser lists the server from its HTTP list with the bots counted.
    ASSERT_TRUE(until([&] { return shows("server list: 1 servers, 6 players"); }, 20)) << output();

    // The first start asks for a player name over the list; the keys go to it.
    ASSERT_TRUE(until([&] { return shows("First start: asking for a player name"); }, 10)) << output();
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    for (char c : std::string(PLAYER)) tap(XStringToKeysym(std::string(1, c).c_str()));
    tap(XK_Return);
    ASSERT_TRUE(until([&] { return shows(std::string("Player name set to ") + PLAYER); }, 10)) << output();

    // The address box filters the rows: only this server's stay, whatever
    // else answers on this machine's loopback. Then a click on the first row.
    const BrowserLayout layout = browser_layout();
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    click(window, layout.address.x + 10, layout.address.y + layout.address.h / 2);
    for (char c : std::string("with bots")) tap(c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a few frames for the filter
    click(window, layout.first_row_players.x + layout.first_row_players.w / 2,
          layout.first_row_players.y + layout.first_row_players.h / 2);
    ASSERT_TRUE(until([&] { return shows("at port 32887"); }, 10)) << "the click joined nothing\n" << output();
    ASSERT_TRUE(until([&] { return shows("map data was"); }, 30)) << output();

    // Team 1, weapon 1: the player spawns with the rifle.
    tap(XK_1);
    tap(XK_1);
    ASSERT_TRUE(until([&] { return shows("spawned on the Blue team with the Rifle"); }, 10)) << output();
    const double spawned = seconds();

    // The bots' names as the game announced them.
    const std::regex joined("(Bot [A-Za-z]+) joined the (Blue|Green) team");
    std::set<std::string> bots;
    const std::string out = output();
    for (std::sregex_iterator m(out.begin(), out.end(), joined), end; m != end; ++m) bots.insert((*m)[1]);
    ASSERT_EQ(bots.size(), size_t(BOTS)) << out;

    // Tab held: the score board lists every bot, and the player with no kills.
    std::map<std::string, int> at_spawn = score_board(window);
    for (const std::string& bot : bots) EXPECT_TRUE(at_spawn.count(bot)) << bot;
    EXPECT_EQ(at_spawn[PLAYER], 0);
    // The view once the world around has been drawn (the player stands
    // still), with the HUD hidden (F6): the bots fight from the start, so
    // event lines of earlier kills may be up.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    tap(XK_F6);
    int background = -1, last = -2;
    until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const bool same = (background = event_pixels(window)) == last;
            last = background;
            return same;
        },
        15);
    tap(XK_F6);
    ASSERT_GE(background, 0);

    // Soon a bot kills (they start face to face): the score board (looked at
    // now and then) counts it, and its event line is up in the event lines'
    // corner (in the killer's team colour, red when the player is the victim).
    int bot_kills = 0;
    std::map<std::string, int> later;
    ASSERT_TRUE(until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            later = score_board(window);
            bot_kills = 0;
            for (const std::string& bot : bots) bot_kills += later[bot] - at_spawn[bot];
            return bot_kills > 0;
        },
        KILL_WITHIN - (seconds() - spawned)))
        << "no kill by a bot in " << seconds() - spawned << " s of play\n"
        << output();
    std::cout << "a kill by a bot counted after " << seconds() - spawned << " s of play\n";
    // A frame or two may pass before the window shows it; it stays up 10 s.
    EXPECT_TRUE(until([&] { return event_pixels(window) > background + 100; }, 5)) << "no event line shown";
    EXPECT_EQ(later[PLAYER], 0);

    // Closing the window ends the game, and the script stops the server.
    close_window(window);
    EXPECT_EQ(finish(20), 0) << output();
    EXPECT_TRUE(shows("the local server has stopped")) << output();
    expect_all_gone(server, game);
}

TEST_F(PlayWindowTest, CtrlCStopsTheGameAndTheServer) {
    start();
    pid_t game = -1;
    Window window = 0;
    ASSERT_TRUE(wait_for_window(&game, &window)) << output();
    const pid_t server = server_pid();
    ASSERT_GT(server, 0) << output();
    // A terminal's Ctrl+C: SIGINT to the whole foreground group.
    kill(-script, SIGINT);
    EXPECT_EQ(finish(20), 130) << output();
    expect_all_gone(server, game);
}

} // namespace
