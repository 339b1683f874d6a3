// The 21 voxel models. File axes: x across (x = 0 is the model's right side as
// the client turns it), y forward, z down. Pivots put each part where the
// client's drawing transforms expect it: the body parts hang from the anchor
// point at the neck, the tools sit with their grip on the hand point, and the
// things that stand on the ground (intel, control point) have their pivot at
// the bottom.

#include "assetgen.h"
#include "kv6_write.h"
#include "rng.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A colour or the team colour.
struct Paint {
    bool team;
    Rgb c;
};
constexpr Paint TEAM{true, {0, 0, 0}};
constexpr Paint paint(uint8_t r, uint8_t g, uint8_t b) { return {false, {r, g, b}}; }

constexpr Paint SKIN = paint(222, 172, 132);
constexpr Paint SKIN_DARK = paint(194, 140, 104);
constexpr Paint HAIR = paint(74, 52, 32);
constexpr Paint EYE = paint(26, 26, 34);
constexpr Paint MOUTH = paint(150, 82, 70);
constexpr Paint HELMET = paint(86, 94, 60);
constexpr Paint TROUSERS = paint(76, 82, 58);
constexpr Paint KNEE = paint(60, 64, 46);
constexpr Paint WEBBING = paint(62, 68, 46);
constexpr Paint BOOT = paint(58, 44, 32);
constexpr Paint SOLE = paint(38, 32, 26);
constexpr Paint BELT = paint(72, 54, 36);
constexpr Paint BUCKLE = paint(176, 164, 110);
constexpr Paint METAL_DARK = paint(52, 54, 60);
constexpr Paint METAL = paint(96, 100, 108);
constexpr Paint METAL_LIGHT = paint(160, 164, 170);
constexpr Paint PORT = paint(24, 24, 28);
constexpr Paint GLASS = paint(44, 70, 104);
constexpr Paint POLYMER = paint(40, 40, 44);
constexpr Paint WOOD = paint(124, 80, 44);
constexpr Paint WOOD_DARK = paint(94, 60, 32);
constexpr Paint RUBBER = paint(48, 44, 40);
constexpr Paint BRASS = paint(200, 162, 72);
constexpr Paint BRASS_DARK = paint(150, 116, 50);
constexpr Paint SHELL_RED = paint(172, 40, 36);
constexpr Paint SHELL_RED_DARK = paint(128, 28, 26);
constexpr Paint GRENADE_BODY = paint(74, 88, 52);
constexpr Paint GRENADE_GROOVE = paint(56, 66, 40);
constexpr Paint CASE = paint(98, 66, 40);
constexpr Paint CASE_TRIM = paint(70, 46, 28);
constexpr Paint CANVAS = paint(146, 136, 96);
constexpr Paint CANVAS_DARK = paint(118, 110, 76);
constexpr Paint DOORWAY = paint(48, 42, 30);
constexpr Paint POLE = paint(112, 102, 90);
constexpr Paint BLOCK_FACE = paint(210, 210, 210);
constexpr Paint BLOCK_EDGE = paint(176, 176, 176);

// Small per-voxel variation so that cloth, skin and wood do not look flat.
struct Painter {
    VoxelModel& m;
    Rng rng;
    int jitter;

    void put(int x, int y, int z, Paint p) {
        if (p.team) {
            m.set_team(x, y, z);
            return;
        }
        int d = jitter > 0 ? static_cast<int>(rng.range(-jitter, jitter + 1)) : 0;
        auto ch = [d](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + d, 1, 255)); };
        m.set(x, y, z, {ch(p.c.r), ch(p.c.g), ch(p.c.b)});
    }
    // Inclusive bounds.
    void box(int x0, int x1, int y0, int y1, int z0, int z1, Paint p) {
        for (int x = x0; x <= x1; x++)
            for (int y = y0; y <= y1; y++)
                for (int z = z0; z <= z1; z++) put(x, y, z, p);
    }
    // Every cell whose centre passes `test`, painted by `colour`.
    void shape(const std::function<bool(float, float, float)>& test,
               const std::function<Paint(int, int, int)>& colour) {
        for (int x = 0; x < m.size_x; x++)
            for (int y = 0; y < m.size_y; y++)
                for (int z = 0; z < m.size_z; z++)
                    if (test(x + 0.5f, y + 0.5f, z + 0.5f)) put(x, y, z, colour(x, y, z));
    }
};

