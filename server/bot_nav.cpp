/*
 * Plans routes over the map as steps between neighbouring columns. nav_enter judges a single step
 * from the solid cells around it, and nav_find_path runs a weighted A* over those steps, then
 * follows the parent links back to list them. A column holds one ground height per search, that of
 * the cheapest way found into it, so a route cannot cross the same column on two levels. The
 * scratch arrays carry over between searches and are told apart by a search number, so one scratch
 * serves one search at a time.
 */
#include "server/bot_nav.h"

#include "server/rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int CELLS = SERVER_MAP_SIZE * SERVER_MAP_SIZE;
constexpr float DIAGONAL = 1.4142135f;
// A dig takes a tool change and a second or two: about as long as walking 16 blocks.
constexpr float CLIMB_COST = 1.5f, JUMP_COST = 3.0f, DIG_COST = 16.0f;
constexpr float WATER_COST = 5.0f; // a step in water: wading is slow and the shore may be hard to leave
constexpr float HEURISTIC_WEIGHT = 1.5f; // trades the shortest path for a search a few times smaller

int index_of(int x, int y) { return y * SERVER_MAP_SIZE + x; }

// Removable by a dig: above the ground layers (the rules never remove those).
bool diggable(int z) { return z < GROUND_LAYER_Z; }

bool free_for_body(const ServerMap* map, int x, int y, int ground) {
    return !nav_solid(map, x, y, ground - 1) && !nav_solid(map, x, y, ground - 2) && !nav_solid(map, x, y, ground - 3);
}

// Length of the shortest eight-way walk: 5 by 2 columns is 3 straight and 2 diagonal steps, about
// 5.83.
float octile(int dx, int dy) {
    dx = std::abs(dx);
    dy = std::abs(dy);
    return float(std::max(dx, dy)) + (DIAGONAL - 1.0f) * float(std::min(dx, dy));
}

} // namespace

// From ground 50 a level dig is centred on 48 and clears 47 to 49; a dig up is centred on 47 and
// clears 46 to 48, leaving 49 as the step.
int nav_dig_z(int ground, uint8_t move) { return move == NAV_DIG_UP ? ground - 3 : ground - 2; }

bool nav_solid(const ServerMap* map, int x, int y, int z) {
    if (x < 0 || y < 0 || x >= SERVER_MAP_SIZE || y >= SERVER_MAP_SIZE) return true;
    if (z < 0) return false;
    if (z >= SERVER_MAP_DEPTH) return true;
    if (z == SERVER_MAP_DEPTH - 1) z--; // the water layer collides like the one above it
    return blockmap_is_solid(&map->blocks, x, y, z);
}

int nav_ground_below(const ServerMap* map, int x, int y, int feet) {
    int z = std::max(feet, 0);
    while (z < NAV_WATER_GROUND && !nav_solid(map, x, y, z)) z++;
    return z;
}

// Tries the moves in a fixed order: walk or drop, climb, jump, dig up, dig level. The outputs are
// written only when it returns true.
bool nav_enter(const ServerMap* map, int x, int y, int g, int nx, int ny, bool dig, uint8_t* move,
               int* next_ground) {
    if (nx < 0 || ny < 0 || nx >= SERVER_MAP_SIZE || ny >= SERVER_MAP_SIZE) return false;
    bool diagonal = nx != x && ny != y;
    if (free_for_body(map, nx, ny, g)) {
        int below = nav_ground_below(map, nx, ny, g);
        // From ground 50 a landing on 58 is accepted and one on 59 refused.
        if (below - g > NAV_MAX_DROP) return false;
        // A diagonal step passes both corners: both must let the body by.
        if (diagonal && (!free_for_body(map, nx, y, g) || !free_for_body(map, x, ny, g))) return false;
        *move = NAV_WALK;
        *next_ground = below;
        return true;
    }
    if (diagonal) return false;
    // Rising one block lifts the body into the cell above its head in its own column; a jump needs
    // the cell above that as well.
    bool head_room = !nav_solid(map, x, y, g - 4);
    if (head_room && nav_solid(map, nx, ny, g - 1) && free_for_body(map, nx, ny, g - 1)) {
        *move = NAV_CLIMB;
        *next_ground = g - 1;
        return true;
    }
    if (head_room && !nav_solid(map, x, y, g - 5) && nav_solid(map, nx, ny, g - 2) &&
        free_for_body(map, nx, ny, g - 2)) {
        *move = NAV_JUMP;
        *next_ground = g - 2;
        return true;
    }
    if (!dig) return false;
    // Up a stair cut into the face where there is room overhead, else level
    // through what blocks the body, onto the floor behind it.
    auto removable = [&](int middle) {
        for (int z = middle - 1; z <= middle + 1; z++)
            if (z >= 0 && nav_solid(map, nx, ny, z) && !diggable(z)) return false;
        return true;
    };
    // The solid cell at g - 1 stays as the stair, so only the three cells above it must be
    // removable.
    if (head_room && nav_solid(map, nx, ny, g - 1) && removable(nav_dig_z(g, NAV_DIG_UP))) {
        *move = NAV_DIG_UP;
        *next_ground = g - 1;
        return true;
    }
    // Reached when there is no head room, nothing to step on at g - 1, or a cell of the higher cut
    // cannot be removed. Needs a floor already there at g.
    if (nav_solid(map, nx, ny, g) && removable(nav_dig_z(g, NAV_DIG))) {
        *move = NAV_DIG;
        *next_ground = g;
        return true;
    }
    return false;
}

