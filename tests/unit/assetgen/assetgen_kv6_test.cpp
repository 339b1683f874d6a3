// The KV6 models: a reader written from the format description parses what
// the encoder and the generator wrote, and the parts are checked against the
// placement rules the client applies when it assembles a player.

#include "kv6_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct FileVoxel {
    int x, y, z; // z as in the file (down)
    uint8_t b, g, r;
    int faces;
    int normal;
    bool team() const { return r == 0 && g == 0 && b == 0; }
};

struct Kv6 {
    int sx = 0, sy = 0, sz = 0;
    float px = 0, py = 0, pz = 0; // file pivot
    std::vector<FileVoxel> voxels;
    std::map<std::tuple<int, int, int>, size_t> at;
    bool has(int x, int y, int z) const { return at.count({x, y, z}) != 0; }
    const FileVoxel& get(int x, int y, int z) const { return voxels.at(at.at({x, y, z})); }
};

uint32_t u32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t{b[o]} | uint32_t{b[o + 1]} << 8 | uint32_t{b[o + 2]} << 16 | uint32_t{b[o + 3]} << 24;
}

// Parses a whole file; any inconsistency is a test failure with the reason.
::testing::AssertionResult parse(const std::vector<uint8_t>& b, Kv6& out) {
    if (b.size() < 32 || std::memcmp(b.data(), "Kvxl", 4) != 0) return ::testing::AssertionFailure() << "no Kvxl header";
    out.sx = static_cast<int>(u32(b, 4) & 0xffff);
    out.sy = static_cast<int>(u32(b, 8) & 0xffff);
    out.sz = static_cast<int>(u32(b, 12) & 0xffff);
    uint32_t f;
    f = u32(b, 16), std::memcpy(&out.px, &f, 4);
    f = u32(b, 20), std::memcpy(&out.py, &f, 4);
    f = u32(b, 24), std::memcpy(&out.pz, &f, 4);
    uint32_t n = u32(b, 28);
    size_t xcounts = 32 + 8ull * n, columns = xcounts + 4ull * out.sx, end = columns + 2ull * out.sx * out.sy;
    if (b.size() != end) return ::testing::AssertionFailure() << "length " << b.size() << ", expected " << end;
    size_t k = 0;
    for (int x = 0; x < out.sx; x++) {
        uint32_t in_slice = 0;
        for (int y = 0; y < out.sy; y++) {
            int count = b[columns + 2 * (x * out.sy + y)] | b[columns + 2 * (x * out.sy + y) + 1] << 8;
            int last_z = -1;
            for (int i = 0; i < count; i++, k++) {
                if (k >= n) return ::testing::AssertionFailure() << "column counts exceed N";
                size_t o = 32 + 8 * k;
                FileVoxel v{x, y, b[o + 4] | b[o + 5] << 8, b[o], b[o + 1], b[o + 2], b[o + 6], b[o + 7]};
                if (v.z <= last_z) return ::testing::AssertionFailure() << "column not top to bottom at " << x << "," << y;
                if (v.z >= out.sz) return ::testing::AssertionFailure() << "z out of range";
                last_z = v.z;
                out.at[{v.x, v.y, v.z}] = out.voxels.size();
                out.voxels.push_back(v);
            }
            in_slice += count;
        }
        if (u32(b, xcounts + 4 * x) != in_slice) return ::testing::AssertionFailure() << "x count of slice " << x;
    }
    if (k != n) return ::testing::AssertionFailure() << "column counts sum to " << k << " of " << n;
    return ::testing::AssertionSuccess();
}

// The normal table, computed here from its definition.
std::array<float, 3> table_normal(int i) {
    if (i == 255) return {0, 0, 1};
    double z = (2.0 * i - 254.0) / 255.0, r = std::sqrt(1 - z * z), phi = M_PI * (3 - std::sqrt(5.0));
    return {static_cast<float>(r * std::cos(i * phi)), static_cast<float>(r * std::sin(i * phi)), static_cast<float>(z)};
}

const int DIRS[6][4] = {{-1, 0, 0, 0x01}, {1, 0, 0, 0x02}, {0, -1, 0, 0x04}, {0, 1, 0, 0x08}, {0, 0, -1, 0x10}, {0, 0, 1, 0x20}};

