#pragma once
// The block map: which blocks of a width x height x depth world are solid, and
// the colours of the exposed ones, with the VXL column codec. A self-contained
// library: every operation takes the map first and there is no global state and
// no locking (the client guards its map with a readers-writer lock).
//
// Map frame: x, y horizontal, z down (z = 0 top layer, z = depth - 1 bottom).
// Colours are stored as in VXL files: blue in bits 0-7, green 8-15, red 16-23,
// and a fourth byte the client never interprets.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr uint32_t BLOCKMAP_DEFAULT_COLOR = 0x674028;

struct BlockMapEntry {
    uint32_t key;   // (y << 20) | (x << 8) | z
    uint32_t color;
};

struct BlockMapChunk {
    BlockMapEntry* entries; // ascending key order
    uint32_t capacity;
    uint32_t count;
};

struct BlockMap {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    BlockMapChunk* chunks; // ceil(width/16) x ceil(height/16), row-major
    uint32_t* solid;       // bit (y * width + x) * depth + z
};

// A private copy of what one chunk mesher reads: the solid bits of a region of
// columns (the whole map, or a chunk and the border its mesh looks at) and the
// colour entries of one chunk. The region wraps around the map's edges like the
// map does: region column i, row j is map column ((x_from + i) mod width,
// (y_from + j) mod height), stored as bit (j * columns + i) * depth + z.
struct BlockMapSnapshot {
    uint32_t width;  // the map's size
    uint32_t depth;
    uint32_t* solid; // the region's bits (owned)
    BlockMapEntry* entries; // copy of one chunk's entries, ascending keys (owned)
    uint32_t count;
    uint32_t height;
    uint32_t x_from;  // first region column, reduced into the map
    uint32_t y_from;  // first region row, reduced into the map
    uint32_t columns; // region width: at most the map's width
    uint32_t rows;    // region height: at most the map's height
};

struct BlockMapStream {
    const BlockMap* map;
    uint32_t* cursors; // per chunk: next entry whose colour is to be emitted
    size_t piece_size;
    uint8_t* buffer; // 2 x piece_size bytes
    size_t fill;
    uint32_t position; // next column, (y << 20) | (x << 8)
};

inline uint32_t blockmap_key(uint32_t x, uint32_t y, uint32_t z) { return (y << 20) | (x << 8) | z; }

// Ownership: the record owns its chunk lists and bit array until blockmap_free.
// Allocation failures in create return 0; any later one (a colour list growing,
// a snapshot, a stream) prints "Critical error: memory allocation failed" and
// ends the process with status 1.

// 1 on success, 0 on failure. Without data the map is a flat floor at
// z = depth - 1 in the default colour. With data, 0 means the VXL data ends
// inside a span: the map is still usable, the columns decoded so far are kept
// and the rest stay solid and uncoloured. Width and height must be powers of two
// up to 4096 and depth 1 to 256; other sizes, a null map or exhausted memory
// give 0 with the record left empty (all zero), on which every operation is a
// harmless no-op. Span values past the depth are clamped to the column.
int blockmap_create(BlockMap* map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* data,
                    size_t length);
// Frees everything and leaves the record empty (all zero); freeing twice is safe.
void blockmap_free(BlockMap* map);
// A deep copy of `map` into `out`, which the caller then owns (blockmap_free).
// 0 with `out` left empty for a null or empty map or exhausted memory. Costs
// the bit array and the colour entries (a few milliseconds for a full map), far
// less than encoding: a map under a lock is copied, then written from the copy.
int blockmap_copy(BlockMap* out, const BlockMap* map);

// Queries and edits take map-frame block coordinates. Solidity never fails:
// z < 0 is air, z >= depth (or a null or empty map) solid, and x, y wrap.
bool blockmap_is_solid(const BlockMap* map, int x, int y, int z);
// The colour rule's test (a face next to air, or the top layer); z < 0 is true.
bool blockmap_is_exposed(const BlockMap* map, int x, int y, int z);
// No wrap here: 0 outside the map or for air, else the entry's colour (all four
// bytes) or BLOCKMAP_DEFAULT_COLOR for a solid block without one.
uint32_t blockmap_get_color(const BlockMap* map, int x, int y, int z);
// Edits outside the map are ignored; both keep the colour rule for the block
// and its six neighbours (a removal uncovers hidden ones in the default colour).
void blockmap_set(BlockMap* map, int x, int y, int z, uint32_t color);
void blockmap_remove(BlockMap* map, int x, int y, int z);
bool blockmap_in_bounds(const BlockMap* map, int x, int y, int z);
// Colour and z of the topmost solid block; z = depth and colour 0 for all air.
void blockmap_column_top(const BlockMap* map, int x, int y, uint32_t* color, int* z);

