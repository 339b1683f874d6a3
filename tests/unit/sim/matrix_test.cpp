// The placement maths of the body boxes: the orientation turn and the
// inverse the ray is brought into a part's space with. (That the matrices
// agree with the renderer's stack is checked beside the renderer's tests.)
#include "sim/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Orient, TurnsModelXOntoTheDirection) {
    struct Case {
        Vec3f dir;
        float about_y, about_z;
    } cases[] = {
        {{1, 0, 0}, 0, 0},
        {{0, 0, 1}, -90, 0},
        {{0, 0, -3}, 90, 0}, // length does not matter
        {{0, 1, 0}, 0, 90},
        {{0, -2, 0}, 0, -90},
        {{0.6f, 0.8f, 0}, 0, 53.130102f},
        {{0, 0, 0}, 0, 0}, // nothing to turn to
    };
    for (const Case& c : cases) {
        const SimOrient o = sim_orient_angles(c.dir);
        EXPECT_NEAR(o.about_y, c.about_y, 1e-4f) << c.dir.x << ", " << c.dir.y << ", " << c.dir.z;
        EXPECT_NEAR(o.about_z, c.about_z, 1e-4f) << c.dir.x << ", " << c.dir.y << ", " << c.dir.z;
    }
    EXPECT_NEAR(std::fabs(sim_orient_angles({-1, 0, 0}).about_y), 180.0f, 1e-4f);

    // The turned +x axis is the unit direction.
    const Vec3f dirs[] = {{0.3f, -0.5f, 0.8f}, {-0.7f, 0.1f, -0.2f}, {0, 0.99f, 0.01f}};
    for (Vec3f d : dirs) {
        SimMat4 m = sim_mat4_identity();
        sim_mat4_orient(&m, d);
        const Vec3f x = sim_mat4_vector(m, {1, 0, 0});
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(x.x, d.x / len, 1e-5f);
        EXPECT_NEAR(x.y, d.y / len, 1e-5f);
        EXPECT_NEAR(x.z, d.z / len, 1e-5f);
    }
}

TEST(Matrix, RigidInverseUndoesThePlacement) {
    SimMat4 m = sim_mat4_identity();
    sim_mat4_translate(&m, 120.5f, 30.25f, -7);
    sim_mat4_scale(&m, 1.3f, 1.3f, 1.3f);
    sim_mat4_orient(&m, {0.3f, -0.5f, 0.8f});
    sim_mat4_rotate(&m, 90, 0, 1, 0);
    sim_mat4_translate(&m, 0.25f, -0.9f, 0.1f);
    sim_mat4_rotate(&m, 33, 1, 0, 0);
    const SimMat4 inv = sim_mat4_inverse_rigid(m);
    const Vec3f points[] = {{0, 0, 0}, {1, -2, 3}, {-0.4f, 0.7f, 0.05f}};
    for (Vec3f p : points) {
        const Vec3f back = sim_mat4_point(inv, sim_mat4_point(m, p));
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
        EXPECT_NEAR(back.z, p.z, 1e-4f);
        const Vec3f v = sim_mat4_vector(inv, sim_mat4_vector(m, p));
        EXPECT_NEAR(v.x, p.x, 1e-5f);
        EXPECT_NEAR(v.y, p.y, 1e-5f);
        EXPECT_NEAR(v.z, p.z, 1e-5f);
    }
    // Nothing left to invert: NaN, never a crash.
    SimMat4 flat = sim_mat4_identity();
    sim_mat4_scale(&flat, 0, 0, 0);
    EXPECT_TRUE(std::isnan(sim_mat4_inverse_rigid(flat).c[0][0]));
}

} // namespace
