#pragma once
// The one real window of the drawing tests: a GLFW window with the client's
// OpenGL context (GlWindowTest, 800 x 600, the start-up GL state and fresh
// settings), read-back helpers, and the mesh tests' 64 x 64 variant with one
// pixel per unit (MeshGlTest). Under Xvfb the 1.1 hint yields Mesa's
// compatibility profile; each test gets a fresh window.

#include "core/config.h"
#include "base/log.h"
#include "core/window.h"
#include "render/matrix.h"
#include "render/displaylist.h"
#include "render/frame_draw.h"
#include "support/log_capture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline bool near_color(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class GlWindowTest : public ::testing::Test {
protected:
    static constexpr int WIDTH = 800;
    static constexpr int HEIGHT = 600;

    void SetUp() override { open_window(WIDTH, HEIGHT); }

    void open_window(int width, int height) {
        config_defaults(settings);
        settings.xres = width;
        settings.yres = height;
        ASSERT_TRUE(glfwInit()) << "no display: run under xvfb-run";
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfw_window_ = glfwCreateWindow(width, height, "render test", nullptr, nullptr);
        ASSERT_NE(glfw_window_, nullptr);
        glfwMakeContextCurrent(glfw_window_);
        // The program's timer, as start-up plugs it in.
        window_platform.time = glfwGetTime;
        glewExperimental = GL_TRUE;
        glew_status_ = glewInit();
        ASSERT_NE(glGenBuffers, nullptr);
        glViewport(0, 0, width, height);
        render_gl_defaults();
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        displaylist_choose_path(version ? std::atoi(version) : 1, settings.force_displaylist);
    }

    void TearDown() override {
        window_platform.time = nullptr;
        if (glfw_window_) glfwDestroyWindow(glfw_window_);
        glfw_window_ = nullptr;
        glfwTerminate();
    }

    // The 2D layer's projection: window pixels, origin bottom-left.
    void begin_2d() {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        matrix_ortho(matrix_projection, 0, static_cast<float>(settings.xres), 0, static_cast<float>(settings.yres), -1,
                     1);
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        matrix_upload();
        matrix_upload_projection();
    }

    void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The whole colour buffer, bottom row first.
    std::vector<unsigned char> read_all() {
        std::vector<unsigned char> rgba(static_cast<size_t>(settings.xres) * settings.yres * 4);
        EXPECT_TRUE(render_read_pixels(settings.xres, settings.yres, rgba.data()));
        return rgba;
    }

    // Pixel (x, y) with y counted from the bottom.
    Rgb pixel(int x, int y) {
        unsigned char p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // Pixels differing from `background` by more than `tolerance`, within a box.
    int count_not(const std::vector<unsigned char>& rgba, Rgb background, int tolerance, int x0 = 0, int y0 = 0,
                  int x1 = -1, int y1 = -1) {
        if (x1 < 0) x1 = settings.xres;
        if (y1 < 0) y1 = settings.yres;
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * settings.xres + x) * 4];
                if (!near_color({p[0], p[1], p[2]}, background, tolerance)) n++;
            }
        return n;
    }

    // Keeps the current picture as build/run/test-artifacts/<name>.png.
    void save_png(const std::string& name) {
        std::vector<unsigned char> rgba = read_all();
        const int w = settings.xres, h = settings.yres;
        std::vector<unsigned char> flipped(rgba.size());
        for (int y = 0; y < h; y++)
            std::copy_n(&rgba[static_cast<size_t>(h - 1 - y) * w * 4], w * 4, &flipped[static_cast<size_t>(y) * w * 4]);
        std::filesystem::create_directories(PM_RUN_DIR "/test-artifacts");
        const std::string path = std::string(PM_RUN_DIR "/test-artifacts/") + name + ".png";
        lodepng_encode32_file(path.c_str(), flipped.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    }

    GLFWwindow* glfw_window_ = nullptr;
    GLenum glew_status_ = GLEW_OK;
};

// The mesh tests' window: 64 x 64 pixels, one pixel per unit of an
// orthographic projection (0, 0 bottom left), no culling or depth test, and
// every GLFW error a failure.
class MeshGlTest : public GlWindowTest {
protected:
    static constexpr int SIZE = 64;

    void SetUp() override {
        glfwSetErrorCallback([](int code, const char* text) { ADD_FAILURE() << "GLFW error " << code << ": " << text; });
        open_window(SIZE, SIZE);
        if (HasFatalFailure()) return;
        ASSERT_EQ(glew_status_, static_cast<GLenum>(GLEW_OK));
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
        GlWindowTest::TearDown();
        glfwSetErrorCallback(nullptr);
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
