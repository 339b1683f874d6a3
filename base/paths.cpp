/*
 * Gathers what the process sees into a probe, turns the probe into a client or server layout, and
 * holds the client's layout for the rest of the program. A folder holding the data is looked for
 * first; failing that, the layout is the installed one, with written files below the XDG folders.
 * A server given a state directory takes it before looking at either. The stored layout starts as
 * the relative defaults and is read without a lock, so paths_set belongs before any worker thread
 * or file access.
 */
#include "base/paths.h"

#include "base/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PM_INSTALL_DATADIR
#define PM_INSTALL_DATADIR "/usr/local/share/pitchmoor"
#endif

namespace {

constexpr const char* APP_FOLDER = "pitchmoor";

struct PathsState {
    Paths paths;
    // Tells a layout stored by paths_set from the defaults that `paths` starts with.
    bool set = false;
};

// A function-local static is built on first use, so the layout can be asked for even while other
// static objects are being initialised.
PathsState& state() {
    static PathsState s;
    return s;
}

// Stops at one character, so "/" stays "/", while "/srv/" and "/srv//" both become "/srv".
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Works on the text alone, without the disk: "/opt/game/bin/" gives "/opt/game", "/bin" gives "/",
// and a name without a slash gives an empty string, which callers take as no parent.
std::string parent_of(const std::string& folder) {
    std::string f = without_trailing_slash(folder);
    size_t slash = f.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : f.substr(0, slash);
}

// An empty folder yields the bare name, which stays relative to the working folder. A folder
// already ending in '/' gets no second one, so prefixes such as p.state can be passed too.
std::string join(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Building a std::string from null is undefined, so an unset variable becomes an empty string
// here.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The XDG rules: a variable holding an absolute path wins; an unset, empty or
// relative one means the default below the home folder.
std::string xdg_base(const std::string& variable, const std::string& home, const char* fallback) {
    if (!variable.empty() && variable[0] == '/') return without_trailing_slash(variable);
    return join(home, fallback);
}

// The data of an install: beside the program's prefix first, so a prefix
// that was moved (or unpacked elsewhere) still finds its own files.
std::string installed_data(const PathsProbe& probe) {
    if (!probe.program_dir.empty()) {
        std::string prefix = parent_of(probe.program_dir);
        if (!prefix.empty()) {
            // A program in /opt/game/bin has the prefix /opt/game, and the candidate is
            // /opt/game/share/pitchmoor.
            std::string relocated = join(prefix, "share/pitchmoor");
            if (paths_data_present(relocated)) return relocated;
        }
    }
    // The configured folder is returned without looking at the disk, so it may not exist.
    return without_trailing_slash(probe.install_data_dir);
}

// The folder a portable layout lives in: "" (none), "." (the working folder)
// or an absolute folder. An install's own data folder is never one: running
// from there must not try to write into a read-only share.
std::string portable_root(const PathsProbe& probe) {
    const std::string installed = installed_data(probe);
    // The comparison is by text, so the slashes are trimmed first; "/x/share/pitchmoor/" would
    // otherwise not match the installed folder.
    auto usable = [&](const std::string& folder) {
        return !folder.empty() && without_trailing_slash(folder) != installed && paths_data_present(folder);
    };
    // The working folder is tried first, so a run from the program's own folder gets relative
    // names, not absolute ones.
    if (usable(probe.working_dir)) return ".";
    if (usable(probe.program_dir)) return without_trailing_slash(probe.program_dir);
    return "";
}

// Without a home the working folder takes its place, giving the XDG defaults a base.
std::string home_of(const PathsProbe& probe) {
    return probe.home.empty() ? probe.working_dir : without_trailing_slash(probe.home);
}

} // namespace

PathsProbe paths_probe() {
    PathsProbe probe;
    char buffer[PATH_MAX];
    // readlink writes no terminator, hence the byte kept back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = 0;
        // The link names the program file, so its parent is the program's folder. If the link
        // cannot be read, program_dir stays empty and the places beside the program are skipped.
        probe.program_dir = parent_of(buffer);
    }
    if (getcwd(buffer, sizeof buffer)) probe.working_dir = buffer;
    probe.home = env("HOME");
    if (probe.home.empty()) {
        // A service user or a stripped environment: the password database knows.
        struct passwd entry;
        struct passwd* found = nullptr;
        char text[4096];
        // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
        // tested. pw_dir points into `text` and has to be copied before that buffer goes out of
        // scope.
        if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir)
            probe.home = found->pw_dir;
    }
    probe.xdg_config_home = env("XDG_CONFIG_HOME");
    probe.xdg_cache_home = env("XDG_CACHE_HOME");
    probe.xdg_data_home = env("XDG_DATA_HOME");
    probe.xdg_state_home = env("XDG_STATE_HOME");
    probe.state_directory = env("STATE_DIRECTORY");
    probe.install_data_dir = PM_INSTALL_DATADIR;
    return probe;
}

bool paths_data_present(const std::string& folder) {
    for (const char* data : {"png", "fonts", "kv6", "wav"})
        if (!file_dir_exists(join(folder, data).c_str())) return false;
    return true;
}

