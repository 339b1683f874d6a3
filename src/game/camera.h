#pragma once
// The camera: five modes, mouse look, per-step update, view and projection
// matrices and the frustum planes. Main thread only.

#include "core/coords.h"

enum CameraMode { CAM_OVERVIEW = 0, CAM_FIRST_PERSON = 1, CAM_FREE = 2, CAM_FOLLOW = 3, CAM_DEATHFALL = 4 };

struct Camera {
    float pitch; // from straight up, [0.005, 3.14]; 1.5707 level
    float yaw;   // [0, 6.283)
    Vec3f position;
    int mode;
    Vec3f velocity;
    int follow_id;
    bool follow_attached;
    float follow_distance;
    Vec3f free_step;
    Vec3f fall_velocity;
    float frustum[6][4]; // normalised planes a, b, c, d
};

extern Camera camera;

// Whether mouse movement turns the camera (false while the cursor is released
// for menus or the exit prompt). Set by the in-game screen.
extern bool camera_look_enabled;

void camera_reset();
void camera_mouse_moved(double x, double y);
void camera_update(float step);
void camera_apply();
// 0 outside the frustum, 1 partly inside, 2 fully inside.
int camera_box_visible(float x, float y, float z, float w, float h);
// direction: 0 primary (backward), 1 middle (nearest), 2 secondary (forward).
void camera_pick_follow(int direction);
void camera_start_deathfall(int killer_id);
// The view direction of the current angles.
Vec3f camera_direction();
