#pragma once
// The program started as a user starts it, for the process tests: a private
// run directory, the process with its standard error captured, and waiting.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace app_process {

namespace fs = std::filesystem;

// The run directories made below, removed when the test process ends, passed
// or failed (the program's standard error is read into the test's messages);
// PM_KEEP_TEST_FILES=1 keeps them for a person to look into.
struct RunDirs {
    std::vector<fs::path> made;
    ~RunDirs() {
        const char* keep = std::getenv("PM_KEEP_TEST_FILES");
        if (keep && keep[0] && std::string(keep) != "0") return;
        std::error_code error;
        for (const fs::path& dir : made) fs::remove_all(dir, error);
    }
};
inline RunDirs& run_dirs() {
    static RunDirs dirs;
    return dirs;
}

// A private copy of the run directory: data linked, config.ini copied, so the
// logs and folders the program creates land in a scratch place.
inline fs::path make_run_dir(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("pitchmoor-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_dirs().made.push_back(dir);
    fs::path run(PM_RUN_DIR);
    for (const char* data : {"png", "fonts", "kv6", "wav", "pitchmoor"})
        if (fs::exists(run / data)) fs::create_symlink(run / data, dir / data);
    fs::copy_file(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
    return dir;
}

inline pid_t spawn(const fs::path& dir, const std::vector<std::string>& args, const fs::path& output) {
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
inline int wait_exit(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The day's log file of a run directory, "logs/%m-%d-%Y.log".
inline fs::path day_log(const fs::path& dir) {
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    return dir / "logs" / name;
}

// Waits until the file holds `text`; false after `seconds` or when the process
// ended first.
inline bool wait_for_text(pid_t pid, const fs::path& file, const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(file).find(text) != std::string::npos) return true;
        if (wait_exit(pid, 0) != -1) return read_file(file).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace app_process