Painter painter(VoxelModel& m, const char* name, int jitter) { return Painter{m, Rng(rng_seed(name)), jitter}; }

// Distance from p to the segment ab, all in one coordinate system.
float segment_distance(const float p[3], const float a[3], const float b[3], float* t_out) {
    float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    float len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float t = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    float d[3] = {ap[0] - ab[0] * t, ap[1] - ab[1] * t, ap[2] - ab[2] * t};
    if (t_out) *t_out = t;
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Copies the filled cells of `part` into `into`, placing part cell (x, y, z) at
// place(x, y, z).
void blit(VoxelModel& into, const VoxelModel& part, const std::function<void(int&, int&, int&)>& place) {
    for (int x = 0; x < part.size_x; x++)
        for (int y = 0; y < part.size_y; y++)
            for (int z = 0; z < part.size_z; z++) {
                uint32_t c = part.cell(x, y, z);
                if (!(c & VOXEL_FILLED)) continue;
                int tx = x, ty = y, tz = z;
                place(tx, ty, tz);
                if (!into.inside(tx, ty, tz)) continue;
                into.cells[(static_cast<size_t>(tx) * into.size_y + ty) * into.size_z + tz] = c;
            }
}

// ---- Body parts (scale 0.1). The anchor A is at the neck; the client places
// the head above it, the torso below it and the legs below the torso.

// 8 x 8 x 7: a 6 x 6 head under a helmet with a team-colour band and a rim.
VoxelModel make_head() {
    VoxelModel m(8, 8, 7);
    m.pivot_x = 3.5f;
    m.pivot_y = 3.5f;
    m.pivot_z = 6.5f; // the neck, 0.05 above the head's lowest layer
    Painter p = painter(m, "playerhead", 5);
    auto core_corner = [](int x, int y) { return (x == 1 || x == 6) && (y == 1 || y == 6); };
    for (int x = 1; x <= 6; x++)
        for (int y = 1; y <= 6; y++) {
            if (!core_corner(x, y)) p.put(x, y, 0, HELMET);
            bool edge = x == 1 || x == 6 || y == 1 || y == 6;
            p.put(x, y, 1, edge ? TEAM : HELMET);
        }
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            float dx = x - 3.5f, dy = y - 3.5f;
            if (dx * dx + dy * dy <= 4.3f * 4.3f) p.put(x, y, 2, HELMET);
        }
    for (int z = 3; z <= 5; z++)
        for (int x = 1; x <= 6; x++)
            for (int y = 1; y <= 6; y++) {
                Paint c = SKIN;
                if (y == 1 || ((x == 1 || x == 6) && y == 2 && z < 5)) c = HAIR;
                p.put(x, y, z, c);
            }
    p.put(2, 6, 3, EYE);
    p.put(5, 6, 3, EYE);
    p.put(3, 7, 4, SKIN_DARK); // nose
    p.put(4, 7, 4, SKIN_DARK);
    p.put(0, 3, 4, SKIN_DARK); // ears
    p.put(0, 4, 4, SKIN_DARK);
    p.put(7, 3, 4, SKIN_DARK);
    p.put(7, 4, 4, SKIN_DARK);
    p.put(3, 6, 5, MOUTH);
    p.put(4, 6, 5, MOUTH);
    for (int x = 2; x <= 5; x++) {
        for (int y = 2; y <= 5; y++) p.put(x, y, 6, SKIN_DARK); // neck
        p.put(x, 6, 6, SKIN);                                   // jaw
    }
    return m;
}

// Front webbing, belt and trousers shared by both torsos; `front` is the y of
// the front face in row z, `bottom` the last row.
Paint torso_paint(int x, int y, int z, int front, int belt_row, int bottom) {
    if (z == bottom) return TROUSERS;
    if (z == belt_row) return (y == front && (x == 3 || x == 4)) ? BUCKLE : BELT;
    if (z == 0 && y >= front - 1 && (x == 3 || x == 4)) return SKIN; // open collar
    bool face = y == front || y == front - 3;
    if (face && (x == 1 || x == 6)) return WEBBING; // shoulder straps, front and back
    if (y == front && z == belt_row - 1 && (x == 2 || x == 5)) return WEBBING; // pouches
    return TEAM;
}

