#pragma once
// Where the programs find their data and keep the files they write.
//
// Two layouts, decided once at start-up:
// - Portable: the data folders (png, fonts, kv6, wav) sit in the working
//   folder or beside the program (the build's run folder, an unpacked
//   archive). config.ini, logs, cache, screenshots, vxl and demos live in that
//   same folder; in the working folder the paths stay relative ("logs", ...),
//   exactly as a run from there has always named them.
// - Installed: the data is read from the install's share/pitchmoor (found
//   from the program's own folder, P/bin -> P/share/pitchmoor, so a moved
//   prefix still works; else the prefix the build was configured for), and
//   the user's files follow the XDG base directories: config.ini in
//   $XDG_CONFIG_HOME/pitchmoor, the map cache in $XDG_CACHE_HOME/pitchmoor,
//   logs, screenshots, vxl and demos in $XDG_DATA_HOME/pitchmoor. The server
//   keeps its files in $XDG_STATE_HOME/pitchmoor, or in systemd's
//   $STATE_DIRECTORY (/var/lib/pitchmoor) when run as the service.
//
// paths_client and paths_server are pure functions of a PathsProbe (what the
// process sees: its folder, the working folder, the environment), so every
// case is testable; paths_probe() reads this process's. The client installs
// its layout with paths_set before anything loads or writes; from then on any
// thread may read it (it never changes while workers run).

#include <string>
#include <vector>

// The folders the client writes into.
enum UserFolder {
    USER_LOGS = 0,
    USER_CACHE,       // downloaded maps, named after their CRC-32; only read by the game
    USER_SCREENSHOTS,
    USER_VXL,         // saved maps
    USER_DEMOS,
    USER_FOLDER_COUNT,
};

struct Paths {
    bool installed = false;
    // Prefix of every data file ("png/splash.png" is data + that): empty for
    // the working folder, else a folder ending in '/'.
    std::string data;
    std::string config = "config.ini"; // read at start, rewritten by the menus
    // Installed only: the shipped config.ini, copied to `config` when that is
    // missing (the first start); empty in portable mode.
    std::string default_config;
    // Relative names ("logs") in the working folder, else absolute; no
    // trailing '/'.
    std::string folders[USER_FOLDER_COUNT] = {"logs", "cache", "screenshots", "vxl", "demos"};
};

// What the server writes: its logs, and its other files (a database) in `state`.
struct ServerPaths {
    bool installed = false;
    bool service = false;   // run by systemd with a state directory of its own
    std::string state;      // prefix: empty (the working folder) or a folder ending in '/'
    std::string logs = "logs";
};

// What the decision looks at. Empty strings mean "not set" or "unknown".
struct PathsProbe {
    std::string program_dir;      // absolute folder of the running program
    std::string working_dir;      // absolute
    std::string home;             // $HOME, else the password database's entry
    std::string xdg_config_home;  // the variables as set; a relative value is
    std::string xdg_cache_home;   // ignored, as the XDG rules say
    std::string xdg_data_home;
    std::string xdg_state_home;
    std::string state_directory;  // $STATE_DIRECTORY (may list several, ':'-separated)
    std::string install_data_dir; // where the build's install puts the data (absolute)
};

// This process's probe. install_data_dir is the configured prefix's
// share/pitchmoor.
PathsProbe paths_probe();

// True when `folder` holds the data folders (png, fonts, kv6, wav).
bool paths_data_present(const std::string& folder);

Paths paths_client(const PathsProbe& probe);
ServerPaths paths_server(const PathsProbe& probe);

// The client's layout. Until paths_set is called, paths() is the portable
// layout of the working folder (what tests that load data directly expect).
void paths_set(const Paths& paths);
bool paths_is_set();
const Paths& paths();

// A data file's path: paths().data + relative ("png/splash.png").
std::string paths_data(const char* relative);
// A file in one of the user's folders: "<folder>/<name>".
std::string paths_user_file(UserFolder folder, const char* name);

// Installed layout: when `paths.config` is missing, makes its folder and
// copies the shipped default there (the first start). True when there is a
// config.ini to read afterwards (or nothing was to be done); false with the
// reason in *error.
bool paths_install_default_config(const Paths& paths, std::string* error);

// Creates `folder` and its missing parents with `mode`; true when it exists
// as a folder afterwards (errno says why not).
bool paths_make_dirs(const std::string& folder, unsigned mode);

// The lines `--help` shows: which layout and every folder in use, absolute
// (relative ones resolved against `working_dir`).
std::vector<std::string> paths_describe(const Paths& paths, const std::string& working_dir);
