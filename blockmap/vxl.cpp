// The VXL column codec: decoder, column encoder, streaming encoder and file writer.
#include "blockmap/blockmap_internal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace blockmap_detail;

namespace {

// A column's bits in W 64-bit words, bit z = block z: one word up to a depth
// of 64 (the client's maps), four for deeper ones.
template <int W>
struct Column {
    uint64_t w[W];
};

template <int W>
inline Column<W> load_column(const BlockMap* map, uint32_t x, uint32_t y) {
    Column<W> out{};
    const uint32_t depth = map->depth;
    const size_t base = column_base(map, x, y);
    if (W == 1 && depth == 64) {
        const uint32_t* p = map->solid + base / 32;
        out.w[0] = p[0] | static_cast<uint64_t>(p[1]) << 32;
        return out;
    }
    const size_t words = word_count(map);
    for (uint32_t z = 0; z < depth; z += 32) {
        size_t bit = base + z, wi = bit / 32;
        uint32_t shift = bit % 32;
        uint64_t v = map->solid[wi] >> shift;
        if (shift && wi + 1 < words) v |= static_cast<uint64_t>(map->solid[wi + 1]) << (32 - shift);
        uint32_t n = depth - z < 32 ? depth - z : 32;
        out.w[z / 64] |= (v & ((uint64_t{1} << n) - 1)) << (z % 64);
    }
    return out;
}

template <int W>
inline void store_column(BlockMap* map, uint32_t x, uint32_t y, Column<W> c) {
    const uint32_t depth = map->depth;
    const size_t base = column_base(map, x, y);
    if (W == 1 && depth == 64) {
        uint32_t* p = map->solid + base / 32;
        p[0] = static_cast<uint32_t>(c.w[0]);
        p[1] = static_cast<uint32_t>(c.w[0] >> 32);
        return;
    }
    for (uint32_t z = 0; z < depth; z += 32) {
        uint32_t n = depth - z < 32 ? depth - z : 32;
        uint64_t ones = (uint64_t{1} << n) - 1;
        uint64_t bits = (c.w[z / 64] >> (z % 64)) & ones;
        size_t bit = base + z, wi = bit / 32;
        uint32_t shift = bit % 32;
        uint64_t mask = ones << shift, value = bits << shift;
        map->solid[wi] = (map->solid[wi] & ~static_cast<uint32_t>(mask)) | static_cast<uint32_t>(value);
        if (shift + n > 32)
            map->solid[wi + 1] =
                (map->solid[wi + 1] & ~static_cast<uint32_t>(mask >> 32)) | static_cast<uint32_t>(value >> 32);
    }
}

// Clears bits [begin, end), begin < end <= 64 * W.
template <int W>
[[gnu::always_inline]] inline void clear_range(Column<W>& c, uint32_t begin, uint32_t end) {
    for (int i = 0; i < W; i++) {
        uint32_t lo = static_cast<uint32_t>(i) * 64;
        if (end <= lo || begin >= lo + 64) continue;
        uint32_t b = (begin > lo ? begin : lo) - lo, e = (end < lo + 64 ? end : lo + 64) - lo;
        uint64_t upto_e = e == 64 ? ~uint64_t{0} : (uint64_t{1} << e) - 1;
        c.w[i] &= ~(upto_e & ~((uint64_t{1} << b) - 1));
    }
}

// First z >= from with the bit set in mask, or depth when there is none.
template <int W>
inline uint32_t next_set(const Column<W>& mask, uint32_t from, uint32_t depth) {
    if (from >= depth) return depth;
    uint32_t i = from / 64;
    uint64_t bits = mask.w[i] & (~uint64_t{0} << (from % 64));
    for (;;) {
        if (bits) {
            uint32_t z = i * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            return z < depth ? z : depth;
        }
        if (++i >= static_cast<uint32_t>(W)) return depth;
        bits = mask.w[i];
    }
}

template <int W>
inline bool test_bit(const Column<W>& c, uint32_t z) {
    return (c.w[z / 64] >> (z % 64)) & 1u;
}

// The colour list a row of columns fills, in locals: the stores into the list
// could otherwise alias the chunk record, forcing reloads.
struct ListCursor {
    BlockMapEntry* entries;
    BlockMapEntry* out;       // next free entry
    BlockMapEntry* capacity;  // end of the allocation
};

// The decoder's slow paths, out of line and returning the new state by value
// so that the fast path never takes the address of its locals.
[[gnu::noinline]] ListCursor list_grow(BlockMapChunk* chunk, ListCursor list, uint32_t n) {
    uint32_t count = static_cast<uint32_t>(list.out - list.entries);
    chunk->count = count;
    chunk_reserve(chunk, count + n);
    return {chunk->entries, chunk->entries + count, chunk->entries + chunk->capacity};
}

[[gnu::noinline]] ListCursor list_insert_run(BlockMapChunk* chunk, ListCursor list, uint32_t key,
                                             const uint8_t* colors, uint32_t n) {
    chunk->count = static_cast<uint32_t>(list.out - list.entries);
    for (uint32_t i = 0; i < n; i++) chunk_insert(chunk, key + i, read_u32le(colors + 4 * i));
    return {chunk->entries, chunk->entries + chunk->count, chunk->entries + chunk->capacity};
}

// Appends n > 0 colours for z0, z0 + 1, ... The list doubles only when the run
// does not fit. With `roomy` (the data holds SLACK bytes past the span) and
// room in the allocation, colours are copied four at a time with no check per
// entry; the entries past the run are scratch space.
[[gnu::always_inline]] inline void append_in_order(BlockMapChunk* chunk, ListCursor& list, uint32_t key,
                                                   const uint8_t* colors, uint32_t n, bool roomy) {
    if (list.out + n > list.capacity) list = list_grow(chunk, list, n);
    BlockMapEntry* out = list.out;
    if (roomy && out + ((n + 3) & ~3u) <= list.capacity) {
        for (uint32_t i = 0; i < n; i += 4) {
            out[i] = {key + i, read_u32le(colors + 4 * i)};
            out[i + 1] = {key + i + 1, read_u32le(colors + 4 * i + 4)};
            out[i + 2] = {key + i + 2, read_u32le(colors + 4 * i + 8)};
            out[i + 3] = {key + i + 3, read_u32le(colors + 4 * i + 12)};
        }
    } else {
        for (uint32_t i = 0; i < n; i++) out[i] = {key + i, read_u32le(colors + 4 * i)};
    }
    list.out = out + n;
}

// Earlier columns of the chunk always have smaller keys, so only the column's
// own last z decides whether a run can go at the end; a run out of file order
// takes the sorted insert.
[[gnu::always_inline]] inline void append_run(BlockMapChunk* chunk, ListCursor& list, int& last_z, uint32_t key_base,
                                              uint32_t z0, const uint8_t* colors, uint32_t n, bool roomy) {
    const uint32_t key = key_base | z0;
    int last = static_cast<int>(z0 + n - 1);
    if (static_cast<int>(z0) <= last_z) {
        list = list_insert_run(chunk, list, key, colors, n);
        if (last > last_z) last_z = last;
        return;
    }
    append_in_order(chunk, list, key, colors, n, roomy);
    last_z = last;
}

// A span is at most 1020 bytes, its colours (read four at a time) and the next
// header end within 2048 bytes of its start: with that much data left no
// bounds check is needed.
constexpr size_t SLACK = 2048;

// Colours of z .. z + n - 1 that lie above the bottom of the map.
inline uint32_t clip_run(uint32_t z, uint32_t n, uint32_t depth) {
    if (z >= depth) return 0;
    return n < depth - z ? n : depth - z;
}

// Colours blocks exposed only through the wrap-around, which the file's own
// colours never account for: of each pair of edge blocks facing each other
// across the wrap, a lone solid one without an entry gets the default colour.
template <int W>
void wrap_fixup(BlockMap* map) {
    auto fix = [map](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        Column<W> a = load_column<W>(map, x0, y0), b = load_column<W>(map, x1, y1);
        for (int i = 0; i < W; i++) {
            for (uint64_t diff = a.w[i] ^ b.w[i]; diff; diff &= diff - 1) {
                uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(diff));
                uint32_t z = static_cast<uint32_t>(i) * 64 + bit;
                bool first = (a.w[i] >> bit) & 1u;
                uint32_t x = first ? x0 : x1, y = first ? y0 : y1;
                BlockMapChunk* chunk = chunk_of(map, x, y);
                uint32_t key = blockmap_key(x, y, z);
                if (!chunk_find(chunk, key)) chunk_insert(chunk, key, BLOCKMAP_DEFAULT_COLOR);
            }
        }
    };
    for (uint32_t x = 0; x < map->width; x++) fix(x, 0, x, map->height - 1);
    for (uint32_t y = 0; y < map->height; y++) fix(0, y, map->width - 1, y);
}

