#pragma once
// Benchmarks that measure a fresh process: the benchmark program runs itself
// again (fork and exec, so nothing of the parent's heap or caches comes
// along) with arguments that pick what the child does; the child prints its
// figures as one line of numbers on standard output and leaves. Also the
// process's memory as the kernel counts it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This program's path, to run it again.
inline std::string self_path(const char* argv0) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? argv0 : exe.string();
}

struct ChildRun {
    bool ok = false;
    double started = 0;          // monotonic clock just before the fork
    std::vector<double> figures; // the numbers of the child's line
};

// Runs argv[0] with argv (standard error to /dev/null unless `quiet` is
// false), `environment` added as NAME=value strings; ok when it exits with 0
// after printing at least one number.
inline ChildRun run_child(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                          bool quiet = true) {
    ChildRun run;
    int out[2];
    if (pipe(out) != 0) return run;
    run.started = monotonic_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
        }
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::_Exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    const char* p = text.c_str();
    for (char* end;; p = end) {
        const double v = std::strtod(p, &end);
        if (end == p) break;
        run.figures.push_back(v);
    }
    run.ok = !run.figures.empty();
    return run;
}

// The child's report: its numbers on one line, then it leaves at once
// (threads of its own may still run; no destructors).
[[noreturn]] inline void child_report(const std::vector<double>& figures) {
    for (size_t i = 0; i < figures.size(); i++) std::printf(i ? " %.9f" : "%.9f", figures[i]);
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
}

// A scratch run directory for a child program: the data folders of the run
// directory beside this program (linked) and `config` copied in as
// config.ini, so that its logs, cache and settings stay out of the real one.
// Empty on failure.
inline std::string scratch_run_directory(const std::string& name, const std::string& config) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path run = fs::path(self_path("")).parent_path();
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir, error);
    fs::create_directories(dir, error);
    for (const char* data : {"png", "fonts", "kv6", "wav"}) fs::create_symlink(run / data, dir / data, error);
    fs::copy_file(config, dir / "config.ini", fs::copy_options::overwrite_existing, error);
    return error ? std::string() : dir.string();
}

// KiB of the process's resident set: now ("VmRSS") or at its peak ("VmHWM").
inline double status_kib(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib;
}
inline double rss_kib() { return status_kib("VmRSS"); }
inline double peak_rss_kib() { return status_kib("VmHWM"); }

} // namespace bench
