#pragma once
// A real GLFW window with a GL context for the mesh drawing tests: 64 x 64
// pixels, one pixel per unit of an orthographic projection (0, 0 bottom left).

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class MeshGlTest : public testing::Test {
protected:
    static constexpr int SIZE = 64;
    GLFWwindow* window_ = nullptr;

    void SetUp() override {
        glfwSetErrorCallback([](int code, const char* text) { ADD_FAILURE() << "GLFW error " << code << ": " << text; });
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        window_ = glfwCreateWindow(SIZE, SIZE, "mesh test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        glfwMakeContextCurrent(window_);
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SIZE, 0, SIZE, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        clear();
    }

    void TearDown() override {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }

    static int gl_major() {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return version ? std::atoi(version) : 0;
    }

    static void clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

    // The whole framebuffer as RGBA bytes, row 0 at the bottom.
    static std::vector<uint8_t> pixels() {
        glFinish();
        std::vector<uint8_t> p(SIZE * SIZE * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    // Packed like the tesselator's colours (red in the low byte), alpha ignored.
    static uint32_t pixel(const std::vector<uint8_t>& p, int x, int y) {
        const uint8_t* c = &p[(y * SIZE + x) * 4];
        return c[0] | (c[1] << 8) | (c[2] << 16) | (0xFFu << 24);
    }

    static int lit_pixels(const std::vector<uint8_t>& p) {
        int n = 0;
        for (int i = 0; i < SIZE * SIZE; i++) n += (p[i * 4] | p[i * 4 + 1] | p[i * 4 + 2]) != 0;
        return n;
    }
};
