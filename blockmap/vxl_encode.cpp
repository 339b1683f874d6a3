// The VXL encoder: one column at a time, the streaming encoder that hands a
// map out in pieces, and the file writer on top of it.
#include "blockmap/vxl_column.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace blockmap_detail;

namespace {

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

// The column after (x, y) in file order, or STREAM_END after the last one.
inline uint32_t next_position(const BlockMap* map, uint32_t x, uint32_t y) {
    if (++x == map->width) {
        x = 0;
        y++;
    }
    return y < map->height ? blockmap_key(x, y, 0) : STREAM_END;
}

inline uint64_t column_word(const uint8_t* bits, size_t index) {
    uint64_t v;
    std::memcpy(&v, bits + 8 * index, sizeof v);
    return v;
}

// First z >= from whose bit is set in mask, or 64.
inline uint32_t next_set_64(uint64_t mask, uint32_t from) {
    if (from >= 64) return 64;
    const uint64_t bits = mask & (~uint64_t{0} << from);
    return bits ? static_cast<uint32_t>(__builtin_ctzll(bits)) : 64;
}

// A 64-deep map's chunk list with its cursor, in locals.
struct ColorCursor {
    const BlockMapEntry* entries;
    uint32_t count;
    uint32_t capacity; // entries allocated
    uint32_t cursor;
};

// Bytes a stream's buffer keeps past a column for put_colors' scratch.
constexpr size_t COLOR_SCRATCH = 16;

// Writes the colours of blocks key .. key + n - 1 at p. A list that keeps the
// colour rule holds exactly those keys at the cursor, checked by the first and
// the last (keys are unique and ascending); anything else takes them one by one.
// With SCRATCH, up to COLOR_SCRATCH bytes past the colours may be overwritten.
template <bool SCRATCH>
[[gnu::always_inline]] inline uint8_t* put_colors(uint8_t* p, ColorCursor& list, uint32_t key, uint32_t n) {
    const BlockMapEntry* at = list.entries + list.cursor;
    if (list.cursor + n <= list.count && at[0].key == key && at[n - 1].key == key + n - 1) {
#if defined(__SSE2__)
        if (SCRATCH && n <= 4 && list.cursor + 4 <= list.capacity) {
            // The colours of four entries at once, whatever n is.
            const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)));
            const __m128i colors = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i out = _mm_or_si128(_mm_and_si128(colors, _mm_set1_epi32(0x00FFFFFF)),
                                             _mm_set1_epi32(0x7F000000));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
            list.cursor += n;
            return p + 4 * static_cast<size_t>(n);
        }
#endif
        for (uint32_t i = 0; i < n; i++, p += 4) {
            const uint32_t color = (at[i].color & 0x00FFFFFFu) | 0x7F000000u;
            std::memcpy(p, &color, sizeof color);
        }
        list.cursor += n;
        return p;
    }
    for (uint32_t i = 0; i < n; i++, p += 4) put_u32le(p, take_color(list.entries, list.count, list.cursor, key + i));
    return p;
}