Paths paths_client(const PathsProbe& probe) {
    Paths p;
    const std::string root = portable_root(probe);
    if (root == ".") return p; // the relative defaults
    if (!root.empty()) {
        p.data = root + "/";
        p.config = join(root, "config.ini");
        // The array still holds its relative defaults, so "logs" becomes root + "/logs" in place.
        for (std::string& folder : p.folders) folder = join(root, folder.c_str());
        return p;
    }
    p.installed = true;
    p.data = installed_data(probe) + "/";
    p.default_config = p.data + "config.ini";
    const std::string home = home_of(probe);
    // Each variable falls back on its own: with home /home/u and only XDG_CACHE_HOME set, the
    // settings go to /home/u/.config/pitchmoor while the cache follows the variable.
    const std::string config = join(xdg_base(probe.xdg_config_home, home, ".config"), APP_FOLDER);
    const std::string cache = join(xdg_base(probe.xdg_cache_home, home, ".cache"), APP_FOLDER);
    const std::string data = join(xdg_base(probe.xdg_data_home, home, ".local/share"), APP_FOLDER);
    p.config = join(config, "config.ini");
    p.folders[USER_LOGS] = join(data, "logs");
    // The cache folder is the application's own under the XDG cache: nothing
    // else lives there, so the maps sit in it directly.
    p.folders[USER_CACHE] = cache;
    p.folders[USER_SCREENSHOTS] = join(data, "screenshots");
    p.folders[USER_VXL] = join(data, "vxl");
    p.folders[USER_DEMOS] = join(data, "demos");
    return p;
}

ServerPaths paths_server(const PathsProbe& probe) {
    ServerPaths p;
    // Tested before the portable layout, so a service keeps to its state directory even when its
    // working folder holds the data.
    if (!probe.state_directory.empty()) {
        // systemd lists one folder per StateDirectory= entry; ours is the first.
        std::string first = probe.state_directory.substr(0, probe.state_directory.find(':'));
        p.installed = true;
        p.service = true;
        // "/var/lib/a:/var/lib/b" gives the state prefix "/var/lib/a/" and the logs folder
        // "/var/lib/a/logs".
        p.state = without_trailing_slash(first) + "/";
        p.logs = join(p.state, "logs");
        return p;
    }
    const std::string root = portable_root(probe);
    if (root == ".") return p;
    if (!root.empty()) {
        p.state = root + "/";
        p.logs = join(root, "logs");
        return p;
    }
    p.installed = true;
    p.state = join(xdg_base(probe.xdg_state_home, home_of(probe), ".local/state"), APP_FOLDER) + "/";
    p.logs = join(p.state, "logs");
    return p;
}

// The layout is copied, so the caller's object may go away. References returned earlier by paths()
// show the new contents.
void paths_set(const Paths& paths) {
    state().paths = paths;
    state().set = true;
}

bool paths_is_set() {
    return state().set;
}

const Paths& paths() {
    return state().paths;
}

// No separator is added: `data` is empty or ends in '/', so `relative` must not start with one.
std::string paths_data(const char* relative) {
    return paths().data + relative;
}

// `folder` indexes the array directly and must not be USER_FOLDER_COUNT.
std::string paths_user_file(UserFolder folder, const char* name) {
    return join(paths().folders[folder], name);
}

// Cuts the path at each slash and at its end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips
// the leading slash, which would give an empty name.
bool paths_make_dirs(const std::string& folder, unsigned mode) {
    if (folder.empty()) return true;
    for (size_t i = 1; i <= folder.size(); i++) {
        if (i < folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (file_dir_exists(part.c_str())) continue;
        // EEXIST is accepted because another process may have made the folder since the test
        // above. If the last name is a plain file instead, the check after the loop catches it.
        if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    if (file_dir_exists(folder.c_str())) return true;
    // mkdir left EEXIST or nothing useful in errno, and callers print it as the reason.
    errno = ENOTDIR;
    return false;
}

bool paths_install_default_config(const Paths& paths, std::string* error) {
    // An existing config.ini ends the work here, so settings the user has changed are not replaced
    // by the shipped ones.
    if (!paths.installed || paths.default_config.empty() || file_exists(paths.config.c_str())) return true;
    const std::string folder = parent_of(paths.config);
    // Mode 0700 keeps newly made folders private to the user; folders already there keep their
    // mode.
    if (!folder.empty() && !paths_make_dirs(folder, 0700)) {
        *error = "Could not create the folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    FileBuffer shipped;
    if (!file_try_load(paths.default_config.c_str(), shipped)) {
        *error = "Could not read the shipped settings '" + paths.default_config + "'";
        return false;
    }
    if (!file_write_atomic(paths.config.c_str(), shipped.data.get(), shipped.size)) {
        *error = "Could not write '" + paths.config + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> paths_describe(const Paths& p, const std::string& working_dir) {
    // An empty data prefix and "." both mean the working folder. With /srv/game as working folder,
    // "logs" is shown as /srv/game/logs.
    auto absolute = [&](const std::string& path) {
        std::string clean = without_trailing_slash(path);
        if (clean.empty() || clean == ".") return working_dir;
        return clean[0] == '/' ? clean : join(working_dir, clean.c_str());
    };
    std::vector<std::string> lines;
    lines.push_back(p.installed ? "Folders in use (installed):"
                                : "Folders in use (portable: everything beside the data):");
    lines.push_back("  data (read only): " + absolute(p.data));
    lines.push_back("  config:           " + absolute(p.config));
    lines.push_back("  map cache:        " + absolute(p.folders[USER_CACHE]));
    lines.push_back("  logs:             " + absolute(p.folders[USER_LOGS]));
    lines.push_back("  screenshots:      " + absolute(p.folders[USER_SCREENSHOTS]));
    lines.push_back("  saved maps:       " + absolute(p.folders[USER_VXL]));
    lines.push_back("  demos:            " + absolute(p.folders[USER_DEMOS]));
    return lines;
}
