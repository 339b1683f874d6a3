// Tesselator storage, growth and the cube-face table (no GL needed).

#include "world/tesselator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Ties create and free to a scope, so the arrays are released even when a failed ASSERT returns
// from the test body early.
struct TesselatorGuard {
    Tesselator t{};
    TesselatorGuard(int type, int normals) { tesselator_create(&t, type, normals); }
    ~TesselatorGuard() { tesselator_free(&t); }
};

// Reads the four corners (x, y, z each) of quad q as a copy, so the result stays valid when the
// tesselator later grows, sorts or clears. The offset counts int16_t elements, so quad 2 starts at
// element 24; this fits only a VERTEX_INT tesselator.
std::array<int16_t, 12> quad_i(const Tesselator& t, uint32_t q) {
    std::array<int16_t, 12> v;
    std::memcpy(v.data(), static_cast<const int16_t*>(t.vertices) + q * 12, sizeof v);
    return v;
}

TEST(MeshTesselator, CreatesEmptyWithRoomFor128Quads) {
    TesselatorGuard g(VERTEX_INT, 0);
    EXPECT_EQ(g.t.quad_count, 0u);
    EXPECT_EQ(g.t.quad_capacity, 128u);
    EXPECT_NE(g.t.vertices, nullptr);
    EXPECT_NE(g.t.colors, nullptr);
    EXPECT_EQ(g.t.normals, nullptr);
    TesselatorGuard n(VERTEX_FLOAT, 1);
    EXPECT_NE(n.t.normals, nullptr);
}

// The 129th quad doubles the arrays; every earlier position, colour and normal
// must survive the move.
TEST(MeshTesselator, GrowthAtQuad129KeepsEveryArray) {
    TesselatorGuard g(VERTEX_INT, 1);
    Tesselator& t = g.t;
    for (int q = 0; q < 129; q++) {
        // Each quad gets its own colour, so a quad copied to the wrong place shows up. The
        // channels stay within a byte: q = 128 gives (128, 127, 64, 200).
        t.color = rgba(q, 255 - q, q / 2, 200);
        // The remainder keeps the value inside int8_t, which ends at 127; q = 128 gives 28 and,
        // for y, -28.
        t.normal[0] = static_cast<int8_t>(q % 100);
        t.normal[1] = static_cast<int8_t>(-(q % 100));
        t.normal[2] = 7;
        int16_t v[12];
        for (int i = 0; i < 12; i++) v[i] = static_cast<int16_t>(q * 12 + i);
        tesselator_addi(&t, v);
        // Checked after every add, because the arrays must grow when quad 129 arrives (q = 128)
        // and not already when quad 128 fills the last place.
        EXPECT_EQ(t.quad_capacity, q < 128 ? 128u : 256u);
    }
    // An ASSERT, since the loops below read 129 quads and must not run on a shorter array.
    ASSERT_EQ(t.quad_count, 129u);
    for (int q = 0; q < 129; q++) {
        auto v = quad_i(t, q);
        for (int i = 0; i < 12; i++) ASSERT_EQ(v[i], q * 12 + i) << "quad " << q;
        // Colour and normal are set once per quad but stored once per vertex: four colours and
        // four x, y, z triples, so vertex i of quad q has its normal at q * 12 + i * 3.
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(t.colors[q * 4 + i], rgba(q, 255 - q, q / 2, 200)) << "quad " << q;
            ASSERT_EQ(t.normals[q * 12 + i * 3 + 0], q % 100);
            ASSERT_EQ(t.normals[q * 12 + i * 3 + 1], -(q % 100));
            ASSERT_EQ(t.normals[q * 12 + i * 3 + 2], 7);
        }
    }
}

TEST(MeshTesselator, FloatTesselatorGrowsAndKeepsPositions) {
    TesselatorGuard g(VERTEX_FLOAT, 0);
    // 300 quads need two doublings, 128 to 256 to 512, so the positions are moved twice. The top
    // face lies at y = 0.5 + 2 = 2.5.
    for (int q = 0; q < 300; q++) tesselator_addf_cube_face(&g.t, FACE_POS_Y, static_cast<float>(q), 0.5f, 0, 2);
    EXPECT_EQ(g.t.quad_capacity, 512u);
    const float* v = static_cast<const float*>(g.t.vertices);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 2.5f);
    // Element 6 of a quad is the x of its third corner, which for this face is the far side: 299 +
    // 2 = 301.
    EXPECT_FLOAT_EQ(v[299 * 12 + 6], 301.0f);
}