// Decodes the columns in file order. Span values are bytes, so every z here is
// at most 255 and a key never spills out of its field; colours at or below the
// depth are dropped and air is clipped to the column. On failure the spans
// read so far stay applied.
//
// Speed: the map's fields and the list cursor live in locals (stores into the
// bits and the lists could otherwise alias them); with SLACK bytes of data
// left, spans need no bounds checks and colours are copied four at a time.
template <int W>
bool decode_all(BlockMap* map, const uint8_t* data, size_t length) {
    const uint32_t width = map->width, height = map->height, depth = map->depth;
    uint32_t* const solid = map->solid;
    const uint32_t chunk_columns = chunks_x(map);
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x0 = 0; x0 < width; x0 += CHUNK_SIZE) {
            BlockMapChunk* chunk = &map->chunks[(y / CHUNK_SIZE) * chunk_columns + x0 / CHUNK_SIZE];
            ListCursor list{chunk->entries, chunk->entries + chunk->count, chunk->entries + chunk->capacity};
            const uint32_t x_end = x0 + CHUNK_SIZE < width ? x0 + CHUNK_SIZE : width;
            for (uint32_t x = x0; x < x_end; x++) {
                const uint32_t key_base = blockmap_key(x, y, 0);
                if (W == 1 && depth == 64 && static_cast<size_t>(end - p) >= SLACK && p[0] == 0) {
                    // The most common column, a single span solid down to the
                    // bottom: its run is the column's first, so always in order.
                    const uint32_t s = p[1], e = p[2], a = p[3];
                    const uint32_t top = e >= s ? e - s + 1 : 0;
                    uint64_t col = ~uint64_t{0};
                    const uint32_t air_end = s < 64 ? s : 64;
                    if (a < air_end)
                        col &= ~((air_end == 64 ? ~uint64_t{0} : (uint64_t{1} << air_end) - 1) &
                                 ~((uint64_t{1} << a) - 1));
                    const uint32_t n = clip_run(s, top, 64);
                    if (n) append_in_order(chunk, list, key_base | s, p + 4, n, true);
                    p += 4 + 4 * static_cast<size_t>(top);
                    uint32_t* column = solid + static_cast<size_t>(y * width + x) * 2;
                    column[0] = static_cast<uint32_t>(col);
                    column[1] = static_cast<uint32_t>(col >> 32);
                    continue;
                }
                int last_z = -1;
                Column<W> col;
                for (int i = 0; i < W; i++) col.w[i] = ~uint64_t{0};
                bool ok = true;
                for (;;) {
                    const size_t left = static_cast<size_t>(end - p);
                    const bool roomy = left >= SLACK;
                    if (!roomy && left < 4) {
                        ok = false;
                        break;
                    }
                    const uint32_t header = read_u32le(p);
                    uint32_t n = header & 0xFF, s = (header >> 8) & 0xFF, e = (header >> 16) & 0xFF, a = header >> 24;
                    // E < S - 1 is treated as an empty top run.
                    uint32_t top = e >= s ? e - s + 1 : 0;
                    size_t extent = n ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(top);
                    if (!roomy && extent > left) {
                        ok = false;
                        break;
                    }
                    uint32_t air_end = s < depth ? s : depth;
                    if (a < air_end) clear_range(col, a, air_end);
                    // In a span with N > 0 the top colours cannot run past the span itself.
                    uint32_t top_colors = clip_run(s, (n && top > n - 1) ? n - 1 : top, depth);
                    if (top_colors) append_run(chunk, list, last_z, key_base, s, p + 4, top_colors, roomy);
                    if (n == 0) {
                        p += extent;
                        break;
                    }
                    if (!roomy && left - extent < 4) {
                        ok = false;
                        break;
                    }
                    uint32_t next_a = p[extent + 3];
                    if (top + 1 < n) {
                        uint32_t k = n - 1 - top;
                        uint32_t bottom_colors = k <= next_a ? clip_run(next_a - k, k, depth) : 0;
                        if (bottom_colors)
                            append_run(chunk, list, last_z, key_base, next_a - k, p + 4 + 4 * top, bottom_colors,
                                       roomy);
                    }
                    p += extent;
                }
                if (W == 1 && depth == 64) {
                    uint32_t* column = solid + static_cast<size_t>(y * width + x) * 2;
                    column[0] = static_cast<uint32_t>(col.w[0]);
                    column[1] = static_cast<uint32_t>(col.w[0] >> 32);
                } else {
                    store_column(map, x, y, col);
                }
                if (!ok) {
                    chunk->count = static_cast<uint32_t>(list.out - list.entries);
                    return false;
                }
            }
            chunk->count = static_cast<uint32_t>(list.out - list.entries);
        }
    }
    wrap_fixup<W>(map);
    return true;
}