// What the format promises about faces: a set bit has no stored neighbour there
// (a neighbour in the model would cover it), a face on the grid's border is
// always visible, and nothing without a visible face is stored. Normals point
// out of the model: toward the side of its visible faces.
::testing::AssertionResult faces_consistent(const Kv6& m, float min_outward_share) {
    int outward = 0, checked = 0;
    for (const FileVoxel& v : m.voxels) {
        if (v.faces == 0 || v.faces > 0x3f) return ::testing::AssertionFailure() << "bad face bits " << v.faces;
        float ox = 0, oy = 0, oz = 0;
        for (const auto& d : DIRS) {
            int nx = v.x + d[0], ny = v.y + d[1], nz = v.z + d[2];
            bool border = nx < 0 || ny < 0 || nz < 0 || nx >= m.sx || ny >= m.sy || nz >= m.sz;
            bool set = v.faces & d[3];
            if (set && m.has(nx, ny, nz))
                return ::testing::AssertionFailure() << "face " << d[3] << " set against a stored voxel at " << v.x << ","
                                                     << v.y << "," << v.z;
            if (border && !set) return ::testing::AssertionFailure() << "border face hidden at " << v.x << "," << v.y;
            if (set) ox += d[0], oy += d[1], oz += d[2];
        }
        if (ox * ox + oy * oy + oz * oz > 0.5f) {
            auto n = table_normal(v.normal);
            checked++;
            outward += (n[0] * ox + n[1] * oy + n[2] * oz) > 0;
        }
    }
    if (checked && outward < min_outward_share * checked)
        return ::testing::AssertionFailure() << outward << " of " << checked << " normals point outward";
    return ::testing::AssertionSuccess();
}

TEST(AssetgenKv6, NormalTableFollowsItsDefinition) {
    const auto& t = kv6_normal_table();
    for (int i : {0, 1, 100, 127, 200, 254, 255}) {
        auto want = table_normal(i);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(t[i][c], want[c], 6e-6) << "entry " << i;
    }
    // Every axis finds an entry close to it.
    for (const auto& d : DIRS) {
        auto n = t[kv6_nearest_normal(d[0], d[1], d[2])];
        EXPECT_GT(n[0] * d[0] + n[1] * d[1] + n[2] * d[2], 0.98f);
    }
}

TEST(AssetgenKv6, EncoderWritesSurfaceVoxelsWithExactFaces) {
    // A 3 x 3 x 3 cube: 26 surface voxels, the centre is not stored; its
    // face-centre voxels show exactly one face each.
    VoxelModel cube(3, 3, 3);
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++)
            for (int z = 0; z < 3; z++) cube.set(x, y, z, {200, 100, 50});
    Kv6 m;
    ASSERT_TRUE(parse(kv6_encode(cube), m));
    EXPECT_EQ(m.voxels.size(), 26u);
    EXPECT_FALSE(m.has(1, 1, 1));
    EXPECT_EQ(m.get(1, 1, 0).faces, 0x10);
    EXPECT_EQ(m.get(1, 1, 2).faces, 0x20);
    EXPECT_EQ(m.get(0, 1, 1).faces, 0x01);
    EXPECT_EQ(m.get(1, 2, 1).faces, 0x08);
    EXPECT_EQ(m.get(0, 0, 0).faces, 0x01 | 0x04 | 0x10);
    const FileVoxel& v = m.voxels[0];
    EXPECT_EQ(std::make_tuple(v.r, v.g, v.b), std::make_tuple(200, 100, 50)) << "colour stored blue, green, red";
    EXPECT_TRUE(faces_consistent(m, 1.0f));
    // The top face's normal points up (-z in file axes).
    EXPECT_LT(table_normal(m.get(1, 1, 0).normal)[2], -0.9f);
}

