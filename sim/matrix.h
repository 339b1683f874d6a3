#pragma once
// The 4 x 4 matrices the body hit boxes are placed with: column-major floats
// (c[column][row], the renderer's layout), post-multiplying translate, rotate
// and scale. Each operation is evaluated in the order the renderer's matrix
// stack evaluates it, so a box placed here sits where the drawn part is.
// Pure functions, any thread.

#include "sim/frames.h"

struct SimMat4 {
    float c[4][4];
};

SimMat4 sim_mat4_identity();
// m = m * T, m = m * R (angle in degrees about the axis, which need not be
// unit length; a zero axis rotates nothing), m = m * S.
void sim_mat4_translate(SimMat4* m, float x, float y, float z);
void sim_mat4_rotate(SimMat4* m, float angle_degrees, float x, float y, float z);
void sim_mat4_scale(SimMat4* m, float x, float y, float z);
// m * (p, 1) and m * (v, 0), dropping w (the matrices here are affine).
Vec3f sim_mat4_point(const SimMat4& m, Vec3f p);
Vec3f sim_mat4_vector(const SimMat4& m, Vec3f v);
// The inverse of a rotation times a uniform scale, plus a translation (every
// matrix the body parts are placed with). A matrix with no scale left gives
// NaN, which misses every box.
SimMat4 sim_mat4_inverse_rigid(const SimMat4& m);

// The turn that points a model's +x axis along a direction: first about +y by
// about_y, then about +z by about_z (degrees; about_z is 0 for a level
// direction, and both are 0 for a zero one). The renderer applies the same two
// rotations through its matrix stack.
struct SimOrient {
    float about_y;
    float about_z;
};
SimOrient sim_orient_angles(Vec3f dir);
// m = m * (the turn of sim_orient_angles(dir)).
void sim_mat4_orient(SimMat4* m, Vec3f dir);
