/*
 * Thin wrappers that set or query the current OpenGL context and keep no state of their own; the
 * loader has to succeed before entry points it resolves, such as glGenBuffers, are called.
 */
#include "render/context.h"

#include "base/log.h"

#include <GL/glew.h>
#include <cstdlib>

bool render_load_extensions() {
    // Must be set before glewInit, which reads it while deciding which entry points to load.
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    // GLEW also reports failure when only the GLX part is unavailable; what
    // matters is that the core entry points were found.
    if (result != GLEW_OK && !glGenBuffers) {
        log_error("Could not load extended OpenGL functions!");
        return false;
    }
    return true;
}

void render_log_info() {
    auto text = [](GLenum name) {
        // glGetString returns null on error, for which %s has no defined result, hence the empty
        // string.
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    log_info("Vendor: %s", text(GL_VENDOR));
    log_info("Renderer: %s", text(GL_RENDERER));
    log_info("Version: %s", text(GL_VERSION));
}

int render_gl_major_version() {
    const GLubyte* version = glGetString(GL_VERSION);
    // atoi stops at the first non-digit, so "4.6.0" gives 4; a string starting with letters gives
    // 0.
    return version ? std::atoi(reinterpret_cast<const char*>(version)) : 0;
}

void render_set_multisample(bool on) {
    if (on)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
}

void render_drain_errors() {
    // Bounded: a context in an error state could keep reporting.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

void render_set_viewport(int width, int height) {
    glViewport(0, 0, width, height);
}

void render_set_color(float r, float g, float b, float a) {
    glColor4f(r, g, b, a);
}

void render_set_color_bytes(unsigned r, unsigned g, unsigned b, unsigned a) {
    // The casts keep the low 8 bits, so 256 becomes 0 instead of clamping to 255.
    glColor4ub(static_cast<GLubyte>(r), static_cast<GLubyte>(g), static_cast<GLubyte>(b), static_cast<GLubyte>(a));
}

// For example, 0x00FF8040 gives red 64, green 128, blue 255; the top byte is ignored.
void render_set_color_packed(unsigned color) {
    render_set_color_bytes(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, 255);
}
