// KV6 loading, its rejection of malformed data, the size check, the normal
// table and the face meshes (built without GL).
#include "render_kv6_builder.h"
#include "support/log_capture.h"

#include "render/model.h"
#include "world/tesselator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Turns small KV6 fixtures into file bytes, loads them through kv6_load_data and compares voxels,
// log messages and quads with values worked out by hand. The damaged cases alter the bytes between
// those two steps. The face tests go on to kv6_build_faces, which fills one mesh with the model's
// own colours and a second with its team-coloured voxels. A LogCapture has to exist before the
// call whose message is checked.
bool load(Kv6Model* m, const std::vector<uint8_t>& bytes, float scale = 0.1f) {
    return kv6_load_data(m, bytes.data(), bytes.size(), scale);
}

TEST(RenderKv6Load, FieldsComeFromTheFileWithHeightsCountedUpward) {
    TestKv6 fixture{2, 3, 5, 1.5f, 2.5f, 4.0f, {}};
    fixture.voxels.push_back({0, 0, 4, 10, 20, 30, 0x21, 7});
    fixture.voxels.push_back({1, 2, 0, 200, 100, 50, 0x10, 255});
    fixture.voxels.push_back({1, 2, 3, 0, 0, 0, 0x20, 9}); // team colour, same column below
    Kv6Model m;
    ASSERT_TRUE(load(&m, test_kv6_bytes(fixture), 0.05f));
    EXPECT_EQ(m.size_x, 2);
    EXPECT_EQ(m.size_y, 3);
    EXPECT_EQ(m.size_z, 5);
    EXPECT_FLOAT_EQ(m.pivot_x, 1.5f);
    EXPECT_FLOAT_EQ(m.pivot_y, 2.5f);
    EXPECT_FLOAT_EQ(m.pivot_z, 1.0f); // 5 - 4
    EXPECT_FLOAT_EQ(m.scale, 0.05f);
    EXPECT_EQ(m.built, 0);
    EXPECT_EQ(m.tinted, 0);
    ASSERT_EQ(m.voxel_count, 3u);
    const ModelVoxel& a = m.voxels[0];
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    // Heights flip as size_z - 1 - z: 5 - 1 - 4 = 0 here, and file z 0 becomes 4 below. The pivot
    // flips without the - 1, because it is a point and not a cell.
    EXPECT_EQ(a.z, 0); // file z 4 of 5 is the bottom
    EXPECT_EQ(a.faces, 0x21);
    // Blue is the lowest byte, then green and red, with the normal index in the top byte.
    EXPECT_EQ(a.color, 30u | (20u << 8) | (10u << 16) | (7u << 24));
    const ModelVoxel& b = m.voxels[1];
    EXPECT_EQ(b.x, 1);
    EXPECT_EQ(b.y, 2);
    EXPECT_EQ(b.z, 4);
    EXPECT_EQ(b.color, 50u | (100u << 8) | (200u << 16) | (255u << 24));
    EXPECT_EQ(m.voxels[2].z, 1);
    // The mask leaves out the normal (9 here), so a team voxel is recognised by its three colour
    // bytes alone.
    EXPECT_EQ(m.voxels[2].color & 0xFFFFFF, 0u);
}

TEST(RenderKv6Load, EmptyModelLoads) {
    Kv6Model m;
    ASSERT_TRUE(load(&m, test_kv6_bytes({4, 4, 4, 0, 0, 0, {}})));
    EXPECT_EQ(m.voxel_count, 0u);
    EXPECT_EQ(m.size_x, 4);
    Tesselator body, team;
    tesselator_create(&body, VERTEX_INT, 1);
    tesselator_create(&team, VERTEX_INT, 1);
    // With no voxels both meshes must stay without a quad, although the model still has a size of
    // 4 on each axis.
    kv6_build_faces(&m, true, &body, &team);
    EXPECT_EQ(body.quad_count + team.quad_count, 0u);
    tesselator_free(&body);
    tesselator_free(&team);
}

// Writes the value low byte first, as the format stores it. The vector is taken by value, so the
// caller's good file stays intact and calls can be nested; offset + 4 must not pass the end.
std::vector<uint8_t> with_u32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

