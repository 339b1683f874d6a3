/*
 * Builds voxel grids and turns them into the bytes of a KV6 file. The encoder walks the grid once,
 * asks for each filled voxel which faces are open, drops those with none, and stores the rest with
 * a normal index. That normal is estimated from the empty space around the voxel and then matched
 * to the fixed table. Voxels and counts are collected first because the header, written before
 * them, needs the total.
 */
#include "kv6_write.h"

#include "bytes_out.h"

#include <cmath>
#include <cstring>
#include <numbers>

// The cast makes the product size_t from the first factor on, so large grids don't overflow int.
// Zeroed cells mean an empty model.
VoxelModel::VoxelModel(int sx, int sy, int sz)
    : size_x(sx), size_y(sy), size_z(sz), cells(static_cast<size_t>(sx) * sy * sz, 0u) {}

void VoxelModel::set(int x, int y, int z, Rgb c) {
    if (!inside(x, y, z)) return;
    uint32_t rgb = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    if (rgb == 0) rgb = 0x010101;
    cells[(static_cast<size_t>(x) * size_y + y) * size_z + z] = VOXEL_FILLED | rgb;
}

void VoxelModel::set_team(int x, int y, int z) {
    if (!inside(x, y, z)) return;
    cells[(static_cast<size_t>(x) * size_y + y) * size_z + z] = VOXEL_FILLED;
}

void VoxelModel::clear(int x, int y, int z) {
    if (!inside(x, y, z)) return;
    cells[(static_cast<size_t>(x) * size_y + y) * size_z + z] = 0;
}

int VoxelModel::count_filled() const {
    int n = 0;
    for (uint32_t c : cells) n += (c & VOXEL_FILLED) ? 1 : 0;
    return n;
}

const std::array<std::array<float, 3>, 256>& kv6_normal_table() {
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the program.
    static const std::array<std::array<float, 3>, 256> table = [] {
        std::array<std::array<float, 3>, 256> t{};
        // Each entry turns by the golden angle while z rises in equal steps, which spreads the
        // directions evenly over the sphere: z is -254/255 at i = 0, 0 at i = 127 and 254/255 at i
        // = 254.
        const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
        auto round5 = [](double v) { return static_cast<float>(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
            double z = (2.0 * i - 254.0) / 255.0;
            double r = std::sqrt(1.0 - z * z);
            t[i] = {round5(r * std::cos(i * golden)), round5(r * std::sin(i * golden)), round5(z)};
        }
        t[255] = {0.0f, 0.0f, 1.0f};
        return t;
    }();
    return table;
}

// The table entries have practically equal length, so the largest dot product means the smallest
// angle, and the length of the input doesn't matter. On a tie the lower index wins; a zero vector
// gives 0.
int kv6_nearest_normal(float x, float y, float z) {
    const auto& table = kv6_normal_table();
    int best = 255;
    float best_dot = -1e30f;
    for (int i = 0; i < 256; i++) {
        float d = table[i][0] * x + table[i][1] * y + table[i][2] * z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

namespace {

constexpr int FACE_DIRS[6][4] = {
    // dx, dy, dz, bit
    {-1, 0, 0, 0x01}, {1, 0, 0, 0x02}, {0, -1, 0, 0x04}, {0, 1, 0, 0x08}, {0, 0, -1, 0x10}, {0, 0, 1, 0x20},
};

// Cells outside the grid count as empty, so voxels on the border are exposed there; a lone voxel
// gets all six bits, 0x3F.
int visible_faces(const VoxelModel& m, int x, int y, int z) {
    int bits = 0;
    for (const auto& d : FACE_DIRS)
        if (!m.filled(x + d[0], y + d[1], z + d[2])) bits |= d[3];
    return bits;
}

// Points away from the solid mass: the sum of the directions to the empty
// cells nearby, nearer cells weighing more. A thin plate cancels out, so the
// exposed faces decide then, and an isolated voxel faces up.
int estimate_normal(const VoxelModel& m, int x, int y, int z, int faces) {
    constexpr int R = 2;
    float nx = 0, ny = 0, nz = 0;
    for (int dx = -R; dx <= R; dx++)
        for (int dy = -R; dy <= R; dy++)
            for (int dz = -R; dz <= R; dz++) {
                if ((dx | dy | dz) == 0 || m.filled(x + dx, y + dy, z + dz)) continue;
                // The offset is itself longer for far cells, so the pull falls with distance and
                // not with its square: one step away adds 1, two steps add 2 / 4 = 0.5.
                float w = 1.0f / static_cast<float>(dx * dx + dy * dy + dz * dz);
                nx += dx * w;
                ny += dy * w;
                nz += dz * w;
            }
    // Compares the squared length, so sums shorter than 0.01 count as cancelled out.
    if (nx * nx + ny * ny + nz * nz < 1e-4f) {
        nx = ny = nz = 0;
        for (const auto& d : FACE_DIRS)
            if (faces & d[3]) {
                nx += d[0];
                ny += d[1];
                nz += d[2];
            }
    }
    if (nx * nx + ny * ny + nz * nz < 1e-4f) {
        nx = 0;
        ny = 0;
        nz = -1; // up, in file axes
    }
    return kv6_nearest_normal(nx, ny, nz);
}

} // namespace

std::vector<uint8_t> kv6_encode(const VoxelModel& m) {
    std::vector<uint8_t> voxels;
    std::vector<uint32_t> x_counts(m.size_x, 0);
    std::vector<uint16_t> column_counts(static_cast<size_t>(m.size_x) * m.size_y, 0);
    uint32_t total = 0;
    // This nesting fixes the order in the file. A record holds z but neither x nor y, so a reader
    // can recover those only from the counts, which must follow the same order.
    for (int x = 0; x < m.size_x; x++)
        for (int y = 0; y < m.size_y; y++)
            for (int z = 0; z < m.size_z; z++) {
                if (!m.filled(x, y, z)) continue;
                int faces = visible_faces(m, x, y, z);
                if (!faces) continue;
                uint32_t c = m.cell(x, y, z);
                voxels.push_back(static_cast<uint8_t>(c));       // blue
                voxels.push_back(static_cast<uint8_t>(c >> 8));  // green
                voxels.push_back(static_cast<uint8_t>(c >> 16)); // red
                voxels.push_back(0);
                put_u16(voxels, static_cast<uint16_t>(z));
                voxels.push_back(static_cast<uint8_t>(faces));
                voxels.push_back(static_cast<uint8_t>(estimate_normal(m, x, y, z, faces)));
                x_counts[x]++;
                column_counts[static_cast<size_t>(x) * m.size_y + y]++;
                total++;
            }

    std::vector<uint8_t> out;
    // The 32 bytes are the header: a four-byte tag, three sizes, three pivots and the voxel count.
    out.reserve(32 + voxels.size() + 4 * x_counts.size() + 2 * column_counts.size());
    put_tag(out, "Kvxl");
    put_u32(out, static_cast<uint32_t>(m.size_x));
    put_u32(out, static_cast<uint32_t>(m.size_y));
    put_u32(out, static_cast<uint32_t>(m.size_z));
    put_f32(out, m.pivot_x);
    put_f32(out, m.pivot_y);
    put_f32(out, m.pivot_z);
    put_u32(out, total);
    out.insert(out.end(), voxels.begin(), voxels.end());
    for (uint32_t n : x_counts) put_u32(out, n);
    for (uint16_t n : column_counts) put_u16(out, n);
    return out;
}
