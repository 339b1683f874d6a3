/*
 * Wraps cglm and the fixed-function matrix calls of OpenGL around three global matrices that start
 * as identity. Callers change a matrix in memory, saving and restoring it with push and pop, and
 * GL sees nothing of it until one of the upload functions runs.
 */
#include "render/matrix.h"

#include "base/log.h"

#include <GL/glew.h>
#include <cglm/cglm.h>
#include <cstring>

mat4 matrix_projection = GLM_MAT4_IDENTITY_INIT;
mat4 matrix_view = GLM_MAT4_IDENTITY_INIT;
mat4 matrix_model = GLM_MAT4_IDENTITY_INIT;
int matrix_stack_depth = 0;

namespace {
mat4 matrix_stack[MATRIX_STACK_SIZE];
}

void matrix_push(mat4 m) {
    if (matrix_stack_depth >= MATRIX_STACK_SIZE) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    // The depth is both the number of saved matrices and the index of the next free slot.
    glm_mat4_copy(m, matrix_stack[matrix_stack_depth++]);
}

void matrix_pop(mat4 m) {
    if (matrix_stack_depth < 1) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    glm_mat4_copy(matrix_stack[--matrix_stack_depth], m);
}

void matrix_identity(mat4 m) {
    glm_mat4_identity(m);
}

void matrix_translate(mat4 m, float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_translate(m, v);
}

void matrix_rotate(mat4 m, float angle_degrees, float x, float y, float z) {
    vec3 axis = {x, y, z};
    glm_rotate(m, glm_rad(angle_degrees), axis);
}

void matrix_scale(mat4 m, float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_scale(m, v);
}

void matrix_multiply(mat4 m, mat4 by) {
    // cglm allows the destination to be one of the operands.
    glm_mat4_mul(m, by, m);
}

void matrix_ortho(mat4 m, float left, float right, float bottom, float top, float near_z, float far_z) {
    glm_ortho(left, right, bottom, top, near_z, far_z, m);
}

void matrix_perspective(mat4 m, float fovy_radians, float aspect, float near_z, float far_z) {
    glm_perspective(fovy_radians, aspect, near_z, far_z, m);
}

void matrix_lookat(mat4 m, float eye_x, float eye_y, float eye_z, float center_x, float center_y, float center_z,
                   float up_x, float up_y, float up_z) {
    vec3 eye = {eye_x, eye_y, eye_z};
    vec3 center = {center_x, center_y, center_z};
    vec3 up = {up_x, up_y, up_z};
    glm_lookat(eye, center, up, m);
}

void matrix_vector(mat4 m, const float in[4], float out[4]) {
    // Working on local copies lets in and out be the same array.
    vec4 v = {in[0], in[1], in[2], in[3]};
    vec4 r;
    glm_mat4_mulv(m, v, r);
    std::memcpy(out, r, sizeof r);
}

void matrix_upload() {
    // GL multiplies on the right, so a vertex passes through the model transform first, then the
    // view. The matrix mode stays GL_MODELVIEW.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&matrix_view[0][0]);
    glMultMatrixf(&matrix_model[0][0]);
}

void matrix_upload_projection() {
    // The matrix mode stays GL_PROJECTION afterwards.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&matrix_projection[0][0]);
}
