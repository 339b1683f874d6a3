/*
 * Runs the generator's parts one after another and stops at the first that fails, leaving files
 * already written in place. The folder and file helpers are here too, and the font step shows how
 * they combine: make the folder, read the source into memory, check its first bytes, write the
 * copy.
 */
#include "assetgen.h"

#include "base/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// mkdir makes one level at a time, so "out/png/ui" creates "out", "out/png" and then the whole.
// Starting at 1 keeps a leading slash from giving an empty name.
bool assetgen_make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            log_error("assetgen: cannot create folder '%s': %s", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    // EEXIST is also reported for a plain file of that name, so this check decides. An empty path
    // skips the loop and fails here.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        log_error("assetgen: '%s' is not a folder", path.c_str());
        return false;
    }
    return true;
}

bool assetgen_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written beside the target and renamed, so a reader never sees half a file.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        log_error("assetgen: cannot write '%s': %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes the last buffered bytes and can fail by itself. It stands first so that the
    // file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        log_error("assetgen: writing '%s' failed: %s", path.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
    }
    return ok;
}

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool copy_font(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes;
    // The 12 bytes of an sfnt header are the least accepted, which also keeps the four-byte
    // comparisons below inside the buffer.
    if (from.empty() || !read_file(from, bytes) || bytes.size() < 12) {
        log_error("assetgen: cannot read the font '%s'", from.c_str());
        return false;
    }
    // TrueType (0x00010000 or "true") or OpenType-with-outlines ("OTTO").
    bool sfnt = (bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 0 && bytes[3] == 0) ||
                std::memcmp(bytes.data(), "true", 4) == 0 || std::memcmp(bytes.data(), "OTTO", 4) == 0;
    if (!sfnt) {
        log_error("assetgen: '%s' is not a TrueType font", from.c_str());
        return false;
    }
    return assetgen_write_file(to, bytes);
}

} // namespace

bool fonts_copy(const AssetgenOptions& options) {
    if (!assetgen_make_dirs(options.out_dir + "/fonts")) return false;
    return copy_font(options.font_fixedsys, options.out_dir + "/fonts/Fixedsys.ttf") &&
           copy_font(options.font_terminal, options.out_dir + "/fonts/Terminal.ttf");
}

bool assetgen_run(const AssetgenOptions& options) {
    if (options.out_dir.empty()) {
        log_error("assetgen: no output folder given");
        return false;
    }
    return assetgen_make_dirs(options.out_dir) && models_write(options.out_dir) && pictures_write(options.out_dir) &&
           flags_write(options.out_dir) && sounds_write(options.out_dir) && fonts_copy(options);
}
