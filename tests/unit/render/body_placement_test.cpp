// The shared rules place a player's hit boxes with their own small matrix
// code; the boxes must sit where the renderer's matrix stack draws the parts.
// Here the parts are placed a second time through the renderer's stack, the
// way the body is drawn, and the two placements compared.

#include "render/matrix.h"
#include "sim/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Largest difference between the renderer's matrix and the rules', relative
// to the size of the entry (the translations are in the hundreds).
float worst_difference(mat4 drawn, const SimMat4& placed) {
    float worst = 0;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            // Entries above 1 are compared relatively and smaller ones absolutely, so near-zero
            // entries don't blow up the ratio. With the 1e-6 limit, a translation of 301.25 may
            // differ by about 0.0003, a rotation entry by 0.000001.
            const float scale = std::fmax(1.0f, std::fabs(drawn[c][r]));
            worst = std::fmax(worst, std::fabs(drawn[c][r] - placed.c[c][r]) / scale);
        }
    return worst;
}

// The angles come from the rules' own sim_orient_angles, so what is compared is how they are
// applied: heading about y first, then the tilt about the already turned z axis. Swapping the two
// gives another matrix.
void orient(mat4 m, Vec3f dir) {
    const SimOrient o = sim_orient_angles(dir);
    matrix_rotate(m, o.about_y, 0, 1, 0);
    if (o.about_z != 0.0f) matrix_rotate(m, o.about_z, 0, 0, 1);
}

TEST(BodyPlacement, OperationsMatchTheRenderersStack) {
    // The fixed seed repeats the same generator output on each run, so a failing sequence number
    // can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-300, 300), unit(-1, 1), angle(-360, 360), scale(0.2f, 3);
    for (int sequence = 0; sequence < 200; sequence++) {
        mat4 drawn;
        matrix_identity(drawn);
        SimMat4 placed = sim_mat4_identity();
        // Eight operations pile up in one matrix, so a wrong multiplication order shows as well as
        // a wrong single step. Eight scales of nearly 3 can reach about 6500, which is why the
        // tolerance is relative.
        for (int op = 0; op < 8; op++) {
            switch (rng() % 3) {
            case 0: {
                // Drawn into variables first, so both sides get the same numbers in a fixed order.
                const float x = coord(rng), y = coord(rng), z = coord(rng);
                matrix_translate(drawn, x, y, z);
                sim_mat4_translate(&placed, x, y, z);
                break;
            }
            case 1: {
                // The axis is not unit length, so both rotations must treat its length alike.
                const float a = angle(rng), x = unit(rng), y = unit(rng), z = unit(rng);
                matrix_rotate(drawn, a, x, y, z);
                sim_mat4_rotate(&placed, a, x, y, z);
                break;
            }
            default: {
                const float s = scale(rng);
                matrix_scale(drawn, s, s, s);
                sim_mat4_scale(&placed, s, s, s);
            }
            }
        }
        ASSERT_LT(worst_difference(drawn, placed), 1e-6f) << "sequence " << sequence;
        // w = 1 lets the translation act, matching sim_mat4_point, which takes only x, y and z.
        const float p[4] = {coord(rng), coord(rng), coord(rng), 1.0f};
        float out[4];
        matrix_vector(drawn, p, out);
        const Vec3f q = sim_mat4_point(placed, {p[0], p[1], p[2]});
        EXPECT_NEAR(q.x, out[0], 1e-6f * std::fmax(1.0f, std::fabs(out[0])));
        EXPECT_NEAR(q.y, out[1], 1e-6f * std::fmax(1.0f, std::fabs(out[1])));
        EXPECT_NEAR(q.z, out[2], 1e-6f * std::fmax(1.0f, std::fabs(out[2])));
    }
}

