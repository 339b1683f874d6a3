#include "world/map.h"

#include "core/coords.h"
#include "base/file.h"
#include "base/list.h"

#include <mutex>
#include <string>
#include <system_error>
#include <thread>

BlockMap block_map;
std::shared_mutex map_lock;
std::atomic<uint32_t> map_generation{0};

namespace {

// The empty map built on a thread of its own while the window opens: its
// allocation touches some 6 MiB, a few milliseconds of page faults.
struct MapPrefetch {
    std::thread thread;
    bool started = false;
    BlockMap map{};
    int created = 0;
};

// Never destroyed: a process that ends before map_init must not destroy the thread.
MapPrefetch& prefetch() {
    static Immortal<MapPrefetch> p;
    return *p;
}

// A map file read and decoded on a thread of its own while the window opens:
// a 512 x 512 map's decode is several milliseconds that the start would
// otherwise spend after main_init.
struct MapFileRead {
    std::thread thread;
    bool started = false;
    std::string path;
    bool read = false;
    int decoded = 0;
    BlockMap map{};
};

MapFileRead& file_read() {
    static Immortal<MapFileRead> f;
    return *f;
}

// Joined; what it decoded is the caller's (or freed by it).
void file_read_finish() {
    MapFileRead& f = file_read();
    if (!f.started) return;
    f.thread.join();
    f.started = false;
}

} // namespace

void map_file_prefetch(const char* path) {
    MapFileRead& f = file_read();
    if (f.started || !path) return;
    f.path = path;
    f.read = false;
    f.decoded = 0;
    try {
        f.thread = std::thread([] {
            MapFileRead& r = file_read();
            FileBuffer data;
            r.read = file_try_load(r.path.c_str(), data);
            if (r.read) r.decoded = blockmap_create(&r.map, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, data.bytes(), data.size);
        });
        f.started = true;
    } catch (const std::system_error&) {
        // The file is read when it is installed.
    }
}

MapFilePrefetch map_file_install_prefetched(const char* path) {
    MapFileRead& f = file_read();
    if (!f.started || !path || f.path != path) return MapFilePrefetch::NONE;
    file_read_finish();
    if (!f.read) return MapFilePrefetch::UNREADABLE;
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        map_generation++;
        blockmap_free(&block_map);
        block_map = f.map;
    }
    f.map = BlockMap{};
    return f.decoded ? MapFilePrefetch::WHOLE : MapFilePrefetch::DAMAGED;
}

void map_file_prefetch_join() {
    MapFileRead& f = file_read();
    file_read_finish();
    blockmap_free(&f.map);
}

void map_prefetch() {
    MapPrefetch& p = prefetch();
    if (p.started) return;
    try {
        p.thread = std::thread([] {
            prefetch().created = blockmap_create(&prefetch().map, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, nullptr, 0);
        });
        p.started = true;
    } catch (const std::system_error&) {
        // map_init builds it itself.
    }
}

void map_prefetch_join() {
    MapPrefetch& p = prefetch();
    if (!p.started) return;
    p.thread.join();
    p.started = false;
    if (p.created) blockmap_free(&p.map);
    p.map = BlockMap{};
}

void map_init() {
    MapPrefetch& p = prefetch();
    BlockMap fresh{};
    if (p.started) {
        p.thread.join();
        p.started = false;
        if (p.created) fresh = p.map;
        p.map = BlockMap{};
    }
    if (!fresh.solid) blockmap_create(&fresh, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, nullptr, 0);
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_free(&block_map);
    block_map = fresh;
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
