// pitchmoor-server: runs one game until interrupted.
#include "server/server.h"

#include "base/log.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

std::atomic<bool> stop_requested{false};

void on_signal(int) { stop_requested.store(true); }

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

    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto server = std::make_unique<Server>();
    if (!server_start(server.get(), options, &error)) {
        log_error("%s", error.c_str());
        return 1;
    }
    server_run(server.get(), stop_requested);
    return 0;
}