inline void put_u32le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Colour of block key, walking the chunk's cursor. Entries the walk passes over
// (colours of air or of hidden blocks) are skipped, so a list that breaks the
// colour rule still encodes in order.
inline uint32_t take_color(const BlockMapEntry* entries, uint32_t count, uint32_t& cursor, uint32_t key) {
    while (cursor < count && entries[cursor].key < key) cursor++;
    uint32_t color = BLOCKMAP_DEFAULT_COLOR;
    if (cursor < count && entries[cursor].key == key) color = entries[cursor++].color;
    return (color & 0x00FFFFFFu) | 0x7F000000u;
}

// The largest encoding of one column: depth + 1 span headers and a colour per block.
size_t column_bound(const BlockMap* map) { return 4 * (2 * static_cast<size_t>(map->depth) + 1); }

// Encodes column (x, y) at out (room for column_bound bytes); bytes written.
template <int W>
size_t encode_column(const BlockMap* map, uint32_t x, uint32_t y, uint32_t* cursors, uint8_t* out) {
    const uint32_t depth = map->depth;
    const uint32_t wm = map->width - 1, hm = map->height - 1;
    const Column<W> c = load_column<W>(map, x, y);
    // exposed = solid & (air above | air below | air beside); above the top layer
    // is air and below the bottom layer is solid.
    Column<W> open;
    for (int i = 0; i < W; i++) {
        uint64_t above = (c.w[i] << 1) | (i ? c.w[i - 1] >> 63 : 0);
        uint64_t below = (c.w[i] >> 1) | (i + 1 < W ? c.w[i + 1] << 63 : 0);
        if (static_cast<uint32_t>(i) == (depth - 1) / 64) below |= uint64_t{1} << ((depth - 1) % 64);
        open.w[i] = ~above | ~below;
    }
    const Column<W> n0 = load_column<W>(map, x, (y + 1) & hm), n1 = load_column<W>(map, x, (y - 1) & hm),
                    n2 = load_column<W>(map, (x + 1) & wm, y), n3 = load_column<W>(map, (x - 1) & wm, y);
    Column<W> not_exposed, not_hidden;
    for (int i = 0; i < W; i++) {
        uint64_t o = open.w[i] | ~(n0.w[i] & n1.w[i] & n2.w[i] & n3.w[i]);
        not_exposed.w[i] = ~(c.w[i] & o);
        not_hidden.w[i] = ~(c.w[i] & ~o);
    }

    // Locals, not the records: the byte stores below may alias anything else.
    const BlockMapChunk* chunk = chunk_of(map, x, y);
    const BlockMapEntry* const entries = chunk->entries;
    const uint32_t count = chunk->count;
    uint32_t* const cursor_slot = &cursors[(y / CHUNK_SIZE) * chunks_x(map) + x / CHUNK_SIZE];
    uint32_t cursor = *cursor_slot;
    const uint32_t key_base = blockmap_key(x, y, 0);
    uint8_t* p = out;
    uint32_t a = 0;
    for (;;) {
        uint8_t* header = p;
        p += 4;
        uint32_t s = next_set(c, a, depth);
        uint32_t e = next_set(not_exposed, s, depth);
        for (uint32_t z = s; z < e; z++, p += 4) put_u32le(p, take_color(entries, count, cursor, key_base | z));
        uint32_t b = next_set(not_hidden, e, depth);
        uint32_t n = 1 + (e - s);
        uint32_t next_a = depth;
        if (b == depth) {
            n = 0;
        } else if (!test_bit(c, b)) {
            next_a = b;
        } else {
            uint32_t end = next_set(not_exposed, b, depth);
            if (end == depth) {
                next_a = b;
            } else {
                for (uint32_t z = b; z < end; z++, p += 4) put_u32le(p, take_color(entries, count, cursor, key_base | z));
                n += end - b;
                next_a = end;
            }
        }
        header[0] = static_cast<uint8_t>(n);
        header[3] = static_cast<uint8_t>(a);
        if (s > 255) {
            // A depth of 256 cannot say "no solid block" in a byte: an empty run
            // at 255 keeps the stream in step and makes z = 255 solid.
            header[1] = 255;
            header[2] = 254;
        } else {
            header[1] = static_cast<uint8_t>(s);
            header[2] = static_cast<uint8_t>(e - 1);
        }
        if (n == 0) break;
        a = next_a;
    }
    *cursor_slot = cursor;
    return static_cast<size_t>(p - out);
}

