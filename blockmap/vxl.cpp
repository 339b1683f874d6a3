// The VXL column codec: decoder, column encoder, streaming encoder and file writer.
#include "blockmap/blockmap_internal.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The decoder's lookup tables, side by side so that one register reaches them
// (run_keys first: its rows are then at z * 16 from that register).
struct DecodeTables {
    // Row z holds z .. z + 3: or-ed into a column's key base, the keys of four
    // entries from z (z reaches 64 for an empty run at the bottom).
    alignas(16) uint32_t run_keys[65][4];
    // Lanes below t set: picks the first t keys of a span's top run and the
    // rest from its bottom run.
    alignas(16) uint32_t lanes_below[5][4];
    // low[v]: the bits below v; all 64 from v = 64 up, as span bytes reach 255.
    // high[v] = ~low[v]. Air [a, s) leaves a 64-deep column high[s] | low[a],
    // with no clamping and nothing cleared when a >= s.
    uint64_t low[256];
    uint64_t high[256];
};

constexpr DecodeTables TABLES = [] {
    DecodeTables t{};
    for (uint32_t v = 0; v < 256; v++) {
        t.low[v] = v >= 64 ? ~uint64_t{0} : (uint64_t{1} << v) - 1;
        t.high[v] = ~t.low[v];
    }
    for (uint32_t z = 0; z < 65; z++)
        for (uint32_t i = 0; i < 4; i++) t.run_keys[z][i] = z + i;
    for (uint32_t n = 0; n < 5; n++)
        for (uint32_t i = 0; i < 4; i++) t.lanes_below[n][i] = i < n ? ~0u : 0;
    return t;
}();

// The colour list a row of columns fills, in locals: the stores into the list
// could otherwise alias the chunk record, forcing reloads. `end` is the end of
// the capacity; LIST_PAD more entries are allocated behind it as scratch.
struct List {
    BlockMapEntry* begin;
    BlockMapEntry* out;
    BlockMapEntry* end;
};

inline List list_of(BlockMapChunk* chunk) {
    return {chunk->entries, chunk->entries + chunk->count, chunk->entries + chunk->capacity};
}

// Doubles the capacity until `more` entries fit, as the lists' growth rule says,
// keeping the scratch pad behind it. Out of line, like every slow path: the
// fast path then never takes the address of its locals.
[[gnu::noinline]] List list_reserve(BlockMapChunk* chunk, List list, uint32_t more) {
    const uint32_t count = static_cast<uint32_t>(list.out - list.begin);
    uint32_t capacity = chunk->capacity ? chunk->capacity : MIN_CAPACITY;
    while (capacity < count + more) capacity *= 2;
    auto* entries =
        static_cast<BlockMapEntry*>(std::realloc(chunk->entries, (capacity + LIST_PAD) * sizeof(BlockMapEntry)));
    if (!entries) BLOCKMAP_OUT_OF_MEMORY();
    chunk->entries = entries;
    chunk->capacity = capacity;
    return {entries, entries + count, entries + capacity};
}

// Gives chunks [first, last) the capacity the growth rule gives their counts,
// shrinking the decoder's larger lists (and dropping their pad).
void settle_lists(BlockMap* map, size_t first, size_t last) {
    for (size_t i = first; i < last; i++) {
        BlockMapChunk* chunk = &map->chunks[i];
        uint32_t capacity = INITIAL_CAPACITY;
        while (capacity < chunk->count) capacity *= 2;
        if (capacity >= chunk->capacity) continue;
        // A failed shrink keeps the larger block, which is still valid.
        auto* entries = static_cast<BlockMapEntry*>(std::realloc(chunk->entries, capacity * sizeof(BlockMapEntry)));
        if (entries) chunk->entries = entries;
        chunk->capacity = capacity;
    }
}

// A run out of file order: sorted insert or overwrite of each key.
[[gnu::noinline]] List list_insert_run(BlockMapChunk* chunk, List list, uint32_t key, const uint8_t* colors,
                                       uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t count = static_cast<uint32_t>(list.out - list.begin);
        uint32_t at = chunk_lower_bound(list.begin, count, key + i);
        uint32_t color = read_u32le(colors + 4 * i);
        if (at < count && list.begin[at].key == key + i) {
            list.begin[at].color = color;
            continue;
        }
        if (list.out == list.end) list = list_reserve(chunk, list, 1);
        std::memmove(list.begin + at + 1, list.begin + at, (count - at) * sizeof(BlockMapEntry));
        list.begin[at] = {key + i, color};
        list.out++;
    }
    return list;
}

