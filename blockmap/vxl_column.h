#pragma once
// The column bit helpers the VXL decoder (vxl_decode.cpp) and encoder
// (vxl_encode.cpp) share. Not part of the library's interface.

#include "blockmap/blockmap_internal.h"

#include <cstdint>

namespace blockmap_detail {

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

} // namespace blockmap_detail
