#include "world/map.h"

#include "core/coords.h"

#include <mutex>

BlockMap block_map;
std::shared_mutex map_lock;
std::atomic<uint32_t> map_generation{0};

void map_init() {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_create(&block_map, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, nullptr, 0);
}

bool map_is_solid(int x, int y, int z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return blockmap_is_solid(&block_map, x, y, z);
}

uint32_t map_get_color(int x, int y, int z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return blockmap_get_color(&block_map, x, y, z);
}

SimMap map_rules_view() {
    return sim_map_of<blockmap_is_solid>(&block_map);
}

int map_replace(const unsigned char* data, size_t length) {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    map_generation++;
    blockmap_free(&block_map);
    return blockmap_create(&block_map, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, data, length);
}