// Writing entries four at a time: Keys4 holds the keys of four consecutive
// entries. put_entries_wide writes at least four entries: the caller has room
// for n + 3 and the data 12 bytes past the colours; entries past the n-th are
// scratch.
#if defined(__SSE2__)
using Keys4 = __m128i;
using ColumnKeys = __m128i;

inline Keys4 keys4_at(uint32_t key) {
    return _mm_add_epi32(_mm_set1_epi32(static_cast<int>(key)), _mm_setr_epi32(0, 1, 2, 3));
}
inline ColumnKeys column_keys(uint32_t key_base) { return _mm_set1_epi32(static_cast<int>(key_base)); }
inline ColumnKeys next_column_keys(ColumnKeys keys) { return _mm_add_epi32(keys, _mm_set1_epi32(256)); }

// z <= 64.
inline Keys4 keys4_in_column(ColumnKeys base, size_t z) {
    return _mm_or_si128(base, _mm_load_si128(reinterpret_cast<const __m128i*>(TABLES.run_keys[z])));
}

// Keys of a top run of `top` blocks from s followed by a bottom run from z0,
// for top + k <= 4; z0 - top >= 0 and z0 <= 64.
inline Keys4 keys4_two_runs(ColumnKeys base, size_t s, size_t top, size_t z0) {
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(TABLES.lanes_below[top]));
    const __m128i upper = _mm_load_si128(reinterpret_cast<const __m128i*>(TABLES.run_keys[s]));
    const __m128i lower = _mm_load_si128(reinterpret_cast<const __m128i*>(TABLES.run_keys[z0 - top]));
    return _mm_or_si128(base, _mm_or_si128(_mm_and_si128(pick, upper), _mm_andnot_si128(pick, lower)));
}

// Four entries, n <= 4 of them wanted.
[[gnu::always_inline]] inline void put_entries_4(BlockMapEntry* out, Keys4 keys, const uint8_t* colors) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(keys, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(keys, c));
}

[[gnu::always_inline]] inline void put_entries_wide(BlockMapEntry* out, Keys4 keys, const uint8_t* colors,
                                                    uint32_t n) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(keys, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(keys, c));
    if (n > 4) [[unlikely]] {
        for (uint32_t i = 4; i < n; i += 4) {
            keys = _mm_add_epi32(keys, _mm_set1_epi32(4));
            c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(keys, c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_unpackhi_epi32(keys, c));
        }
    }
}
#else
using Keys4 = uint32_t; // the first key
using ColumnKeys = uint32_t;

inline Keys4 keys4_at(uint32_t key) { return key; }
inline ColumnKeys column_keys(uint32_t key_base) { return key_base; }
inline ColumnKeys next_column_keys(ColumnKeys keys) { return keys + 256; }
inline Keys4 keys4_in_column(ColumnKeys base, size_t z) { return base | static_cast<uint32_t>(z); }

[[gnu::always_inline]] inline void put_entries_4(BlockMapEntry* out, Keys4 key, const uint8_t* colors) {
    for (uint32_t j = 0; j < 4; j++) out[j] = {key + j, read_u32le(colors + 4 * j)};
}

[[gnu::always_inline]] inline void put_entries_wide(BlockMapEntry* out, Keys4 key, const uint8_t* colors,
                                                    uint32_t n) {
    uint32_t i = 0;
    do {
        for (uint32_t j = 0; j < 4; j++) out[i + j] = {key + i + j, read_u32le(colors + 4 * (i + j))};
        i += 4;
    } while (i < n);
}
#endif

// Appends n > 0 colours for z0, z0 + 1, ... to the column's runs. Earlier
// columns of the chunk always have smaller keys, so only the column's own last
// z decides whether the run can go at the end; a run out of file order takes
// the sorted insert. last_z may be above the column's largest z: a run after
// that z then takes the sorted insert, which puts it at the end all the same.
// With `roomy` the data holds SLACK bytes past the span.
[[gnu::always_inline]] inline void append_run(BlockMapChunk* chunk, List& list, int& last_z, uint32_t key_base,
                                              uint32_t z0, const uint8_t* colors, uint32_t n, bool roomy) {
    const int last = static_cast<int>(z0 + n - 1);
    if (static_cast<int>(z0) <= last_z) {
        list = list_insert_run(chunk, list, key_base | z0, colors, n);
        if (last > last_z) last_z = last;
        return;
    }
    if (list.out + n > list.end) list = list_reserve(chunk, list, n);
    if (roomy) {
        put_entries_wide(list.out, keys4_at(key_base | z0), colors, n);
    } else {
        for (uint32_t i = 0; i < n; i++) list.out[i] = {(key_base | z0) + i, read_u32le(colors + 4 * i)};
    }
    list.out += n;
    last_z = last;
}

