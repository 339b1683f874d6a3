#pragma once
// A small map for the rule tests: solid cells listed by hand over the bottom
// (water) layer, which is solid everywhere as in an empty map. Every query
// outside the map fails the test: the rules promise to ask only inside it.

#include "sim/map.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

struct TestMap {
    std::set<std::tuple<int, int, int>> solid; // map frame
    bool bottom_solid = true;
    mutable int queries = 0;

    void set(int x, int y, int z) { solid.insert({x, y, z}); }
    // Land: a floor at map z 62 over x0..x1, y0..y1.
    void land(int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) set(x, y, 62);
    }
    SimMap view() const {
        return {[](const void* m, int x, int y, int z) {
                    const TestMap& map = *static_cast<const TestMap*>(m);
                    map.queries++;
                    EXPECT_TRUE(x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z < 64)
                        << "asked about " << x << ", " << y << ", " << z;
                    return (map.bottom_solid && z == 63) || map.solid.count({x, y, z}) > 0;
                },
                this};
    }
};
