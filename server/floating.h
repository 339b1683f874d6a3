#pragma once
// How many solid blocks of a map have no way to the ground through their
// neighbours: the blocks the first edit near them would drop. The ground is
// the two bottom layers (z 62 and 63), as for the collapse search. Any thread;
// the map is only read.

#include "blockmap/blockmap.h"

#include <cstddef>

// Counts the solid blocks a flood fill from the ground through the six
// neighbours does not reach (of a 512 x 512 x 64 map).
size_t floating_blocks(const BlockMap* map);
