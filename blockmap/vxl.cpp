// The VXL column codec: decoder, column encoder, streaming encoder and file writer.
#include "blockmap/blockmap_internal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace blockmap_detail;

namespace {

// Span values are bytes, so every z below is at most 255 and a key never spills
// outside its field; entries at or below the depth are skipped instead.
bool decode_column(BlockMap* map, uint32_t x, uint32_t y, const uint8_t* data, size_t length, size_t& pos) {
    const uint32_t depth = map->depth;
    const size_t base = column_base(map, x, y);
    const uint32_t key_base = blockmap_key(x, y, 0);
    BlockMapChunk* chunk = chunk_of(map, x, y);
    for (;;) {
        if (pos >= length || length - pos < 4) return false;
        const uint8_t* span = data + pos;
        uint32_t n = span[0], s = span[1], e = span[2], a = span[3];
        // E < S - 1 is treated as an empty top run.
        uint32_t top = e >= s ? e - s + 1 : 0;
        size_t extent = n ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(top);
        if (extent > length - pos) return false;

        uint32_t air_end = s < depth ? s : depth;
        if (a < air_end) bits_clear_range(map->solid, base + a, base + air_end);

        // In a span with N > 0 the top colours cannot run past the span itself.
        uint32_t top_colors = (n && top > n - 1) ? n - 1 : top;
        const uint8_t* color = span + 4;
        for (uint32_t i = 0; i < top_colors; i++, color += 4) {
            uint32_t z = s + i;
            if (z < depth) chunk_append(chunk, key_base | z, read_u32le(color));
        }
        if (n == 0) {
            pos += extent;
            return true;
        }
        if (length - pos - extent < 4) return false;
        uint32_t next_a = data[pos + extent + 3];
        if (top < n - 1) {
            uint32_t k = n - 1 - top;
            if (k <= next_a) {
                color = span + 4 + 4 * top;
                for (uint32_t z = next_a - k; z < next_a; z++, color += 4)
                    if (z < depth) chunk_append(chunk, key_base | z, read_u32le(color));
            }
        }
        pos += extent;
    }
}

// Colours blocks exposed only through the wrap-around, which the file order
// never visits as neighbours.
void wrap_fixup(BlockMap* map) {
    const uint32_t w = map->width, h = map->height, depth = map->depth;
    auto fix = [map](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z) {
        bool first = bit_get(map->solid, column_base(map, x0, y0) + z);
        bool second = bit_get(map->solid, column_base(map, x1, y1) + z);
        if (first == second) return;
        uint32_t x = first ? x0 : x1, y = first ? y0 : y1;
        BlockMapChunk* chunk = chunk_of(map, x, y);
        uint32_t key = blockmap_key(x, y, z);
        if (!chunk_find(chunk, key)) chunk_insert(chunk, key, BLOCKMAP_DEFAULT_COLOR);
    };
    for (uint32_t z = 0; z < depth; z++) {
        for (uint32_t x = 0; x < w; x++) fix(x, 0, x, h - 1, z);
        for (uint32_t y = 0; y < h; y++) fix(0, y, w - 1, y, z);
    }
}

// A column's bits as up to four 64-bit words, bit z = block z.
constexpr int COLUMN_WORDS = 4;
struct Column {
    uint64_t w[COLUMN_WORDS];
};

void load_column(const BlockMap* map, uint32_t x, uint32_t y, Column& out) {
    const uint32_t depth = map->depth;
    const size_t base = column_base(map, x, y);
    const size_t words = word_count(map);
    for (int i = 0; i < COLUMN_WORDS; i++) out.w[i] = 0;
    if (base % 32 == 0) {
        // The common case (depth a multiple of 32): whole words.
        const uint32_t* src = map->solid + base / 32;
        uint32_t n32 = (depth + 31) / 32;
        for (uint32_t i = 0; i < n32; i++) out.w[i / 2] |= static_cast<uint64_t>(src[i]) << (32 * (i % 2));
    } else {
        for (uint32_t z = 0; z < depth; z += 32) {
            size_t bit = base + z;
            size_t wi = bit / 32;
            uint32_t shift = bit % 32;
            uint64_t v = map->solid[wi] >> shift;
            if (shift && wi + 1 < words) v |= static_cast<uint64_t>(map->solid[wi + 1]) << (32 - shift);
            out.w[z / 64] |= (v & 0xFFFFFFFFu) << (z % 64);
        }
    }
    // Clear everything past the column so that complements below stay exact.
    for (int i = 0; i < COLUMN_WORDS; i++) {
        uint32_t lo = static_cast<uint32_t>(i) * 64;
        if (depth <= lo)
            out.w[i] = 0;
        else if (depth - lo < 64)
            out.w[i] &= (uint64_t{1} << (depth - lo)) - 1;
    }
}

// First z >= from with the bit set in mask, or depth when there is none.
inline uint32_t next_set(const Column& mask, uint32_t from, uint32_t depth) {
    if (from >= depth) return depth;
    uint32_t i = from / 64;
    uint64_t bits = mask.w[i] & (~uint64_t{0} << (from % 64));
    for (;;) {
        if (bits) {
            uint32_t z = i * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            return z < depth ? z : depth;
        }
        if (++i >= COLUMN_WORDS || i * 64 >= depth) return depth;
        bits = mask.w[i];
    }
}

inline bool test_bit(const Column& c, uint32_t z) { return (c.w[z / 64] >> (z % 64)) & 1u; }

inline void put_u32le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Colour of block key, walking the chunk's cursor. Entries the walk passes over
// (colours of air or of hidden blocks) are skipped, so a list that breaks the
// colour rule still encodes in order.
inline uint32_t take_color(const BlockMapChunk* chunk, uint32_t& cursor, uint32_t key) {
    while (cursor < chunk->count && chunk->entries[cursor].key < key) cursor++;
    uint32_t color = BLOCKMAP_DEFAULT_COLOR;
    if (cursor < chunk->count && chunk->entries[cursor].key == key) color = chunk->entries[cursor++].color;
    return (color & 0x00FFFFFFu) | 0x7F000000u;
}

// The largest encoding of one column: depth + 1 span headers and a colour per block.
size_t column_bound(const BlockMap* map) { return 4 * (2 * static_cast<size_t>(map->depth) + 1); }

// Encodes column (x, y) at out (room for column_bound bytes); bytes written.
size_t encode_column(const BlockMap* map, uint32_t x, uint32_t y, uint32_t* cursors, uint8_t* out) {
    const uint32_t depth = map->depth;
    const uint32_t wm = map->width - 1, hm = map->height - 1;
    Column c, nb;
    load_column(map, x, y, c);
    // exposed = solid & (air above | air below | air beside); above the top layer
    // is air and below the bottom layer is solid.
    Column above, below, open;
    for (int i = 0; i < COLUMN_WORDS; i++) {
        above.w[i] = (c.w[i] << 1) | (i ? c.w[i - 1] >> 63 : 0);
        below.w[i] = (c.w[i] >> 1) | (i + 1 < COLUMN_WORDS ? c.w[i + 1] << 63 : 0);
    }
    below.w[(depth - 1) / 64] |= uint64_t{1} << ((depth - 1) % 64);
    for (int i = 0; i < COLUMN_WORDS; i++) open.w[i] = ~above.w[i] | ~below.w[i];
    const uint32_t nx[4] = {x, x, (x + 1) & wm, (x - 1) & wm};
    const uint32_t ny[4] = {(y + 1) & hm, (y - 1) & hm, y, y};
    for (int k = 0; k < 4; k++) {
        load_column(map, nx[k], ny[k], nb);
        for (int i = 0; i < COLUMN_WORDS; i++) open.w[i] |= ~nb.w[i];
    }
    Column exposed, not_exposed, not_hidden;
    for (int i = 0; i < COLUMN_WORDS; i++) {
        exposed.w[i] = c.w[i] & open.w[i];
        not_exposed.w[i] = ~exposed.w[i];
        not_hidden.w[i] = ~(c.w[i] & ~open.w[i]);
    }

    const BlockMapChunk* chunk = chunk_of(map, x, y);
    uint32_t& cursor = cursors[(y / CHUNK_SIZE) * chunks_x(map) + x / CHUNK_SIZE];
    const uint32_t key_base = blockmap_key(x, y, 0);
    uint8_t* p = out;
    uint32_t a = 0;
    for (;;) {
        uint8_t* header = p;
        p += 4;
        uint32_t s = next_set(c, a, depth);
        uint32_t e = next_set(not_exposed, s, depth);
        for (uint32_t z = s; z < e; z++, p += 4) put_u32le(p, take_color(chunk, cursor, key_base | z));
        uint32_t b = next_set(not_hidden, e, depth);
        uint32_t n = 1 + (e - s);
        uint32_t next_a;
        if (b == depth) {
            n = 0;
            next_a = depth;
        } else if (!test_bit(c, b)) {
            next_a = b;
        } else {
            uint32_t end = next_set(not_exposed, b, depth);
            if (end == depth) {
                next_a = b;
            } else {
                for (uint32_t z = b; z < end; z++, p += 4) put_u32le(p, take_color(chunk, cursor, key_base | z));
                n += end - b;
                next_a = end;
            }
        }
        // A depth of 256 cannot say "no solid block" in a byte; see the header.
        header[0] = static_cast<uint8_t>(n);
        header[1] = static_cast<uint8_t>(s > 255 ? 255 : s);
        header[2] = static_cast<uint8_t>(e - 1);
        header[3] = static_cast<uint8_t>(a);
        if (n == 0) break;
        a = next_a;
    }
    return static_cast<size_t>(p - out);
}

constexpr uint32_t STREAM_END = 0xFFFFFFFFu;

bool map_valid(const BlockMap* map) { return map && map->solid && map->chunks; }

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

namespace blockmap_detail {

bool vxl_decode(BlockMap* map, const uint8_t* data, size_t length) {
    size_t pos = 0;
    for (uint32_t y = 0; y < map->height; y++)
        for (uint32_t x = 0; x < map->width; x++)
            if (!decode_column(map, x, y, data, length, pos)) return false;
    wrap_fixup(map);
    return true;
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
            for (uint32_t x = 0; x < map->width; x++) total += encode_column(map, x, y, cursors.get(), buffer + total);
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
        stream->fill += encode_column(map, x, y, stream->cursors, stream->buffer + stream->fill);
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
