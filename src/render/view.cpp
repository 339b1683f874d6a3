/*
 * Turns the camera's current view into the projection, view and model matrices and derives the
 * culling planes from their product, so that culling agrees with what is drawn. view_eye goes the
 * other way and recovers the eye from matrix_view, so it is meaningful only after camera_apply.
 */
#include "render/view.h"

#include "core/config.h"
#include "game/camera.h"
#include "render/matrix.h"

#include <cmath>
#include <cstring>

void camera_apply() {
    const CameraView view = camera_view();
    // A window without height gets aspect 1 instead of a division by zero.
    const float aspect =
        settings.yres > 0 ? static_cast<float>(settings.xres) / static_cast<float>(settings.yres) : 1.0f;
    matrix_perspective(matrix_projection, view.fov, aspect, 0.1f, settings.render_distance + 64.0f);

    if (view.overview) {
        // Straight down with -z at the top of the screen.
        matrix_identity(matrix_view);
        matrix_rotate(matrix_view, 90.0f, 1.0f, 0.0f, 0.0f);
        matrix_translate(matrix_view, -view.eye.x, -view.eye.y, -view.eye.z);
    } else {
        matrix_lookat(matrix_view, view.eye.x, view.eye.y, view.eye.z, view.centre.x, view.centre.y, view.centre.z,
                      0.0f, 1.0f, 0.0f);
    }

    matrix_identity(matrix_model);

    mat4 m;
    std::memcpy(m, matrix_projection, sizeof m);
    matrix_multiply(m, matrix_view);
    matrix_multiply(m, matrix_model);
    // Column-major: row r is m[0][r], m[1][r], m[2][r], m[3][r].
    auto row = [&m](int r, int c) { return m[c][r]; };
    static constexpr int PLANE_ROW[6] = {0, 0, 1, 1, 2, 2};
    static constexpr float PLANE_SIGN[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    // Each plane is row 3 plus or minus another row of the clip matrix, positive on the inside.
    // The order is right, left, bottom, top, far, near: i = 0 gives w - x >= 0, the right side.
    for (int i = 0; i < 6; i++) {
        float plane[4];
        for (int c = 0; c < 4; c++) plane[c] = row(3, c) + PLANE_SIGN[i] * row(PLANE_ROW[i], c);
        // Dividing by the normal's length makes a plane's value at a point a distance in world
        // units, comparable with box sizes.
        const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        for (int c = 0; c < 4; c++) camera.frustum[i][c] = len > 0.0f ? plane[c] / len : plane[c];
    }
}

Vec3f view_eye() {
    // matrix_view is a rotation R then a translation t: the eye is -R^T t.
    const float t[3] = {matrix_view[3][0], matrix_view[3][1], matrix_view[3][2]};
    float eye[3];
    for (int i = 0; i < 3; i++) eye[i] = -(matrix_view[i][0] * t[0] + matrix_view[i][1] * t[1] + matrix_view[i][2] * t[2]);
    return {eye[0], eye[1], eye[2]};
}
