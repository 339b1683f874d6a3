// Joining from the server browser or the command line: a server address, or a
// map file opened for viewing without a server.

#include "base/file.h"
#include "base/log.h"
#include "base/version.h"
#include "core/window.h"
#include "game/gamestate.h"
#include "net/demo.h"
#include "net/network.h"
#include "world/map.h"
#include "ui/screens.h"

#include <cstdio>

namespace {

struct JoinState {
    bool joining = false; // a connection started by serverlist_join is under way
};

JoinState& state() {
    static JoinState s;
    return s;
}

bool open_map_file(const char* path) {
    // A file named on the command line was read and decoded while the window opened.
    const MapFilePrefetch early = map_file_install_prefetched(path);
    bool whole;
    if (early == MapFilePrefetch::NONE) {
        FileBuffer data;
        if (!file_try_load(path, data)) {
            log_error("Could not read map file %s", path);
            return false;
        }
        whole = gamestate_install_map(data.bytes(), data.size);
    } else {
        if (early == MapFilePrefetch::UNREADABLE) {
            log_error("Could not read map file %s", path);
            return false;
        }
        gamestate_install_replaced_map();
        whole = early == MapFilePrefetch::WHOLE;
    }
    if (!whole) log_warn("Map file %s is damaged: the part after the damage is left solid", path);

    char title[128];
    std::snprintf(title, sizeof title, "Pitchmoor %s - %s", PITCHMOOR_VERSION, path);
    window_set_title(title);
    return true;
}

} // namespace

bool serverlist_join(const char* address, const char* name, bool may_open_file) {
    if (may_open_file && file_exists(address)) {
        if (!open_map_file(address)) return false;
        state().joining = false;
        screen_change(&screen_ingame);
        return true;
    }
    char title[128];
    if (name)
        std::snprintf(title, sizeof title, "Pitchmoor %s - %s", PITCHMOOR_VERSION, name);
    else
        std::snprintf(title, sizeof title, "%s", PITCHMOOR_TITLE);
    window_set_title(title);
    demo_record_server_name(name);
    state().joining = network_connect_start(address);
    return state().joining;
}

bool serverlist_joining() {
    return state().joining;
}

bool serverlist_join_update() {
    JoinState& s = state();
    if (!s.joining || network_connecting()) return s.joining;
    s.joining = false;
    // Failed or given up: the browser stays as it was, the reason in the notification.
    if (network_connected()) screen_change(&screen_ingame);
    return false;
}
