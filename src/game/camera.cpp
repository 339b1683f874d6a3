#include "game/camera.h"

#include <cstring>

Camera camera;
bool camera_look_enabled = true;

void camera_reset() {
    std::memset(&camera, 0, sizeof camera);
    camera.pitch = 1.79f;
    camera.yaw = 2.04f;
    camera.position = {256.0f, 60.0f, 256.0f};
    camera.mode = CAM_FREE;
}
