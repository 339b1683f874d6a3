#include "world/map_save.h"

#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/chat.h"
#include "world/map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t NOTICE_RED = 255;
constexpr size_t PIECE = 65536;

// The map's VXL bytes, read from a copy nobody else sees.
std::vector<uint8_t> encode(const BlockMap* map) {
    std::vector<uint8_t> bytes;
    BlockMapStream stream;
    blockmap_stream_init(&stream, map, PIECE);
    for (size_t at = 0;; at = bytes.size()) {
        bytes.resize(at + PIECE);
        const size_t n = blockmap_stream_read(&stream, bytes.data() + at);
        bytes.resize(at + n);
        if (n == 0) break;
    }
    blockmap_stream_free(&stream);
    return bytes;
}

} // namespace

void map_save(char* path, int path_size) {
    char file[32];
    std::snprintf(file, sizeof file, "%ld.vxl", static_cast<long>(std::time(nullptr)));
    char name[4096];
    std::snprintf(name, sizeof name, "%s", paths_user_file(USER_VXL, file).c_str());
    // Only the copy holds the lock: edits and the meshers go on while the file
    // is encoded and written, however slow the disk.
    BlockMap copy{};
    int copied;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        copied = blockmap_copy(&copy, &block_map);
    }
    bool saved = false;
    int cause = ENOMEM;
    if (copied) {
        const std::vector<uint8_t> bytes = encode(&copy);
        blockmap_free(&copy);
        // Written beside the target, on the disk, then renamed over it.
        saved = file_write_atomic(name, bytes.data(), bytes.size());
        cause = errno;
    }
    std::string line;
    if (saved) {
        line = std::string("Saved map as ") + name;
    } else {
        line = std::string("Could not save map as ") + name + ": " + std::strerror(cause);
        log_error("%s", line.c_str());
    }
    chat_add(CHAT_MESSAGES, NOTICE_RED, line.c_str());
    if (path && path_size > 0) std::snprintf(path, static_cast<size_t>(path_size), "%s", name);
}