TEST(AssetgenKv6, EncoderKeepsTeamColourAndLiftsBlack) {
    VoxelModel bar(2, 1, 3);
    bar.pivot_x = 1.0f;
    bar.pivot_y = 0.5f;
    bar.pivot_z = 3.0f;
    bar.set_team(0, 0, 0);
    bar.set(1, 0, 0, {0, 0, 0}); // black paint must not turn into team colour
    bar.set(0, 0, 2, {1, 2, 3});
    Kv6 m;
    ASSERT_TRUE(parse(kv6_encode(bar), m));
    ASSERT_EQ(m.voxels.size(), 3u);
    EXPECT_TRUE(m.get(0, 0, 0).team());
    EXPECT_FALSE(m.get(1, 0, 0).team());
    EXPECT_EQ(m.get(0, 0, 2).faces, 0x3f) << "a lone voxel shows all six faces";
    EXPECT_EQ(m.get(0, 0, 0).faces, 0x3f & ~0x02);
    EXPECT_FLOAT_EQ(m.pz, 3.0f);
    // File order: x-major, then y, each column from the top down.
    EXPECT_EQ(m.voxels[0].z, 0);
    EXPECT_EQ(m.voxels[1].z, 2);
    EXPECT_EQ(m.voxels[2].x, 1);
}

// ---- The generated files.

struct ModelSpec {
    const char* name;
    float scale;
    float limit; // 0: none
    bool team;   // must carry team-colour voxels (and tools must not)
};

const ModelSpec MODELS[] = {
    {"playerdead", 0.1f, 0, true},      {"playerhead", 0.1f, 1.2f, true},   {"playertorso", 0.1f, 1.8f, true},
    {"playertorsoc", 0.1f, 1.6f, true}, {"playerarms", 0.1f, 2.0f, true},   {"playerleg", 0.1f, 2.0f, false},
    {"playerlegc", 0.1f, 1.6f, false},  {"intel", 0.2f, 0, true},           {"cp", 0.278f, 0, true},
    {"semi", 0.05f, 2.25f, false},      {"smg", 0.05f, 2.25f, false},       {"shotgun", 0.05f, 2.25f, false},
    {"spade", 0.05f, 2.25f, false},     {"block", 0.05f, 2.25f, false},     {"grenade", 0.05f, 2.25f, false},
    {"semitracer", 0.05f, 0, false},    {"smgtracer", 0.05f, 0, false},     {"shotguntracer", 0.05f, 0, false},
    {"semicasing", 0.0125f, 0, false},  {"smgcasing", 0.0125f, 0, false},   {"shotguncasing", 0.0125f, 0, false},
};

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

Kv6 load_model(const char* name) {
    Kv6 m;
    std::vector<uint8_t> bytes = read_bytes(std::string(PM_RUN_DIR) + "/kv6/" + name + ".kv6");
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(parse(bytes, m)) << name;
    return m;
}

TEST(AssetgenKv6, EveryModelParsesFitsItsLimitAndHasItsTeamVoxels) {
    for (const ModelSpec& model : MODELS) {
        SCOPED_TRACE(model.name);
        Kv6 m = load_model(model.name);
        ASSERT_GT(m.voxels.size(), 0u);
        if (model.limit > 0) {
            EXPECT_LE(std::max({m.sx, m.sy, m.sz}) * model.scale, model.limit);
        }
        EXPECT_TRUE(faces_consistent(m, 0.9f));
        bool team = std::any_of(m.voxels.begin(), m.voxels.end(), [](const FileVoxel& v) { return v.team(); });
        EXPECT_EQ(team, model.team);
    }
}

// Extent of a model along its three axes in the client's model space (before
// any rotation): x across, height up, y forward, in blocks around the pivot.
struct Extent {
    float x0, x1, h0, h1, y0, y1;
};

Extent extent(const Kv6& m, float scale) {
    Extent e{1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f};
    float pivot_up = m.sz - m.pz;
    for (const FileVoxel& v : m.voxels) {
        float up = m.sz - 1 - v.z;
        e.x0 = std::min(e.x0, (v.x - m.px) * scale);
        e.x1 = std::max(e.x1, (v.x + 1 - m.px) * scale);
        e.y0 = std::min(e.y0, (v.y - m.py) * scale);
        e.y1 = std::max(e.y1, (v.y + 1 - m.py) * scale);
        e.h0 = std::min(e.h0, (up - pivot_up) * scale);
        e.h1 = std::max(e.h1, (up + 1 - pivot_up) * scale);
    }
    return e;
}

// The fixed hit boxes (pivot, size in voxels at scale 0.1, pivot z counted
// upward) that the shots are tested against; what is drawn should match them.
struct HitBox {
    const char* model;
    float px, py, pz, sx, sy, sz;
};

