#pragma once
// The "playable" kind of mapgen_generate; private to mapgen.

#include "blockmap/blockmap.h"

#include <cstdint>

// Fills a created map whose bits and colour lists are empty (any size
// blockmap_create accepts with a depth of 16 or more).
void playable_generate(BlockMap* map, uint64_t seed);
