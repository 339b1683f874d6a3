#pragma once
// RGBA pictures drawn from signed distance functions (negative inside), with
// one pixel of antialiasing. Rows run top to bottom, as in the PNG file and as
// the client maps textures (v = 0 at the top of a drawn rectangle).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    float r, g, b, a; // 0..1, straight (not premultiplied) alpha
};

constexpr Rgba rgba(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
constexpr Rgba TRANSPARENT{0, 0, 0, 0};

struct Image {
    int width = 0, height = 0;
    std::vector<float> px; // 4 floats per pixel

    Image(int w, int h, Rgba fill = TRANSPARENT);
    Rgba get(int x, int y) const;
    void set(int x, int y, Rgba c);
    // Source-over with the colour's alpha scaled by coverage (0..1).
    void blend(int x, int y, Rgba c, float coverage = 1.0f);
};

// Distance in pixels from a point (pixel centres sit at +0.5) to a shape.
using Sdf = std::function<float(float x, float y)>;

Sdf sdf_circle(float cx, float cy, float r);
Sdf sdf_box(float cx, float cy, float half_w, float half_h, float corner = 0.0f);
Sdf sdf_segment(float ax, float ay, float bx, float by, float half_width);
Sdf sdf_polygon(std::vector<std::pair<float, float>> points);
// Annulus between radius r - half_width and r + half_width.
Sdf sdf_ring(float cx, float cy, float r, float half_width);
Sdf sdf_union(Sdf a, Sdf b);
Sdf sdf_subtract(Sdf a, Sdf b);
Sdf sdf_intersect(Sdf a, Sdf b);

// Fills the shape grown by `grow` pixels.
void image_fill(Image& img, const Sdf& shape, Rgba colour, float grow = 0.0f);
// The shape in `fill` over a `width`-pixel rim of `outline`.
void image_fill_outlined(Image& img, const Sdf& shape, Rgba fill, Rgba outline, float width);
void image_rect(Image& img, int x0, int y0, int w, int h, Rgba colour);

// A 5 x 7 pixel font with the few glyphs the pictures need (capitals, digits,
// '?'); each glyph cell is `scale` pixels, text starts at (x, y) top-left.
void image_text(Image& img, const char* text, int x, int y, int scale, Rgba colour);
int image_text_width(const char* text, int scale);

std::vector<uint8_t> image_encode_png(const Image& img);
bool image_write_png(const std::string& path, const Image& img);
