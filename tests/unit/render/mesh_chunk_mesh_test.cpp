// The two chunk meshers, sun shading, ambient occlusion and the overview tile,
// on hand-built snapshots.

#include "mesh_snapshot_fixture.h"
#include "render/chunk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

constexpr uint32_t GREY = 0x646464; // (100, 100, 100)

// Order of the per-block mesher's faces and the red value each gets from 100.
struct FaceExpect {
    int face;
    int red;
};

TEST(MeshNaive, LoneBlockGetsSixFacesWithFaceFactors) {
    MeshSnapshot map;
    map.block(20, 20, 40, GREY);
    MeshTesselator m;
    int max_height = chunk_mesh_naive(map.of_chunk(16, 16), 16, 16, &m.t, false);
    EXPECT_EQ(max_height, 63 - 40 + 1);
    ASSERT_EQ(m.t.quad_count, 6u);
    const int reds[6] = {87, 62, 75, 75, 100, 50}; // y-1, y+1, x-1, x+1, top, bottom
    for (uint32_t q = 0; q < 6; q++) {
        for (int v = 0; v < 4; v++) EXPECT_EQ(m.color(q, v), rgba(reds[q], reds[q], reds[q])) << "quad " << q;
    }
    // Top face: the unit box at mesh (20, 23, 20).
    std::array<int16_t, 12> top = {20, 24, 20, 20, 24, 21, 21, 24, 21, 21, 24, 20};
    EXPECT_EQ(m.quad(4), top);
}

TEST(MeshNaive, DiagonalBlockAboveShadesBeforeFaceFactors) {
    MeshSnapshot map;
    map.block(20, 20, 40, GREY);
    map.solid(20, 19, 39);
    MeshTesselator m;
    chunk_mesh_naive(map.of_chunk(16, 16), 16, 16, &m.t, false);
    ASSERT_EQ(m.t.quad_count, 6u);
    // 100 * 109 / 127 = 85, then the face factors.
    const int reds[6] = {74, 53, 63, 63, 85, 42};
    for (uint32_t q = 0; q < 6; q++) EXPECT_EQ(red_of(m.color(q)), reds[q]) << "quad " << q;
}

TEST(MeshNaive, SunShadeAlongTheDiagonal) {
    MeshSnapshot map;
    for (int k = 1; k <= 10; k++) map.solid(30, 30 - k, 20 - k);
    map.block(30, 30, 20, GREY);
    const BlockMapSnapshot* s = map.of_chunk(16, 16);
    EXPECT_EQ(chunk_sun_shade(s, 30, 30, 20), 127 - 90); // k = 10 is out of reach
    EXPECT_EQ(chunk_sun_shade(s, 30, 30, 25), 127);
    // Blockers of k = 2 and 5 only: 16 + 10 off.
    MeshSnapshot two;
    two.solid(30, 28, 18);
    two.solid(30, 25, 15);
    EXPECT_EQ(chunk_sun_shade(two.of_chunk(16, 16), 30, 30, 20), 127 - 26);
    // Towards smaller y wraps around the map edge.
    MeshSnapshot wrap;
    wrap.solid(5, 511, 9);
    EXPECT_EQ(chunk_sun_shade(wrap.of_chunk(0, 0), 5, 0, 10), 127 - 18);
}

