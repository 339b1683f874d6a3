// The map store: solid bits, per-chunk colour lists and the colour rule.
// The record is a plain C-style struct owned through create/free, and the colour
// lists grow and shrink by realloc, so storage is malloc'ed throughout.
#include "blockmap/blockmap_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace blockmap_detail;

namespace blockmap_detail {

void out_of_memory(const char* function, int line) {
    std::fprintf(stderr, "Critical error: memory allocation failed (%s:%d)\n", function, line);
    // _Exit need not flush open streams, so it is done by hand for all of them.
    std::fflush(nullptr);
    // _Exit: other threads may still be running, so no static destructors.
    std::_Exit(1);
}

// Asking for one more than the capacity makes chunk_reserve double it: 64 asks for 65 and gets
// 128.
void chunk_grow(BlockMapChunk* chunk) { chunk_reserve(chunk, chunk->capacity + 1); }

// Doubles until the need fits, so many insertions cost few reallocations: capacity 64 with 200
// needed goes to 128, then 256. It does not shrink a list. Pointers into `entries` may be stale
// afterwards.
void chunk_reserve(BlockMapChunk* chunk, uint32_t needed) {
    if (chunk->capacity >= needed) return;
    // An empty list starts from MIN_CAPACITY, because doubling zero would loop for ever.
    uint32_t capacity = chunk->capacity ? chunk->capacity : MIN_CAPACITY;
    while (capacity < needed) capacity *= 2;
    auto* entries = static_cast<BlockMapEntry*>(std::realloc(chunk->entries, capacity * sizeof(BlockMapEntry)));
    if (!entries) BLOCKMAP_OUT_OF_MEMORY();
    chunk->entries = entries;
    chunk->capacity = capacity;
}

// Keeps the list sorted by key with one entry per key, as chunk_lower_bound needs. A key already
// present only has its colour replaced.
void chunk_insert(BlockMapChunk* chunk, uint32_t key, uint32_t color) {
    uint32_t i = chunk_lower_bound(chunk->entries, chunk->count, key);
    if (i < chunk->count && chunk->entries[i].key == key) {
        chunk->entries[i].color = color;
        return;
    }
    // Room has to exist before the tail moves. `i` is an index, not a pointer, so it stays right
    // when the entries move to another block.
    if (chunk->count == chunk->capacity) chunk_grow(chunk);
    // The ranges overlap, hence memmove. Inserting 7 into 3, 5, 9 gives i = 2 and shifts one
    // entry.
    std::memmove(chunk->entries + i + 1, chunk->entries + i, (chunk->count - i) * sizeof(BlockMapEntry));
    chunk->entries[i] = {key, color};
    chunk->count++;
}

// An absent key is ignored, so callers can erase without first asking whether a colour is stored.
void chunk_erase(BlockMapChunk* chunk, uint32_t key) {
    uint32_t i = chunk_lower_bound(chunk->entries, chunk->count, key);
    if (i >= chunk->count || chunk->entries[i].key != key) return;
    std::memmove(chunk->entries + i, chunk->entries + i + 1, (chunk->count - i - 1) * sizeof(BlockMapEntry));
    chunk->count--;
    // Halving waits until three quarters of the list is unused, so alternating inserts and erases
    // do not reallocate each time: capacity 256 drops to 128 at 64 entries, leaving 64 places
    // free. The second test keeps the result from falling below MIN_CAPACITY.
    if (chunk->capacity >= 4 * chunk->count && chunk->capacity / 2 >= MIN_CAPACITY) {
        uint32_t capacity = chunk->capacity / 2;
        // A failed shrink keeps the larger block, which is still valid.
        auto* entries = static_cast<BlockMapEntry*>(std::realloc(chunk->entries, capacity * sizeof(BlockMapEntry)));
        if (entries) {
            chunk->entries = entries;
            chunk->capacity = capacity;
        }
    }
}

} // namespace blockmap_detail

