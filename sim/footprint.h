#pragma once
// The cells a block action removes, written once so that the client applying
// the server's block actions and the server applying them to its own map take
// the same blocks. Map frame (x, y horizontal, z down). The two bottom layers
// are the ground (heights below COLLAPSE_GROUND): a dig or a blast never takes
// them, and a destroy never takes the bottom layer. Pure functions, any thread.

#include "sim/block_line.h"

#include <cstdint>

enum BlockFootprint : uint8_t {
    FOOTPRINT_BLOCK,   // a destroyed block: the cell itself
    FOOTPRINT_SPADE,   // a dig: the cell below, the cell, the cell above
    FOOTPRINT_GRENADE, // a blast: the 3 x 3 x 3 cube around the cell
};

constexpr int BLOCK_FOOTPRINT_MAX = 27;

// Writes the footprint of kind around the cell (x, y, z) into cells, in the
// order the blocks go (the lowest layer first, z + 1 down to z - 1; within a
// layer y, then x, from the smaller), and returns how many there are, 0 to
// BLOCK_FOOTPRINT_MAX. Cells outside the map are included: there is nothing
// to remove there, but a caller may still look around them. Coordinates
// within +-2^30, so that the neighbours do not overflow.
int block_footprint(BlockFootprint kind, int x, int y, int z, BlockLineCell cells[BLOCK_FOOTPRINT_MAX]);
