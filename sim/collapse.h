#pragma once
// The collapse search: does a block still reach the ground through solid
// neighbours, and if not, which blocks hang together with it. The caller
// answers the map queries, so the client (under its map lock) and the server
// (on its own map) run one search. Standard library only; any thread, no
// state between calls.
//
// Coordinates are (x, h, y) on the 512 x 512 x 64 map: x and y horizontal,
// h the height above the bottom (h = 63 - map z). Heights 0 and 1 are the
// ground: blocks there never fall, and a group touching them is supported.
// Nothing wraps around the map's edges.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int COLLAPSE_SIZE_X = 512;
constexpr int COLLAPSE_SIZE_Y = 512;
constexpr int COLLAPSE_SIZE_H = 64;
constexpr int COLLAPSE_GROUND = 2; // heights below this are the ground

// Largest group the search follows, in blocks. A group that grows past it is
// left where it is (COLLAPSE_TOO_LARGE): the search stops before anything is
// removed, so the map stays as it was. 2^21 is twenty times a large detached
// building (100 000 blocks) and an eighth of the map; holding that many
// visited blocks costs tens of MiB, searching them a few seconds at most.
constexpr size_t COLLAPSE_DEFAULT_CAP = size_t(1) << 21;

// A block's key in a group: (y << 20) | (x << 8) | h.
constexpr uint32_t collapse_key(int x, int h, int y) {
    return (uint32_t(y) << 20) | (uint32_t(x) << 8) | uint32_t(h);
}
constexpr int collapse_key_x(uint32_t key) { return int((key >> 8) & 0xFFF); }
constexpr int collapse_key_h(uint32_t key) { return int(key & 0xFF); }
constexpr int collapse_key_y(uint32_t key) { return int(key >> 20); }

constexpr bool collapse_inside(int x, int h, int y) {
    return x >= 0 && x < COLLAPSE_SIZE_X && y >= 0 && y < COLLAPSE_SIZE_Y && h >= 0 && h < COLLAPSE_SIZE_H;
}

struct CollapseMember {
    uint32_t key;
    uint32_t color; // as the probe reported it
};

enum CollapseResult {
    COLLAPSE_SUPPORTED, // reaches the ground; or the start is air, ground or outside the map
    COLLAPSE_DETACHED,  // the members form a group without support
    COLLAPSE_TOO_LARGE, // more than the cap visited without finding the ground
};

// Whether the block at (x, h, y), always inside the map, is solid; when it is,
// *color receives its colour (any encoding: the search only passes it on).
using CollapseProbe = std::function<bool(int x, int h, int y, uint32_t* color)>;

// Searches from (x, h, y), expanding the lowest open block first so that a
// supported structure meets the ground after few steps. Neighbours are taken
// in the order +x, -x, +h, -h, +y, -y. On COLLAPSE_DETACHED *members holds the
// group (the start first), at most `cap` blocks; otherwise it is empty. The
// probe is asked once per solid block it reaches; air beside several members
// is asked again each time.
CollapseResult collapse_search(int x, int h, int y, const CollapseProbe& probe, size_t cap,
                               std::vector<CollapseMember>* members);
