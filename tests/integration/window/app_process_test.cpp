// The program as a user starts it: a process in its own run directory, a real
// window on the test's X server, closed the way a window manager closes it.
#include <gtest/gtest.h>
// After gtest: the X headers define macros (None, Bool) that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private copy of the run directory: data linked, config.ini copied, so the
// logs and folders the program creates land in a scratch place.
fs::path make_run_dir(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("pitchmoor-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path run(PM_RUN_DIR);
    for (const char* data : {"png", "fonts", "kv6", "wav", "pitchmoor"})
        if (fs::exists(run / data)) fs::create_symlink(run / data, dir / data);
    fs::copy_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
    return dir;
}

pid_t spawn(const fs::path& dir, const std::vector<std::string>& args, const fs::path& output) {
    pid_t pid = fork();
    if (pid == 0) {
        // Never outlive the test, whatever happens to it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen(output.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv;
        std::string program = (dir / "pitchmoor").string();
        argv.push_back(program.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child; -1 when it is still running after `seconds`.
int wait_exit(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Other tests' windows come and go on the same display while the tree is
// walked; the default handler would end the test process on such a BadWindow.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// The window of the given process with the given title (other tests' windows
// may carry the same title).
bool window_of(Display* display, Window w, pid_t pid) {
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) return false;
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
        match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return match;
}

Window find_window(Display* display, Window root, const char* title, pid_t pid) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match && window_of(display, root, pid)) return root;
    }
    Window parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++) found = find_window(display, children[i], title, pid);
        if (children) XFree(children);
    }
    return found;
}

struct Program : ::testing::Test {
    pid_t pid = 0;
    void TearDown() override {
        if (pid > 0 && wait_exit(pid, 0) < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST_F(Program, HelpLogsTheUsageAndExitsZero) {
    fs::path dir = make_run_dir("help");
    pid = spawn(dir, {"--help"}, dir / "stderr.txt");
    ASSERT_EQ(wait_exit(pid, 60), 0);
    std::string out = read_file(dir / "stderr.txt");
    EXPECT_NE(out.find("Usage: client                     [server browser]"), std::string::npos) << out;
    EXPECT_NE(out.find("       client -kro://<ip>:<port>  [custom address]"), std::string::npos) << out;
}

TEST_F(Program, AnArgumentWithoutAnAddressFailsWithExitOne) {
    fs::path dir = make_run_dir("badarg");
    pid = spawn(dir, {"-nonsense"}, dir / "stderr.txt");
    ASSERT_EQ(wait_exit(pid, 60), 1);
    EXPECT_NE(read_file(dir / "stderr.txt").find("Error: Connection failed (use --help for instructions)"),
              std::string::npos);
}

TEST_F(Program, OpensItsWindowRunsUntilClosedAndLogsTheStart) {
    fs::path dir = make_run_dir("window");
    pid = spawn(dir, {}, dir / "stderr.txt");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
    XSetErrorHandler(ignore_x_errors);

    Window win = 0;
    for (int i = 0; i < 1200 && !win; i++) {
        ASSERT_EQ(wait_exit(pid, 0), -1) << "the program ended early:\n" << read_file(dir / "stderr.txt");
        win = find_window(display, DefaultRootWindow(display), "Pitchmoor v0.1.5", pid);
        if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(win, 0u) << read_file(dir / "stderr.txt");
    XWindowAttributes attributes;
    XGetWindowAttributes(display, win, &attributes);
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);

    // Still running its frame loop a second later.
    EXPECT_EQ(wait_exit(pid, 1.0), -1);

    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = win;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, win, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);

    EXPECT_EQ(wait_exit(pid, 30), 0) << read_file(dir / "stderr.txt");
    pid = 0;

    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    std::string log = read_file(dir / "logs" / name);
    // "%Y-%m-%d %H:%M:%S INFO  file:line: Game started!"
    std::size_t at = log.find("Game started!");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(0, log.find('\n'));
    EXPECT_EQ(line.size() > 26 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':', true) << line;
    EXPECT_EQ(line.substr(19, 7), " INFO  ") << line;
    EXPECT_NE(line.find(": Game started!"), std::string::npos) << line;
    for (const char* folder : {"logs", "cache", "screenshots", "vxl"}) EXPECT_TRUE(fs::is_directory(dir / folder));
}

TEST_F(Program, AMissingConfigurationIsFatal) {
    fs::path dir = make_run_dir("noconfig");
    fs::remove(dir / "config.ini");
    pid = spawn(dir, {}, dir / "stderr.txt");
    EXPECT_EQ(wait_exit(pid, 60), 1);
    EXPECT_NE(read_file(dir / "stderr.txt").find("ERROR: failed to open 'config.ini', exiting"), std::string::npos);
}

TEST_F(Program, AMalformedConfigurationStillStarts) {
    fs::path dir = make_run_dir("badconfig");
    {
        std::ofstream out(dir / "config.ini", std::ios::binary | std::ios::trunc);
        out << "\xEF\xBB\xBF[client\nxres = banana\nyres=\n  continued\n=novalue\n[controls]\nmove_forward=0xZZ\n"
            << std::string(500, 'x') << "\n\x01\x02\x03[[]]\n";
    }
    pid = spawn(dir, {"--help"}, dir / "stderr.txt");
    EXPECT_EQ(wait_exit(pid, 60), 0) << read_file(dir / "stderr.txt");
}
