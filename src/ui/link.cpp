/*
 * Starts an external program to open web addresses and tracks the processes this creates.
 * link_open collects finished children, checks the address with link_is_web, then spawns the
 * handler and records its pid in links, where link_reap finds it later.
 */
#include "ui/link.h"

#include "base/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Every handler started and not yet collected: each one is waited for, or it
// would stay behind as a zombie for the life of the game.
struct LinkState {
    std::vector<pid_t> children;
};
LinkState links;

} // namespace

bool link_is_web(const char* url) {
    if (!url) return false;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return false;
    // The unsigned cast lets bytes above 0x7F through; as negative chars they would count as
    // blanks.
    for (const char* c = url; *c; c++)
        if (static_cast<unsigned char>(*c) <= 0x20 || *c == 0x7F) return false;
    return true;
}

void link_reap() {
    std::vector<pid_t>& children = links.children;
    for (size_t i = 0; i < children.size();) {
        // 0 means still running. A pid or an error both drop the entry, and the last one moves
        // into its place, so i stays put to check it.
        if (waitpid(children[i], nullptr, WNOHANG) != 0) {
            children[i] = children.back();
            children.pop_back();
        } else {
            i++;
        }
    }
}

bool link_open(const char* url) {
    link_reap();
    if (!link_is_web(url)) {
        log_warn("Not opening %.64s: only http:// and https:// addresses are opened", url ? url : "");
        return false;
    }
    const char* opener = std::getenv("PITCHMOOR_URL_OPENER");
    if (!opener || !opener[0]) opener = "xdg-open";
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // Returns the error number directly, so errno is not consulted.
    int error = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (error != 0) {
        log_error("Could not start %s to open %s: %s", opener, url, std::strerror(error));
        return false;
    }
    links.children.push_back(pid);
    return true;
}