// 8 x 4 x 9, hanging 0.05 below the anchor: shirt in team colour, belt, trousers.
VoxelModel make_torso() {
    VoxelModel m(8, 4, 9);
    m.pivot_x = 3.5f;
    m.pivot_y = 1.5f;
    m.pivot_z = -0.5f;
    Painter p = painter(m, "playertorso", 4);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 9; z++) p.put(x, y, z, torso_paint(x, y, z, 3, 7, 8));
    return m;
}

// 8 x 8 x 7, leaning forward: each lower row sits further back, the hips end
// up behind the anchor where the crouched legs start.
VoxelModel make_torso_crouched() {
    VoxelModel m(8, 8, 7);
    m.pivot_x = 3.5f;
    m.pivot_y = 6.5f;
    m.pivot_z = 0.5f;
    Painter p = painter(m, "playertorsoc", 4);
    for (int z = 0; z < 7; z++) {
        int back = 4 - static_cast<int>(std::lround(z * 4.0 / 6.0));
        for (int x = 0; x < 8; x++)
            for (int y = back; y <= back + 3; y++) p.put(x, y, z, torso_paint(x, y, z, back + 3, 5, 6));
    }
    return m;
}

// 3 x 5 x 12: trouser leg with a knee pad, boot with the toe forward. The pivot
// is the hip, so the walk swing turns the leg about it.
VoxelModel make_leg() {
    VoxelModel m(3, 5, 12);
    m.pivot_x = 1.0f;
    m.pivot_y = 1.5f;
    m.pivot_z = 0.0f;
    Painter p = painter(m, "playerleg", 4);
    p.box(0, 2, 0, 3, 0, 8, TROUSERS);
    p.box(0, 2, 3, 3, 5, 5, KNEE);
    p.box(0, 2, 0, 3, 9, 10, BOOT);
    p.box(0, 2, 4, 4, 10, 10, BOOT);
    p.box(0, 2, 0, 4, 11, 11, SOLE);
    return m;
}

// 3 x 7 x 8: thigh forward from the hip, shin down at the front, boot.
VoxelModel make_leg_crouched() {
    VoxelModel m(3, 7, 8);
    m.pivot_x = 1.0f;
    m.pivot_y = 1.5f;
    m.pivot_z = 1.0f;
    Painter p = painter(m, "playerlegc", 4);
    p.box(0, 2, 0, 6, 0, 3, TROUSERS);
    p.box(0, 2, 3, 6, 4, 5, TROUSERS);
    p.box(0, 2, 6, 6, 1, 2, KNEE);
    p.box(0, 2, 2, 6, 6, 6, BOOT);
    p.box(0, 2, 2, 6, 7, 7, SOLE);
    return m;
}

// 13 x 11 x 6, hanging from the shoulder point 0.2 below the anchor. Both arms
// end at the hand point 0.34 to the right and 1 ahead, where the tool is drawn:
// the right arm bent at the elbow along the body's right side, the left arm
// reaching across. Coordinates below are in voxels relative to the pivot
// (X across, Z forward, H up).
VoxelModel make_arms() {
    VoxelModel m(13, 11, 6);
    m.pivot_x = 5.5f;
    m.pivot_y = 0.5f;
    m.pivot_z = 0.5f;
    Painter p = painter(m, "playerarms", 4);
    const float right[3][3] = {{-4.5f, 1.0f, 0.0f}, {-4.5f, 4.0f, -4.0f}, {-4.5f, 9.0f, -0.5f}};
    const float left[2][3] = {{6.2f, 0.6f, -0.5f}, {-2.8f, 9.8f, -0.5f}};
    for (int x = 0; x < m.size_x; x++)
        for (int y = 0; y < m.size_y; y++)
            for (int z = 0; z < m.size_z; z++) {
                float c[3] = {x - m.pivot_x + 0.5f, y - m.pivot_y + 0.5f, m.pivot_z - z - 0.5f};
                float t_upper, t_fore, t_left;
                float d_upper = segment_distance(c, right[0], right[1], &t_upper);
                float d_fore = segment_distance(c, right[1], right[2], &t_fore);
                float d_left = segment_distance(c, left[0], left[1], &t_left);
                if (d_upper <= 1.2f || d_fore <= 1.2f)
                    p.put(x, y, z, (d_fore <= 1.2f && t_fore > 0.75f) ? SKIN : TEAM);
                else if (d_left <= 1.25f)
                    p.put(x, y, z, t_left > 0.82f ? SKIN : TEAM);
            }
    return m;
}

