#include "world/map_save.h"

#include "core/chat.h"
#include "world/map.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace {
constexpr uint32_t NOTICE_RED = 255;
}

void map_save(char* path, int path_size) {
    char name[64];
    std::snprintf(name, sizeof name, "vxl/%ld.vxl", static_cast<long>(std::time(nullptr)));
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        blockmap_write_file(&block_map, name);
    }
    char line[96];
    std::snprintf(line, sizeof line, "Saved map as %s", name);
    chat_add(CHAT_MESSAGES, NOTICE_RED, line);
    if (path && path_size > 0) std::snprintf(path, static_cast<size_t>(path_size), "%s", name);
}
