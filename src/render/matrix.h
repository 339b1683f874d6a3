#pragma once
// The matrices shared by every renderer: projection, view, the current model
// transform and an 8-slot stack. Column-major 4 x 4 floats (cglm layout).
// Main thread only.

#include <cglm/types.h>

extern mat4 matrix_projection;
extern mat4 matrix_view;
extern mat4 matrix_model;

constexpr int MATRIX_STACK_SIZE = 8;
extern int matrix_stack_depth;

// Overflow and underflow log "Matrix stack overflow!" / "Matrix stack underflow!"
// at the fatal level and leave the matrix unchanged; the program goes on.
void matrix_push(mat4 m);
void matrix_pop(mat4 m);

void matrix_identity(mat4 m);
// Post-multiplications: m = m * T.
void matrix_translate(mat4 m, float x, float y, float z);
void matrix_rotate(mat4 m, float angle_degrees, float x, float y, float z);
void matrix_scale(mat4 m, float x, float y, float z);
void matrix_multiply(mat4 m, mat4 by);
// Replace m with a projection.
void matrix_ortho(mat4 m, float left, float right, float bottom, float top, float near_z, float far_z);
void matrix_perspective(mat4 m, float fovy_radians, float aspect, float near_z, float far_z);
void matrix_lookat(mat4 m, float eye_x, float eye_y, float eye_z, float center_x, float center_y, float center_z,
                   float up_x, float up_y, float up_z);
// m * (x, y, z, w), result in out[4].
void matrix_vector(mat4 m, const float in[4], float out[4]);

// GL modelview = view * model.
void matrix_upload();
// GL projection = matrix_projection.
void matrix_upload_projection();