// Lying on its back, feet at y = 0, head at the far end, face up: the standing
// parts turned over, with the arms along the sides. The pivot is 0.325 above
// the ground, where the client holds the body.
VoxelModel make_dead(const VoxelModel& head, const VoxelModel& torso, const VoxelModel& leg) {
    VoxelModel m(12, 28, 8);
    m.pivot_x = 6.0f;
    m.pivot_y = 14.0f;
    m.pivot_z = 3.75f; // the back rests on layer 6, whose bottom is 3.25 voxels below
    const int ground = 6;
    for (int side : {2, 7})
        blit(m, leg, [&](int& x, int& y, int& z) {
            int sy = y, sz = z;
            x += side;
            y = leg.size_z - 1 - sz;
            z = ground - sy;
        });
    blit(m, torso, [&](int& x, int& y, int& z) {
        int sy = y, sz = z;
        x += 2;
        y = 12 + (torso.size_z - 1 - sz);
        z = ground - sy;
    });
    blit(m, head, [&](int& x, int& y, int& z) {
        int sy = y, sz = z;
        x += 2;
        y = 21 + (head.size_z - 1 - sz);
        z = ground + 1 - sy;
    });
    Painter p = painter(m, "playerdead", 4);
    for (int x : {0, 1, 10, 11}) {
        p.box(x, x, 13, 20, 5, 6, TEAM);
        p.box(x, x, 11, 12, 5, 6, SKIN);
    }
    return m;
}

// ---- Tools (scale 0.05). The pivot is the hand; the client draws the tool
// there, forward along +y.

// Stock profile shared by the long guns: full height at the butt, narrowing
// toward the wrist.
void gun_stock(Painter& p, int y0, int y1, int top, int butt_bottom, int wrist_bottom) {
    for (int y = y0; y <= y1; y++) {
        int bottom = butt_bottom - (butt_bottom - wrist_bottom) * (y - y0) / std::max(1, y1 - y0);
        p.box(0, 2, y, y, top, bottom, y == y0 ? RUBBER : WOOD);
    }
}

VoxelModel make_rifle() {
    VoxelModel m(3, 36, 10);
    m.pivot_x = 1.5f;
    m.pivot_y = 16.0f;
    m.pivot_z = 5.5f;
    Painter p = painter(m, "semi", 3);
    gun_stock(p, 0, 11, 3, 7, 5);
    p.box(0, 2, 12, 21, 3, 5, METAL_DARK);  // receiver
    p.box(0, 0, 14, 16, 4, 4, PORT);        // ejection port, right side
    p.box(0, 2, 13, 20, 0, 1, METAL_DARK);  // scope tube
    p.box(1, 1, 12, 12, 0, 1, GLASS);
    p.box(1, 1, 21, 21, 0, 1, GLASS);
    p.box(1, 1, 14, 14, 2, 2, METAL);       // scope mounts
    p.box(1, 1, 19, 19, 2, 2, METAL);
    p.box(0, 2, 15, 16, 6, 8, WOOD_DARK);   // pistol grip
    p.box(1, 1, 17, 19, 7, 7, METAL);       // trigger guard
    p.box(1, 1, 19, 19, 6, 6, METAL);
    p.box(1, 1, 17, 17, 6, 6, METAL_LIGHT); // trigger
    p.box(0, 2, 20, 22, 6, 8, METAL);       // magazine, curving forward
    p.box(0, 2, 21, 23, 9, 9, METAL);
    p.box(0, 2, 22, 30, 3, 5, WOOD);        // handguard
    p.box(1, 1, 31, 35, 4, 4, METAL_DARK);  // barrel
    p.box(1, 1, 34, 34, 3, 3, METAL);       // front sight
    return m;
}

