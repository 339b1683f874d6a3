/*
 * Builds and applies affine transforms. Translate, rotate and scale change the caller's matrix in
 * place by multiplying on the right, so the call made last acts first on a point. Orient turns a
 * direction into two angles and feeds them to rotate. The rigid inverse takes such a finished
 * matrix back, so that points and directions can be carried into model space.
 */
#include "sim/matrix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI_F = 3.14159265358979323846f;

// dest = m * r for a rotation r (its last column is (0, 0, 0, 1)); each
// column is summed x, then y, then z.
void mul_rot(SimMat4* m, const float r[3][3]) {
    // Each new column reads all three old ones, so the results wait here until the last is done.
    // Column 3 stays as it is, since a rotation about the origin does not move it.
    float out[3][4];
    for (int col = 0; col < 3; col++) {
        for (int row = 0; row < 4; row++) {
            float v = m->c[0][row] * r[col][0];
            v = v + m->c[1][row] * r[col][1];
            v = v + m->c[2][row] * r[col][2];
            out[col][row] = v;
        }
    }
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 4; row++) m->c[col][row] = out[col][row];
}

} // namespace

SimMat4 sim_mat4_identity() {
    SimMat4 m = {};
    m.c[0][0] = m.c[1][1] = m.c[2][2] = m.c[3][3] = 1.0f;
    return m;
}

void sim_mat4_translate(SimMat4* m, float x, float y, float z) {
    // Summed from the z column outwards, as the renderer's stack does.
    for (int row = 0; row < 4; row++) {
        // The offset runs along the matrix's current axes: after a scale of 0.1, translating by 5
        // moves 0.5. Float sums depend on their order, so regrouping these lines can change the
        // last bits.
        float v = m->c[3][row] + m->c[2][row] * z;
        v = v + m->c[1][row] * y;
        v = v + m->c[0][row] * x;
        m->c[3][row] = v;
    }
}

void sim_mat4_rotate(SimMat4* m, float angle_degrees, float x, float y, float z) {
    const float angle = angle_degrees * PI_F / 180.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float axis[3] = {0.0f, 0.0f, 0.0f};
    const float norm = std::sqrt(x * x + y * y + z * z);
    if (norm != 0.0f) {
        const float inv = 1.0f / norm;
        axis[0] = x * inv;
        axis[1] = y * inv;
        axis[2] = z * inv;
    }
    const float k = 1.0f - c;
    const float v[3] = {axis[0] * k, axis[1] * k, axis[2] * k};
    const float vs[3] = {axis[0] * s, axis[1] * s, axis[2] * s};
    float r[3][3];
    // Axis-angle form: the axis' outer product times 1 - c, then c on the diagonal and the sine
    // terms off it. 90 degrees about +y takes +x to -z.
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++) r[col][row] = axis[row] * v[col];
    r[0][0] += c;
    r[1][0] -= vs[2];
    r[2][0] += vs[1];
    r[0][1] += vs[2];
    r[1][1] += c;
    r[2][1] -= vs[0];
    r[0][2] -= vs[1];
    r[1][2] += vs[0];
    r[2][2] += c;
    mul_rot(m, r);
}

void sim_mat4_scale(SimMat4* m, float x, float y, float z) {
    const float f[3] = {x, y, z};
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 4; row++) m->c[col][row] *= f[col];
}

Vec3f sim_mat4_point(const SimMat4& m, Vec3f p) {
    float out[3];
    for (int row = 0; row < 3; row++) {
        float v = m.c[3][row] + m.c[2][row] * p.z;
        v = v + m.c[1][row] * p.y;
        v = v + m.c[0][row] * p.x;
        out[row] = v;
    }
    return {out[0], out[1], out[2]};
}

Vec3f sim_mat4_vector(const SimMat4& m, Vec3f d) {
    float out[3];
    for (int row = 0; row < 3; row++) {
        float v = m.c[2][row] * d.z;
        v = v + m.c[1][row] * d.y;
        v = v + m.c[0][row] * d.x;
        out[row] = v;
    }
    return {out[0], out[1], out[2]};
}

SimMat4 sim_mat4_inverse_rigid(const SimMat4& m) {
    // For A = s R the inverse is A^T / s^2; the translation follows from it.
    const float s2 = m.c[0][0] * m.c[0][0] + m.c[0][1] * m.c[0][1] + m.c[0][2] * m.c[0][2];
    // The first column's length stands for all three, hence the uniform scale. With scale 0.1, s2
    // is 0.01 and a diagonal 0.1 becomes 10.
    const float inv = 1.0f / s2;
    SimMat4 r = sim_mat4_identity();
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++) r.c[col][row] = m.c[row][col] * inv;
    const Vec3f t = sim_mat4_vector(r, {m.c[3][0], m.c[3][1], m.c[3][2]});
    r.c[3][0] = -t.x;
    r.c[3][1] = -t.y;
    r.c[3][2] = -t.z;
    return r;
}

SimOrient sim_orient_angles(Vec3f d) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
    SimOrient o;
    // Negated because a positive turn about +y takes +x towards -z: direction (0, 0, 1) gives -90.
    o.about_y = -std::atan2(d.z, d.x) * (180.0f / PI_F);
    // Rounding can leave a unit y a hair beyond 1.
    o.about_z = d.y != 0.0f ? std::asin(std::clamp(d.y, -1.0f, 1.0f)) * (180.0f / PI_F) : 0.0f;
    return o;
}

void sim_mat4_orient(SimMat4* m, Vec3f dir) {
    const SimOrient o = sim_orient_angles(dir);
    // Heading before tilt: the tilt then acts about the already turned z axis.
    sim_mat4_rotate(m, o.about_y, 0.0f, 1.0f, 0.0f);
    if (o.about_z != 0.0f) sim_mat4_rotate(m, o.about_z, 0.0f, 0.0f, 1.0f);
}
