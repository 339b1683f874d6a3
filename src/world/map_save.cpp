#include "world/map_save.h"

#include "core/chat.h"
#include "base/log.h"
#include "world/map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace {
constexpr uint32_t NOTICE_RED = 255;
}

void map_save(char* path, int path_size) {
    char name[64];
    std::snprintf(name, sizeof name, "vxl/%ld.vxl", static_cast<long>(std::time(nullptr)));
    size_t written;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        written = blockmap_write_file(&block_map, name);
    }
    int cause = errno;
    char line[256];
    if (written > 0) {
        std::snprintf(line, sizeof line, "Saved map as %s", name);
    } else {
        // The writer leaves no partial file behind.
        std::snprintf(line, sizeof line, "Could not save map as %s: %s", name, std::strerror(cause));
        log_error("%s", line);
    }
    chat_add(CHAT_MESSAGES, NOTICE_RED, line);
    if (path && path_size > 0) std::snprintf(path, static_cast<size_t>(path_size), "%s", name);
}