// Every face of the box [1, 5] x [2, 7] x [3, 9], in drawing order.
TEST(MeshTesselator, CubeFaceTable) {
    const int16_t x0 = 1, y0 = 2, z0 = 3, x1 = 5, y1 = 7, z1 = 9;
    const std::array<int16_t, 12> expected[6] = {
        {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0}, {x1, y0, z0, x1, y1, z0, x1, y1, z1, x1, y0, z1},
        {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1}, {x0, y1, z0, x0, y1, z1, x1, y1, z1, x1, y1, z0},
        {x0, y0, z0, x0, y1, z0, x1, y1, z0, x1, y0, z0}, {x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1},
    };
    // The last three codes name no face; the expectation below is that they draw the same quad as
    // face 0.
    const int faces[] = {0, 1, 2, 3, 4, 5, -1, 6, 255};
    TesselatorGuard g(VERTEX_INT, 0);
    // The last three arguments are sizes, not the far corner: 1 + 4 = 5, 2 + 5 = 7 and 3 + 6 = 9
    // give x1, y1 and z1.
    for (int face : faces) tesselator_addi_cube_face(&g.t, face, x0, y0, z0, 4, 5, 6);
    for (size_t i = 0; i < std::size(faces); i++) {
        int face = faces[i] >= 1 && faces[i] <= 5 ? faces[i] : 0;
        EXPECT_EQ(quad_i(g.t, static_cast<uint32_t>(i)), expected[face]) << "face code " << faces[i];
    }
}

TEST(MeshTesselator, UnitTopFaceAtOrigin) {
    TesselatorGuard g(VERTEX_INT, 0);
    tesselator_addi_cube_face(&g.t, 3, 0, 0, 0, 1, 1, 1);
    std::array<int16_t, 12> expected = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(quad_i(g.t, 0), expected);

    TesselatorGuard f(VERTEX_FLOAT, 0);
    // The float variant takes one size for all three axes, so a unit cube must give the same
    // twelve numbers as the integer call above.
    tesselator_addf_cube_face(&f.t, 3, 0, 0, 0, 1);
    const float* v = static_cast<const float*>(f.t.vertices);
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(v[i], expected[i]);
}

// Faces must be counter-clockwise seen from outside: the right-hand normal of
// the first three vertices points away from the box.
TEST(MeshTesselator, CubeFacesWindOutwards) {
    const int outward[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    TesselatorGuard g(VERTEX_INT, 0);
    for (int face = 0; face < 6; face++) {
        // Emptying first puts each face at quad 0, where it is read back.
        tesselator_clear(&g.t);
        tesselator_addi_cube_face(&g.t, face, 0, 0, 0, 1, 1, 1);
        auto v = quad_i(g.t, 0);
        // a and b are the edges from the first vertex to the second and third, and n is their
        // cross product. For face 3 they are (0, 0, 1) and (1, 0, 1), giving (0, 1, 0). With unit
        // edges n has length one, so it can be compared exactly with the outward direction.
        int a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        int b[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        int n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        EXPECT_EQ(n[0], outward[face][0]) << "face " << face;
        EXPECT_EQ(n[1], outward[face][1]) << "face " << face;
        EXPECT_EQ(n[2], outward[face][2]) << "face " << face;
    }
}

TEST(MeshTesselator, ColoredQuadAndClearKeepsStorage) {
    TesselatorGuard g(VERTEX_INT, 0);
    // 200 quads force one doubling, so the capacity kept by the clear is 256 and differs from the
    // starting 128.
    for (int i = 0; i < 200; i++) tesselator_addi_cube_face(&g.t, 0, 0, 0, 0, 1, 1, 1);
    void* positions = g.t.vertices;
    tesselator_clear(&g.t);
    EXPECT_EQ(g.t.quad_count, 0u);
    EXPECT_EQ(g.t.quad_capacity, 256u);
    // The same pointer shows that clearing resets the count without allocating again.
    EXPECT_EQ(g.t.vertices, positions);

    const int16_t v[12] = {0};
    // Four different colours show that each vertex takes its own entry and not one colour for the
    // whole quad.
    const uint32_t colors[4] = {rgba(1, 2, 3), rgba(4, 5, 6), rgba(7, 8, 9), rgba(10, 11, 12, 13)};
    tesselator_addi_colored(&g.t, v, colors);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g.t.colors[i], colors[i]);
}

TEST(MeshTesselator, FreedTesselatorStartsOverWhenReused) {
    Tesselator t{};
    tesselator_create(&t, VERTEX_INT, 0);
    tesselator_free(&t);
    EXPECT_EQ(t.vertices, nullptr);
    // No create call comes between: the add finds no storage and has to allocate the first 128
    // quads itself.
    tesselator_addi_cube_face(&t, 1, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(t.quad_count, 1u);
    EXPECT_EQ(t.quad_capacity, 128u);
    tesselator_free(&t);
}

// Doubling past 2^31 quads cannot be represented: the fatal report names the
// growth function and its positions line, and the process ends with status 1.
TEST(MeshTesselatorDeathTest, GrowthThatCannotBeHeldIsFatal) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // plain fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Tesselator t{};
            tesselator_create(&t, VERTEX_INT, 0);
            t.quad_capacity = 0x80000000u;
            t.quad_count = t.quad_capacity;
            tesselator_check_space(&t);
        },
        testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(tesselator_check_space:170\\)");
}

