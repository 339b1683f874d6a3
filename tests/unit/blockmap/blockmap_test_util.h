#pragma once
// Helpers shared by the block map tests: raw VXL span building and whole-map
// checks of the colour rule, written against the format and the rule directly.

#include "blockmap/blockmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bmtest {

// Appends one raw span: header bytes then the colours as little-endian words.
inline void put_span(std::vector<uint8_t>& out, int n, int s, int e, int a, const std::vector<uint32_t>& colors = {}) {
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(s));
    out.push_back(static_cast<uint8_t>(e));
    out.push_back(static_cast<uint8_t>(a));
    for (uint32_t c : colors)
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(c >> (8 * i)));
}

// A column that is a single solid block at the bottom, coloured.
inline void put_floor_column(std::vector<uint8_t>& out, int depth, uint32_t color) {
    put_span(out, 0, depth - 1, depth - 1, 0, {color});
}

inline bool solid_ref(const BlockMap* m, int x, int y, int z) {
    if (z < 0) return false;
    if (z >= static_cast<int>(m->depth)) return true;
    int w = static_cast<int>(m->width), h = static_cast<int>(m->height);
    x = ((x % w) + w) % w;
    y = ((y % h) + h) % h;
    uint32_t i = (static_cast<uint32_t>(y) * m->width + static_cast<uint32_t>(x)) * m->depth + static_cast<uint32_t>(z);
    return (m->solid[i / 32] >> (i % 32)) & 1u;
}

// The colour rule's exposure, computed from the bits without the library.
inline bool exposed_ref(const BlockMap* m, int x, int y, int z) {
    if (z == 0) return true;
    return !solid_ref(m, x + 1, y, z) || !solid_ref(m, x - 1, y, z) || !solid_ref(m, x, y + 1, z) ||
           !solid_ref(m, x, y - 1, z) || !solid_ref(m, x, y, z - 1) || !solid_ref(m, x, y, z + 1);
}

inline const BlockMapChunk& chunk_ref(const BlockMap* m, int x, int y) {
    uint32_t cx = (m->width + 15) / 16;
    return m->chunks[(static_cast<uint32_t>(y) / 16) * cx + static_cast<uint32_t>(x) / 16];
}

// Lists must be sorted (colour_rule_violation checks that first).
inline bool has_entry(const BlockMap* m, int x, int y, int z) {
    const BlockMapChunk& c = chunk_ref(m, x, y);
    uint32_t key = blockmap_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    const BlockMapEntry* begin = c.entries;
    const BlockMapEntry* end = begin + c.count;
    const BlockMapEntry* it =
        std::lower_bound(begin, end, key, [](const BlockMapEntry& e, uint32_t k) { return e.key < k; });
    return it != end && it->key == key;
}

// Every list strictly ascending, inside its own chunk and the depth, and a solid
// block has an entry exactly when it is exposed. Empty string when all holds.
inline std::string colour_rule_violation(const BlockMap* m) {
    uint32_t cx = (m->width + 15) / 16, cy = (m->height + 15) / 16;
    for (uint32_t ci = 0; ci < cx * cy; ci++) {
        const BlockMapChunk& c = m->chunks[ci];
        if (c.count > c.capacity) return "count above capacity";
        for (uint32_t i = 0; i < c.count; i++) {
            uint32_t key = c.entries[i].key;
            uint32_t x = (key >> 8) & 0xFFF, y = key >> 20, z = key & 0xFF;
            if (i && c.entries[i - 1].key >= key) return "list not ascending in chunk " + std::to_string(ci);
            if (x >= m->width || y >= m->height || z >= m->depth || (y / 16) * cx + x / 16 != ci)
                return "entry outside its chunk: key " + std::to_string(key);
            if (!solid_ref(m, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)))
                return "entry for air at " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
        }
    }
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++)
            for (uint32_t z = 0; z < m->depth; z++) {
                int ix = static_cast<int>(x), iy = static_cast<int>(y), iz = static_cast<int>(z);
                if (!solid_ref(m, ix, iy, iz)) continue;
                if (exposed_ref(m, ix, iy, iz) != has_entry(m, ix, iy, iz))
                    return std::string(exposed_ref(m, ix, iy, iz) ? "exposed block without entry" : "hidden block with entry") +
                           " at " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
            }
    return "";
}

// Owns a map for the length of a test.
struct MapHolder {
    BlockMap map{};
    MapHolder() = default;
    MapHolder(const MapHolder&) = delete;
    MapHolder& operator=(const MapHolder&) = delete;
    ~MapHolder() { blockmap_free(&map); }
    BlockMap* operator->() { return &map; }
    BlockMap* get() { return &map; }
};

// The whole map encoded in one call, sized to what was written.
inline std::vector<uint8_t> encode_all(const BlockMap* map) {
    std::vector<uint8_t> out(blockmap_encode_bound(map));
    size_t length = 0;
    blockmap_encode(map, out.data(), &length);
    out.resize(length);
    return out;
}

} // namespace bmtest