TEST(AssetgenKv6, BodyPartsCoverTheirHitBoxes) {
    const HitBox boxes[] = {
        {"playerhead", 2.5f, 2.5f, 0.5f, 6, 6, 6},  {"playertorso", 3.5f, 1.5f, 9.5f, 8, 4, 9},
        {"playertorsoc", 3.5f, 6.5f, 6.5f, 8, 8, 7}, {"playerleg", 1, 1.5f, 12, 3, 5, 12},
        {"playerlegc", 1, 1.5f, 7, 3, 7, 8},
    };
    const float tolerance = 0.1001f; // one voxel, for the helmet rim
    for (const HitBox& b : boxes) {
        SCOPED_TRACE(b.model);
        Extent e = extent(load_model(b.model), 0.1f);
        Extent want{-0.1f * b.px, 0.1f * (b.sx - b.px), -0.1f * b.pz, 0.1f * (b.sz - b.pz), -0.1f * b.py, 0.1f * (b.sy - b.py)};
        for (auto [got, expect] : {std::pair{e.x0, want.x0}, {e.x1, want.x1}, {e.h0, want.h0}, {e.h1, want.h1},
                                   {e.y0, want.y0}, {e.y1, want.y1}})
            EXPECT_NEAR(got, expect, tolerance);
    }
}

TEST(AssetgenKv6, SoldierStandsOnTheGroundAndHoldsTheToolInTheHand) {
    // Heights relative to the anchor A at the neck. Standing, the feet rest
    // 2.1 below A (A is 0.85 above the body's position, the ground 1.25
    // below it); crouched 1.15 below. Legs hang from the torso's bottom
    // (0.1 * torso size z below A; 0.06 * size z when crouched).
    Kv6 torso = load_model("playertorso"), torsoc = load_model("playertorsoc");
    Extent leg = extent(load_model("playerleg"), 0.1f), legc = extent(load_model("playerlegc"), 0.1f);
    Extent t = extent(torso, 0.1f), tc = extent(torsoc, 0.1f), head = extent(load_model("playerhead"), 0.1f);
    EXPECT_NEAR(-torso.sz * 0.1f + leg.h0, -2.1f, 0.05f) << "standing feet on the ground";
    EXPECT_NEAR(-torsoc.sz * 0.06f + legc.h0, -1.15f, 0.06f) << "crouched feet on the ground";
    EXPECT_GE(-torso.sz * 0.1f + leg.h1, t.h0) << "no gap between legs and torso";
    EXPECT_NEAR(head.h0, t.h1, 0.05f) << "head sits on the torso";
    EXPECT_LT(tc.h1, 0.1f);
    // The dead body is held 0.325 above the ground it lies on.
    EXPECT_NEAR(extent(load_model("playerdead"), 0.1f).h0, -0.325f, 0.11f);
    // Things that stand on the ground have their pivot at the bottom.
    for (const char* name : {"intel", "cp"}) EXPECT_NEAR(extent(load_model(name), 1.0f).h0, 0.0f, 1e-6f) << name;

    // The hand point of the arms model is 0.34 to the right (-x) and 1 ahead:
    // both arms end there.
    Kv6 arms = load_model("playerarms");
    float pivot_up = arms.sz - arms.pz;
    int near_hand_right = 0, near_hand_left = 0;
    for (const FileVoxel& v : arms.voxels) {
        float x = (v.x + 0.5f - arms.px) * 0.1f, y = (v.y + 0.5f - arms.py) * 0.1f;
        float h = (arms.sz - 1 - v.z + 0.5f - pivot_up) * 0.1f;
        if (std::hypot(x + 0.34f, y - 1.0f, h) < 0.2f) (x < -0.34f ? near_hand_right : near_hand_left)++;
    }
    EXPECT_GT(near_hand_right, 0);
    EXPECT_GT(near_hand_left, 0);

    // Each tool is held at its pivot, and reaches forward from it.
    for (const char* name : {"semi", "smg", "shotgun", "spade", "block", "grenade"}) {
        SCOPED_TRACE(name);
        Extent e = extent(load_model(name), 0.05f);
        EXPECT_LT(e.x0, 0.0f);
        EXPECT_GT(e.x1, 0.0f);
        EXPECT_LT(e.h0, 0.0f);
        EXPECT_GT(e.h1, 0.0f);
        EXPECT_LT(e.y0, 0.0f);
        EXPECT_GE(e.y1, -e.y0);
    }
}

} // namespace