inline size_t encode_any(const BlockMap* map, uint32_t x, uint32_t y, uint32_t* cursors, uint8_t* out) {
    return map->depth <= 64 ? encode_column<1>(map, x, y, cursors, out) : encode_column<4>(map, x, y, cursors, out);
}

constexpr uint32_t STREAM_END = 0xFFFFFFFFu;

bool map_valid(const BlockMap* map) { return map && map->solid && map->chunks; }

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

namespace blockmap_detail {

bool vxl_decode(BlockMap* map, const uint8_t* data, size_t length) {
    return map->depth <= 64 ? decode_all<1>(map, data, length) : decode_all<4>(map, data, length);
}

} // namespace blockmap_detail

int blockmap_size_from_data(uint32_t* size, uint32_t* depth, const uint8_t* data, size_t length) {
    if (!data) return 0;
    uint64_t columns = 0;
    int largest_e = -1;
    size_t pos = 0;
    while (pos < length && length - pos >= 4) {
        const uint8_t* span = data + pos;
        uint32_t n = span[0], s = span[1], e = span[2];
        if (static_cast<int>(e) > largest_e) largest_e = static_cast<int>(e);
        if (n == 0) {
            columns++;
            pos += 4 + 4 * static_cast<size_t>(e >= s ? e - s + 1 : 0);
        } else {
            pos += 4 * static_cast<size_t>(n);
        }
    }
    uint32_t side = 0;
    while (static_cast<uint64_t>(side + 1) * (side + 1) <= columns) side++;
    uint32_t d = 0;
    if (largest_e >= 0) {
        d = 1;
        while (d < static_cast<uint32_t>(largest_e) + 1) d *= 2;
    }
    if (size) *size = side;
    if (depth) *depth = d;
    return 1;
}

