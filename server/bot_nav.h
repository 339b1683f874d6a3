#pragma once
// Ways across the map for the bots: where a body can stand in a column, how
// it gets from a column into a neighbouring one (walking or dropping, the
// step-up the movement rules climb by themselves, a jump onto a ledge two
// blocks up, or digging through what is in the way), and a search for a path
// of such steps between columns.
//
// Map frame: columns (x, y); a body stands on the block at map z `ground`
// and needs the three cells above it free (z - 1, z - 2, z - 3). The water
// layer gives way as the movement rules have it: a body in water stands on a
// ground of 64, below the map. Main thread, like the map; nothing here keeps
// state between calls but the scratch the caller owns.

#include "server/map.h"

#include <cstdint>
#include <vector>

enum NavMove : uint8_t {
    NAV_WALK,    // level, or down a drop of at most NAV_MAX_DROP
    NAV_CLIMB,   // one block up: the movement rules step up by themselves
    NAV_JUMP,    // two blocks up: a jump, then the step-up
    NAV_DIG,     // the body's cells in the next column are dug free (a spade's secondary dig at DIG_Z)
    NAV_DIG_UP,  // the same one block higher, then the step-up
};

constexpr int NAV_WATER_GROUND = SERVER_MAP_DEPTH; // where a body in water stands
constexpr int NAV_MAX_DROP = 8;                    // further falls begin to hurt

struct NavStep {
    int16_t x, y;   // the column
    int8_t ground;  // map z of the block stood on there
    uint8_t move;   // NavMove: how the column is entered from the step before
};

// The map cell whose removal by a secondary spade dig (it and the cells above
// and below it) opens the way for a NAV_DIG or NAV_DIG_UP step from `ground`.
int nav_dig_z(int ground, uint8_t move);

// Whether the movement rules treat map cell (x, y, z) as solid (the water
// layer gives way; beyond the map's sides and below it is solid, above it air).
bool nav_solid(const ServerMap* map, int x, int y, int z);
// The ground under a body at map z `feet` (where its feet are) in column
// (x, y): the first solid cell at or below it.
int nav_ground_below(const ServerMap* map, int x, int y, int feet);
// How a body standing on `ground` in column (x, y) enters the neighbouring
// column (nx, ny), one of the eight around it (diagonals only by walking).
// False when it cannot (or, without dig, only by digging); else the move and
// the ground it stands on there.
bool nav_enter(const ServerMap* map, int x, int y, int ground, int nx, int ny, bool dig, uint8_t* move,
               int* next_ground);

// The search's memory, reused between searches (about 3 MiB once used).
struct NavScratch {
    std::vector<float> cost;
    std::vector<int32_t> parent;
    std::vector<int8_t> ground;
    std::vector<uint8_t> move;
    std::vector<uint32_t> seen, closed; // search numbers
    uint32_t search = 0;
    std::vector<std::pair<float, int32_t>> open;
};

// A weighted A* search from a body standing on `ground` in column (sx, sy)
// towards column (gx, gy): the steps after the start, ending within `near`
// blocks of the goal, or, when the goal is not reached within max_nodes
// columns, at the column searched that came nearest to it. Water costs a
// detour of several blocks, a dig sixteen. False (path empty) when not a single
// step leads anywhere nearer.
bool nav_find_path(const ServerMap* map, NavScratch* scratch, int sx, int sy, int ground, int gx, int gy,
                   float near, int max_nodes, std::vector<NavStep>* path);
