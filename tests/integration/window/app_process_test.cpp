// The program as a user starts it: a process in its own run directory, a real
// window on the test's X server, closed the way a window manager closes it.
#include "app_process_util.h"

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

namespace {

using namespace app_process;

// Other tests' windows come and go on the same display while the tree is
// walked; the default handler would end the test process on such a BadWindow.
int ignore_x_errors(Display*, XErrorEvent*) {
    // Xlib ignores this value. The failed request reports through its own result instead, for
    // example a zero status from XQueryTree, which find_window treats as a window without
    // children.
    return 0;
}

// The window of the given process with the given title (other tests' windows
// may carry the same title).
bool window_of(Display* display, Window w, pid_t pid) {
    // With True the atom is not created when missing. A result of 0 means no client has ever used
    // the name on this server, so no window can carry the property.
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) return false;
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    // Asks for one item from offset 0. Xlib hands out format 32 items as C longs, 8 bytes each on
    // 64-bit Linux, which is why the value is read as unsigned long and not as a 32-bit integer.
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
        match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return match;
}

// Searches depth first, the window itself before its children, and returns 0 when nothing matches.
// The whole tree is walked because a window manager may put the client's window inside a frame of
// its own, below the root's direct children.
Window find_window(Display* display, Window root, const char* title, pid_t pid) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        // A matching title with another pid does not end the search: it goes on into the children.
        if (match && window_of(display, root, pid)) return root;
    }
    Window parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // The call stores the screen's root window in the parameter `root`, so the title and pid
    // checks on this window have to come first. For a window that has just vanished it returns 0
    // and the branch is skipped.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++) found = find_window(display, children[i], title, pid);
        if (children) XFree(children);
    }
    return found;
}

// Holds the single child of a test, so that TearDown can stop it after a failed ASSERT. A pid of 0
// means there is none.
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

TEST_F(Program, AnArgumentWithoutAnAddressFailsWithExitOne) {
    fs::path dir = make_run_dir("badarg");
    pid = spawn(dir, {"-nonsense"}, dir / "stderr.txt");
    // The 1 is the program's own: a child that could not be executed ends with 127, one killed by
    // a signal counts as 128.
    ASSERT_EQ(wait_exit(pid, 60), 1);
    EXPECT_NE(read_file(dir / "stderr.txt").find("Error: Connection failed (use --help for instructions)"),
              std::string::npos);
}

TEST_F(Program, OpensItsWindowRunsUntilClosedAndLogsTheStart) {
    fs::path dir = make_run_dir("window");
    pid = spawn(dir, {}, dir / "stderr.txt");
    // A null name takes the display from DISPLAY, which the child inherits too, so both talk to
    // the same server.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
    XSetErrorHandler(ignore_x_errors);

    Window win = 0;
    // 1200 tries with 50 ms between them allow at least 60 seconds for the window to appear.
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

    // The ICCCM close request: a WM_PROTOCOLS client message in format 32 with the
    // WM_DELETE_WINDOW atom as its first long. It asks the program to close by itself, unlike a
    // kill, so the exit code below is that of an orderly end.
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = win;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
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
    // Takes the log's first line, so the start message must come before anything else in the file.
    std::string line = log.substr(0, log.find('\n'));
    // The stamp takes 19 characters, 10 for the date, a space and 8 for the time, at indices 0 to
    // 18. The 7 characters of " INFO  " follow at 19 to 25, so a line with any text after them is
    // longer than 26.
    EXPECT_EQ(line.size() > 26 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':', true) << line;
    EXPECT_EQ(line.substr(19, 7), " INFO  ") << line;
    EXPECT_NE(line.find(": Game started!"), std::string::npos) << line;
    // make_run_dir creates none of these four, so their presence shows that the program made them.
    for (const char* folder : {"logs", "cache", "screenshots", "vxl"}) EXPECT_TRUE(fs::is_directory(dir / folder));
}

TEST_F(Program, AMissingConfigurationIsFatal) {
    fs::path dir = make_run_dir("noconfig");
    // This is the scratch copy; the source tree's config.ini stays as it is.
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
    // Read, and on to the window and its context.
    pid = spawn(dir, {}, dir / "stderr.txt");
    EXPECT_TRUE(wait_for_text(pid, dir / "stderr.txt", "Vendor: ", 60)) << read_file(dir / "stderr.txt");
}
