#pragma once
// Private helpers shared by the map store (blockmap.cpp) and the VXL codec
// (vxl_decode.cpp, vxl_encode.cpp). Not part of the library's interface.

#include "blockmap/blockmap.h"

#include <cstdint>
#include <cstring>

namespace blockmap_detail {

constexpr uint32_t CHUNK_SIZE = 16;
// The lists of a map made without data start this large.
constexpr uint32_t INITIAL_CAPACITY = 512;
// Shrinking stops here, so an emptied list can always double again.
constexpr uint32_t MIN_CAPACITY = 16;
// The decoder allocates this many entries past a list's capacity: it writes
// entries four at a time, up to three (four for a span without colours) past
// the last one it keeps.
constexpr uint32_t LIST_PAD = 4;

// Prints the allocation-failure message and ends the process with status 1.
[[noreturn]] void out_of_memory(const char* function, int line);
#define BLOCKMAP_OUT_OF_MEMORY() ::blockmap_detail::out_of_memory(__func__, __LINE__)

inline uint32_t chunks_x(const BlockMap* map) { return (map->width + CHUNK_SIZE - 1) / CHUNK_SIZE; }
inline uint32_t chunks_y(const BlockMap* map) { return (map->height + CHUNK_SIZE - 1) / CHUNK_SIZE; }
inline size_t chunk_total(const BlockMap* map) { return static_cast<size_t>(chunks_x(map)) * chunks_y(map); }
inline size_t word_count(const BlockMap* map) {
    return (static_cast<size_t>(map->width) * map->height * map->depth + 31) / 32;
}
// x, y already inside the map.
inline BlockMapChunk* chunk_of(const BlockMap* map, uint32_t x, uint32_t y) {
    return &map->chunks[(y / CHUNK_SIZE) * chunks_x(map) + x / CHUNK_SIZE];
}
inline uint32_t column_base(const BlockMap* map, uint32_t x, uint32_t y) { return (y * map->width + x) * map->depth; }

inline bool bit_get(const uint32_t* words, uint32_t i) { return (words[i >> 5] >> (i & 31)) & 1u; }
inline void bit_set(uint32_t* words, uint32_t i) { words[i >> 5] |= 1u << (i & 31); }
inline void bit_clear(uint32_t* words, uint32_t i) { words[i >> 5] &= ~(1u << (i & 31)); }

// Index of the first entry whose key is not below `key` (count when none).
inline uint32_t chunk_lower_bound(const BlockMapEntry* entries, uint32_t count, uint32_t key) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (entries[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
inline const BlockMapEntry* chunk_find(const BlockMapChunk* chunk, uint32_t key) {
    uint32_t i = chunk_lower_bound(chunk->entries, chunk->count, key);
    return i < chunk->count && chunk->entries[i].key == key ? &chunk->entries[i] : nullptr;
}
// Sorted insert, or overwrite of an existing key; doubles the capacity when full.
void chunk_insert(BlockMapChunk* chunk, uint32_t key, uint32_t color);
// Removes the key if present; halves the capacity when three quarters are free.
void chunk_erase(BlockMapChunk* chunk, uint32_t key);
void chunk_grow(BlockMapChunk* chunk);
// Doubles the capacity until it holds at least `needed` entries.
void chunk_reserve(BlockMapChunk* chunk, uint32_t needed);
// Appends without searching when the key is above the last one (the file order
// of VXL data); anything else falls back to the sorted insert so the list stays
// sorted and unique whatever the data holds.
inline void chunk_append(BlockMapChunk* chunk, uint32_t key, uint32_t color) {
    if (chunk->count == 0 || chunk->entries[chunk->count - 1].key < key) {
        if (chunk->count == chunk->capacity) chunk_grow(chunk);
        chunk->entries[chunk->count++] = {key, color};
    } else {
        chunk_insert(chunk, key, color);
    }
}

inline uint32_t read_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

enum class DecodeResult { OK, TRUNCATED, NO_MEMORY };

// Decodes VXL data (the columns, then the wrap fix-up) into a map whose bits
// are not yet set and whose lists are empty and unallocated. Each row of
// chunks gets its lists allocated before its columns are decoded, as large as
// its spans can fill (and LIST_PAD more), so that the lists are packed in the
// heap without the holes that growing and shrinking them would leave; each
// leaves with a capacity of its count. TRUNCATED: the data ends inside a span
// (the columns decoded so far are kept, the rest solid, their lists empty and
// unallocated). NO_MEMORY: a list could not be allocated.
DecodeResult vxl_decode(BlockMap* map, const uint8_t* data, size_t length);

} // namespace blockmap_detail