// Top layer: never shaded, always topped. Bottom layer: never a bottom face.
// A neighbour across the map's wrap-around edge hides a side face.
TEST(MeshNaive, LayerAndWrapEdgeCases) {
    struct Case {
        const char* name;
        int x, y, z;
        std::vector<std::array<int, 3>> solids;
        uint32_t quads;
        int top_red; // -1: no top face expected
        bool bottom;
    } cases[] = {
        {"top layer under a full diagonal", 20, 20, 0, {{20, 19, 0}, {20, 21, 0}}, 4, 100, true},
        {"bottom layer", 20, 20, 63, {}, 5, 100, false},
        {"x = 511 beside x = 0", 511, 5, 40, {{0, 5, 40}}, 5, 100, true},
        {"y = 0 beside y = 511", 5, 0, 40, {{5, 511, 40}}, 5, 100, true},
        {"covered", 20, 20, 30, {{20, 20, 29}}, 5, -1, true},
    };
    for (const Case& c : cases) {
        MeshSnapshot map;
        for (auto& s : c.solids) map.solid(s[0], s[1], s[2]);
        map.block(c.x, c.y, c.z, GREY);
        MeshTesselator m;
        int x0 = c.x / 16 * 16, y0 = c.y / 16 * 16;
        chunk_mesh_naive(map.of_chunk(x0, y0), x0, y0, &m.t, false);
        EXPECT_EQ(m.t.quad_count, c.quads) << c.name;
        int h = 63 - c.z;
        bool top = false, bottom = false;
        for (uint32_t q = 0; q < m.t.quad_count; q++) {
            auto v = m.quad(q);
            bool flat = v[1] == v[4] && v[4] == v[7] && v[7] == v[10];
            if (flat && v[1] == h + 1) {
                top = true;
                EXPECT_EQ(red_of(m.color(q)), c.top_red) << c.name;
            }
            if (flat && v[1] == h) bottom = true;
        }
        EXPECT_EQ(top, c.top_red >= 0) << c.name;
        EXPECT_EQ(bottom, c.bottom) << c.name;
    }
}

TEST(MeshNaive, EmptyChunkHasNoQuadsAndHeightOne) {
    MeshSnapshot map;
    MeshTesselator m;
    EXPECT_EQ(chunk_mesh_naive(map.of_chunk(0, 0), 0, 0, &m.t, true), 1);
    EXPECT_EQ(chunk_mesh_greedy(map.of_chunk(0, 0), 0, 0, &m.t), 1);
    EXPECT_EQ(m.t.quad_count, 0u);
}

TEST(MeshAo, VertexFactorTable) {
    // Top face of (20, 20, 40): outward cell (20, 20, 39), vertex towards -x, -y.
    const int n[3] = {20, 20, 39}, u[3] = {-1, 0, 0}, v[3] = {0, -1, 0};
    struct Case {
        bool side1, side2, corner;
        float factor;
    } cases[] = {
        {false, false, false, 1.0f}, {false, false, true, 0.75f}, {true, false, false, 0.75f},
        {true, false, true, 0.5f},   {false, true, true, 0.5f},   {true, true, false, 0.25f},
        {true, true, true, 0.25f},
    };
    for (const Case& c : cases) {
        MeshSnapshot map;
        if (c.side1) map.solid(19, 20, 39);
        if (c.side2) map.solid(20, 19, 39);
        if (c.corner) map.solid(19, 19, 39);
        EXPECT_FLOAT_EQ(chunk_vertex_ao(map.of_chunk(16, 16), n, u, v), c.factor)
            << c.side1 << c.side2 << c.corner;
    }
    // Above the map is air, below it solid; x and y wrap.
    MeshSnapshot edge;
    const int top_n[3] = {5, 5, -1};
    EXPECT_FLOAT_EQ(chunk_vertex_ao(edge.of_chunk(0, 0), top_n, u, v), 1.0f);
    const int low_n[3] = {5, 5, 63}, down[3] = {0, 0, 1}, side[3] = {-1, 0, 0};
    EXPECT_FLOAT_EQ(chunk_vertex_ao(edge.of_chunk(0, 0), low_n, down, side), 0.5f); // side and corner at z 64
    edge.solid(511, 0, 30);
    const int wrap_n[3] = {0, 0, 30}, back[3] = {0, 1, 0};
    EXPECT_FLOAT_EQ(chunk_vertex_ao(edge.of_chunk(0, 0), wrap_n, side, back), 0.75f);
}

