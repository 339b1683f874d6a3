/*
 * Turns a short list of voxels into the bytes of a model file. A test fills a TestKv6 by hand or
 * through test_kv6_slab, and test_kv6_bytes works out the face masks, sorts the voxels and appends
 * header, records and counts through the two put helpers. Nothing checks positions against the
 * sizes: a voxel outside them still enters the header total but is missing from the counts.
 */
#pragma once
// Builds KV6 files in memory for tests: voxels in file axes (z down), written
// in the file's column order with the per-slice and per-column counts.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

struct TestVoxel {
    int x, y, z; // file axes, z = 0 at the top
    uint8_t r, g, b;
    uint8_t faces = 0xFF; // 0xFF: computed from the neighbours
    uint8_t normal = 255;
};

struct TestKv6 {
    int size_x, size_y, size_z;
    float pivot_x = 0, pivot_y = 0, pivot_z = 0;
    std::vector<TestVoxel> voxels;
};

// Shifting puts the low byte first on any host: 0x01020304 becomes 04 03 02 01.
inline void test_kv6_put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void test_kv6_putf(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    test_kv6_put32(out, bits);
}

// The model is taken by value, so filling masks and sorting leave the caller's copy alone.
inline std::vector<uint8_t> test_kv6_bytes(TestKv6 model) {
    std::set<std::tuple<int, int, int>> solid;
    for (const TestVoxel& v : model.voxels) solid.insert({v.x, v.y, v.z});
    // A face bit is set where the neighbour cell is empty, and the model's edge counts as empty.
    // The corner (0,0,0) of a 2 x 2 slab has neighbours at +x and +y, so it gets 0x01 | 0x04 |
    // 0x10 | 0x20 = 0x35. A computed mask never exceeds 0x3F, so it can't be mistaken for the 0xFF
    // marker.
    for (TestVoxel& v : model.voxels) {
        if (v.faces != 0xFF) continue;
        auto open = [&](int dx, int dy, int dz) { return !solid.count({v.x + dx, v.y + dy, v.z + dz}); };
        v.faces = static_cast<uint8_t>((open(-1, 0, 0) ? 0x01 : 0) | (open(1, 0, 0) ? 0x02 : 0) |
                                       (open(0, -1, 0) ? 0x04 : 0) | (open(0, 1, 0) ? 0x08 : 0) |
                                       (open(0, 0, -1) ? 0x10 : 0) | (open(0, 0, 1) ? 0x20 : 0));
    }
    // The counts hold only lengths, so records must lie by x, then y, for each run to match its
    // column.
    std::sort(model.voxels.begin(), model.voxels.end(), [](const TestVoxel& a, const TestVoxel& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    std::vector<uint8_t> out = {'K', 'v', 'x', 'l'};
    test_kv6_put32(out, static_cast<uint32_t>(model.size_x));
    test_kv6_put32(out, static_cast<uint32_t>(model.size_y));
    test_kv6_put32(out, static_cast<uint32_t>(model.size_z));
    test_kv6_putf(out, model.pivot_x);
    test_kv6_putf(out, model.pivot_y);
    test_kv6_putf(out, model.pivot_z);
    test_kv6_put32(out, static_cast<uint32_t>(model.voxels.size()));
    for (const TestVoxel& v : model.voxels) {
        out.insert(out.end(), {v.b, v.g, v.r, 128, static_cast<uint8_t>(v.z), static_cast<uint8_t>(v.z >> 8), v.faces,
                               v.normal});
    }
    for (int x = 0; x < model.size_x; x++) {
        uint32_t n = 0;
        for (const TestVoxel& v : model.voxels) n += v.x == x;
        test_kv6_put32(out, n);
    }
    for (int x = 0; x < model.size_x; x++)
        for (int y = 0; y < model.size_y; y++) {
            uint16_t n = 0;
            for (const TestVoxel& v : model.voxels) n += v.x == x && v.y == y;
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
    return out;
}

// A flat w x d slab one voxel thick in one colour.
inline TestKv6 test_kv6_slab(int w, int d, uint8_t r, uint8_t g, uint8_t b) {
    TestKv6 m{w, d, 1, 0, 0, 0, {}};
    for (int x = 0; x < w; x++)
        for (int y = 0; y < d; y++) m.voxels.push_back({x, y, 0, r, g, b});
    return m;
}