// Dimensions of VXL data: 1, or 0 for null data. size is floor(sqrt(columns)),
// depth the smallest power of two above the largest E (both 0 without spans).
int blockmap_size_from_data(uint32_t* size, uint32_t* depth, const uint8_t* data, size_t length);
// Encodes the whole map into buffer (large enough: see blockmap_encode_bound).
// Exposed blocks without an entry are written in the default colour. With a depth
// of 256 a column whose bottom block is air cannot be written (S is one byte) and
// reads back solid at z = 255.
void blockmap_encode(const BlockMap* map, uint8_t* buffer, size_t* length);
// An upper bound of the encoded size of the map: width * height * (8 * depth + 4)
// bytes (a column has at most depth + 1 span headers and depth colours).
size_t blockmap_encode_bound(const BlockMap* map);
// The whole map as VXL in a buffer of its own, taken at the encode bound (135 MB
// for the largest map) but left unfilled: only the pages the encoding writes
// become resident. Null data when the memory cannot be had.
struct BlockMapBytes {
    std::unique_ptr<uint8_t, void (*)(void*)> data{nullptr, std::free};
    size_t size = 0;
};
BlockMapBytes blockmap_encode_whole(const BlockMap* map);
// Writes the map as VXL through a stream with 1024-byte pieces; bytes written,
// 0 for a null map or path or a file that cannot be created. A failed write
// removes the partial file and returns 0; errno then says why.
size_t blockmap_write_file(const BlockMap* map, const char* path);

// The map must not change while the stream is read. A piece size of 0 or an
// empty map gives a stream that delivers nothing.
void blockmap_stream_init(BlockMapStream* stream, const BlockMap* map, size_t piece_size);
// Delivers the next piece (at most piece_size bytes); 0 when all is delivered.
size_t blockmap_stream_read(BlockMapStream* stream, uint8_t* destination);
void blockmap_stream_free(BlockMapStream* stream);

// Copies the whole bit array and the entries of the chunk holding column (x, y)
// (wrapped into the map). The caller owns the copy (blockmap_snapshot_free) and
// may read it on any thread without the map lock; taking it needs a read lock.
void blockmap_snapshot(const BlockMap* map, BlockMapSnapshot* snapshot, int x, int y);
// The same with only the bits of the region of `columns` x `rows` columns from
// (x_from, y_from) on, wrapped around the map's edges (negative starts are
// fine); a region wider or higher than the map takes the whole width or
// height. Costs the region, not the map: what a chunk mesher needs is a few KiB.
void blockmap_snapshot_region(const BlockMap* map, BlockMapSnapshot* snapshot, int x, int y, int x_from, int y_from,
                              uint32_t columns, uint32_t rows);
// Bit number of block (x, y, z) in snapshot->solid. No range checks: x, y within
// the map and within the copied region, 0 <= z < depth.
inline uint32_t blockmap_snapshot_bit(const BlockMapSnapshot* s, int x, int y, int z) {
    uint32_t i = (static_cast<uint32_t>(x) - s->x_from) & (s->width - 1);
    uint32_t j = (static_cast<uint32_t>(y) - s->y_from) & (s->height - 1);
    assert(i < s->columns && j < s->rows && static_cast<uint32_t>(z) < s->depth);
    return (j * s->columns + i) * s->depth + static_cast<uint32_t>(z);
}
// No range checks, as blockmap_snapshot_bit.
inline bool blockmap_snapshot_is_solid(const BlockMapSnapshot* s, int x, int y, int z) {
    uint32_t i = blockmap_snapshot_bit(s, x, y, z);
    return (s->solid[i >> 5] >> (i & 31)) & 1u;
}
// Colour with the fourth byte cleared, 0 when the block has no entry.
uint32_t blockmap_snapshot_get_color(const BlockMapSnapshot* snapshot, int x, int y, int z);
void blockmap_snapshot_free(BlockMapSnapshot* snapshot);
