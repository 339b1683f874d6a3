#pragma once
// A fresh folder under the system's temporary folder ($TMPDIR), removed with
// everything in it when the value goes, so a test leaves nothing behind
// whether it passes or stops half way. Optionally the working directory for
// its lifetime (for code that writes beside itself, such as the map cache).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
  public:
    // `prefix` names it ("<prefix>-XXXXXX"); path() is empty when it could not be made.
    explicit ScratchDir(const std::string& prefix, bool enter = false) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) return;
        path_ = pattern;
        if (!enter) return;
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        std::filesystem::current_path(path_, error);
        if (error) previous_.clear();
    }
    ~ScratchDir() {
        std::error_code error;
        if (!previous_.empty()) std::filesystem::current_path(previous_, error);
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
