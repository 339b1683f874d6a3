#pragma once
// The client's one block map and its readers-writer lock (the map lock).
// Single queries and the meshers' snapshots take it shared; edits and map
// replacement take it exclusively.

#include "blockmap/blockmap.h"
#include "sim/map.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

extern BlockMap block_map;
extern std::shared_mutex map_lock;
// Counts map replacements (changed under the write lock), so that work begun
// on one map (a collapse search) is not applied to the next.
extern std::atomic<uint32_t> map_generation;

// Creates the empty 512 x 512 x 64 map (a flat floor at z = 63), or takes the
// one map_prefetch built.
void map_init();
// Starts building that empty map on a thread of its own, so that this overlaps
// the window's creation. Any thread, before map_init, at most once; optional.
void map_prefetch();
// Waits for map_prefetch's thread and frees what it built: a start that ends
// before map_init leaves no thread at work when the process exits. Main
// thread; nothing when none runs.
void map_prefetch_join();

// What map_file_install_prefetched found of a map file.
enum class MapFilePrefetch {
    NONE,       // no prefetch of that file: read and decode it as usual
    UNREADABLE, // the file could not be read; block_map is as it was
    DAMAGED,    // in place, decoded as map_replace decodes damaged data
    WHOLE,      // in place, whole
};
// Starts reading and decoding the map file `path` (one named on the command
// line) on a thread of its own, so that this overlaps the window's creation.
// Main thread, one at a time (nothing while one is under way); optional.
void map_file_prefetch(const char* path);
// Waits for map_file_prefetch's thread and, if it was given `path` and could
// read the file, puts its map in place of block_map under the write lock, as
// map_replace would have with the file's bytes. Main thread.
MapFilePrefetch map_file_install_prefetched(const char* path);
// Waits for map_file_prefetch's thread and frees what it decoded, for a start
// that ends before the file is installed. Main thread; nothing when none runs.
void map_file_prefetch_join();

// Single queries under the read lock (map frame).
bool map_is_solid(int x, int y, int z);
uint32_t map_get_color(int x, int y, int z);
// The map as the shared rules see it (sim/map.h). It takes no lock: hold
// map_lock for reading around the rule's call.
SimMap map_rules_view();

// Frees the map and decodes it again from VXL data under the write lock. The
// result of the decode is returned; a failed decode keeps the columns decoded so
// far. gamestate_install_map wraps it with what else a new map needs.
int map_replace(const unsigned char* data, size_t length);
