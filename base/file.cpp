#include "base/file.h"

#include "base/log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool file_try_load(const char* path, FileBuffer& out) {
    // Opened without blocking (a FIFO with no writer would wait for ever), then
    // only a regular file is read: a directory's or a device's "size" means
    // nothing.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    FILE* file = nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(file = fdopen(fd, "rb"))) {
        close(fd);
        return false;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return false;
    }
    long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    PM_CHECK_ALLOC(data);
    size_t got = std::fread(data.get(), 1, static_cast<size_t>(size), file);
    std::fclose(file);
    if (got != static_cast<size_t>(size)) return false;
    data[size] = 0;
    out.data = std::move(data);
    out.size = static_cast<size_t>(size);
    return true;
}

FileBuffer file_load(const char* path) {
    FileBuffer buffer;
    if (!file_try_load(path, buffer)) {
        log_fatal("ERROR: failed to open '%s', exiting", path);
        log_flush();
        std::exit(1);
    }
    return buffer;
}

bool file_dir_exists(const char* path) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    closedir(dir);
    return true;
}

bool file_exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool file_make_dir(const char* path) {
    return mkdir(path, 0755) == 0;
}

namespace {

// Where a write to `path` lands: the end of its chain of symbolic links, so a
// link stays a link and its target gets the new contents.
bool resolve_links(const std::string& path, std::string& out) {
    std::string current = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            out = current;
            return true;
        }
        char link[4096];
        ssize_t n = readlink(current.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return false;
        std::string target(link, static_cast<size_t>(n));
        size_t slash = current.rfind('/');
        if (target[0] == '/' || slash == std::string::npos)
            current = target;
        else
            current = current.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return false;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The creation mask, read without changing it (umask() would, for every thread).
mode_t creation_mask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    unsigned mask = 022;
    if (status) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

bool write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool file_write_atomic(const char* path, const void* data, size_t size) {
    std::string target;
    if (!path || !resolve_links(path, target)) return false;
    const std::string folder = folder_of(target);
    // A name of its own for every writer: two programs saving at once must
    // never write into one temporary file.
    size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
                       target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    // The replacement keeps the old file's mode (and owner, where allowed); a
    // new file gets what creating it directly would have given.
    struct stat old;
    mode_t mode = 0666 & ~creation_mask();
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        // Only a privileged writer can give the file back; others make it theirs.
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0)
            log_debug("'%s' now belongs to this user: %s", target.c_str(), std::strerror(errno));
    }
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        unlink(temp.c_str());
        errno = error; // the caller reports why
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

int file_remove_stale_temps(const char* path, int min_age_seconds) {
    std::string target;
    if (!path || !resolve_links(path, target)) return 0;
    const std::string folder = folder_of(target);
    const size_t slash = target.rfind('/');
    const std::string prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // mkostemp's six letters and digits, nothing else.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool pattern = true;
        for (size_t i = prefix.size(); i < name.size(); i++)
            pattern = pattern && std::isalnum(static_cast<unsigned char>(name[i]));
        if (!pattern) continue;
        const std::string full = folder + "/" + name;
        struct stat info;
        // A fresh one may be another program's save under way.
        if (lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || now - info.st_mtime < min_age_seconds)
            continue;
        if (unlink(full.c_str()) == 0) removed++;
    }
    closedir(dir);
    return removed;
}