// A span is at most 1028 bytes; its colours (read four at a time) and the next
// header end within 2048 bytes of its start: with that much data left no
// bounds check is needed.
constexpr size_t SLACK = 2048;

// Colours of z .. z + n - 1 that lie above the bottom of the map.
inline uint32_t clip_run(uint32_t z, uint32_t n, uint32_t depth) {
    if (z >= depth) return 0;
    return n < depth - z ? n : depth - z;
}

// Gives the default colour to the blocks of column (x, y) in `need` that have
// no entry, merging them into the list at once (one move of the list's tail).
template <int W>
void add_missing(BlockMap* map, uint32_t x, uint32_t y, Column<W> need) {
    BlockMapChunk* chunk = chunk_of(map, x, y);
    const uint32_t key_base = blockmap_key(x, y, 0);
    const uint32_t lo = chunk_lower_bound(chunk->entries, chunk->count, key_base);
    uint32_t hi = lo;
    for (; hi < chunk->count && chunk->entries[hi].key - key_base < 256; hi++) {
        uint32_t z = chunk->entries[hi].key & 0xFF;
        need.w[z / 64] &= ~(uint64_t{1} << (z % 64));
    }
    uint32_t m = 0;
    for (int i = 0; i < W; i++) m += static_cast<uint32_t>(__builtin_popcountll(need.w[i]));
    if (m == 0) return;
    chunk_reserve(chunk, chunk->count + m);
    BlockMapEntry* e = chunk->entries;
    std::memmove(e + hi + m, e + hi, (chunk->count - hi) * sizeof(BlockMapEntry));
    // Merge from the top down: the column's old entries and the new keys.
    uint32_t to = hi + m, from = hi;
    for (int i = W - 1; i >= 0; i--) {
        for (uint64_t bits = need.w[i]; bits;) {
            const uint32_t bit = 63 - static_cast<uint32_t>(__builtin_clzll(bits));
            bits &= ~(uint64_t{1} << bit);
            const uint32_t key = key_base | (static_cast<uint32_t>(i) * 64 + bit);
            while (from > lo && e[from - 1].key > key) e[--to] = e[--from];
            e[--to] = {key, BLOCKMAP_DEFAULT_COLOR};
        }
    }
    chunk->count += m;
}

// Colours blocks exposed only through the wrap-around, which the file's own
// colours never account for: of each pair of edge blocks facing each other
// across the wrap, a lone solid one without an entry gets the default colour.
// Giving a block the colour only when it has none makes the order of the pairs
// irrelevant.
template <int W>
void wrap_fixup(BlockMap* map) {
    auto fix = [map](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const Column<W> a = load_column<W>(map, x0, y0), b = load_column<W>(map, x1, y1);
        Column<W> lone_a, lone_b;
        uint64_t any_a = 0, any_b = 0;
        for (int i = 0; i < W; i++) {
            lone_a.w[i] = a.w[i] & ~b.w[i];
            lone_b.w[i] = b.w[i] & ~a.w[i];
            any_a |= lone_a.w[i];
            any_b |= lone_b.w[i];
        }
        if (any_a) add_missing<W>(map, x0, y0, lone_a);
        if (any_b) add_missing<W>(map, x1, y1, lone_b);
    };
    for (uint32_t x = 0; x < map->width; x++) fix(x, 0, x, map->height - 1);
    for (uint32_t y = 0; y < map->height; y++) fix(0, y, map->width - 1, y);
}

// Where a column's decoding stands between spans.
template <int W>
struct ColumnState {
    const uint8_t* p;
    List list;
    Column<W> col;
    int last_z; // at least the largest z given an entry in this column
};

