#pragma once
// Helpers shared by the core tests: a scratch directory and whole-file access.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace core_test {

// A fresh directory under the system temp folder, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pm_core_XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path, error);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs fn with standard error sent to a file and returns what was written.
template <typename Fn>
std::string capture_stderr(const std::string& scratch, Fn&& fn) {
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    FILE* sink = std::fopen(scratch.c_str(), "wb");
    dup2(fileno(sink), STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(sink);
    return read_file(scratch);
}

// Switches the working directory for the lifetime of the object.
struct ScopedCwd {
    std::filesystem::path previous;
    explicit ScopedCwd(const std::filesystem::path& to) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedCwd() {
        std::error_code error;
        std::filesystem::current_path(previous, error);
    }
};

} // namespace core_test
