// The VXL decoder: spans into the map's bits and colour lists, with a fast
// path for well-formed 64-deep data and a checked path for everything else.
#include "blockmap/vxl_column.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace blockmap_detail;

namespace {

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

// Gives chunks [first, last) a capacity of their count. Their lists were
// allocated as large as their spans could fill; only data whose runs overlap
// fills less, and a list left much larger than its count is shrunk.
void settle_lists(BlockMap* map, size_t first, size_t last) {
    for (size_t i = first; i < last; i++) {
        BlockMapChunk* chunk = &map->chunks[i];
        if (chunk->capacity - chunk->count > 64) {
            // A failed shrink keeps the larger block, which is still valid.
            auto* entries = static_cast<BlockMapEntry*>(
                std::realloc(chunk->entries, (chunk->count + LIST_PAD) * sizeof(BlockMapEntry)));
            if (entries) chunk->entries = entries;
        }
        chunk->capacity = chunk->count;
    }
}

// Allocates the lists of the row of chunks whose columns start at p (`rows`
// rows of the map), each as large as the spans of its columns can fill: a span
// with N > 0 colours at most N - 1 blocks and a last span at most E - S + 1.
// The spans are walked as the decoder walks them, up to where the data ends
// inside one. Allocated in chunk order, the lists lie packed in the heap.
// False when memory ran out (the lists allocated so far stay with the map).
bool allocate_row(BlockMap* map, const uint8_t* p, const uint8_t* end, uint32_t y0, uint32_t rows) {
    const uint32_t chunk_columns = chunks_x(map);
    BlockMapChunk* const row = map->chunks + static_cast<size_t>(y0 / CHUNK_SIZE) * chunk_columns;
    for (uint32_t i = 0; i < chunk_columns; i++) row[i].capacity = 0;
    for (uint32_t y = 0; y < rows; y++) {
        for (uint32_t x = 0; x < map->width; x++) {
            uint32_t& bound = row[x / CHUNK_SIZE].capacity;
            for (;;) {
                const size_t left = static_cast<size_t>(end - p);
                if (left < 4) goto counted;
                const uint32_t n = p[0], s = p[1], e = p[2];
                const uint32_t top = e >= s ? e - s + 1 : 0;
                const size_t extent = n ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(top);
                if (extent > left) goto counted;
                bound += n ? n - 1 : top;
                p += extent;
                if (n == 0) break;
            }
        }
    }
counted:
    for (uint32_t i = 0; i < chunk_columns; i++) {
        row[i].entries = static_cast<BlockMapEntry*>(std::malloc((row[i].capacity + LIST_PAD) * sizeof(BlockMapEntry)));
        if (!row[i].entries) {
            row[i].capacity = 0;
            return false;
        }
    }
    return true;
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
    // Grown by exactly what it takes, as the decoder leaves every list.
    if (chunk->capacity < chunk->count + m) {
        auto* grown = static_cast<BlockMapEntry*>(std::realloc(chunk->entries, (chunk->count + m) * sizeof(BlockMapEntry)));
        if (!grown) BLOCKMAP_OUT_OF_MEMORY();
        chunk->entries = grown;
        chunk->capacity = chunk->count + m;
    }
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
DecodeResult decode_checked(BlockMap* map, const uint8_t* data, size_t length) {
    std::memset(map->solid, 0xFF, word_count(map) * sizeof(uint32_t));
    const uint8_t* p = data;
    for (uint32_t y = 0; y < map->height; y++) {
        if (y % CHUNK_SIZE == 0 &&
            !allocate_row(map, p, data + length, y, std::min(CHUNK_SIZE, map->height - y)))
            return DecodeResult::NO_MEMORY;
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
                    return DecodeResult::TRUNCATED;
                }
            }
            chunk->count = static_cast<uint32_t>(state.list.out - state.list.begin);
            p = state.p;
        }
    }
    settle_lists(map, 0, chunk_total(map));
    wrap_fixup<W>(map);
    return DecodeResult::OK;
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
DecodeResult decode_64(BlockMap* map, const uint8_t* data, size_t length) {
    const uint32_t width = map->width, height = map->height, chunk_columns = chunks_x(map);
    uint8_t* const bits = reinterpret_cast<uint8_t*>(map->solid);
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    // Spans starting at or before this address have SLACK bytes behind them
    // (none when the data is shorter).
    const uintptr_t roomy_end = length >= SLACK ? reinterpret_cast<uintptr_t>(end - SLACK) : 0;
    for (uint32_t y = 0; y < height; y++) {
        if (y % CHUNK_SIZE == 0 && !allocate_row(map, p, end, y, std::min(CHUNK_SIZE, height - y)))
            return DecodeResult::NO_MEMORY;
        for (uint32_t x0 = 0; x0 < width; x0 += CHUNK_SIZE) {
            BlockMapChunk* const chunk = chunk_of(map, x0, y);
            BlockMapEntry* out = chunk->entries + chunk->count;
            BlockMapEntry* capacity_end = chunk->entries + chunk->capacity;
            uint8_t* column = bits + 8 * (static_cast<size_t>(y) * width + x0);
            uint8_t* const columns_end = column + 8 * (x0 + CHUNK_SIZE < width ? CHUNK_SIZE : width - x0);
            ColumnKeys keys = column_keys(blockmap_key(x0, y, 0));
            for (; column != columns_end; column += 8, keys = next_column_keys(keys)) {
                // The list holds all the entries this row's spans can give
                // (allocate_row), so the fast path never checks for room.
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
                assert(out <= capacity_end);
                continue;
            checked: {
                assert(out <= capacity_end);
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
                    return DecodeResult::TRUNCATED;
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
    return DecodeResult::OK;
}

} // namespace

namespace blockmap_detail {

DecodeResult vxl_decode(BlockMap* map, const uint8_t* data, size_t length) {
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
