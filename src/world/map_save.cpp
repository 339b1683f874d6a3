#include "world/map_save.h"

#include "core/chat.h"
#include "base/log.h"
#include "base/paths.h"
#include "world/map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {
constexpr uint32_t NOTICE_RED = 255;
}

void map_save(char* path, int path_size) {
    char file[32];
    std::snprintf(file, sizeof file, "%ld.vxl", static_cast<long>(std::time(nullptr)));
    char name[4096];
    std::snprintf(name, sizeof name, "%s", paths_user_file(USER_VXL, file).c_str());
    size_t written;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        written = blockmap_write_file(&block_map, name);
    }
    int cause = errno;
    std::string line;
    if (written > 0) {
        line = std::string("Saved map as ") + name;
    } else {
        // The writer leaves no partial file behind.
        line = std::string("Could not save map as ") + name + ": " + std::strerror(cause);
        log_error("%s", line.c_str());
    }
    chat_add(CHAT_MESSAGES, NOTICE_RED, line.c_str());
    if (path && path_size > 0) std::snprintf(path, static_cast<size_t>(path_size), "%s", name);
}