// Decodes the rest of a column from the span at state.p, checking every span
// against the end of the data and the depth; false when the data ends inside
// a span (the spans before it stay applied). Span values are bytes, so every z
// here is at most 255 and a key never spills out of its field; colours at or
// below the depth are dropped and air is clipped to the column.
template <int W>
[[gnu::always_inline]] inline bool decode_column(BlockMapChunk* chunk, ColumnState<W>& state, uint32_t key_base,
                                                 uint32_t depth, const uint8_t* end) {
    const uint8_t* p = state.p;
    List list = state.list;
    Column<W> col = state.col;
    int last_z = state.last_z;
    bool ok = true;
    for (;;) {
        const size_t left = static_cast<size_t>(end - p);
        const bool roomy = left >= SLACK;
        if (!roomy && left < 4) {
            ok = false;
            break;
        }
        const uint32_t header = read_u32le(p);
        const uint32_t n = header & 0xFF, s = (header >> 8) & 0xFF, e = (header >> 16) & 0xFF, a = header >> 24;
        // E < S - 1 is treated as an empty top run.
        const uint32_t top = e >= s ? e - s + 1 : 0;
        const size_t extent = n ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(top);
        if (!roomy && extent > left) {
            ok = false;
            break;
        }
        if (W == 1) {
            col.w[0] &= TABLES.high[s < depth ? s : depth] | TABLES.low[a];
        } else {
            const uint32_t air_end = s < depth ? s : depth;
            if (a < air_end) clear_range(col, a, air_end);
        }
        // In a span with N > 0 the top colours cannot run past the span itself.
        const uint32_t top_colors = clip_run(s, (n && top > n - 1) ? n - 1 : top, depth);
        if (top_colors) append_run(chunk, list, last_z, key_base, s, p + 4, top_colors, roomy);
        if (n == 0) {
            p += extent;
            break;
        }
        if (!roomy && left - extent < 4) {
            ok = false;
            break;
        }
        const uint32_t next_a = p[extent + 3];
        if (top + 1 < n) {
            const uint32_t k = n - 1 - top;
            const uint32_t bottom_colors = k <= next_a ? clip_run(next_a - k, k, depth) : 0;
            if (bottom_colors)
                append_run(chunk, list, last_z, key_base, next_a - k, p + 4 + 4 * top, bottom_colors, roomy);
        }
        p += extent;
    }
    state = {p, list, col, last_z};
    return ok;
}

// Decodes the columns in file order with every span checked, for depths other
// than 64; W words per column. Columns share words of the bit array here, so
// the bits start all solid.
template <int W>
bool decode_checked(BlockMap* map, const uint8_t* data, size_t length) {
    std::memset(map->solid, 0xFF, word_count(map) * sizeof(uint32_t));
    const uint8_t* p = data;
    for (uint32_t y = 0; y < map->height; y++) {
        for (uint32_t x0 = 0; x0 < map->width; x0 += CHUNK_SIZE) {
            BlockMapChunk* chunk = chunk_of(map, x0, y);
            ColumnState<W> state{p, list_of(chunk), {}, -1};
            const uint32_t x_end = x0 + CHUNK_SIZE < map->width ? x0 + CHUNK_SIZE : map->width;
            for (uint32_t x = x0; x < x_end; x++) {
                for (int i = 0; i < W; i++) state.col.w[i] = ~uint64_t{0};
                state.last_z = -1;
                const bool ok = decode_column<W>(chunk, state, blockmap_key(x, y, 0), map->depth, data + length);
                store_column(map, x, y, state.col);
                if (!ok) {
                    chunk->count = static_cast<uint32_t>(state.list.out - state.list.begin);
                    settle_lists(map, 0, chunk_total(map));
                    return false;
                }
            }
            chunk->count = static_cast<uint32_t>(state.list.out - state.list.begin);
            p = state.p;
        }
    }
    settle_lists(map, 0, chunk_total(map));
    wrap_fixup<W>(map);
    return true;
}

// The checked path for one 64-deep column, out of the fast path's way.
[[gnu::noinline]] bool decode_column_64(BlockMapChunk* chunk, ColumnState<1>& state, uint32_t key_base,
                                        const uint8_t* end) {
    return decode_column<1>(chunk, state, key_base, 64, end);
}

