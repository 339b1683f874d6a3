#pragma once
// The frame's view: the camera (game/camera.h) as matrices. Main thread only.

#include "core/coords.h"

// Builds matrix_projection (perspective: the view's field of view, the window's
// aspect, near plane 0.1, far plane render distance + 64) and matrix_view from
// camera_view(), resets matrix_model to identity and stores the six frustum
// planes in camera.frustum. Makes no GL call: the frame uploads the matrices.
void camera_apply();

// The eye of matrix_view (its inverse applied to the origin), render frame.
Vec3f view_eye();
