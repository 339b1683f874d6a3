/*
 * Lists the cells of a block action from fixed offsets around one cell, dropping the layers that
 * kind may not take.
 */
#include "sim/footprint.h"

#include "sim/collapse.h"
#include "sim/frames.h"

int block_footprint(BlockFootprint kind, int x, int y, int z, BlockLineCell cells[BLOCK_FOOTPRINT_MAX]) {
    // The lowest map z above the ground.
    constexpr int LOWEST = map_z_from_height(COLLAPSE_GROUND);
    int n = 0;
    switch (kind) {
    case FOOTPRINT_BLOCK:
        if (z < MAP_BOTTOM) cells[n++] = {x, y, z};
        break;
    case FOOTPRINT_SPADE:
        for (int cz = z + 1; cz >= z - 1; cz--)
            if (cz <= LOWEST) cells[n++] = {x, y, cz};
        break;
    case FOOTPRINT_GRENADE:
        for (int cz = z + 1; cz >= z - 1; cz--) {
            // LOWEST is 61: a blast at z = 61 skips layer 62 and yields 18 cells, one at z = 63
            // none.
            if (cz > LOWEST) continue;
            for (int cy = y - 1; cy <= y + 1; cy++)
                for (int cx = x - 1; cx <= x + 1; cx++) cells[n++] = {cx, cy, cz};
        }
        break;
    }
    return n;
}
