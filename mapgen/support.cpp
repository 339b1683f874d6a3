// Which solid blocks the ground holds up. The search walks runs of solid
// blocks within a column rather than single blocks: a run touches a run of a
// neighbouring column exactly when their z ranges overlap, and a map has a
// few hundred thousand runs where it has millions of blocks.
#include "mapgen/mapgen.h"

#include <cstddef>
#include <vector>

namespace {

struct Run {
    uint16_t z0, z1; // inclusive; depth is at most 256
};

// The first bit in [from, to) that equals `value`, or `to`.
uint32_t next_bit(const uint32_t* bits, uint32_t from, uint32_t to, bool value) {
    uint32_t i = from;
    while (i < to) {
        uint32_t word = bits[i >> 5];
        if (!value) word = ~word;
        word >>= (i & 31);
        if (word) {
            uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(word));
            return at < to ? at : to;
        }
        i = (i | 31) + 1;
    }
    return to;
}

} // namespace

FloatingBlocks mapgen_count_floating(const BlockMap* map) {
    FloatingBlocks out;
    if (!map || !map->solid || map->depth == 0) return out;
    const uint32_t w = map->width, h = map->height, d = map->depth;
    const size_t columns = static_cast<size_t>(w) * h;
    std::vector<uint32_t> first(columns + 1);
    std::vector<Run> runs;
    runs.reserve(columns * 2);
    for (size_t c = 0; c < columns; c++) {
        first[c] = static_cast<uint32_t>(runs.size());
        const uint32_t base = static_cast<uint32_t>(c) * d, end = base + d;
        uint32_t at = next_bit(map->solid, base, end, true);
        while (at < end) {
            uint32_t stop = next_bit(map->solid, at, end, false);
            runs.push_back({static_cast<uint16_t>(at - base), static_cast<uint16_t>(stop - 1 - base)});
            at = next_bit(map->solid, stop, end, true);
        }
    }
    first[columns] = static_cast<uint32_t>(runs.size());

    // A run's column, found again from its index without storing it per run.
    std::vector<uint32_t> column_of(runs.size());
    for (size_t c = 0; c < columns; c++)
        for (uint32_t r = first[c]; r < first[c + 1]; r++) column_of[r] = static_cast<uint32_t>(c);

    std::vector<uint8_t> held(runs.size(), 0);
    std::vector<uint32_t> stack;
    // Visits every run joined to the ones on the stack, marking them `mark`.
    auto spread = [&](uint8_t mark) {
        while (!stack.empty()) {
            uint32_t r = stack.back();
            stack.pop_back();
            const uint32_t c = column_of[r], x = c % w, y = c / w;
            const Run run = runs[r];
            // No wrap at the map's sides: the game's collapse search does not wrap either.
            const bool has[4] = {x + 1 < w, x > 0, y + 1 < h, y > 0};
            const uint32_t next[4] = {c + 1, c - 1, c + w, c - w};
            for (int i = 0; i < 4; i++) {
                if (!has[i]) continue;
                for (uint32_t o = first[next[i]]; o < first[next[i] + 1]; o++) {
                    if (held[o] || runs[o].z0 > run.z1 || runs[o].z1 < run.z0) continue;
                    held[o] = mark;
                    stack.push_back(o);
                }
            }
        }
    };
    // The two bottom layers are the ground: they never fall.
    const uint32_t ground = d >= 2 ? d - 2 : 0;
    for (uint32_t r = 0; r < runs.size(); r++)
        if (runs[r].z1 >= ground) {
            held[r] = 1;
            stack.push_back(r);
        }
    spread(1);
    for (uint32_t r = 0; r < runs.size(); r++) {
        if (held[r]) continue;
        out.pieces++;
        held[r] = 2;
        stack.push_back(r);
        spread(2);
    }
    for (uint32_t r = 0; r < runs.size(); r++)
        if (held[r] == 2) out.blocks += static_cast<size_t>(runs[r].z1 - runs[r].z0 + 1);
    return out;
}