namespace {

// v - 1 flips the lowest set bit and the zeros below it, so the AND is zero when only one bit was
// set: 8 & 7 is 0, but 12 & 11 is 8. Zero would pass too and is excluded separately.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Solidity with horizontal wrap; x and y are taken modulo the (power-of-two) size.
inline bool solid_wrapped(const BlockMap* map, uint32_t x, uint32_t y, int z) {
    // z grows downwards: above the map is air, and below its last layer everything counts as
    // solid, so the bottom layer is not exposed from underneath.
    if (z < 0) return false;
    if (static_cast<uint32_t>(z) >= map->depth) return true;
    // Unsigned wrap and the mask work together: x - 1 at x = 0 is 0xFFFFFFFF, which a width of 512
    // reduces to 511.
    return bit_get(map->solid, column_base(map, x & (map->width - 1), y & (map->height - 1)) + z);
}

// The colour rule's exposure test on reduced x, y and 0 <= z < depth.
inline bool exposed_at(const BlockMap* map, uint32_t x, uint32_t y, int z) {
    // The top layer has open air above it, whatever its other neighbours are.
    if (z == 0) return true;
    return !solid_wrapped(map, x, y + 1, z) || !solid_wrapped(map, x, y - 1, z) || !solid_wrapped(map, x + 1, y, z) ||
           !solid_wrapped(map, x - 1, y, z) || !solid_wrapped(map, x, y, z - 1) || !solid_wrapped(map, x, y, z + 1);
}

// Nothing wraps here, unlike in the solidity tests. It also rejects a null map and one without
// storage, so callers may use map->solid directly after it.
bool inside(const BlockMap* map, int x, int y, int z) {
    return map && map->solid && x >= 0 && y >= 0 && z >= 0 && static_cast<uint32_t>(x) < map->width &&
           static_cast<uint32_t>(y) < map->height && static_cast<uint32_t>(z) < map->depth;
}

// x and y are already wrapped, but z is raw and can be -1 or depth, so neighbour_inside has to
// pass before z is used as an index.
struct Neighbour {
    uint32_t x, y;
    int z;
};

// The five neighbours in the order the edits visit them, then the one above.
void neighbours_of(const BlockMap* map, uint32_t x, uint32_t y, int z, Neighbour out[6]) {
    uint32_t wm = map->width - 1, hm = map->height - 1;
    out[0] = {x, (y + 1) & hm, z};
    out[1] = {x, (y - 1) & hm, z};
    out[2] = {(x + 1) & wm, y, z};
    out[3] = {(x - 1) & wm, y, z};
    out[4] = {x, y, z + 1};
    out[5] = {x, y, z - 1};
}

bool neighbour_inside(const BlockMap* map, const Neighbour& n) {
    return n.z >= 0 && static_cast<uint32_t>(n.z) < map->depth;
}

// Stores the colour only when the block is solid and exposed.
void set_color(BlockMap* map, uint32_t x, uint32_t y, int z, uint32_t color) {
    uint32_t i = column_base(map, x, y) + static_cast<uint32_t>(z);
    // Only visible blocks have entries, which keeps the lists short; blockmap_get_color answers
    // for the buried ones with the default colour. The solid bit must be set before this call, or
    // the colour is dropped.
    if (!bit_get(map->solid, i) || !exposed_at(map, x, y, z)) return;
    chunk_insert(chunk_of(map, x, y), blockmap_key(x, y, static_cast<uint32_t>(z)), color);
}

// Copes with a half-built map: the chunks come from calloc, so lists not yet allocated are null
// and free ignores them. The sizes must still be in place for chunk_total, so the reset comes
// last; it also leaves nothing for a second call to free.
void release(BlockMap* map) {
    if (map->chunks) {
        size_t total = chunk_total(map);
        for (size_t i = 0; i < total; i++) std::free(map->chunks[i].entries);
    }
    std::free(map->chunks);
    std::free(map->solid);
    *map = BlockMap{};
}

} // namespace

