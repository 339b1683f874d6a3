/*
 * Loads whole files into memory and writes them back through a temporary file, along with small
 * checks on files and directories. Loading has two layers: file_try_load reports failure to its
 * caller, while file_load logs it and ends the process. Results come back as booleans or a filled
 * buffer, and no state is kept between calls.
 */
#include "core/file.h"

#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool file_try_load(const char* path, FileBuffer& out) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    // A directory opens too, but its "size" is meaningless (even LONG_MAX).
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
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
    // One extra byte holds the terminator set below, so text can be used as a C string; an empty
    // file loads as just that byte.
    std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    PM_CHECK_ALLOC(data);
    size_t got = std::fread(data.get(), 1, static_cast<size_t>(size), file);
    std::fclose(file);
    // A short read fails before out is assigned, so the caller's buffer keeps its old contents.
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

// A directory that exists but cannot be opened for reading counts as absent.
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

bool file_write_atomic(const char* path, const void* data, size_t size) {
    std::string temp = std::string(path) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    bool ok = written == size && fsync(fd) == 0;
    // Calling close first in the expression releases the descriptor even when an earlier step
    // failed.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        int error = errno;
        unlink(temp.c_str());
        errno = error; // the caller reports why
        return false;
    }
    return true;
}