// Encodes the columns of a 64-deep map from `position` on until at least
// `want` bytes are written or the map is done; the same bytes as encode_column,
// with the map's columns read as words and the chunk cursor kept in locals.
template <bool SCRATCH>
size_t encode_columns_64(const BlockMap* map, uint32_t& position, uint32_t* cursors, uint8_t* out, size_t want) {
    const uint8_t* const bits = reinterpret_cast<const uint8_t*>(map->solid);
    const uint32_t width = map->width, height = map->height, wm = width - 1, hm = height - 1;
    uint8_t* p = out;
    // Past this the request is met (want may be SIZE_MAX).
    const uintptr_t limit = want < UINTPTR_MAX - reinterpret_cast<uintptr_t>(out) ? reinterpret_cast<uintptr_t>(out) + want
                                                                                : UINTPTR_MAX;
    auto more = [&p, limit] { return reinterpret_cast<uintptr_t>(p) < limit; };
    uint32_t x = (position >> 8) & 0xFFF, y = position >> 20;
    while (y < height && more()) {
        const size_t row = static_cast<size_t>(y) * width, below = static_cast<size_t>((y + 1) & hm) * width,
                     above = static_cast<size_t>((y - 1) & hm) * width;
        uint32_t* const row_cursors = cursors + (y / CHUNK_SIZE) * chunks_x(map);
        const BlockMapChunk* const row_chunks = map->chunks + (y / CHUNK_SIZE) * chunks_x(map);
        while (x < width && more()) {
            const BlockMapChunk* chunk = &row_chunks[x / CHUNK_SIZE];
            ColorCursor list{chunk->entries, chunk->count, chunk->capacity, row_cursors[x / CHUNK_SIZE]};
            const uint32_t x_end = (x | (CHUNK_SIZE - 1)) + 1 < width ? (x | (CHUNK_SIZE - 1)) + 1 : width;
            // The row's columns x - 1, x and x + 1, slid along.
            uint64_t left = column_word(bits, row + ((x - 1) & wm)), c = column_word(bits, row + x);
            for (; x < x_end && more(); x++, left = c, c = column_word(bits, row + (x & wm))) {
                const uint64_t right = column_word(bits, row + ((x + 1) & wm));
                // exposed = solid & (air above | air below | air beside); above
                // the top layer is air and below the bottom layer is solid.
                const uint64_t beside = left & right & column_word(bits, below + x) & column_word(bits, above + x);
                const uint64_t open = ~(c << 1) | ~((c >> 1) | (uint64_t{1} << 63)) | ~beside;
                const uint64_t not_exposed = ~(c & open), not_hidden = ~(c & ~open);
                const uint32_t key_base = blockmap_key(x, y, 0);
                // The common column: solid from s to the bottom, exposed from s
                // to e and hidden below, is one last span with a top run.
                if (c) {
                    const uint32_t s = static_cast<uint32_t>(__builtin_ctzll(c));
                    const uint64_t below_s = ~uint64_t{0} << s;
                    const uint64_t rest = not_exposed & below_s;
                    const uint32_t e = rest ? static_cast<uint32_t>(__builtin_ctzll(rest)) : 64;
                    if (c == below_s && (e == 64 || (~not_exposed >> e) == 0)) {
                        const uint32_t h = s << 8 | (e - 1) << 16;
                        std::memcpy(p, &h, sizeof h);
                        p = e > s ? put_colors<SCRATCH>(p + 4, list, key_base | s, e - s) : p + 4;
                        continue;
                    }
                }
                uint32_t a = 0;
                for (;;) {
                    uint8_t* header = p;
                    p += 4;
                    const uint32_t s = next_set_64(c, a);
                    const uint32_t e = next_set_64(not_exposed, s);
                    if (e > s) p = put_colors<SCRATCH>(p, list, key_base | s, e - s);
                    const uint32_t b = next_set_64(not_hidden, e);
                    uint32_t n = 1 + (e - s);
                    uint32_t next_a = 64;
                    if (b == 64) {
                        n = 0;
                    } else if (!((c >> b) & 1u)) {
                        next_a = b;
                    } else {
                        const uint32_t end = next_set_64(not_exposed, b);
                        if (end == 64) {
                            next_a = b;
                        } else {
                            p = put_colors<SCRATCH>(p, list, key_base | b, end - b);
                            n += end - b;
                            next_a = end;
                        }
                    }
                    const uint32_t h = n | s << 8 | ((e - 1) & 0xFF) << 16 | a << 24;
                    std::memcpy(header, &h, sizeof h);
                    if (n == 0) break;
                    a = next_a;
                }
            }
            row_cursors[(x - 1) / CHUNK_SIZE] = list.cursor;
        }
        if (x == width) {
            x = 0;
            y++;
        }
    }
    position = y < height ? blockmap_key(x, y, 0) : STREAM_END;
    return static_cast<size_t>(p - out);
}

// Encodes columns from `position` on until at least `want` bytes are written
// or the map is done; bytes written. out has room for want - 1 bytes and one
// more column, and COLOR_SCRATCH more with `scratch`.
size_t encode_columns(const BlockMap* map, uint32_t& position, uint32_t* cursors, uint8_t* out, size_t want,
                      bool scratch) {
    if (position == STREAM_END) return 0;
    if (map->depth == 64)
        return scratch ? encode_columns_64<true>(map, position, cursors, out, want)
                       : encode_columns_64<false>(map, position, cursors, out, want);
    size_t written = 0;
    while (written < want && position != STREAM_END) {
        const uint32_t x = (position >> 8) & 0xFFF, y = position >> 20;
        written += encode_any(map, x, y, cursors, out + written);
        position = next_position(map, x, y);
    }
    return written;
}

bool map_valid(const BlockMap* map) { return map && map->solid && map->chunks; }

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

size_t blockmap_encode_bound(const BlockMap* map) {
    if (!map_valid(map)) return 0;
    return static_cast<size_t>(map->width) * map->height * column_bound(map);
}

void blockmap_encode(const BlockMap* map, uint8_t* buffer, size_t* length) {
    size_t total = 0;
    if (map_valid(map) && buffer) {
        std::unique_ptr<uint32_t, FreeDeleter> cursors(static_cast<uint32_t*>(std::calloc(chunk_total(map), sizeof(uint32_t))));
        if (!cursors) BLOCKMAP_OUT_OF_MEMORY();
        uint32_t position = 0;
        total = encode_columns(map, position, cursors.get(), buffer, SIZE_MAX, false);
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
    stream->buffer = static_cast<uint8_t*>(std::malloc(capacity + COLOR_SCRATCH));
    if (!stream->cursors || !stream->buffer) BLOCKMAP_OUT_OF_MEMORY();
    stream->position = 0;
}

size_t blockmap_stream_read(BlockMapStream* stream, uint8_t* destination) {
    if (!stream || !destination || !stream->buffer || !map_valid(stream->map)) return 0;
    const BlockMap* map = stream->map;
    const size_t piece = stream->piece_size;
    if (stream->fill < piece)
        stream->fill += encode_columns(map, stream->position, stream->cursors, stream->buffer + stream->fill,
                                       piece - stream->fill, true);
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
    int cause = errno;
    blockmap_stream_free(&stream);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        // A partial map would load as a different map; leave none behind (but
        // never unlink anything that is not a plain file, such as a device).
        std::error_code error;
        if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
            std::remove(path);
        errno = cause; // the caller reports why
        return 0;
    }
    return total;
}

BlockMapBytes blockmap_encode_whole(const BlockMap* map) {
    BlockMapBytes out;
    out.data.reset(static_cast<uint8_t*>(std::malloc(blockmap_encode_bound(map))));
    if (out.data) blockmap_encode(map, out.data.get(), &out.size);
    return out;
}
