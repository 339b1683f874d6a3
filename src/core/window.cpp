#include "core/window.h"

#include <GLFW/glfw3.h>

GLFWwindow* window = nullptr;

float window_time() {
    return static_cast<float>(glfwGetTime());
}

double window_time_precise() {
    return glfwGetTime();
}