VoxelModel make_smg() {
    VoxelModel m(3, 26, 10);
    m.pivot_x = 1.5f;
    m.pivot_y = 11.0f;
    m.pivot_z = 4.5f;
    Painter p = painter(m, "smg", 3);
    p.box(1, 1, 0, 6, 2, 2, METAL); // wire stock
    p.box(1, 1, 0, 6, 5, 5, METAL);
    p.box(0, 2, 0, 0, 2, 5, RUBBER);
    p.box(0, 2, 7, 18, 1, 4, METAL_DARK); // receiver
    p.box(1, 1, 8, 16, 0, 0, METAL);      // top rail
    p.box(1, 1, 8, 8, 0, 0, METAL_LIGHT); // sights
    p.box(1, 1, 17, 17, 0, 0, METAL_LIGHT);
    p.box(0, 0, 13, 14, 2, 2, PORT);
    p.box(0, 2, 10, 11, 5, 7, POLYMER); // grip, raked back
    p.box(0, 2, 9, 10, 8, 8, POLYMER);
    p.box(1, 1, 12, 14, 6, 6, METAL); // trigger guard
    p.box(1, 1, 14, 14, 5, 5, METAL);
    p.box(1, 1, 12, 12, 5, 5, METAL_LIGHT);
    p.box(0, 2, 15, 16, 5, 9, METAL); // long magazine
    p.box(0, 2, 19, 22, 2, 3, METAL); // barrel shroud
    p.box(1, 1, 19, 25, 2, 2, METAL_DARK);
    return m;
}

VoxelModel make_shotgun() {
    VoxelModel m(3, 34, 9);
    m.pivot_x = 1.5f;
    m.pivot_y = 14.0f;
    m.pivot_z = 4.5f;
    Painter p = painter(m, "shotgun", 3);
    gun_stock(p, 0, 10, 2, 7, 5);
    p.box(0, 2, 11, 12, 2, 5, WOOD);       // wrist
    p.box(0, 2, 13, 14, 4, 6, WOOD_DARK);  // grip
    p.box(0, 2, 13, 18, 1, 4, METAL_DARK); // receiver
    p.box(0, 0, 15, 16, 2, 2, PORT);
    p.box(1, 1, 15, 17, 6, 6, METAL); // trigger guard
    p.box(1, 1, 17, 17, 5, 5, METAL);
    p.box(1, 1, 15, 15, 5, 5, METAL_LIGHT);
    p.box(1, 1, 19, 33, 2, 2, METAL_DARK); // barrel
    p.box(1, 1, 19, 33, 1, 1, METAL);      // rib
    p.box(1, 1, 33, 33, 0, 0, METAL_LIGHT); // bead
    p.box(1, 1, 19, 29, 3, 3, METAL);      // magazine tube
    for (int y = 21; y <= 27; y++) p.box(0, 2, y, y, 3, 4, (y % 2) ? WOOD_DARK : WOOD); // grooved pump
    return m;
}

// T-grip at the back, the hand just ahead of it on the shaft, and a blade bent
// down toward the ground. The shaft is the top layer and holds the pivot, so
// the first-person dig turns the spade about the hand.
VoxelModel make_spade() {
    VoxelModel m(7, 32, 8);
    m.pivot_x = 3.5f;
    m.pivot_y = 6.0f;
    m.pivot_z = 1.0f;
    Painter p = painter(m, "spade", 3);
    p.box(1, 5, 0, 1, 0, 1, POLYMER);      // grip
    p.box(3, 3, 2, 22, 0, 1, WOOD);        // shaft
    p.box(2, 4, 21, 23, 0, 2, METAL_DARK); // socket
    const float y0 = 23.0f, z0 = 1.0f, length = 10.0f;
    const float c = std::cos(0.61f), s = std::sin(0.61f); // 35 degrees below the shaft
    p.shape(
        [=](float x, float y, float z) {
            float along = (y - y0) * c + (z - z0) * s;
            float across = -(y - y0) * s + (z - z0) * c;
            float half_width = 3.5f - std::max(0.0f, along - 7.5f) * 1.2f;
            return along >= 0 && along <= length && std::fabs(across) <= 0.8f && std::fabs(x - 3.5f) <= half_width;
        },
        [](int x, int, int) { return (x == 0 || x == 6) ? METAL_DARK : METAL; });
    return m;
}

