// The two chunk meshers and the overview tile. Everything here reads only a
// BlockMapSnapshot, so it runs on any thread without the map lock.

#include "render/chunk.h"

#include "core/coords.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int DEPTH = MAP_SIZE_Z;
constexpr int WRAP = MAP_SIZE_X - 1; // the map is 512 wide and high: wrap by mask

struct Rgb {
    int r, g, b;
};

// Map colours keep blue in the low byte.
Rgb rgb_of(uint32_t color) {
    return {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
            static_cast<int>(color & 0xFF)};
}

uint32_t packed(Rgb c, float factor) {
    return rgba(static_cast<uint32_t>(static_cast<float>(c.r) * factor),
                static_cast<uint32_t>(static_cast<float>(c.g) * factor),
                static_cast<uint32_t>(static_cast<float>(c.b) * factor), 255);
}

// One face direction as both meshers see it: the map step to the outward
// neighbour, the cube-face code in the mesh frame and the brightness factor.
struct FaceDir {
    int dx, dy, dz;
    int face;
    float factor;
};

// Order of the per-block mesher: towards y - 1, y + 1, x - 1, x + 1, top, bottom.
constexpr FaceDir NAIVE_FACES[6] = {
    {0, -1, 0, FACE_NEG_Z, 0.875f}, {0, 1, 0, FACE_POS_Z, 0.625f}, {-1, 0, 0, FACE_NEG_X, 0.75f},
    {1, 0, 0, FACE_POS_X, 0.75f},   {0, 0, -1, FACE_POS_Y, 1.0f},  {0, 0, 1, FACE_NEG_Y, 0.5f},
};

void decode_key(uint32_t key, int* x, int* y, int* z) {
    *z = static_cast<int>(key & 0xFF);
    *x = static_cast<int>((key >> 8) & 0xFFF);
    *y = static_cast<int>(key >> 20);
}

// Per-vertex colours of one face with ambient occlusion. The in-plane steps
// towards a vertex follow from which side of the unit box the vertex lies on;
// mesh axes (x, h, y) map to map axes (x, -z, y).
void add_occluded_face(const BlockMapSnapshot* s, Tesselator* t, const FaceDir& f, int x, int y, int z, Rgb c) {
    int h = height_from_map_z(z);
    int16_t v[12];
    tesselator_cube_face_coords(v, f.face, static_cast<int16_t>(x), static_cast<int16_t>(h),
                                static_cast<int16_t>(y), 1, 1, 1);
    const int n[3] = {x + f.dx, y + f.dy, z + f.dz};
    uint32_t colors[4];
    for (int i = 0; i < 4; i++) {
        int sx = v[i * 3 + 0] == x ? -1 : 1;
        int sz = v[i * 3 + 1] == h ? 1 : -1; // lower mesh height is the larger map z
        int sy = v[i * 3 + 2] == y ? -1 : 1;
        int u[3] = {0, 0, 0};
        int w[3] = {0, 0, 0};
        if (f.dx != 0) {
            u[1] = sy;
            w[2] = sz;
        } else if (f.dy != 0) {
            u[0] = sx;
            w[2] = sz;
        } else {
            u[0] = sx;
            w[1] = sy;
        }
        colors[i] = packed(c, f.factor * chunk_vertex_ao(s, n, u, w));
    }
    tesselator_addi_colored(t, v, colors);
}

// The greedy mesher's view of one chunk: solidity with a one-cell border
// (including z = -1 air and z = 64 solid) and the colours of its own columns,
// so the three sweeps are plain array reads.
struct ChunkVolume {
    static constexpr int SIDE = CHUNK_SIZE + 2;
    static constexpr int LAYERS = DEPTH + 2;
    uint8_t solid[SIDE][SIDE][LAYERS]; // [ly + 1][lx + 1][z + 1]
    uint32_t color[CHUNK_SIZE][CHUNK_SIZE][DEPTH];

    bool is_solid(int lx, int ly, int z) const { return solid[ly + 1][lx + 1][z + 1] != 0; }
};