size_t blockmap_encode_bound(const BlockMap* map) {
    if (!map_valid(map)) return 0;
    return static_cast<size_t>(map->width) * map->height * column_bound(map);
}

void blockmap_encode(const BlockMap* map, uint8_t* buffer, size_t* length) {
    size_t total = 0;
    if (map_valid(map) && buffer) {
        std::unique_ptr<uint32_t, FreeDeleter> cursors(static_cast<uint32_t*>(std::calloc(chunk_total(map), sizeof(uint32_t))));
        if (!cursors) BLOCKMAP_OUT_OF_MEMORY();
        for (uint32_t y = 0; y < map->height; y++)
            for (uint32_t x = 0; x < map->width; x++) total += encode_any(map, x, y, cursors.get(), buffer + total);
    }
    if (length) *length = total;
}

void blockmap_stream_init(BlockMapStream* stream, const BlockMap* map, size_t piece_size) {
    if (!stream) return;
    *stream = BlockMapStream{};
    stream->map = map;
    stream->piece_size = piece_size;
    stream->position = STREAM_END;
    if (!map_valid(map) || piece_size == 0) return;
    stream->cursors = static_cast<uint32_t*>(std::calloc(chunk_total(map), sizeof(uint32_t)));
    // A column can be longer than a small piece; the buffer always has room for
    // one more column on top of an almost full piece.
    size_t capacity = 2 * piece_size;
    if (capacity < piece_size + column_bound(map)) capacity = piece_size + column_bound(map);
    stream->buffer = static_cast<uint8_t*>(std::malloc(capacity));
    if (!stream->cursors || !stream->buffer) BLOCKMAP_OUT_OF_MEMORY();
    stream->position = 0;
}