TEST(RenderKv6Load, MalformedDataLeavesAnEmptyModelWithAMessage) {
    const std::vector<uint8_t> good = test_kv6_bytes(test_kv6_slab(3, 2, 1, 2, 3));
    // The column counts follow a 32-byte header, 8 bytes for each of the 6 voxels and 4 bytes for
    // each of the 3 x slices. Each count is two bytes, low byte first.
    const size_t columns = 32 + 6 * 8 + 3 * 4;
    std::vector<uint8_t> overfull = good;
    overfull[columns] = 7; // column (0, 0) claims 7 voxels: 12 in all, 6 in the list
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Offsets 4 and 8 hold the x and y sizes and 28 the voxel count. For the huge sizes, 65535 *
    // 65535 two-byte counts come to about 8.6 billion bytes, more than 32 bits can hold, so a
    // wrapped product could let the table appear to fit.
    const Case cases[] = {
        {"wrong magic", with_u32(good, 0, 0x6c78764a), "Data not in kv6 format"},
        {"three bytes", {'K', 'v', 'x'}, "Data not in kv6 format"},
        {"nothing", {}, "Data not in kv6 format"},
        {"inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "header"},
        {"voxel list past the end", with_u32(good, 28, 0x10000000), "voxels"},
        {"voxel list one byte short", std::vector<uint8_t>(good.begin(), good.begin() + 32 + 6 * 8 - 1), "voxels"},
        {"column table past the end", std::vector<uint8_t>(good.begin(), good.end() - 1), "column table"},
        {"huge sizes", with_u32(with_u32(good, 4, 0xFFFF), 8, 0xFFFF), "column table"},
        {"more voxels in the columns", overfull, "column table lists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Kv6Model m;
        ASSERT_TRUE(load(&m, good)); // a filled model first: the failure must empty it
        // The "nothing" case passes size 0, where data() may be null.
        EXPECT_FALSE(load(&m, c.bytes));
        EXPECT_EQ(m.voxel_count, 0u);
        EXPECT_EQ(m.size_x + m.size_y + m.size_z, 0);
        EXPECT_TRUE(log.contains("ERROR")) << log.text();
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

TEST(RenderKv6Load, VoxelsOutsideEveryColumnAreDropped) {
    std::vector<uint8_t> bytes = test_kv6_bytes(test_kv6_slab(2, 1, 9, 9, 9));
    const size_t columns = 32 + 2 * 8 + 2 * 4;
    // The counts now add up to 1 while the list holds 2 voxels. Too few is tolerated with a log
    // message, whereas too many fails the load. The survivor belongs to column (1, 0), hence x 1.
    bytes[columns] = 0; // column (0, 0) lists nothing: one voxel has no column
    LogCapture log;
    Kv6Model m;
    ASSERT_TRUE(load(&m, bytes));
    EXPECT_EQ(m.voxel_count, 1u);
    EXPECT_EQ(m.voxels[0].x, 1);
    EXPECT_TRUE(log.contains("outside every column")) << log.text();
}

TEST(RenderKv6Load, SizeCheckEmptiesModelsAboveTheLimit) {
    struct Case {
        int sx, sy, sz;
        float scale, limit;
        bool kept;
    };
    // Each side is multiplied by the scale and may equal the limit: 12 * 0.1 = 1.2 stays, 13 * 0.1
    // = 1.3 does not, and 46 * 0.05 = 2.3 exceeds 2.25.
    const Case cases[] = {
        {12, 8, 4, 0.1f, 1.2f, true},    // exactly at the limit
        {13, 8, 4, 0.1f, 1.2f, false},   // x too long
        {4, 4, 46, 0.05f, 2.25f, false}, // height too large
        {45, 45, 45, 0.05f, 2.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "x" << c.sy << "x" << c.sz);
        TestKv6 fixture{c.sx, c.sy, c.sz, 0, 0, 0, {}};
        // A single voxel in the corner shows that the declared size is measured, not the space the
        // voxels fill.
        fixture.voxels.push_back({0, 0, 0, 1, 1, 1});
        Kv6Model m;
        ASSERT_TRUE(load(&m, test_kv6_bytes(fixture), c.scale));
        LogCapture log;
        kv6_check_size(&m, c.limit);
        EXPECT_EQ(m.voxel_count, c.kept ? 1u : 0u);
        EXPECT_EQ(log.contains("Model dimensions too large"), !c.kept);
    }
}

TEST(RenderKv6Normals, GoldenSpiralTable) {
    for (int i = 0; i < 256; i++) {
        const float* n = kv6_normal(static_cast<uint8_t>(i));
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f) << i;
    }
    // Entry 255 is outside the spiral and points straight up. The others follow z = (2i - 254) /
    // 255, which gives 0 at i = 127 but would give 256 / 255 here, too long for a unit vector.
    EXPECT_FLOAT_EQ(kv6_normal(255)[2], 1.0f);
    EXPECT_FLOAT_EQ(kv6_normal(0)[2], -0.99608f); // -254 / 255 to 5 decimals
    EXPECT_FLOAT_EQ(kv6_normal(127)[2], 0.0f);
    // i = 1: z = -252/255, r = sqrt(1 - z^2), angle = the golden angle.
    const double z = -252.0 / 255.0, r = std::sqrt(1 - z * z), phi = M_PI * (3 - std::sqrt(5.0));
    // With r about 0.153 and an angle of about 2.4 radians, x is near -0.113 and y near 0.103.
    EXPECT_NEAR(kv6_normal(1)[0], r * std::cos(phi), 1e-5);
    EXPECT_NEAR(kv6_normal(1)[1], r * std::sin(phi), 1e-5);
}

// Owns the two meshes of one build. The destructor frees them even when a failed ASSERT leaves the
// test early.
struct Built {
    Tesselator body, team;
    Built() {
        tesselator_create(&body, VERTEX_INT, 1);
        tesselator_create(&team, VERTEX_INT, 1);
    }
    ~Built() {
        tesselator_free(&body);
        tesselator_free(&team);
    }
    // Colours are stored per corner, four to a quad; this reads the first corner's.
    uint32_t color(const Tesselator& t, uint32_t quad) const { return t.colors[quad * 4]; }
    // A quad is 4 corners of 3 coordinates, so quad 1 starts at element 12. The index is not
    // checked, so compare quad_count first.
    const int16_t* quad(const Tesselator& t, uint32_t q) const { return static_cast<const int16_t*>(t.vertices) + q * 12; }
};

Kv6Model loaded(const TestKv6& fixture) {
    Kv6Model m;
    const std::vector<uint8_t> bytes = test_kv6_bytes(fixture);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a model.
    EXPECT_TRUE(kv6_load_data(&m, bytes.data(), bytes.size(), 0.1f));
    return m;
}

TEST(RenderKv6Faces, MergingJoinsAFlatTopAndAnOffColourVoxelSplitsIt) {
    struct Case {
        const char* name;
        bool greedy;
        bool off_colour_middle;
        uint32_t quads;
        uint32_t top_quads;
    };
    // A 3 x 3 slab: 9 tops, 9 bottoms and 3 faces on each of the four sides.
    const Case cases[] = {
        {"unmerged", false, false, 30, 9},
        {"merged", true, false, 6, 1},
        {"merged around an off-colour voxel", true, true, 14, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKv6 fixture = test_kv6_slab(3, 3, 100, 150, 200);
        // Index 4 is 1 * 3 + 1, the centre. It touches no side, so only top and bottom split, each
        // into the centre and four rectangles around it: 5 + 5 + 4 sides = 14.
        if (c.off_colour_middle) fixture.voxels[4].r = 99; // voxel (1, 1)
        Kv6Model m = loaded(fixture);
        Built b;
        kv6_build_faces(&m, c.greedy, &b.body, &b.team);
        EXPECT_EQ(b.body.quad_count, c.quads);
        EXPECT_EQ(b.team.quad_count, 0u);
        uint32_t tops = 0; // quads lying in the plane Y = 1
        for (uint32_t q = 0; q < b.body.quad_count; q++) {
            const int16_t* v = b.quad(b.body, q);
            // All four corners must have height 1; a side face has only two of them there.
            tops += v[1] == 1 && v[4] == 1 && v[7] == 1 && v[10] == 1;
        }
        EXPECT_EQ(tops, c.top_quads);
    }
}

TEST(RenderKv6Faces, MergedTopCoversTheWholeSlab) {
    Kv6Model m = loaded(test_kv6_slab(3, 3, 100, 150, 200));
    Built b;
    kv6_build_faces(&m, true, &b.body, &b.team);
    ASSERT_GE(b.body.quad_count, 1u);
    // The first quad is the top: corners (0,1,0) (0,1,3) (3,1,3) (3,1,0) in render axes.
    const int16_t expected[12] = {0, 1, 0, 0, 1, 3, 3, 1, 3, 3, 1, 0};
    for (int i = 0; i < 12; i++) EXPECT_EQ(b.quad(b.body, 0)[i], expected[i]) << i;
    EXPECT_EQ(b.color(b.body, 0), rgba(100, 150, 200));
    // The bottom follows at 0.6 brightness.
    EXPECT_EQ(b.color(b.body, 1), rgba(60, 90, 120));
}

TEST(RenderKv6Faces, EachFaceHasItsShadeAndTeamVoxelsGoWhiteToTheTeamMesh) {
    TestKv6 fixture{3, 1, 1, 0, 0, 0, {}};
    fixture.voxels.push_back({0, 0, 0, 200, 100, 50});
    // The gap at x 1 keeps the two voxels from touching, so each shows all six faces.
    fixture.voxels.push_back({2, 0, 0, 0, 0, 0, 0xFF, 17}); // team colour: black with any normal
    Kv6Model m = loaded(fixture);
    Built b;
    kv6_build_faces(&m, false, &b.body, &b.team);
    ASSERT_EQ(b.body.quad_count, 6u);
    ASSERT_EQ(b.team.quad_count, 6u);
    // Order: top, bottom, -y, +y, -x, +x.
    const float shades[6] = {1.0f, 0.6f, 0.95f, 0.9f, 0.85f, 0.8f};
    for (uint32_t q = 0; q < 6; q++) {
        const float s = shades[q];
        // The casts drop the fraction: 50 * 0.95 = 47.5 is stored as 47.
        EXPECT_EQ(b.color(b.body, q), rgba(static_cast<uint32_t>(200 * s), static_cast<uint32_t>(100 * s),
                                           static_cast<uint32_t>(50 * s)))
            << q;
        const uint32_t w = static_cast<uint32_t>(255 * s);
        EXPECT_EQ(b.color(b.team, q), rgba(w, w, w)) << q;
    }
    // A tinted model draws its own voxels white as well.
    m.tinted = 1;
    Built tinted;
    kv6_build_faces(&m, false, &tinted.body, &tinted.team);
    EXPECT_EQ(tinted.color(tinted.body, 0), rgba(255, 255, 255));
    // Tinting replaces the colour but keeps the shade: 255 * 0.6 = 153.
    EXPECT_EQ(tinted.color(tinted.body, 1), rgba(153, 153, 153));
}

TEST(RenderKv6Faces, SideFacesMergeDownwardAndAlongTheirRow) {
    // A 2 wide, 1 deep, 3 tall wall: each side is one rectangle when merged.
    TestKv6 fixture{2, 1, 3, 0, 0, 0, {}};
    for (int x = 0; x < 2; x++)
        for (int z = 0; z < 3; z++) fixture.voxels.push_back({x, 0, z, 50, 60, 70});
    Kv6Model m = loaded(fixture);
    Built merged, single;
    kv6_build_faces(&m, true, &merged.body, &merged.team);
    kv6_build_faces(&m, false, &single.body, &single.team);
    EXPECT_EQ(merged.body.quad_count, 6u);
    // In the order top, bottom, -y, +y, -x, +x: 22 of the 36 faces of six cubes, as the 7 contacts
    // between neighbours hide 14.
    EXPECT_EQ(single.body.quad_count, 2u + 2u + 6u + 6u + 3u + 3u);
    // The -y face spans x 0..2 and heights 0..3 at Z = 0.
    int in_plane = 0;
    for (uint32_t q = 0; q < merged.body.quad_count; q++) {
        const int16_t* v = merged.quad(merged.body, q);
        if (v[2] == 0 && v[5] == 0 && v[8] == 0 && v[11] == 0) {
            in_plane++;
            const int16_t expected[12] = {0, 0, 0, 0, 3, 0, 2, 3, 0, 2, 0, 0};
            for (int i = 0; i < 12; i++) EXPECT_EQ(v[i], expected[i]) << i;
        }
    }
    // Without this count the corner checks above would pass unnoticed if no quad lay in the plane.
    EXPECT_EQ(in_plane, 1);
}

} // namespace
