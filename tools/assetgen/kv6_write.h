#pragma once
// Voxel models as the generator builds them, and their encoding as KV6 files.
// Axes are the file's: x, y horizontal (y is the model's forward), z down
// (z = 0 is the top layer).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

// Cell values: 0 is empty; a filled cell has bit 31 set and its colour as
// 0xRRGGBB in the low 24 bits. A filled cell with colour 0 is a team-colour
// voxel (drawn in the team's colour by the client).
constexpr uint32_t VOXEL_FILLED = 0x80000000u;

struct VoxelModel {
    int size_x = 0, size_y = 0, size_z = 0;
    float pivot_x = 0, pivot_y = 0, pivot_z = 0; // file pivot, z counted downward
    std::vector<uint32_t> cells;                  // x-major: index (x * size_y + y) * size_z + z

    VoxelModel() = default;
    VoxelModel(int sx, int sy, int sz);

    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < size_x && y < size_y && z < size_z;
    }
    bool filled(int x, int y, int z) const { return inside(x, y, z) && (cell(x, y, z) & VOXEL_FILLED); }
    uint32_t cell(int x, int y, int z) const { return cells[(static_cast<size_t>(x) * size_y + y) * size_z + z]; }
    // Out-of-range coordinates are ignored, so shapes may overhang the grid.
    // Pure black would read as team colour, so it is lifted to (1, 1, 1).
    void set(int x, int y, int z, Rgb c);
    void set_team(int x, int y, int z);
    void clear(int x, int y, int z);
    int count_filled() const;
};

// The 256 unit normals of the format, in file axes; entry 255 is (0, 0, 1).
const std::array<std::array<float, 3>, 256>& kv6_normal_table();
// Index of the table entry nearest to the direction (x, y, z); need not be unit length.
int kv6_nearest_normal(float x, float y, float z);

// The whole file: header, surface voxels column by column (each column top to
// bottom) with exact visible-face bits and estimated normals, then the per-x
// and per-column counts. Interior voxels (no visible face) are not stored.
std::vector<uint8_t> kv6_encode(const VoxelModel& model);
