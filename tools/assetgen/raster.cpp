/*
 * Draws float RGBA pictures in software and packs them as PNG bytes. Shapes are closures that
 * return a signed distance; they combine through min and max, and image_fill samples the result
 * once per pixel and turns distance into coverage. Filled shapes, rectangles and text all end in
 * Image::blend, so later calls lie over earlier ones. Channels stay floats with straight alpha
 * until image_encode_png clamps and rounds them to bytes.
 */
#include "raster.h"

#include "assetgen.h"
#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <lodepng.h>

// The cast on the first factor makes the whole product size_t, so a large picture cannot overflow
// int.
Image::Image(int w, int h, Rgba fill) : width(w), height(h), px(static_cast<size_t>(w) * h * 4) {
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = fill.r;
        px[i + 1] = fill.g;
        px[i + 2] = fill.b;
        px[i + 3] = fill.a;
    }
}

Rgba Image::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return TRANSPARENT;
    const float* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Image::set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// With straight alpha the mixed colour must be divided by the resulting alpha. White at coverage
// 0.5 over opaque black gives sa 0.5, da 0.5, oa 1 and a mid grey; over a transparent pixel da is
// 0, so the colour stays pure white at alpha 0.5, with no dark fringe.
void Image::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
    // Also protects the division below: zero source alpha over a transparent pixel would make oa
    // 0.
    if (sa <= 0.0f) return;
    float* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    float da = p[3] * (1.0f - sa);
    float oa = sa + da;
    p[0] = (c.r * sa + p[0] * da) / oa;
    p[1] = (c.g * sa + p[1] * da) / oa;
    p[2] = (c.b * sa + p[2] * da) / oa;
    p[3] = oa;
}

Sdf sdf_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// Measures to a box shrunk by `corner`, then subtracts `corner` to round it. With half_w 10,
// half_h 6 and corner 2, a point 13 right of the centre has qx 5 and qy -4, giving 5 - 2 = 3
// outside; the centre itself gives -4 - 2 = -6.
Sdf sdf_box(float cx, float cy, float half_w, float half_h, float corner) {
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - half_w + corner;
        float qy = std::fabs(y - cy) - half_h + corner;
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - corner;
    };
}

Sdf sdf_segment(float ax, float ay, float bx, float by, float half_width) {
    return [=](float x, float y) {
        float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        float len2 = dx * dx + dy * dy;
        // Clamping t to the segment's ends gives round caps. When both ends coincide, t stays 0
        // and the shape is a disc.
        float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
        return std::hypot(px - dx * t, py - dy * t) - half_width;
    };
}

// The nearest edge gives the distance and an even-odd crossing count gives the sign, so the
// winding direction does not matter.
Sdf sdf_polygon(std::vector<std::pair<float, float>> pts) {
    return [pts = std::move(pts)](float x, float y) {
        float d = 1e30f;
        bool inside = false;
        size_t n = pts.size();
        // j trails i by one and starts at the last point, which closes the outline. With no points
        // the loop never runs and the distance stays huge, so nothing is painted.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            float ex = pts[j].first - pts[i].first, ey = pts[j].second - pts[i].second;
            float wx = x - pts[i].first, wy = y - pts[i].second;
            float len2 = ex * ex + ey * ey;
            float t = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0f, 1.0f) : 0.0f;
            d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
            // The strict test on both ends counts a vertex lying exactly at y for one side only,
            // and it rules out horizontal edges, so ey is never 0 in the division.
            bool yi = pts[i].second > y, yj = pts[j].second > y;
            if (yi != yj) {
                float cross_x = pts[i].first + (y - pts[i].second) * ex / ey;
                if (x < cross_x) inside = !inside;
            }
        }
        return inside ? -d : d;
    };
}

Sdf sdf_ring(float cx, float cy, float r, float half_width) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - half_width; };
}

Sdf sdf_union(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}
// Negating b turns it inside out. A positive `grow` in image_fill therefore widens a but narrows
// the hole cut by b.
Sdf sdf_subtract(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}
Sdf sdf_intersect(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

void image_fill(Image& img, const Sdf& shape, Rgba colour, float grow) {
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            // Samples at the pixel centre. A centre right on the edge gets coverage 0.5, one 0.25
            // pixels outside gets 0.25, and from 0.5 outwards nothing is drawn.
            float d = shape(x + 0.5f, y + 0.5f) - grow;
            float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (coverage > 0.0f) img.blend(x, y, colour, coverage);
        }
}

// The outline pass covers the whole grown shape, not just the rim, so it must come first, and a
// translucent fill lets the outline colour show through.
void image_fill_outlined(Image& img, const Sdf& shape, Rgba fill, Rgba outline, float width) {
    image_fill(img, shape, outline, width);
    image_fill(img, shape, fill);
}

// Parts outside the picture are dropped by blend, and a zero or negative size draws nothing.
void image_rect(Image& img, int x0, int y0, int w, int h, Rgba colour) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) img.blend(x, y, colour);
}

namespace {

struct Glyph {
    char c;
    const char* rows[7];
};

const Glyph GLYPHS[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
};

const Glyph* glyph_find(char c) {
    for (const Glyph& g : GLYPHS)
        if (g.c == c) return &g;
    return nullptr;
}

} // namespace

int image_text_width(const char* text, int scale) {
    int n = static_cast<int>(std::strlen(text));
    // Each character advances 6 columns, 5 of glyph and 1 of gap, and the last gap is dropped: two
    // characters at scale 2 take (12 - 1) * 2 = 22 pixels.
    return n > 0 ? (n * 6 - 1) * scale : 0;
}

void image_text(Image& img, const char* text, int x, int y, int scale, Rgba colour) {
    for (int i = 0; text[i]; i++) {
        const Glyph* g = glyph_find(text[i]);
        // A character without a glyph, such as a space, still uses up its cell because the
        // position comes from i.
        if (!g) continue;
        int gx = x + i * 6 * scale;
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g->rows[row][col] == '#') image_rect(img, gx + col * scale, y + row * scale, scale, scale, colour);
    }
}

std::vector<uint8_t> image_encode_png(const Image& img) {
    std::vector<unsigned char> raw(static_cast<size_t>(img.width) * img.height * 4);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = static_cast<unsigned char>(std::lround(std::clamp(img.px[i], 0.0f, 1.0f) * 255.0f));
    // Colour under fully transparent pixels is irrelevant; zero it so that the
    // files compress well and never carry leftovers.
    for (size_t i = 0; i < raw.size(); i += 4)
        if (raw[i + 3] == 0) raw[i] = raw[i + 1] = raw[i + 2] = 0;
    // Always 8-bit RGBA, not the smallest type LodePNG would pick, so every
    // picture has the layout the client's textures use.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    // info_raw describes the bytes passed in and info_png those stored; both name the same layout,
    // so no conversion takes place.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, raw, static_cast<unsigned>(img.width), static_cast<unsigned>(img.height), state);
    if (error) {
        log_error("assetgen: PNG encoding failed (%u): %s", error, lodepng_error_text(error));
        return {};
    }
    return png;
}

bool image_write_png(const std::string& path, const Image& img) {
    std::vector<uint8_t> png = image_encode_png(img);
    // An encoded PNG always has at least its signature, so empty can only mean failure.
    if (png.empty()) return false;
    return assetgen_write_file(path, png);
}