// Drawn in the chosen block colour (the client tints it), so only the shape matters.
VoxelModel make_block() {
    VoxelModel m(6, 6, 6);
    m.pivot_x = 3.0f;
    m.pivot_y = 3.0f;
    m.pivot_z = 3.0f;
    Painter p = painter(m, "block", 0);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 6; y++)
            for (int z = 0; z < 6; z++) {
                int edges = (x == 0 || x == 5) + (y == 0 || y == 5) + (z == 0 || z == 5);
                p.put(x, y, z, edges >= 2 ? BLOCK_EDGE : BLOCK_FACE);
            }
    return m;
}

VoxelModel make_grenade() {
    VoxelModel m(6, 6, 9);
    m.pivot_x = 3.0f;
    m.pivot_y = 3.0f;
    m.pivot_z = 4.5f;
    Painter p = painter(m, "grenade", 3);
    p.shape(
        [](float x, float y, float z) {
            float dx = (x - 3.0f) / 3.0f, dy = (y - 3.0f) / 3.0f, dz = (z - 5.5f) / 3.5f;
            return dx * dx + dy * dy + dz * dz <= 1.0f && z > 2.0f;
        },
        [](int x, int y, int z) { return (z % 2 == 0 || (x + y) % 3 == 0) ? GRENADE_GROOVE : GRENADE_BODY; });
    p.box(2, 3, 2, 3, 1, 1, METAL);       // fuse
    p.box(2, 3, 2, 3, 0, 0, METAL_LIGHT); // cap
    p.box(5, 5, 2, 3, 1, 4, METAL_LIGHT); // lever
    p.box(0, 0, 2, 3, 0, 1, METAL_LIGHT); // pin ring
    p.box(1, 1, 2, 3, 1, 1, METAL_LIGHT);
    return m;
}

// A glowing streak whose pivot is its head, so the trail follows the bullet.
VoxelModel make_tracer(int length, Rgb head, Rgb tail) {
    VoxelModel m(2, length, 2);
    m.pivot_x = 1.0f;
    m.pivot_y = static_cast<float>(length);
    m.pivot_z = 1.0f;
    for (int y = 0; y < length; y++) {
        float t = static_cast<float>(y) / static_cast<float>(length - 1); // 0 tail, 1 head
        auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
        Rgb c{mix(tail.r, head.r), mix(tail.g, head.g), mix(tail.b, head.b)};
        for (int x = 0; x < 2; x++)
            for (int z = 0; z < 2; z++) m.set(x, y, z, c);
    }
    return m;
}

// Round cases along y (their direction of flight): base at y = 0.
VoxelModel make_casing(const char* name, int width, int length, const std::function<Paint(int y, bool rim)>& colour,
                       int neck_from) {
    VoxelModel m(width, length, width);
    m.pivot_x = width * 0.5f;
    m.pivot_y = length * 0.5f;
    m.pivot_z = width * 0.5f;
    Painter p = painter(m, name, 2);
    float c = width * 0.5f;
    float r = width * 0.5f - 0.1f; // drops the corners: round, not square
    for (int x = 0; x < width; x++)
        for (int z = 0; z < width; z++)
            for (int y = 0; y < length; y++) {
                float dx = x + 0.5f - c, dz = z + 0.5f - c;
                float rr = (neck_from >= 0 && y >= neck_from) ? r * 0.55f : r;
                if (dx * dx + dz * dz <= rr * rr) p.put(x, y, z, colour(y, y == 0));
            }
    return m;
}