size_t blockmap_stream_read(BlockMapStream* stream, uint8_t* destination) {
    if (!stream || !destination || !stream->buffer || !map_valid(stream->map)) return 0;
    const BlockMap* map = stream->map;
    const size_t piece = stream->piece_size;
    while (stream->fill < piece && stream->position != STREAM_END) {
        uint32_t x = (stream->position >> 8) & 0xFFF, y = stream->position >> 20;
        stream->fill += encode_any(map, x, y, stream->cursors, stream->buffer + stream->fill);
        if (++x == map->width) {
            x = 0;
            y++;
        }
        stream->position = y < map->height ? blockmap_key(x, y, 0) : STREAM_END;
    }
    size_t n = stream->fill < piece ? stream->fill : piece;
    std::memcpy(destination, stream->buffer, n);
    if (stream->fill >= piece) {
        std::memmove(stream->buffer, stream->buffer + piece, stream->fill - piece);
        stream->fill -= piece;
    } else {
        stream->fill = 0;
    }
    return n;
}

void blockmap_stream_free(BlockMapStream* stream) {
    if (!stream) return;
    std::free(stream->cursors);
    std::free(stream->buffer);
    *stream = BlockMapStream{};
}

size_t blockmap_write_file(const BlockMap* map, const char* path) {
    if (!map_valid(map) || !path) return 0;
    FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    BlockMapStream stream;
    blockmap_stream_init(&stream, map, 1024);
    uint8_t piece[1024];
    size_t total = 0;
    bool ok = true;
    for (size_t n; (n = blockmap_stream_read(&stream, piece)) > 0; total += n) {
        if (std::fwrite(piece, 1, n, file) != n) {
            ok = false;
            break;
        }
    }
    blockmap_stream_free(&stream);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        // A partial map would load as a different map; leave none behind (but
        // never unlink anything that is not a plain file, such as a device).
        std::error_code error;
        if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
            std::remove(path);
        return 0;
    }
    return total;
}