void volume_fill(ChunkVolume* v, const BlockMapSnapshot* s, int x0, int y0) {
    for (int ly = -1; ly <= CHUNK_SIZE; ly++) {
        for (int lx = -1; lx <= CHUNK_SIZE; lx++) {
            uint8_t* column = v->solid[ly + 1][lx + 1];
            column[0] = 0;         // z = -1: air above the map
            column[DEPTH + 1] = 1; // z = 64: solid below it
            // A 64-deep column is two whole words of the bit array.
            const int x = (x0 + lx) & WRAP, y = (y0 + ly) & WRAP;
            const uint32_t* words = s->solid + (blockmap_snapshot_bit(s, x, y, 0) >> 5);
            for (int z = 0; z < DEPTH; z++) column[z + 1] = (words[z >> 5] >> (z & 31)) & 1u;
        }
    }
    std::memset(v->color, 0, sizeof v->color);
    for (uint32_t i = 0; i < s->count; i++) {
        int x, y, z;
        decode_key(s->entries[i].key, &x, &y, &z);
        int lx = x - x0, ly = y - y0;
        if (lx < 0 || lx >= CHUNK_SIZE || ly < 0 || ly >= CHUNK_SIZE || z >= DEPTH) continue;
        v->color[ly][lx][z] = s->entries[i].color & 0xFFFFFF;
    }
}

// Visited flags of one greedy slice, one array per face direction: [along][h]
// for the side sweeps, [x][y] for the layers.
struct SliceMasks {
    uint32_t first[CHUNK_SIZE][DEPTH];
    uint32_t second[CHUNK_SIZE][DEPTH];
    void clear() {
        std::memset(first, 0, sizeof first);
        std::memset(second, 0, sizeof second);
    }
};
struct LayerMasks {
    uint32_t first[CHUNK_SIZE][CHUNK_SIZE];
    uint32_t second[CHUNK_SIZE][CHUNK_SIZE];
    void clear() {
        std::memset(first, 0, sizeof first);
        std::memset(second, 0, sizeof second);
    }
};

void emit(Tesselator* t, int face, uint32_t color, float factor, int x, int h, int y, int sx, int sh, int sy) {
    t->color = packed(rgb_of(color), factor);
    tesselator_addi_cube_face(t, face, static_cast<int16_t>(x), static_cast<int16_t>(h), static_cast<int16_t>(y),
                              static_cast<int16_t>(sx), static_cast<int16_t>(sh), static_cast<int16_t>(sy));
}

// Side faces (constant map y or x slices): grown first upwards, then along the
// slice. `at` maps (along, z) to the block's chunk-local (lx, ly); `nd` is the
// outward step in the local frame.
template <typename At>
void grow_side(const ChunkVolume& v, uint32_t mask[CHUNK_SIZE][DEPTH], At at, int along, int h, int ndx, int ndy,
               int* out_w, int* out_n) {
    int z = map_z_from_height(h);
    auto lx_ly = at(along);
    uint32_t c = v.color[lx_ly.second][lx_ly.first][z];
    auto matches = [&](int a, int zz) {
        auto p = at(a);
        int hh = height_from_map_z(zz);
        return v.is_solid(p.first, p.second, zz) && v.color[p.second][p.first][zz] == c &&
               !v.is_solid(p.first + ndx, p.second + ndy, zz) && !mask[a][hh];
    };
    int n = 1;
    while (h + n <= DEPTH - 1 && matches(along, z - n)) n++;
    int w = 1;
    while (along + w <= CHUNK_SIZE - 1) {
        bool all = true;
        for (int i = 0; i < n && all; i++) all = matches(along + w, z - i);
        if (!all) break;
        w++;
    }
    for (int a = along; a < along + w; a++)
        for (int hh = h; hh < h + n; hh++) mask[a][hh] = 1;
    *out_w = w;
    *out_n = n;
}

} // namespace

bool chunk_solid(const BlockMapSnapshot* snapshot, int x, int y, int z) {
    if (z < 0) return false;
    if (z >= DEPTH) return true;
    return blockmap_snapshot_is_solid(snapshot, x & WRAP, y & WRAP, z);
}