TEST(MeshAo, TopFaceVerticesTakeTheirOwnFactors) {
    // Both sides of the (-x, -y) vertex solid: 0.25 whatever the corner. The
    // -y side also casts the sun shadow (85 before occlusion).
    MeshSnapshot map;
    map.block(20, 20, 40, GREY);
    map.solid(19, 20, 39);
    map.solid(20, 19, 39);
    MeshTesselator m;
    chunk_mesh_naive(map.of_chunk(16, 16), 16, 16, &m.t, true);
    ASSERT_EQ(m.t.quad_count, 6u);
    // Top quad vertices: (-x, -y), (-x, +y), (+x, +y), (+x, -y).
    EXPECT_EQ(red_of(m.color(4, 0)), 21);
    EXPECT_EQ(red_of(m.color(4, 1)), 63);
    EXPECT_EQ(red_of(m.color(4, 2)), 85);
    EXPECT_EQ(red_of(m.color(4, 3)), 63);

    // One side and the corner: 0.5.
    MeshSnapshot corner;
    corner.block(20, 20, 40, GREY);
    corner.solid(19, 20, 39);
    corner.solid(19, 19, 39);
    MeshTesselator c;
    chunk_mesh_naive(corner.of_chunk(16, 16), 16, 16, &c.t, true);
    EXPECT_EQ(red_of(c.color(4, 0)), 50);
    EXPECT_EQ(c.color(4, 0) >> 24, 255u);
}

// A side face: in-plane axes are map x and the vertical; a step up the mesh is
// a step to smaller map z.
TEST(MeshAo, SideFaceUsesHorizontalAndVerticalNeighbours) {
    MeshSnapshot map;
    map.block(20, 20, 40, GREY);
    map.solid(19, 19, 40); // beside the face's outward cell, towards -x
    map.solid(20, 19, 41); // below it
    MeshTesselator m;
    chunk_mesh_naive(map.of_chunk(16, 16), 16, 16, &m.t, true);
    ASSERT_EQ(m.t.quad_count, 6u);
    // Face towards y - 1, vertices (-x, low), (-x, high), (+x, high), (+x, low).
    EXPECT_EQ(red_of(m.color(0, 0)), 21); // 100 * 0.875 * 0.25
    EXPECT_EQ(red_of(m.color(0, 1)), 65);
    EXPECT_EQ(red_of(m.color(0, 2)), 87);
    EXPECT_EQ(red_of(m.color(0, 3)), 65);
}

// ---- Greedy mesher

// One unit face of a quad, identified by the block behind it (map frame) and
// its outward direction (0 -x, 1 +x, 2 bottom, 3 top, 4 -y, 5 +y).
using UnitFace = std::tuple<int, int, int, int>;

// Splits every quad into unit faces, deriving the outward side from the
// winding, so a wrongly wound quad points at the air cell and fails to match.
std::map<UnitFace, uint32_t> unit_faces(const MeshTesselator& m) {
    std::map<UnitFace, uint32_t> faces;
    for (uint32_t q = 0; q < m.t.quad_count; q++) {
        auto v = m.quad(q);
        int lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min({v[a], v[3 + a], v[6 + a], v[9 + a]});
            hi[a] = std::max({v[a], v[3 + a], v[6 + a], v[9 + a]});
        }
        int d1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        int d2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        int n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
        int axis = lo[0] == hi[0] ? 0 : lo[1] == hi[1] ? 1 : 2;
        int sign = n[axis] > 0 ? 1 : -1;
        int dir = axis * 2 + (sign > 0 ? 1 : 0); // mesh axis order (x, h, y)
        int face = axis == 0 ? dir : axis == 1 ? (sign > 0 ? 3 : 2) : (sign > 0 ? 5 : 4);
        for (int a = lo[(axis + 1) % 3]; a < std::max(hi[(axis + 1) % 3], lo[(axis + 1) % 3] + 1); a++) {
            for (int b = lo[(axis + 2) % 3]; b < std::max(hi[(axis + 2) % 3], lo[(axis + 2) % 3] + 1); b++) {
                int cell[3];
                cell[axis] = sign > 0 ? lo[axis] - 1 : lo[axis];
                cell[(axis + 1) % 3] = a;
                cell[(axis + 2) % 3] = b;
                UnitFace key{cell[0], cell[2], 63 - cell[1], face};
                EXPECT_EQ(faces.count(key), 0u) << "face covered twice";
                faces[key] = m.color(q);
            }
        }
    }
    return faces;
}