// Decodes the columns of a 64-deep map in file order: a column is exactly one
// 64-bit word of the bit array, written whole.
//
// The fast path takes the spans of well-formed data: every value inside the
// column, runs in order (a span's top run starts at or below where the span
// before it ends), the top run inside its span and SLACK bytes of data left. It
// does just what the checked path would do with them, without clipping,
// entries written four at a time, air gathered as a mask and the list cursor
// in locals. Any other span sends the rest of its column to the checked path.
bool decode_64(BlockMap* map, const uint8_t* data, size_t length) {
    const uint32_t width = map->width, height = map->height, chunk_columns = chunks_x(map);
    uint8_t* const bits = reinterpret_cast<uint8_t*>(map->solid);
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    // Spans starting at or before this address have SLACK bytes behind them
    // (none when the data is shorter).
    const uintptr_t roomy_end = length >= SLACK ? reinterpret_cast<uintptr_t>(end - SLACK) : 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x0 = 0; x0 < width; x0 += CHUNK_SIZE) {
            BlockMapChunk* const chunk = chunk_of(map, x0, y);
            BlockMapEntry* out = chunk->entries + chunk->count;
            BlockMapEntry* capacity_end = chunk->entries + chunk->capacity;
            uint8_t* column = bits + 8 * (static_cast<size_t>(y) * width + x0);
            uint8_t* const columns_end = column + 8 * (x0 + CHUNK_SIZE < width ? CHUNK_SIZE : width - x0);
            ColumnKeys keys = column_keys(blockmap_key(x0, y, 0));
            for (; column != columns_end; column += 8, keys = next_column_keys(keys)) {
                // Entries go past the capacity into the pad (a column here
                // has at most 64); the list grows after the column.
                const uint8_t* q = p;
                uint64_t col = ~uint64_t{0};
                // Word-sized values index the tables without widening.
                size_t floor = 0; // the next span's top run may not start above this
                size_t s, top;
                for (;;) {
                    if (reinterpret_cast<uintptr_t>(q) > roomy_end) goto checked;
                    const size_t n = q[0], e = q[2], a = q[3];
                    s = q[1];
                    top = e + 1 - s; // wraps when S > E + 1
                    if (e > 63 || top > 64 || s < floor) goto checked;
                    col &= TABLES.high[s] | TABLES.low[a];
                    if (n == 0) break;
                    // The bottom run z0 .. next_a - 1 lies below the top run.
                    const size_t next_a = q[4 * n + 3];
                    const size_t k = n - 1 - top, z0 = next_a - k;
                    if (top >= n || next_a > 64 || static_cast<ptrdiff_t>(z0) <= static_cast<ptrdiff_t>(e)) goto checked;
                    // The colours of both runs follow the header.
#if defined(__SSE2__)
                    if (n <= 5) [[likely]] {
                        put_entries_4(out, keys4_two_runs(keys, s, top, z0), q + 4);
                    } else
#endif
                    {
                        if (top) put_entries_wide(out, keys4_in_column(keys, s), q + 4, top);
                        if (k)
                            put_entries_wide(out + top, keys4_in_column(keys, z0),
                                             q + 4 + 4 * static_cast<size_t>(top), k);
                    }
                    out += n - 1;
                    floor = next_a;
                    q += 4 * static_cast<size_t>(n);
                }
                // The last span: its top run, then solid to the bottom.
                put_entries_wide(out, keys4_in_column(keys, s), q + 4, top);
                out += top;
                p = q + 4 + 4 * static_cast<size_t>(top);
                std::memcpy(column, &col, sizeof col);
                if (out > capacity_end) [[unlikely]] {
                    const List list = list_reserve(chunk, {chunk->entries, out, capacity_end}, 0);
                    out = list.out;
                    capacity_end = list.end;
                }
                continue;
            checked: {
                if (out > capacity_end) {
                    const List list = list_reserve(chunk, {chunk->entries, out, capacity_end}, 0);
                    out = list.out;
                    capacity_end = list.end;
                }
                // The largest z given an entry so far is above `floor`.
                const size_t index = static_cast<size_t>(column - bits) / 8;
                const uint32_t key_base = blockmap_key(static_cast<uint32_t>(index % width),
                                                       static_cast<uint32_t>(index / width), 0);
                ColumnState<1> state{q, {chunk->entries, out, capacity_end}, {col}, static_cast<int>(floor) - 1};
                const bool ok = decode_column_64(chunk, state, key_base, end);
                p = state.p;
                out = state.list.out;
                capacity_end = state.list.end;
                std::memcpy(column, &state.col.w[0], sizeof state.col.w[0]);
                if (!ok) {
                    chunk->count = static_cast<uint32_t>(out - chunk->entries);
                    // The rest of the map stays solid.
                    const uint8_t* const bits_end = bits + 8 * (static_cast<size_t>(width) * height);
                    std::memset(column + 8, 0xFF, static_cast<size_t>(bits_end - (column + 8)));
                    settle_lists(map, (y / CHUNK_SIZE) * chunk_columns, chunk_total(map));
                    return false;
                }
            }
            }
            chunk->count = static_cast<uint32_t>(out - chunk->entries);
        }
        // A row of chunks is complete: settle its lists while they are at hand.
        if (y % CHUNK_SIZE == CHUNK_SIZE - 1 || y == height - 1)
            settle_lists(map, (y / CHUNK_SIZE) * chunk_columns, (y / CHUNK_SIZE + 1) * chunk_columns);
    }
    wrap_fixup<1>(map);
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

namespace blockmap_detail {

bool vxl_decode(BlockMap* map, const uint8_t* data, size_t length) {
    if (map->depth == 64) return decode_64(map, data, length);
    return map->depth < 64 ? decode_checked<1>(map, data, length) : decode_checked<4>(map, data, length);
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