int chunk_sun_shade(const BlockMapSnapshot* snapshot, int x, int y, int z) {
    int s = 127;
    for (int k = 1; k <= 9 && z - k >= 0; k++)
        if (chunk_solid(snapshot, x, y - k, z - k)) s -= 20 - 2 * k;
    return s;
}

float chunk_vertex_ao(const BlockMapSnapshot* snapshot, const int n[3], const int u[3], const int v[3]) {
    int side1 = chunk_solid(snapshot, n[0] + u[0], n[1] + u[1], n[2] + u[2]);
    int side2 = chunk_solid(snapshot, n[0] + v[0], n[1] + v[1], n[2] + v[2]);
    int corner = chunk_solid(snapshot, n[0] + u[0] + v[0], n[1] + u[1] + v[1], n[2] + u[2] + v[2]);
    if (side1 && side2) return 0.25f;
    return 1.0f - 0.25f * static_cast<float>(side1 + side2 + corner);
}

int chunk_mesh_naive(const BlockMapSnapshot* snapshot, int x0, int y0, Tesselator* tesselator,
                     bool ambient_occlusion) {
    (void)x0;
    (void)y0;
    int max_height = 0;
    for (uint32_t i = 0; i < snapshot->count; i++) {
        int x, y, z;
        decode_key(snapshot->entries[i].key, &x, &y, &z);
        if (z >= DEPTH) continue;
        int h = height_from_map_z(z);
        max_height = std::max(max_height, h);
        Rgb c = rgb_of(snapshot->entries[i].color);
        int s = chunk_sun_shade(snapshot, x, y, z);
        c = {c.r * s / 127, c.g * s / 127, c.b * s / 127};
        for (const FaceDir& f : NAIVE_FACES) {
            if (chunk_solid(snapshot, x + f.dx, y + f.dy, z + f.dz)) continue;
            if (ambient_occlusion) {
                add_occluded_face(snapshot, tesselator, f, x, y, z, c);
            } else {
                tesselator->color = packed(c, f.factor);
                tesselator_addi_cube_face(tesselator, f.face, static_cast<int16_t>(x), static_cast<int16_t>(h),
                                          static_cast<int16_t>(y), 1, 1, 1);
            }
        }
    }
    return max_height + 1;
}

