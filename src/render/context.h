#pragma once
// The OpenGL context's start-up steps and small state switches that code
// outside the renderer needs. Main thread, with the context current.

// Loads the entry points beyond 1.1; false (after logging
// "Could not load extended OpenGL functions!") when the loader fails.
bool render_load_extensions();
// Logs the vendor, renderer and version strings.
void render_log_info();
// The leading integer of the GL version string (0 when unknown).
int render_gl_major_version();
void render_set_multisample(bool on);
// Reads and discards pending GL errors.
void render_drain_errors();
void render_set_viewport(int width, int height);

// The current GL colour, for code outside the renderer that draws text and
// rectangles through the 2D functions.
void render_set_color(float r, float g, float b, float a = 1.0f);
void render_set_color_bytes(unsigned r, unsigned g, unsigned b, unsigned a = 255);
// Red in the low byte, then green, then blue (alpha 255).
void render_set_color_packed(unsigned color);