TEST(BodyPlacement, PartsSitWhereTheBodyIsDrawn) {
    struct Case {
        const char* why;
        // look and drawn_look differ on purpose: the head's size follows the length of look, while
        // directions follow drawn_look. Mixing them up fails most cases.
        Vec3f look, drawn_look, velocity;
        uint8_t keys;
        float swing_x, swing_y;
    } cases[] = {
        {"standing, looking level", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0, 0, 0},
        {"walking, looking down and aside", {0.3f, -0.6f, 0.74f}, {0.32f, -0.58f, 0.75f}, {0.1f, 0, 0.2f}, 0, 0, 0},
        {"crouched, strafing", {-0.5f, 0.2f, -0.84f}, {-0.52f, 0.21f, -0.83f}, {-0.15f, 0, 0.05f}, INPUT_CROUCH, 0, 0},
        {"sprinting", {0, 0.1f, 1}, {0.05f, 0.1f, 1}, {0, 0, 0.35f}, INPUT_SPRINT, 0, 0},
        {"digging", {0.7f, 0.7f, 0}, {0.7f, 0.7f, 0.01f}, {0, 0, 0}, 0, 42.5f, -12.0f},
        {"a long look vector", {1.6f, 0.2f, 0}, {1, 0.1f, 0}, {0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BodyPose pose = {};
        pose.smooth_pos = {301.25f, 17.5f, 88.75f};
        pose.look_dir = c.look;
        pose.look_dir_drawn = c.drawn_look;
        pose.velocity = c.velocity;
        pose.keys = c.keys;
        pose.stride_time = 40.0f;
        pose.stride_phase = 1;
        pose.swing_x = c.swing_x;
        pose.swing_y = c.swing_y;
        // sim_body_parts and sim_walk_swing must get the same time, or the expected leg angles
        // belong to another moment of the stride.
        const float now = 40.3f;
        BodyParts parts;
        sim_body_parts(pose, now, &parts);

        const bool crouch = c.keys & INPUT_CROUCH;
        const float len = std::sqrt(c.drawn_look.x * c.drawn_look.x + c.drawn_look.y * c.drawn_look.y +
                                    c.drawn_look.z * c.drawn_look.z);
        const Vec3f l = {c.drawn_look.x / len, c.drawn_look.y / len, c.drawn_look.z / len};
        const float s = std::sqrt(c.look.x * c.look.x + c.look.y * c.look.y + c.look.z * c.look.z);
        const BodyBox& torso = crouch ? BODY_TORSO_CROUCHED : BODY_TORSO;
        const BodyBox& leg = crouch ? BODY_LEG_CROUCHED : BODY_LEG;
        mat4 anchor;
        matrix_identity(anchor);
        // All parts hang from this point: y is 17.5 + 0.85 = 18.35 standing, about 18.3 crouched.
        matrix_translate(anchor, pose.smooth_pos.x, pose.smooth_pos.y + (crouch ? 0.79999995f : 0.85f),
                         pose.smooth_pos.z);

        mat4 m;
        std::memcpy(m, anchor, sizeof m);
        // The lift precedes the scale so that it isn't scaled itself. A look of length 1 gives
        // none; {1.6, 0.2, 0} has s of about 1.612 and lifts by 0.0612 * pivot_z.
        matrix_translate(m, 0, (s * 0.1f - 0.1f) * BODY_HEAD.pivot_z, 0);
        matrix_scale(m, s, s, s);
        orient(m, l);
        matrix_rotate(m, 90, 0, 1, 0);
        EXPECT_LT(worst_difference(m, parts.matrix[BODY_PART_HEAD]), 1e-6f) << "head";

        mat4 body;
        std::memcpy(body, anchor, sizeof body);
        // Dropping y leaves only the heading, so the torso, and the legs built on it, ignore
        // looking up or down.
        orient(body, {l.x, 0, l.z});
        matrix_rotate(body, 90, 0, 1, 0);
        EXPECT_LT(worst_difference(body, parts.matrix[BODY_PART_TORSO]), 1e-6f) << "torso";

        const WalkSwing swing = sim_walk_swing(pose, now);
        for (int i = 0; i < 2; i++) {
            // Mirrors the second leg: opposite side, opposite swing.
            const float k = i == 0 ? 1.0f : -1.0f;
            std::memcpy(m, body, sizeof m);
            matrix_translate(m, k * (torso.size_x - leg.size_x) * 0.05f,
                             crouch ? -torso.size_z * 0.1f * 0.6f : -torso.size_z * 0.1f,
                             crouch ? -torso.size_z * 0.1f * 0.75f : 0.0f);
            matrix_rotate(m, k * swing.about_x, 1, 0, 0);
            matrix_rotate(m, k * swing.about_z, 0, 0, 1);
            EXPECT_LT(worst_difference(m, parts.matrix[BODY_PART_LEG1 + i]), 1e-6f) << "leg " << i;
        }

        // Back to the anchor, not the torso, because the arms follow the full look, pitch
        // included.
        std::memcpy(m, anchor, sizeof m);
        matrix_translate(m, 0, crouch ? -0.1f : -0.2f, 0);
        orient(m, l);
        matrix_rotate(m, 90, 0, 1, 0);
        // Crouching overrides the sprint pose.
        if ((c.keys & INPUT_SPRINT) && !crouch) matrix_rotate(m, 45, 1, 0, 0);
        matrix_rotate(m, c.swing_x, 1, 0, 0);
        matrix_rotate(m, c.swing_y, 0, 1, 0);
        EXPECT_LT(worst_difference(m, parts.matrix[BODY_PART_ARMS]), 1e-6f) << "arms";
        // Continues from the arms' matrix, so the second box inherits their pose and swing.
        matrix_rotate(m, -45, 0, 1, 0);
        EXPECT_LT(worst_difference(m, parts.matrix[BODY_PART_ARMS2]), 1e-6f) << "arms, second box";
    }
}

} // namespace