// Scale 0.2 on the ground, 0.1 on a carrier's back. Pivot at the bottom, and
// x = 4.5 so that on the back it lines up with the torso.
VoxelModel make_intel() {
    VoxelModel m(8, 3, 6);
    m.pivot_x = 4.5f;
    m.pivot_y = 1.5f;
    m.pivot_z = 6.0f;
    Painter p = painter(m, "intel", 4);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 3; y++)
            for (int z = 1; z <= 5; z++) {
                bool edge = x == 0 || x == 7 || z == 1 || z == 5;
                bool panel = (y == 0 || y == 2) && x >= 2 && x <= 5 && z >= 2 && z <= 4;
                p.put(x, y, z, panel ? TEAM : (edge ? CASE_TRIM : CASE));
            }
    for (int y : {0, 2}) {
        p.put(1, y, 1, METAL_LIGHT); // latches
        p.put(6, y, 1, METAL_LIGHT);
    }
    p.box(2, 5, 1, 1, 0, 0, POLYMER); // handle
    return m;
}

// Scale 0.278: a ridge tent with a team-colour stripe and a flag on a pole at
// its front corner. Pivot at the bottom centre of the tent.
VoxelModel make_cp() {
    VoxelModel m(12, 12, 16);
    m.pivot_x = 5.5f;
    m.pivot_y = 6.0f;
    m.pivot_z = 16.0f;
    Painter p = painter(m, "cp", 4);
    for (int h = 0; h <= 5; h++) {
        int z = 15 - h;
        for (int x = h; x <= 10 - h; x++)
            for (int y = 1; y <= 10; y++) {
                bool slope = x == h || x == 10 - h;
                Paint c = (h == 3 && slope) ? TEAM : ((y == 1 || y == 10) ? CANVAS_DARK : CANVAS);
                if (y == 10 && h <= 2 && x >= 4 && x <= 6) c = DOORWAY;
                p.put(x, y, z, c);
            }
    }
    p.box(11, 11, 11, 11, 1, 15, POLE);
    p.put(11, 11, 0, METAL_LIGHT);
    p.box(11, 11, 5, 10, 1, 4, TEAM); // flag
    return m;
}

struct ModelFile {
    const char* path;
    VoxelModel model;
};

} // namespace

bool models_write(const std::string& out_dir) {
    VoxelModel head = make_head();
    VoxelModel torso = make_torso();
    VoxelModel leg = make_leg();
    auto brass = [](int y, bool rim) { return rim || y == 0 ? BRASS_DARK : BRASS; };
    const ModelFile files[] = {
        {"kv6/playerdead.kv6", make_dead(head, torso, leg)},
        {"kv6/playerhead.kv6", head},
        {"kv6/playertorso.kv6", torso},
        {"kv6/playertorsoc.kv6", make_torso_crouched()},
        {"kv6/playerarms.kv6", make_arms()},
        {"kv6/playerleg.kv6", leg},
        {"kv6/playerlegc.kv6", make_leg_crouched()},
        {"kv6/intel.kv6", make_intel()},
        {"kv6/cp.kv6", make_cp()},
        {"kv6/semi.kv6", make_rifle()},
        {"kv6/smg.kv6", make_smg()},
        {"kv6/shotgun.kv6", make_shotgun()},
        {"kv6/spade.kv6", make_spade()},
        {"kv6/block.kv6", make_block()},
        {"kv6/grenade.kv6", make_grenade()},
        {"kv6/semitracer.kv6", make_tracer(24, {255, 255, 214}, {255, 166, 60})},
        {"kv6/smgtracer.kv6", make_tracer(18, {255, 240, 160}, {255, 140, 44})},
        {"kv6/shotguntracer.kv6", make_tracer(12, {255, 214, 170}, {240, 96, 36})},
        {"kv6/semicasing.kv6", make_casing("semicasing", 4, 9, brass, 7)},
        {"kv6/smgcasing.kv6", make_casing("smgcasing", 4, 6, brass, -1)},
        {"kv6/shotguncasing.kv6",
         make_casing("shotguncasing", 5, 10,
                     [](int y, bool) { return y <= 2 ? BRASS : (y == 9 ? SHELL_RED_DARK : SHELL_RED); }, -1)},
    };
    if (!assetgen_make_dirs(out_dir + "/kv6")) return false;
    for (const ModelFile& f : files) {
        if (!assetgen_write_file(out_dir + "/" + f.path, kv6_encode(f.model))) return false;
    }
    log_info("assetgen: %zu models written", std::size(files));
    return true;
}