// Returns 1 on success and 0 on failure. With `data` the blocks come from vxl_decode; without it
// the map is one solid floor layer at depth - 1. Whatever `map` held is overwritten, not freed, so
// a live map has to go through blockmap_free first.
int blockmap_create(BlockMap* map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* data,
                    size_t length) {
    if (!map) return 0;
    *map = BlockMap{};
    // Powers of two keep the negative wrap exact; the key packing bounds the rest.
    if (!is_power_of_two(width) || !is_power_of_two(height) || width > 4096 || height > 4096 || depth == 0 ||
        depth > 256)
        return 0;
    // The sizes go in before any allocation, since chunk_total, word_count and release work from
    // them.
    map->width = width;
    map->height = height;
    map->depth = depth;

    size_t total = chunk_total(map);
    map->chunks = static_cast<BlockMapChunk*>(std::calloc(total, sizeof(BlockMapChunk)));
    // The decoder writes every bit itself: only the floor needs them cleared.
    map->solid = static_cast<uint32_t*>(data ? std::malloc(word_count(map) * sizeof(uint32_t))
                                             : std::calloc(word_count(map), sizeof(uint32_t)));
    if (!map->chunks || !map->solid) {
        release(map);
        return 0;
    }
    if (data) {
        const DecodeResult result = vxl_decode(map, data, length);
        // Not every result of 0 comes with a release here, so callers should pass the map to
        // blockmap_free after a failure too; it accepts an emptied map.
        if (result == DecodeResult::NO_MEMORY) release(map);
        return result == DecodeResult::OK ? 1 : 0;
    }
    // The floor loop below appends without checking the capacity, so INITIAL_CAPACITY must be at
    // least CHUNK_SIZE * CHUNK_SIZE, one floor block for each column of a chunk.
    for (size_t i = 0; i < total; i++) {
        map->chunks[i].entries = static_cast<BlockMapEntry*>(std::malloc(INITIAL_CAPACITY * sizeof(BlockMapEntry)));
        if (!map->chunks[i].entries) {
            release(map);
            return 0;
        }
        map->chunks[i].capacity = INITIAL_CAPACITY;
    }

    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) bit_set(map->solid, column_base(map, x, y) + depth - 1);
    // Chunk by chunk, in key order: each list is filled front to back.
    for (uint32_t cy = 0; cy < chunks_y(map); cy++)
        for (uint32_t cx = 0; cx < chunks_x(map); cx++) {
            // Every floor block has air above it, or is itself the top layer, so each is exposed
            // and needs an entry. Appending without a search is right only while this loop order
            // matches the order of blockmap_key; changing one without the other leaves the lists
            // unsorted.
            BlockMapChunk* chunk = &map->chunks[cy * chunks_x(map) + cx];
            // The min stops at the map's edge when the map is smaller than a chunk.
            for (uint32_t y = cy * CHUNK_SIZE; y < std::min(height, (cy + 1) * CHUNK_SIZE); y++)
                for (uint32_t x = cx * CHUNK_SIZE; x < std::min(width, (cx + 1) * CHUNK_SIZE); x++)
                    chunk->entries[chunk->count++] = {blockmap_key(x, y, depth - 1), BLOCKMAP_DEFAULT_COLOR};
        }
    return 1;
}

void blockmap_free(BlockMap* map) {
    if (map) release(map);
}

// Makes a copy that shares no storage with the source. `out` is overwritten without being freed,
// so it must not hold a live map, and it must not be the source itself, because it is emptied
// before `map` is read.
int blockmap_copy(BlockMap* out, const BlockMap* map) {
    if (!out) return 0;
    *out = BlockMap{};
    if (!map || !map->solid || !map->chunks) return 0;
    out->width = map->width;
    out->height = map->height;
    out->depth = map->depth;
    const size_t total = chunk_total(map);
    out->chunks = static_cast<BlockMapChunk*>(std::calloc(total, sizeof(BlockMapChunk)));
    out->solid = static_cast<uint32_t*>(std::malloc(word_count(map) * sizeof(uint32_t)));
    if (!out->chunks || !out->solid) {
        release(out);
        return 0;
    }
    std::memcpy(out->solid, map->solid, word_count(map) * sizeof(uint32_t));
    for (size_t i = 0; i < total; i++) {
        const BlockMapChunk& from = map->chunks[i];
        BlockMapChunk& to = out->chunks[i];
        // The copy drops the source's spare room, but keeps at least MIN_CAPACITY so that an empty
        // chunk still gets a real block.
        const uint32_t capacity = std::max<uint32_t>(from.count, MIN_CAPACITY);
        to.entries = static_cast<BlockMapEntry*>(std::malloc(capacity * sizeof(BlockMapEntry)));
        if (!to.entries) {
            release(out);
            return 0;
        }
        // memcpy must not be given a null pointer even for zero bytes, and an empty list may have
        // one.
        if (from.count) std::memcpy(to.entries, from.entries, from.count * sizeof(BlockMapEntry));
        to.capacity = capacity;
        to.count = from.count;
    }
    return 1;
}

