#pragma once
// Whole-file loading and small file-system helpers.

#include <cstddef>
#include <memory>

// A file's bytes followed by one NUL byte (not counted in size).
struct FileBuffer {
    std::unique_ptr<char[]> data;
    size_t size = 0;

    const char* c_str() const { return data.get(); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data.get()); }
};

// Loads the whole file. A file that cannot be opened or read logs
// "ERROR: failed to open '%s', exiting" at the fatal level and ends the process
// with status 1: use it only for files the program cannot run without.
FileBuffer file_load(const char* path);

// The same without ending the process: false when the file cannot be read.
bool file_try_load(const char* path, FileBuffer& out);

// True when the path names a directory that can be opened.
bool file_dir_exists(const char* path);
// True when the path names an existing regular file.
bool file_exists(const char* path);
// Creates a directory (mode 0755); false on failure.
bool file_make_dir(const char* path);

// Writes data to path atomically: a temporary file of its own beside the
// target is written, flushed and renamed over it, then the folder is flushed,
// so a crash, a full disk or a second writer never leaves the target truncated
// (concurrent writers leave one of their files whole). A symbolic link is
// followed and its target replaced; the old file's mode is kept. False (errno
// says why, target untouched) on any failure.
bool file_write_atomic(const char* path, const void* data, size_t size);

// Removes what file_write_atomic leaves beside `path` when its writer was
// killed half way: hidden regular files ".<name>.XXXXXX" (six letters or
// digits) in the folder of the link-resolved path, unchanged for at least
// `min_age_seconds` (a fresh one may be another program's save under way).
// Returns how many were removed.
int file_remove_stale_temps(const char* path, int min_age_seconds);