bool nav_find_path(const ServerMap* map, NavScratch* w, int sx, int sy, int ground, int gx, int gy, float near,
                   int max_nodes, std::vector<NavStep>* path) {
    path->clear();
    if (!server_map_inside(sx, sy, 0)) return false;
    gx = std::clamp(gx, 0, SERVER_MAP_SIZE - 1);
    gy = std::clamp(gy, 0, SERVER_MAP_SIZE - 1);
    if (w->cost.empty()) {
        w->cost.resize(CELLS);
        w->parent.resize(CELLS);
        w->ground.resize(CELLS);
        w->move.resize(CELLS);
        w->seen.assign(CELLS, 0);
        w->closed.assign(CELLS, 0);
    }
    // A new number makes all old entries stale without clearing the arrays. Zero is the filled
    // value, so it must not serve as a search number.
    if (++w->search == 0) { // wrapped: forget the old numbers
        std::fill(w->seen.begin(), w->seen.end(), 0u);
        std::fill(w->closed.begin(), w->closed.end(), 0u);
        w->search = 1;
    }
    const uint32_t id = w->search;
    auto heuristic = [&](int x, int y) { return octile(gx - x, gy - y); };
    // The standard heap functions keep the largest element in front; the reversed comparison
    // brings out the cheapest.
    auto greater = [](const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) {
        return a.first > b.first;
    };

    w->open.clear();
    int start = index_of(sx, sy);
    w->seen[size_t(start)] = id;
    w->cost[size_t(start)] = 0;
    w->parent[size_t(start)] = -1;
    w->ground[size_t(start)] = int8_t(std::clamp(ground, 0, NAV_WATER_GROUND));
    w->move[size_t(start)] = NAV_WALK;
    w->open.push_back({heuristic(sx, sy) * HEURISTIC_WEIGHT, start});

    int best = start, expanded = 0;
    float best_h = heuristic(sx, sy);
    const float near_sq = near * near;
    static constexpr int DX[8] = {1, -1, 0, 0, 1, 1, -1, -1}, DY[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!w->open.empty() && expanded < max_nodes) {
        std::pop_heap(w->open.begin(), w->open.end(), greater);
        int at = w->open.back().second;
        w->open.pop_back();
        // A column reached more cheaply is pushed again and its older entry left in the heap; that
        // entry is dropped here.
        if (w->closed[size_t(at)] == id) continue;
        w->closed[size_t(at)] = id;
        expanded++;
        int x = at % SERVER_MAP_SIZE, y = at / SERVER_MAP_SIZE;
        float h = heuristic(x, y);
        // Remembers the nearest column so far, to fall back on when the goal is not reached.
        if (h < best_h) {
            best_h = h;
            best = at;
        }
        float dgx = float(gx - x), dgy = float(gy - y);
        if (dgx * dgx + dgy * dgy <= near_sq) {
            best = at;
            break;
        }
        int g = w->ground[size_t(at)];
        for (int k = 0; k < 8; k++) {
            int nx = x + DX[k], ny = y + DY[k];
            uint8_t move;
            int next_ground;
            // Digs are judged against the map as it stands; the search does not clear cells for
            // later steps.
            if (!nav_enter(map, x, y, g, nx, ny, true, &move, &next_ground)) continue;
            int next = index_of(nx, ny);
            if (w->closed[size_t(next)] == id) continue;
            float step = k < 4 ? 1.0f : DIAGONAL;
            if (move == NAV_CLIMB) step = CLIMB_COST;
            else if (move == NAV_JUMP) step = JUMP_COST;
            else if (move == NAV_DIG || move == NAV_DIG_UP) step = DIG_COST;
            // Added to the cost of the move: a straight walk into water costs 6.
            if (next_ground >= NAV_WATER_GROUND) step += WATER_COST;
            float cost = w->cost[size_t(at)] + step;
            if (w->seen[size_t(next)] == id && w->cost[size_t(next)] <= cost) continue;
            // Cost, parent, ground and move must change together, as the ground fits only the way
            // in from that parent. Closed columns are not rewritten, which keeps the chain of
            // parents consistent.
            w->seen[size_t(next)] = id;
            w->cost[size_t(next)] = cost;
            w->parent[size_t(next)] = at;
            w->ground[size_t(next)] = int8_t(next_ground);
            w->move[size_t(next)] = move;
            w->open.push_back({cost + heuristic(nx, ny) * HEURISTIC_WEIGHT, next});
            std::push_heap(w->open.begin(), w->open.end(), greater);
        }
    }
    // Also the result when the start already lies within near of the goal, so false does not by
    // itself mean the way is blocked.
    if (best == start) return false;
    for (int at = best; at != start; at = w->parent[size_t(at)])
        path->push_back({int16_t(at % SERVER_MAP_SIZE), int16_t(at / SERVER_MAP_SIZE), w->ground[size_t(at)],
                         w->move[size_t(at)]});
    std::reverse(path->begin(), path->end());
    return true;
}
