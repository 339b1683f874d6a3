#pragma once
// The build installed as a user or a packager installs it: `cmake --install`
// of this build into a scratch prefix (optionally through DESTDIR), commands
// run with their output captured, and the files of a tree listed.
// PM_BUILD_DIR, PM_CMAKE and PM_SOURCE_DIR name the build, its cmake and the
// sources.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace install_test {

namespace fs = std::filesystem;

// What a command printed (standard output and error together) and how it ended.
struct Ran {
    int status = -1; // the exit status; -1 when it could not run or died by a signal
    std::string output;
};

// Runs argv[0] (searched in PATH) with `env` added to (or, for "NAME" without
// '=', removed from) this process's environment, in `cwd` when not empty.
inline Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const fs::path& cwd = {}) {
    Ran result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

inline bool have(const char* program) {
    return run({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the temp folder, removed with the object.
struct Scratch {
    fs::path path;
    explicit Scratch(const char* name) {
        std::string pattern = (fs::temp_directory_path() / (std::string("pitchmoor-") + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// `cmake --install` of this build with the prefix given, into DESTDIR when
// not empty; the run's output on failure.
inline ::testing::AssertionResult install(const fs::path& prefix, const fs::path& destdir = {}) {
    std::vector<std::string> env;
    if (!destdir.empty()) env.push_back("DESTDIR=" + destdir.string());
    Ran r = run({PM_CMAKE, "--install", PM_BUILD_DIR, "--prefix", prefix.string()}, env);
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cmake --install failed (" << r.status << "):\n" << r.output;
}

// Every file, link and folder below `root`, as "/rel/path" (folders with a
// trailing '/'), links not followed.
inline std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = "/" + fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            out.insert(rel);
        } else {
            out.insert(it->is_directory() ? rel + "/" : rel);
        }
    }
    return out;
}

} // namespace install_test
