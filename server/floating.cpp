/*
 * Marks what stands on the ground with a depth-first flood fill and subtracts it from the count of
 * solid blocks. One pass over the map counts them and seeds the fill with those in the ground
 * layers; the fill then spreads through face neighbours.
 */
#include "server/floating.h"

#include "sim/collapse.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int W = COLLAPSE_SIZE_X, H = COLLAPSE_SIZE_Y, D = COLLAPSE_SIZE_H;

size_t index_of(int x, int y, int z) { return (size_t(z) * H + size_t(y)) * W + size_t(x); }

} // namespace

size_t floating_blocks(const BlockMap* map) {
    std::vector<uint8_t> reached(size_t(W) * H * D, 0);
    std::vector<uint32_t> open;
    size_t solid = 0, found = 0;
    for (int z = 0; z < D; z++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!blockmap_is_solid(map, x, y, z)) continue;
                solid++;
                if (z >= D - COLLAPSE_GROUND) {
                    reached[index_of(x, y, z)] = 1;
                    open.push_back(uint32_t(index_of(x, y, z)));
                }
            }
    found = open.size();
    static constexpr int STEPS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    while (!open.empty()) {
        uint32_t at = open.back();
        open.pop_back();
        // Undoes index_of: block (5, 3, 62) has index 16254469, which gives back 5, 3 and 62.
        int x = int(at % W), y = int(at / W % H), z = int(at / (size_t(W) * H));
        for (const auto& s : STEPS) {
            int nx = x + s[0], ny = y + s[1], nz = z + s[2];
            if (nx < 0 || nx >= W || ny < 0 || ny >= H || nz < 0 || nz >= D) continue;
            size_t i = index_of(nx, ny, nz);
            if (reached[i] || !blockmap_is_solid(map, nx, ny, nz)) continue;
            // Marked when pushed, not when popped, so a block reached from two sides is counted
            // once and `found` cannot pass `solid`.
            reached[i] = 1;
            found++;
            open.push_back(uint32_t(i));
        }
    }
    return solid - found;
}