// Accepts any coordinates: x and y wrap around, and z follows the air-above, solid-below rule. A
// missing map counts as solid from z = 0 down.
bool blockmap_is_solid(const BlockMap* map, int x, int y, int z) {
    if (z < 0) return false;
    if (!map || !map->solid || static_cast<uint32_t>(z) >= map->depth) return true;
    // The conversion to unsigned keeps the low bits of a negative value, so x = -1 on a map 512
    // wide reads column 511.
    uint32_t i = column_base(map, static_cast<uint32_t>(x) & (map->width - 1), static_cast<uint32_t>(y) & (map->height - 1)) +
                 static_cast<uint32_t>(z);
    return bit_get(map->solid, i);
}

// Looks only at the neighbours and does not ask whether the block itself is solid.
bool blockmap_is_exposed(const BlockMap* map, int x, int y, int z) {
    if (z <= 0) return true;
    if (!map || !map->solid) return false;
    // Below the map the sides and the underside are solid, so only the block above can be open. At
    // z = depth that is the bottom layer; any deeper it is solid as well and the answer is false.
    if (static_cast<uint32_t>(z) >= map->depth) return !solid_wrapped(map, x, y, z - 1);
    return exposed_at(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y), z);
}

// Gives 0 for air and for coordinates outside the map, which are not wrapped. A solid block
// without an entry, such as a buried one, reports BLOCKMAP_DEFAULT_COLOR.
uint32_t blockmap_get_color(const BlockMap* map, int x, int y, int z) {
    if (!inside(map, x, y, z)) return 0;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if (!bit_get(map->solid, column_base(map, ux, uy) + uz)) return 0;
    const BlockMapEntry* e = chunk_find(chunk_of(map, ux, uy), blockmap_key(ux, uy, uz));
    return e ? e->color : BLOCKMAP_DEFAULT_COLOR;
}

void blockmap_set(BlockMap* map, int x, int y, int z, uint32_t color) {
    if (!inside(map, x, y, z)) return;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // The bit comes first: set_color refuses a block that is not solid, and the neighbours'
    // exposure tests below have to see the new block.
    bit_set(map->solid, column_base(map, ux, uy) + static_cast<uint32_t>(z));
    set_color(map, ux, uy, z, color);
    Neighbour n[6];
    neighbours_of(map, ux, uy, z, n);
    // The neighbours below and beside first, then the one above.
    for (const Neighbour& b : n) {
        if (!neighbour_inside(map, b)) continue;
        // A neighbour whose last open face was just covered loses its entry, and its colour with
        // it: uncovered later, it comes back in the default colour.
        if (bit_get(map->solid, column_base(map, b.x, b.y) + static_cast<uint32_t>(b.z)) &&
            !exposed_at(map, b.x, b.y, b.z))
            chunk_erase(chunk_of(map, b.x, b.y), blockmap_key(b.x, b.y, static_cast<uint32_t>(b.z)));
    }
}

