#pragma once
// The drawing benchmarks' window: a fixed-size GL 1.1 context made current on
// the calling thread, the extensions loaded, the window clock plugged in, the
// game's GL defaults set and vsync off. Each benchmark then sets up what it
// draws. Needs a display (xvfb-run). A frame figure includes the frame's
// buffer swap (swap_buffers), as the game's frame loop has it.

#include "core/window.h"
#include "render/frame_draw.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>

namespace bench {

inline bool open_gl_window(int width, int height, const char* title, bool visible = true) {
    if (!glfwInit()) return false;
    if (!visible) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!w) return false;
    glfwMakeContextCurrent(w);
    glfwSwapInterval(0);
    window_platform.time = glfwGetTime;
    glewExperimental = GL_TRUE;
    glewInit();
    glViewport(0, 0, width, height);
    render_gl_defaults();
    return true;
}

// Swaps the current window's buffers (vsync off); returns the seconds it took.
inline double swap_buffers() {
    const auto start = std::chrono::steady_clock::now();
    glfwSwapBuffers(glfwGetCurrentContext());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