// Sorting by face finds each face from its corners (boxes of any size), keeps
// the order within a face and carries every quad's colours along; a quad that
// is no cube face leaves the tesselator as it was.
TEST(MeshTesselator, SortByFaceGroupsQuadsStably) {
    TesselatorGuard g(VERTEX_INT, 0);
    // +y and -x occur twice, with other faces between them, so the result shows whether equal
    // faces keep their order.
    const int faces[] = {FACE_POS_Y, FACE_NEG_X, FACE_POS_Y, FACE_NEG_Z, FACE_POS_X, FACE_NEG_Y, FACE_POS_Z, FACE_NEG_X};
    for (int i = 0; i < 8; i++) {
        // Red holds the insertion index and green the corner number, so every colour tells which
        // quad and vertex it came from.
        uint32_t colors[4] = {rgba(i, 0, 0), rgba(i, 1, 0), rgba(i, 2, 0), rgba(i, 3, 0)};
        int16_t v[12];
        // Position and width change with i (i = 5 gives x = 5 and width 3) and z starts below
        // zero, so a face can't be recognised from fixed coordinates.
        tesselator_cube_face_coords(v, faces[i], static_cast<int16_t>(i), 3, -2, static_cast<int16_t>(1 + i % 3), 2, 5);
        EXPECT_EQ(tesselator_quad_face(v), faces[i]) << i;
        tesselator_addi_colored(&g.t, v, colors);
    }
    uint32_t per_face[6];
    ASSERT_TRUE(tesselator_sort_by_face(&g.t, per_face));
    const uint32_t expected_counts[6] = {2, 1, 1, 2, 1, 1};
    for (int f = 0; f < 6; f++) EXPECT_EQ(per_face[f], expected_counts[f]) << f;
    // Original indices in sorted order: -x (1, 7), +x (4), -y (5), +y (0, 2), -z (3), +z (6).
    const int order[8] = {1, 7, 4, 5, 0, 2, 3, 6};
    for (uint32_t q = 0; q < 8; q++) {
        const int i = order[q];
        int16_t v[12];
        tesselator_cube_face_coords(v, faces[i], static_cast<int16_t>(i), 3, -2, static_cast<int16_t>(1 + i % 3), 2, 5);
        const std::array<int16_t, 12> want = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
        EXPECT_EQ(quad_i(g.t, q), want) << q;
        for (int k = 0; k < 4; k++) EXPECT_EQ(g.t.colors[q * 4 + k], rgba(i, k, 0)) << q;
    }

    // A slanted quad: x and y change together between its corners and z changes too, so it lies in
    // no plane of constant x, y or z.
    const int16_t odd[12] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1};
    EXPECT_EQ(tesselator_quad_face(odd), -1);
    tesselator_addi(&g.t, odd);
    const std::array<int16_t, 12> first = quad_i(g.t, 0);
    // One unknown quad at the end is enough to refuse the whole sort, although the eight before it
    // are valid.
    EXPECT_FALSE(tesselator_sort_by_face(&g.t, per_face));
    EXPECT_EQ(quad_i(g.t, 0), first);
    EXPECT_EQ(g.t.quad_count, 9u);
}

} // namespace
