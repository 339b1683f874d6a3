#include "world/blocks.h"

LockedList<FallingBlock> falling_blocks;
