#pragma once
// Procedural maps for map makers, tests and benchmarks. Deterministic: the same
// kind, seed and size give the same map on every run (an own PRNG, no rand()).
//
// Kinds:
//   "flat"    a grass plain, surface at z = depth - 14, solid down to the bottom;
//   "terrain" hills and cliffs with overhangs, caves, tunnels, floating islands
//             and platforms, sand shores, and water in the bottom layer
//             (z = depth - 1 solid everywhere, water-coloured where the ground
//             is low), grass, dirt, rock and sand colours.
// Colours obey the map's colour rule (only exposed blocks carry one).

#include "blockmap/blockmap.h"

#include <cstdint>

// Creates *map (the caller frees it with blockmap_free) as 512 x 512 x 64 and
// fills it; false for an unknown kind or exhausted memory (map left empty).
bool mapgen_generate(BlockMap* map, const char* kind, uint32_t seed);

// The same at another size (powers of two for width and height, depth 16 to 256).
bool mapgen_generate_sized(BlockMap* map, const char* kind, uint32_t seed, uint32_t width, uint32_t height,
                           uint32_t depth);
