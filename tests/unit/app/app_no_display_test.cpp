// The program started where no window can open: it says why and exits 1,
// every time (the threads that read the data files while the window opens
// must not be at work when the process ends); and --help, which needs no
// window at all. The real program as a process, with no display in its
// environment.

#include "blockmap/blockmap.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A run directory of the program's data, the shipped config.ini and the program.
void fill_run_dir(const fs::path& dir) {
    const fs::path run(PM_RUN_DIR);
    for (const char* data : {"png", "fonts", "kv6", "wav", "pitchmoor"}) fs::create_symlink(run / data, dir / data);
    fs::copy_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment without anything that names a display.
std::vector<char*> environment_without_display() {
    std::vector<char*> env;
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Starts the program in dir with its output in out and err.
pid_t start(const fs::path& dir, const char* argument, const fs::path& out, const fs::path& err) {
    std::vector<char*> env = environment_without_display();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr) ||
            !std::freopen("/dev/null", "r", stdin))
            _exit(127);
        std::string program = (dir / "pitchmoor").string();
        char* argv[] = {program.data(), const_cast<char*>(argument), nullptr};
        if (!argument) argv[1] = nullptr;
        execve(program.c_str(), argv, env.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or 128 + the signal that ended it.
int finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Fifty starts with `argument` (null for none), each exits 1 with the window
// system's error and none crashes.
void starts_exit_one(const char* argument) {
    ScratchDir scratch("pitchmoor-nodisplay");
    ASSERT_FALSE(scratch.path().empty());
    // A few at a time, each in its own run directory: quick, and the machine
    // busy as on a loaded desktop.
    constexpr int STARTS = 50, AT_ONCE = 5;
    std::vector<fs::path> dirs;
    BlockMap map{};
    ASSERT_EQ(blockmap_create(&map, 512, 512, 64, nullptr, 0), 1);
    for (int k = 0; k < AT_ONCE; k++) {
        dirs.push_back(scratch / ("run" + std::to_string(k)));
        fs::create_directories(dirs.back());
        fill_run_dir(dirs.back());
        ASSERT_GT(blockmap_write_file(&map, (dirs.back() / "map.vxl").c_str()), 0u);
    }
    blockmap_free(&map);
    int crashed = 0, wrong = 0;
    std::string first_failure;
    for (int round = 0; round < STARTS / AT_ONCE; round++) {
        pid_t pids[AT_ONCE];
        for (int k = 0; k < AT_ONCE; k++) pids[k] = start(dirs[size_t(k)], argument, dirs[size_t(k)] / "out.txt",
                                                            dirs[size_t(k)] / "err.txt");
        for (int k = 0; k < AT_ONCE; k++) {
            int code = finish(pids[k]);
            std::string err = read_file(dirs[size_t(k)] / "err.txt");
            bool said = err.find("Major error occured: [") != std::string::npos &&
                        err.find("GLFW3 init failed") != std::string::npos;
            if (code > 128) crashed++;
            if (code != 1 || !said) {
                wrong++;
                if (first_failure.empty()) first_failure = "exit " + std::to_string(code) + ", stderr:\n" + err;
            }
        }
    }
    EXPECT_EQ(crashed, 0);
    EXPECT_EQ(wrong, 0) << first_failure;
}

} // namespace

// Without an argument, and with a map file, which is read and decoded on a
// thread of its own while the window opens.
TEST(NoDisplay, FiftyStartsEachExitOneWithTheWindowSystemsErrorAndNoneCrashes) {
    for (const char* argument : {static_cast<const char*>(nullptr), "map.vxl"}) {
        SCOPED_TRACE(argument ? argument : "no argument");
        starts_exit_one(argument);
    }
}

TEST(NoDisplay, HelpPrintsEveryFormToStandardOutputAndExitsZeroWithoutAWindow) {
    ScratchDir scratch("pitchmoor-help");
    ASSERT_FALSE(scratch.path().empty());
    fill_run_dir(scratch.path());
    pid_t pid = start(scratch.path(), "--help", scratch / "out.txt", scratch / "err.txt");
    ASSERT_EQ(finish(pid), 0) << read_file(scratch / "err.txt");
    const std::string out = read_file(scratch / "out.txt");
    for (const char* form : {"pitchmoor   ", "pitchmoor -kro://<ip>:<port>", "pitchmoor <file>", "pitchmoor --help"})
        EXPECT_NE(out.find(form), std::string::npos) << form << " in:\n" << out;
    EXPECT_EQ(read_file(scratch / "err.txt"), "") << "no window system error, no log";
    EXPECT_FALSE(fs::exists(scratch / "logs")) << "nothing of a start";
}