constexpr int DIR[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
constexpr float FACTOR[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};

uint32_t scaled(uint32_t map_color, float f) {
    return rgba(static_cast<uint32_t>(((map_color >> 16) & 0xFF) * f), static_cast<uint32_t>(((map_color >> 8) & 0xFF) * f),
                static_cast<uint32_t>((map_color & 0xFF) * f));
}

TEST(MeshGreedy, FlatSquareBecomesOneTopQuad) {
    MeshSnapshot map;
    for (int y = 32; y < 48; y++)
        for (int x = 32; x < 48; x++) map.block(x, y, 40, 0xC86432); // (200, 100, 50)
    MeshTesselator m;
    EXPECT_EQ(chunk_mesh_greedy(map.of_chunk(32, 32), 32, 32, &m.t), 24);
    ASSERT_EQ(m.t.quad_count, 6u); // top, bottom and one strip per side
    int tops = 0;
    for (uint32_t q = 0; q < 6; q++) {
        auto v = m.quad(q);
        if (v[1] == 24 && v[4] == 24 && v[7] == 24) {
            tops++;
            std::array<int16_t, 12> expected = {32, 24, 32, 32, 24, 48, 48, 24, 48, 48, 24, 32};
            EXPECT_EQ(v, expected);
            EXPECT_EQ(m.color(q), rgba(200, 100, 50));
        }
    }
    EXPECT_EQ(tops, 1);
}

TEST(MeshGreedy, DifferentColoursDoNotMerge) {
    MeshSnapshot map;
    for (int y = 32; y < 48; y++)
        for (int x = 32; x < 48; x++) map.block(x, y, 40, x < 40 ? 0xFF0000 : 0x0000FF);
    MeshTesselator m;
    chunk_mesh_greedy(map.of_chunk(32, 32), 32, 32, &m.t);
    std::set<uint32_t> top_colors;
    int tops = 0;
    for (uint32_t q = 0; q < m.t.quad_count; q++) {
        auto v = m.quad(q);
        if (v[1] == 24 && v[4] == 24 && v[7] == 24 && v[10] == 24) {
            tops++;
            top_colors.insert(m.color(q));
        }
    }
    EXPECT_EQ(tops, 2);
    EXPECT_EQ(top_colors.size(), 2u);
}

TEST(MeshGreedy, NeverGrowsAcrossTheChunkBorder) {
    MeshSnapshot map;
    for (int y = 24; y < 56; y++)
        for (int x = 24; x < 56; x++) map.block(x, y, 40, GREY);
    MeshTesselator m;
    chunk_mesh_greedy(map.of_chunk(32, 32), 32, 32, &m.t);
    // Neighbours across the border are solid: only the top and bottom remain.
    ASSERT_EQ(m.t.quad_count, 2u);
    for (uint32_t q = 0; q < m.t.quad_count; q++) {
        auto v = m.quad(q);
        for (int i = 0; i < 4; i++) {
            EXPECT_GE(v[i * 3], 32);
            EXPECT_LE(v[i * 3], 48);
            EXPECT_GE(v[i * 3 + 2], 32);
            EXPECT_LE(v[i * 3 + 2], 48);
        }
    }
}

// On rough terrain with overhangs, tunnels and three colours, the greedy
// quads must cover exactly the faces the per-block mesher draws, each in its
// block's colour times the face factor, and both meshers agree on the height.
TEST(MeshGreedy, CoversExactlyTheVisibleFaces) {
    MeshSnapshot map;
    const uint32_t palette[3] = {0x808080, 0x20A040, 0xC0C000};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::map<std::tuple<int, int, int>, uint32_t> colors;
    auto place = [&](int x, int y, int z) {
        uint32_t c = palette[next() % 3];
        map.block(x, y, z, c);
        colors[{x, y, z}] = c;
    };
    for (int y = 8; y < 56; y++) {
        for (int x = 8; x < 56; x++) {
            int top = 30 + static_cast<int>(next() % 6) - ((x / 5 + y / 7) % 3);
            for (int z = top; z < 64; z++)
                if (!(z == top + 3 && x % 4 == 0)) place(x, y, z); // tunnels
            if (next() % 9 == 0) place(x, y, top - 4);               // floating blocks
        }
    }
    // x = 511 / 0 wrap: a wall on the far side of chunk column 0.
    for (int y = 16; y < 32; y++)
        for (int z = 20; z < 64; z++) place(511, y, z);

    for (auto [x0, y0] : {std::pair{16, 16}, std::pair{32, 16}, std::pair{0, 16}}) {
        const BlockMapSnapshot* s = map.of_chunk(x0, y0);
        MeshTesselator greedy, naive;
        int hg = chunk_mesh_greedy(s, x0, y0, &greedy.t);
        int hn = chunk_mesh_naive(s, x0, y0, &naive.t, false);
        EXPECT_EQ(hg, hn);
        auto got = unit_faces(greedy);
        auto per_block = unit_faces(naive);
        EXPECT_EQ(per_block.size(), naive.t.quad_count);
        EXPECT_LT(greedy.t.quad_count, naive.t.quad_count);

        size_t expected = 0;
        for (int y = y0; y < y0 + 16; y++) {
            for (int x = x0; x < x0 + 16; x++) {
                for (int z = 0; z < 64; z++) {
                    if (!map.is_solid(x, y, z)) continue;
                    for (int d = 0; d < 6; d++) {
                        if (map.is_solid(x + DIR[d][0], y + DIR[d][1], z + DIR[d][2])) continue;
                        expected++;
                        UnitFace key{x, y, z, d};
                        ASSERT_EQ(got.count(key), 1u) << x << "," << y << "," << z << " dir " << d;
                        EXPECT_EQ(got[key], scaled(colors[{x, y, z}], FACTOR[d]));
                        EXPECT_EQ(per_block.count(key), 1u);
                    }
                }
            }
        }
        EXPECT_EQ(got.size(), expected);
        EXPECT_EQ(per_block.size(), expected);
    }
}

// ---- Overview tile

TEST(MeshTile, TopColourGridLinesAndEmptyColumns) {
    MeshSnapshot map;
    map.block(0, 5, 30, 0x102030);  // x = 0: grid line
    map.block(3, 5, 10, 0xAABBCC);  // topmost of its column
    map.block(3, 5, 20, 0x112233);
    map.block(7, 64 + 3, 10, 0x445566); // other chunk row, not in this tile
    uint32_t tile[CHUNK_TILE_PIXELS];
    std::memset(tile, 0x5A, sizeof tile);
    chunk_map_tile(map.of_chunk(0, 0), 0, 0, tile);
    EXPECT_EQ(tile[5 * 16 + 0], 0xFFFFFFFFu);
    EXPECT_EQ(tile[5 * 16 + 3], rgba(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(tile[5 * 16 + 4], 0u); // no coloured block: transparent black
    EXPECT_EQ(tile[0], 0u);

    // Row y = 64 is a grid line too; columns of chunk row 4 start there.
    MeshSnapshot row;
    row.block(20, 64, 10, 0x010203);
    row.block(20, 65, 10, 0x010203);
    chunk_map_tile(row.of_chunk(16, 64), 16, 64, tile);
    EXPECT_EQ(tile[0 * 16 + 4], 0xFFFFFFFFu);
    EXPECT_EQ(tile[1 * 16 + 4], rgba(1, 2, 3));
}

} // namespace