// Works in two passes. The neighbours that are buried are noted while the block is still there;
// once it is gone, those still solid get the default colour. Neighbours that were already exposed
// are left alone, so their colours survive.
void blockmap_remove(BlockMap* map, int x, int y, int z) {
    if (!inside(map, x, y, z)) return;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    Neighbour n[6];
    neighbours_of(map, ux, uy, z, n);
    bool hidden[6];
    for (int i = 0; i < 6; i++)
        hidden[i] = neighbour_inside(map, n[i]) &&
                    bit_get(map->solid, column_base(map, n[i].x, n[i].y) + static_cast<uint32_t>(n[i].z)) &&
                    !exposed_at(map, n[i].x, n[i].y, n[i].z);
    chunk_erase(chunk_of(map, ux, uy), blockmap_key(ux, uy, static_cast<uint32_t>(z)));
    // Has to precede the loop below, because set_color tests exposure against the current bits and
    // would refuse a neighbour this block still covers.
    bit_clear(map->solid, column_base(map, ux, uy) + static_cast<uint32_t>(z));
    for (int i = 0; i < 6; i++) {
        // On a one-wide map a neighbour can be the removed block itself.
        if (hidden[i] && bit_get(map->solid, column_base(map, n[i].x, n[i].y) + static_cast<uint32_t>(n[i].z)))
            set_color(map, n[i].x, n[i].y, n[i].z, BLOCKMAP_DEFAULT_COLOR);
    }
}

bool blockmap_in_bounds(const BlockMap* map, int x, int y, int z) { return inside(map, x, y, z); }

