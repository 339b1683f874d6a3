#pragma once
// The cells a block line fills: a fixed-point walk (1024 units per cell) from
// one map-frame cell to another. Both the client's preview and every applier of
// a block-line packet use it, so they agree on the cells.

#include <cstdint>

constexpr int BLOCK_LINE_MAX = 64;

struct BlockLineCell {
    int32_t x, y, z;
};

// Cells from a to b in walk order (a first), at most BLOCK_LINE_MAX; the walk
// stops early when it would leave x, y in 0..511 or z in 0..63. Writes them to
// cells when it is not null (room for BLOCK_LINE_MAX) and returns the count,
// at least 1 (a itself, even when a lies outside the map).
int block_line(BlockLineCell a, BlockLineCell b, BlockLineCell* cells);
