// pitchmoor-server: runs one game until interrupted.
#include "server/config_file.h"
#include "server/server.h"

#include "base/log.h"
#include "base/paths.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::atomic<bool> stop_requested{false};

// Only stores the flag, which is all a signal handler should do; shutdown happens in normal code
// once server_run returns.
void on_signal(int) { stop_requested.store(true); }

// The day's log file, "server-%m-%d-%Y.log", in the logs folder of the layout
// this program runs in (beside its data, the user's state folder, or the
// service's /var/lib/pitchmoor); the console gets every line too. Returns the
// file (null when none could be opened).
FILE* open_log(time_t now) {
    const ServerPaths where = paths_server(paths_probe());
    if (!paths_make_dirs(where.logs, where.installed && !where.service ? 0700 : 0755))
        log_warn("Could not create the folder '%s': %s", where.logs.c_str(), std::strerror(errno));
    return log_open_day_file(where.logs.c_str(), "server-", now);
}

int day_of(time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    return local.tm_year * 400 + local.tm_yday;
}

// A server runs for weeks: at local midnight the next day's file takes over.
void keep_day_files(FILE* file) {
    int day = day_of(std::time(nullptr));
    while (!stop_requested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const time_t now = std::time(nullptr);
        if (day_of(now) == day) continue;
        day = day_of(now);
        FILE* next = open_log(now);
        if (file) std::fclose(file);
        file = next;
    }
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    if (!server_options_parse(argc, argv, &options, &error)) {
        std::fprintf(stderr, "pitchmoor-server: %s\n%s", error.c_str(), server_usage());
        return 2;
    }
    if (options.help) {
        std::fputs(server_usage(), stdout);
        return 0;
    }
    if (!options.config_path.empty()) {
        // The file first, then the command line again over it: an option given there wins.
        ServerOptions from_file;
        if (!config_file_load(options.config_path, &from_file, &error) ||
            !server_options_parse(argc, argv, &from_file, &error)) {
            std::fprintf(stderr, "pitchmoor-server: %s\n", error.c_str());
            return 2;
        }
        options = std::move(from_file);
    }

    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file that may grow no more (a size limit) is a failed write to log, not the end of the game.
    std::signal(SIGXFSZ, SIG_IGN);

    std::thread day_files(keep_day_files, open_log(std::time(nullptr)));
    auto server = std::make_unique<Server>();
    const bool started = server_start(server.get(), options, &error, std::vector<std::string>(argv + 1, argv + argc));
    if (started) server_run(server.get(), stop_requested);
    else log_error("%s", error.c_str());
    stop_requested.store(true);
    day_files.join();
    return started ? 0 : 1;
}