// Searches down from z = 0 for the first solid block. An empty column, or x, y outside the map,
// gives z = depth and colour 0; a null map gives 0 for both. Either output pointer may be null.
void blockmap_column_top(const BlockMap* map, int x, int y, uint32_t* color, int* z) {
    uint32_t top_color = 0;
    int top_z = map ? static_cast<int>(map->depth) : 0;
    if (inside(map, x, y, 0)) {
        uint32_t base = column_base(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        for (uint32_t k = 0; k < map->depth; k++) {
            if (bit_get(map->solid, base + k)) {
                top_z = static_cast<int>(k);
                top_color = blockmap_get_color(map, x, y, top_z);
                break;
            }
        }
    }
    if (color) *color = top_color;
    if (z) *z = top_z;
}

namespace {

// Copies `count` bits from bit `from` of `source` to bit `to` of `dest`. Whole
// words when all three are word-aligned, which every depth that is a multiple
// of 32 (the client's 64) gives.
void copy_bits(uint32_t* dest, size_t to, const uint32_t* source, size_t from, size_t count) {
    // One test covers all three: the low five bits of the OR are zero only when each value is a
    // multiple of 32. From bit 128 to bit 64 with a count of 64, it copies 8 bytes from word 4 to
    // word 2.
    if ((to | from | count) % 32 == 0) {
        std::memcpy(dest + to / 32, source + from / 32, count / 8);
        return;
    }
    // Other depths, such as 48, go bit by bit. Zeros are written as well as ones, so earlier
    // contents of the target range do not show through.
    for (size_t k = 0; k < count; k++) {
        if (bit_get(source, static_cast<uint32_t>(from + k)))
            bit_set(dest, static_cast<uint32_t>(to + k));
        else
            bit_clear(dest, static_cast<uint32_t>(to + k));
    }
}

} // namespace

void blockmap_snapshot(const BlockMap* map, BlockMapSnapshot* snapshot, int x, int y) {
    if (!map) {
        if (snapshot) *snapshot = BlockMapSnapshot{};
        return;
    }
    blockmap_snapshot_region(map, snapshot, x, y, 0, 0, map->width, map->height);
}

// Copies the solid bits of a rectangle of columns, and the colour list of one chunk only: the one
// holding x, y, which need not lie in the rectangle. The old snapshot is overwritten without being
// freed, so release it first. A missing map or an empty region leaves the snapshot empty.
void blockmap_snapshot_region(const BlockMap* map, BlockMapSnapshot* snapshot, int x, int y, int x_from, int y_from,
                              uint32_t columns, uint32_t rows) {
    if (!snapshot) return;
    *snapshot = BlockMapSnapshot{};
    if (!map || !map->solid || columns == 0 || rows == 0) return;
    const uint32_t wm = map->width - 1, hm = map->height - 1;
    snapshot->width = map->width;
    snapshot->height = map->height;
    snapshot->depth = map->depth;
    // A region reaching all the way round starts at 0, so every column is in it once.
    snapshot->columns = columns < map->width ? columns : map->width;
    snapshot->rows = rows < map->height ? rows : map->height;
    // A negative start wraps: x_from = -8 on a map 512 wide becomes 504.
    snapshot->x_from = columns < map->width ? static_cast<uint32_t>(x_from) & wm : 0;
    snapshot->y_from = rows < map->height ? static_cast<uint32_t>(y_from) & hm : 0;

    const size_t column_bits = map->depth;
    // Rounds up to whole words: 3 by 3 columns of depth 48 are 432 bits, or 13.5 words, so 14 are
    // allocated.
    const size_t words = (static_cast<size_t>(snapshot->columns) * snapshot->rows * column_bits + 31) / 32;
    // Whole-word copies fill every word; the bitwise path writes bit by bit.
    snapshot->solid = static_cast<uint32_t*>(column_bits % 32 == 0 ? std::malloc(words * sizeof(uint32_t))
                                                                   : std::calloc(words, sizeof(uint32_t)));
    if (!snapshot->solid) BLOCKMAP_OUT_OF_MEMORY();
    // Row by row; a row that runs past the map's right edge continues at x = 0.
    const uint32_t first_run = std::min(snapshot->columns, map->width - snapshot->x_from);
    for (uint32_t j = 0; j < snapshot->rows; j++) {
        const uint32_t row = (snapshot->y_from + j) & hm;
        // Rows are packed by the snapshot's own column count, not the map's width, so readers must
        // compute offsets from `columns`.
        const size_t to = static_cast<size_t>(j) * snapshot->columns * column_bits;
        // With width 512, x_from 504 and 32 columns, this run copies 8 columns and the next one
        // the remaining 24 from x = 0.
        copy_bits(snapshot->solid, to, map->solid, column_base(map, snapshot->x_from, row), first_run * column_bits);
        if (first_run < snapshot->columns)
            copy_bits(snapshot->solid, to + first_run * column_bits, map->solid, column_base(map, 0, row),
                      (snapshot->columns - first_run) * column_bits);
    }

    const BlockMapChunk* chunk =
        chunk_of(map, static_cast<uint32_t>(x) & wm, static_cast<uint32_t>(y) & hm);
    // An empty chunk leaves `entries` null, which blockmap_snapshot_get_color answers with 0.
    if (chunk->count) {
        snapshot->entries = static_cast<BlockMapEntry*>(std::malloc(chunk->count * sizeof(BlockMapEntry)));
        if (!snapshot->entries) BLOCKMAP_OUT_OF_MEMORY();
        std::memcpy(snapshot->entries, chunk->entries, chunk->count * sizeof(BlockMapEntry));
        snapshot->count = chunk->count;
    }
}

// Knows only the colours of the chunk captured with the snapshot; a block without an entry there
// gives 0, not the default colour. The top byte is cleared, so a stored 0xFF336699 comes back as
// 0x336699. Coordinates are packed into the key without wrapping or range checks, so pass ones
// inside the map.
uint32_t blockmap_snapshot_get_color(const BlockMapSnapshot* snapshot, int x, int y, int z) {
    if (!snapshot || !snapshot->entries) return 0;
    uint32_t key = blockmap_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    uint32_t i = chunk_lower_bound(snapshot->entries, snapshot->count, key);
    if (i < snapshot->count && snapshot->entries[i].key == key) return snapshot->entries[i].color & 0x00FFFFFFu;
    return 0;
}

// free ignores null, so an empty snapshot is accepted, and the reset lets the same object be
// filled again.
void blockmap_snapshot_free(BlockMapSnapshot* snapshot) {
    if (!snapshot) return;
    std::free(snapshot->solid);
    std::free(snapshot->entries);
    *snapshot = BlockMapSnapshot{};
}
