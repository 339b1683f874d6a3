/*
 * Steps from cell to cell across one face at a time. Each axis keeps the distance to its next
 * crossing, and the nearest crossing moves; integers alone decide, so equal input gives equal
 * cells.
 */
#include "sim/block_line.h"

#include <cstdlib>

namespace {

constexpr int32_t UNIT = 1024;
constexpr int32_t STILL_STEP = 0x1fffff;
constexpr int32_t STILL_HALF = 0xfffff;
constexpr int64_t LIMIT[3] = {512, 512, 64};

} // namespace

int block_line(BlockLineCell a, BlockLineCell b, BlockLineCell* cells) {
    int64_t pos[3] = {a.x, a.y, a.z};
    const int64_t end[3] = {b.x, b.y, b.z};
    // 64-bit differences: coordinates come from the wire and may be anything.
    int64_t d[3] = {int64_t(b.x) - a.x, int64_t(b.y) - a.y, int64_t(b.z) - a.z};
    int64_t ad[3] = {std::llabs(d[0]), std::llabs(d[1]), std::llabs(d[2])};

    int dominant;
    if (ad[0] >= ad[1] && ad[0] >= ad[2]) dominant = 0;
    else if (ad[1] < ad[2]) dominant = 2;
    else dominant = 1;

    int64_t step[3], acc[3];
    for (int i = 0; i < 3; i++) {
        int64_t half;
        if (i == dominant) {
            step[i] = UNIT;
            half = UNIT / 2;
        } else if (d[i] != 0) {
            // Line units between crossings. For d = (4, 2, 0), x steps 1024 from 512 and y 2048
            // from 1024, giving x y x x y x: 7 cells.
            step[i] = std::llabs(d[dominant] * UNIT / d[i]);
            half = step[i] >> 1;
        } else {
            // Too far off to be reached within BLOCK_LINE_MAX cells.
            step[i] = STILL_STEP;
            half = STILL_HALF;
        }
        acc[i] = d[i] < 0 ? half : step[i] - half;
    }

    int count = 0;
    for (;;) {
        if (cells) cells[count] = {int32_t(pos[0]), int32_t(pos[1]), int32_t(pos[2])};
        count++;
        if (count >= BLOCK_LINE_MAX) break;
        if (pos[0] == end[0] && pos[1] == end[1] && pos[2] == end[2]) break;
        int axis;
        // Ties go to z, then y, then x.
        if (acc[2] <= acc[0] && acc[2] <= acc[1]) axis = 2;
        else if (acc[0] < acc[1]) axis = 0;
        else axis = 1;
        pos[axis] += d[axis] >= 0 ? 1 : -1;
        acc[axis] += step[axis];
        // Checked before storing, so the outside cell is never written.
        if (pos[axis] < 0 || pos[axis] >= LIMIT[axis]) break;
    }
    return count;
}
