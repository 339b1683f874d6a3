#pragma once
// A hand-built map snapshot for the mesher tests: all air until blocks are
// placed, coloured entries only where a test gives one (so tests decide exactly
// what the mesher sees, independent of the map store's colour rule).

#include "blockmap/blockmap.h"
#include "world/tesselator.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class MeshSnapshot {
public:
    static constexpr int SIZE = 512;
    static constexpr int DEPTH = 64;

    MeshSnapshot() : bits_(SIZE * SIZE * DEPTH / 32, 0u) {}

    // A solid block; with an entry when it lies in the chunk being meshed.
    void solid(int x, int y, int z) {
        uint32_t i = (static_cast<uint32_t>(y) * SIZE + static_cast<uint32_t>(x)) * DEPTH + static_cast<uint32_t>(z);
        bits_[i >> 5] |= 1u << (i & 31);
    }
    // A solid block with a colour (map order: red in bits 16-23, blue low).
    void block(int x, int y, int z, uint32_t color) {
        solid(x, y, z);
        entries_[blockmap_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z))] = color;
    }
    bool is_solid(int x, int y, int z) const {
        if (z < 0) return false;
        if (z >= DEPTH) return true;
        x &= SIZE - 1;
        y &= SIZE - 1;
        uint32_t i = (static_cast<uint32_t>(y) * SIZE + static_cast<uint32_t>(x)) * DEPTH + static_cast<uint32_t>(z);
        return (bits_[i >> 5] >> (i & 31)) & 1u;
    }

    // The snapshot of chunk (x0 / 16, y0 / 16): entries of that chunk only, sorted.
    const BlockMapSnapshot* of_chunk(int x0, int y0) {
        chunk_entries_.clear();
        for (const auto& [key, color] : entries_) { // ascending key order
            int x = static_cast<int>((key >> 8) & 0xFFF), y = static_cast<int>(key >> 20);
            if (x / 16 == x0 / 16 && y / 16 == y0 / 16) chunk_entries_.push_back({key, color});
        }
        snapshot_.width = SIZE;
        snapshot_.height = SIZE;
        snapshot_.depth = DEPTH;
        snapshot_.x_from = snapshot_.y_from = 0;
        snapshot_.columns = snapshot_.rows = SIZE;
        snapshot_.solid = bits_.data();
        snapshot_.entries = chunk_entries_.data();
        snapshot_.count = static_cast<uint32_t>(chunk_entries_.size());
        return &snapshot_;
    }

private:
    std::vector<uint32_t> bits_;
    std::map<uint32_t, uint32_t> entries_; // key -> colour
    std::vector<BlockMapEntry> chunk_entries_;
    BlockMapSnapshot snapshot_{};
};

struct MeshTesselator {
    Tesselator t{};
    MeshTesselator() { tesselator_create(&t, VERTEX_INT, 0); }
    ~MeshTesselator() { tesselator_free(&t); }
    std::array<int16_t, 12> quad(uint32_t q) const {
        std::array<int16_t, 12> v;
        std::memcpy(v.data(), static_cast<const int16_t*>(t.vertices) + q * 12, sizeof v);
        return v;
    }
    uint32_t color(uint32_t q, int vertex = 0) const { return t.colors[q * 4 + vertex]; }
};

// Red channel of a packed vertex colour.
inline int red_of(uint32_t rgba_color) { return static_cast<int>(rgba_color & 0xFF); }
