#pragma once
// The camera: five modes, mouse look, per-step update, what the frame looks
// through and the frustum test. Main thread only.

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
    float frustum[6][4]; // normalised planes a, b, c, d; written by camera_apply
};

extern Camera camera;

// Any connected player on a side may be followed, whatever the local
// player's team (demo playback watches everyone). Off in a game.
extern bool camera_follow_any;

// Whether mouse movement turns the camera (false while the cursor is released
// for menus or the exit prompt). Set by the in-game screen.
extern bool camera_look_enabled;

void camera_reset();
// Cursor position in window pixels. Turns the camera only while
// camera_look_enabled; the first report ever only sets the origin.
void camera_mouse_moved(double x, double y);
// The current mode's update for a variable step of `step` seconds. In first
// person it smooths the local look and sits at the local eye; the keys become
// the player's buttons in the game step (game/game_step.h), not here.
void camera_update(float step);
// The first-person camera at the local player's eye, moving with its body.
void camera_first_person_follow();
// What the frame looks through, from the mode and the player viewed (render
// frame); the renderer's camera_apply (render/view.h) turns it into matrices.
struct CameraView {
    float fov;     // vertical field of view, radians (zoomed while the viewed player aims)
    bool overview; // straight down onto `eye`, -z at the top of the screen
    Vec3f eye;     // otherwise from eye toward centre, +y up
    Vec3f centre;
};
CameraView camera_view();
// The box [x - w, x + w] x [y - w, y + h] x [z - w, z + w] (render frame) against
// `frustum` as the last camera_apply left it: 0 outside, 1 partly inside, 2
// fully inside.
int camera_box_visible(float x, float y, float z, float w, float h);
// Spectator modes only. direction: 0 primary (previous valid slot), 1 middle
// (nearest alive one, orbit mode only), 2 secondary (next valid slot).
void camera_pick_follow(int direction);
// The local player died; killer_id is the killer's slot, or the local slot
// (or anything outside 0..255) for a death without another player.
void camera_start_deathfall(int killer_id);
// The view direction of the current angles.
Vec3f camera_direction();
// Turns the camera by the given angles (radians), then keeps pitch and yaw in
// their ranges as mouse look does (the recoil of a shot).
void camera_turn(float yaw, float pitch);