int chunk_mesh_greedy(const BlockMapSnapshot* snapshot, int x0, int y0, Tesselator* tesselator) {
    // About 100 KiB: kept off the (possibly small) worker stack.
    static thread_local ChunkVolume volume;
    static thread_local SliceMasks masks;
    static thread_local LayerMasks layer_masks;
    ChunkVolume& v = volume;
    volume_fill(&v, snapshot, x0, y0);
    int max_height = 0;

    // Slices of constant map y: faces towards y - 1 and y + 1.
    for (int ly = 0; ly < CHUNK_SIZE; ly++) {
        masks.clear();
        auto at = [ly](int a) { return std::pair<int, int>(a, ly); };
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            for (int h = 0; h < DEPTH; h++) {
                int z = map_z_from_height(h);
                if (!v.is_solid(lx, ly, z)) continue;
                max_height = std::max(max_height, h);
                uint32_t c = v.color[ly][lx][z];
                int w, n;
                if (!v.is_solid(lx, ly - 1, z) && !masks.first[lx][h]) {
                    grow_side(v, masks.first, at, lx, h, 0, -1, &w, &n);
                    emit(tesselator, FACE_NEG_Z, c, 0.875f, x0 + lx, h, y0 + ly, w, n, 1);
                }
                if (!v.is_solid(lx, ly + 1, z) && !masks.second[lx][h]) {
                    grow_side(v, masks.second, at, lx, h, 0, 1, &w, &n);
                    emit(tesselator, FACE_POS_Z, c, 0.625f, x0 + lx, h, y0 + ly, w, n, 1);
                }
            }
        }
    }

    // Slices of constant map x: faces towards x - 1 and x + 1, grown along y.
    for (int lx = 0; lx < CHUNK_SIZE; lx++) {
        masks.clear();
        auto at = [lx](int a) { return std::pair<int, int>(lx, a); };
        for (int ly = 0; ly < CHUNK_SIZE; ly++) {
            for (int h = 0; h < DEPTH; h++) {
                int z = map_z_from_height(h);
                if (!v.is_solid(lx, ly, z)) continue;
                uint32_t c = v.color[ly][lx][z];
                int w, n;
                if (!v.is_solid(lx - 1, ly, z) && !masks.first[ly][h]) {
                    grow_side(v, masks.first, at, ly, h, -1, 0, &w, &n);
                    emit(tesselator, FACE_NEG_X, c, 0.75f, x0 + lx, h, y0 + ly, 1, n, w);
                }
                if (!v.is_solid(lx + 1, ly, z) && !masks.second[ly][h]) {
                    grow_side(v, masks.second, at, ly, h, 1, 0, &w, &n);
                    emit(tesselator, FACE_POS_X, c, 0.75f, x0 + lx, h, y0 + ly, 1, n, w);
                }
            }
        }
    }

    // Layers of constant height: top and bottom faces, grown along x then y.
    for (int h = 0; h < DEPTH; h++) {
        int z = map_z_from_height(h);
        layer_masks.clear();
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            for (int ly = 0; ly < CHUNK_SIZE; ly++) {
                if (!v.is_solid(lx, ly, z)) continue;
                uint32_t c = v.color[ly][lx][z];
                for (int pass = 0; pass < 2; pass++) {
                    int dz = pass == 0 ? -1 : 1;
                    uint32_t(*mask)[CHUNK_SIZE] = pass == 0 ? layer_masks.first : layer_masks.second;
                    auto matches = [&](int ax, int ay) {
                        return v.is_solid(ax, ay, z) && v.color[ay][ax][z] == c && !v.is_solid(ax, ay, z + dz) &&
                               !mask[ax][ay];
                    };
                    if (v.is_solid(lx, ly, z + dz) || mask[lx][ly]) continue;
                    int w = 1;
                    while (lx + w <= CHUNK_SIZE - 1 && matches(lx + w, ly)) w++;
                    int l = 1;
                    while (ly + l <= CHUNK_SIZE - 1) {
                        bool all = true;
                        for (int i = 0; i < w && all; i++) all = matches(lx + i, ly + l);
                        if (!all) break;
                        l++;
                    }
                    for (int a = lx; a < lx + w; a++)
                        for (int b = ly; b < ly + l; b++) mask[a][b] = 1;
                    if (pass == 0)
                        emit(tesselator, FACE_POS_Y, c, 1.0f, x0 + lx, h, y0 + ly, w, 1, l);
                    else
                        emit(tesselator, FACE_NEG_Y, c, 0.5f, x0 + lx, h, y0 + ly, w, 1, l);
                }
            }
        }
    }
    return max_height + 1;
}

void chunk_map_tile(const BlockMapSnapshot* snapshot, int x0, int y0, uint32_t* tile) {
    std::memset(tile, 0, CHUNK_TILE_PIXELS * sizeof(uint32_t));
    // Last to first: entries of a column ascend in z, so its topmost block wins.
    for (uint32_t i = snapshot->count; i-- > 0;) {
        int x, y, z;
        decode_key(snapshot->entries[i].key, &x, &y, &z);
        int lx = x - x0, ly = y - y0;
        if (lx < 0 || lx >= CHUNK_SIZE || ly < 0 || ly >= CHUNK_SIZE) continue;
        if (x % 64 == 0 || y % 64 == 0) {
            tile[ly * CHUNK_SIZE + lx] = 0xFFFFFFFFu;
        } else {
            Rgb c = rgb_of(snapshot->entries[i].color);
            tile[ly * CHUNK_SIZE + lx] =
                rgba(static_cast<uint32_t>(c.r), static_cast<uint32_t>(c.g), static_cast<uint32_t>(c.b), 255);
        }
    }
}
