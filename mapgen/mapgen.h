#pragma once
// Procedural maps for servers, map makers, tests and benchmarks, and a check
// of which blocks a map's ground holds up. Deterministic: the same kind, seed
// and size give the same map on every run (an own PRNG, no rand()). Any
// thread; nothing is shared between calls.
//
// Map frame: x, y horizontal, z down (z = 0 top, z = depth - 1 bottom). The
// bottom layer is solid everywhere; a column whose topmost block is that
// layer is water (the movement rules let a body sink into it).
//
// Kinds:
//   "flat"     a grass plain, surface at z = depth - 14, solid down to the bottom;
//   "playable" the server's terrain, made to play on. Every column is solid
//              from its top down to the bottom, so nothing floats. Rolling
//              ground, hills, ridges, mesas and terraces whose cliffs have a
//              ramp somewhere, boulders, lakes and on most seeds a river from
//              the north edge to the south with two sandy fords, sand shores.
//              Every dry column and every water column can be reached from every
//              other by steps of at most two blocks up or down (the movement
//              rules climb one by themselves and a jump makes two), along the
//              four sides of a column. Dry land, at least three blocks above
//              the water, covers both ends of the map (the columns whose
//              centres lie below 28.5 % or from 71.5 % of the width, and from
//              28 % to 72 % of the height) and discs of radius 5.5 % of the
//              width around the centre and around (23/64, 5/8) and (41/64, 3/8)
//              of the map's size: the places a server puts bases, spawns and
//              territories (on 512 x 512: x below 146 and from 366 for y 143
//              to 368; radius 28 around (184, 320), (256, 256), (328, 192)).
//              About 80 ms for 512 x 512 x 64 on one core of a desktop.
//   "terrain"  a test terrain for the meshers: hills and cliffs with overhangs,
//              caves, tunnels, floating islands and platforms, sand shores,
//              and water in the bottom layer (z = depth - 1 solid everywhere,
//              water-coloured where the ground is low), grass, dirt, rock and
//              sand colours. Its islands and platforms float: not for play.
// Colours obey the map's colour rule (only exposed blocks carry one).

#include "blockmap/blockmap.h"

#include <cstddef>
#include <cstdint>

// Creates *map (the caller frees it with blockmap_free) as 512 x 512 x 64 and
// fills it; false for an unknown kind or exhausted memory (map left empty).
bool mapgen_generate(BlockMap* map, const char* kind, uint32_t seed);

// The same at another size (powers of two for width and height, depth 16 to 256).
bool mapgen_generate_sized(BlockMap* map, const char* kind, uint32_t seed, uint32_t width, uint32_t height,
                           uint32_t depth);

// Solid blocks that no chain of face neighbours joins to the ground (the two
// bottom layers, z >= depth - 2, which never fall): what the game's collapse
// search would drop once an edit touched them. Nothing wraps at the map's
// sides. pieces counts the separate groups.
struct FloatingBlocks {
    size_t blocks = 0;
    size_t pieces = 0;
};
FloatingBlocks mapgen_count_floating(const BlockMap* map);
