// The HUD and menu pictures. Most are drawn light grey or white on transparent
// because the client tints them (team colours on the map markers, yellow on
// the ammunition icons, the UI kit's text colour on the menu icons).

#include "assetgen.h"
#include "raster.h"
#include "rng.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// The shading steps are neutral greys, so the hue is left to the client's tint and only the light
// and dark parts come from here.
constexpr Rgba WHITE = rgba(255, 255, 255);
constexpr Rgba LIGHT = rgba(232, 232, 232);
constexpr Rgba MID = rgba(168, 168, 168);
constexpr Rgba SHADE = rgba(112, 112, 112);
constexpr Rgba OUTLINE = rgba(24, 24, 24, 0.9f);

// ---- HUD icons, 32 x 32 (drawn 32 px high at a 600 px tall window).

Image draw_health() {
    Image img(32, 32);
    Sdf cross = sdf_union(sdf_box(16, 16, 5, 13, 1), sdf_box(16, 16, 13, 5, 1));
    image_fill_outlined(img, cross, WHITE, OUTLINE, 1.5f);
    // The red cross is 2.5 px smaller than the white one on every side (half sizes 5 and 13 become
    // 2.5 and 10.5), which leaves an even white border.
    image_fill(img, sdf_union(sdf_box(16, 16, 2.5f, 10.5f), sdf_box(16, 16, 10.5f, 2.5f)), rgba(214, 36, 36));
    return img;
}

Image draw_block_icon() {
    Image img(32, 32);
    Sdf top_face = sdf_polygon({{16, 3}, {28, 9.5f}, {16, 16}, {4, 9.5f}});
    Sdf left_face = sdf_polygon({{4, 9.5f}, {16, 16}, {16, 29}, {4, 22.5f}});
    Sdf right_face = sdf_polygon({{16, 16}, {28, 9.5f}, {28, 22.5f}, {16, 29}});
    Sdf cube = sdf_union(top_face, sdf_union(left_face, right_face));
    // The dark silhouette of all three faces goes down first and the faces are painted over it.
    // They share the corner (16, 16) and their inner edges, so the outline shows only around the
    // outside of the cube.
    image_fill(img, cube, OUTLINE, 1.5f);
    image_fill(img, top_face, WHITE);
    image_fill(img, left_face, MID);
    image_fill(img, right_face, SHADE);
    return img;
}

Image draw_grenade_icon() {
    Image img(32, 32);
    Sdf body = sdf_union(sdf_circle(15, 19, 9.5f), sdf_box(15, 9, 3.5f, 3));
    Sdf lever = sdf_segment(18, 8, 24, 20, 1.5f);
    Sdf ring = sdf_ring(9, 7, 3.5f, 1.0f);
    Sdf all = sdf_union(body, sdf_union(lever, ring));
    image_fill(img, all, OUTLINE, 1.5f);
    image_fill(img, body, MID);
    image_fill(img, sdf_circle(12, 16, 4), LIGHT);
    // The groove bars are 24 px long, wider than the body, and are cut to it by the intersection,
    // so they end exactly on its curve. They come after the highlight circle so that they run
    // across it.
    for (float y : {15.5f, 20.5f, 25.0f}) image_fill(img, sdf_intersect(body, sdf_box(15, y, 12, 0.6f)), SHADE);
    image_fill(img, sdf_intersect(body, sdf_box(15, 19, 0.6f, 12)), SHADE);
    image_fill(img, lever, LIGHT);
    image_fill(img, ring, LIGHT);
    return img;
}

// One cartridge standing upright: case from y0 to y1, pointed bullet above it.
void cartridge(Image& img, float cx, float half_w, float tip, float neck, float base) {
    // y grows downward, so tip < neck < base must hold. The bullet reaches 1 px below the neck and
    // is painted after the shell, which hides the seam. With tip 2, neck 12 and base 30, the shell
    // is centred at 21 with half height 9, and the bullet's shoulders are at 11.
    Sdf bullet = sdf_polygon({{cx, tip}, {cx + half_w, neck - 1}, {cx + half_w, neck + 1}, {cx - half_w, neck + 1},
                              {cx - half_w, neck - 1}});
    Sdf shell = sdf_box(cx, (neck + base) * 0.5f, half_w, (base - neck) * 0.5f);
    Sdf all = sdf_union(bullet, shell);
    image_fill(img, all, OUTLINE, 1.2f);
    image_fill(img, shell, LIGHT);
    image_fill(img, bullet, MID);
    image_fill(img, sdf_box(cx, base - 1.5f, half_w, 0.8f), SHADE); // rim groove
}

Image draw_semi_ammo() {
    Image img(32, 32);
    // Centres at 8, 16 and 24 with bodies 5.2 px wide leave 2.8 px between neighbours for their
    // outlines.
    for (int i = 0; i < 3; i++) cartridge(img, 8.0f + 8.0f * i, 2.6f, 2.0f, 12.0f, 30.0f);
    return img;
}

Image draw_smg_ammo() {
    Image img(32, 32);
    // A magazine with a round on top.
    Sdf mag = sdf_polygon({{9, 9}, {21, 9}, {24, 30}, {12, 30}});
    image_fill_outlined(img, mag, MID, OUTLINE, 1.5f);
    image_fill(img, sdf_polygon({{11, 11}, {19, 11}, {21.5f, 28}, {13.5f, 28}}), LIGHT);
    for (float y : {15.0f, 19.0f, 23.0f}) image_fill(img, sdf_segment(12, y, 21, y + 1.5f, 0.6f), SHADE);
    // The box spans x 11.5 to 18.5 and the circle carries on to 21.5, giving a round lying on its
    // side with its nose to the right. Its lower edge, y = 9, is the top edge of the magazine.
    Sdf round = sdf_union(sdf_box(15, 6.5f, 3.5f, 2.5f), sdf_circle(19, 6.5f, 2.5f));
    image_fill_outlined(img, round, WHITE, OUTLINE, 1.2f);
    return img;
}

Image draw_shotgun_ammo() {
    Image img(32, 32);
    for (int i = 0; i < 2; i++) {
        float cx = 10.0f + 12.0f * i;
        Sdf hull = sdf_box(cx, 13.5f, 5, 11.5f, 1.5f);
        // The base covers y 23 to 30 and the hull y 2 to 25. The 2 px overlap avoids a gap, and
        // the base is filled after the hull so that its upper edge stays visible.
        Sdf base = sdf_box(cx, 26.5f, 5.5f, 3.5f, 0.5f);
        image_fill(img, sdf_union(hull, base), OUTLINE, 1.5f);
        image_fill(img, hull, MID);
        image_fill(img, sdf_box(cx - 2, 13.5f, 1.2f, 10), LIGHT);
        image_fill(img, base, WHITE);
        image_fill(img, sdf_box(cx, 24.0f, 5.5f, 0.6f), SHADE);
    }
    return img;
}

// ---- Scope pictures, 512 x 512: an opaque dark surround, a soft lens edge and
// a transparent view with the weapon's reticle. The surround reaches every
// border, so the first and last columns (which the HUD stretches to the window
// sides) are one uniform colour.

constexpr Rgba SURROUND = rgba(10, 10, 12);

// Alpha rises from 0 at distance radius - edge to 1 at radius, so 236 and 26 give a clear view up
// to 210 px and a solid surround from 236 px. Pixels in the outermost rows and columns are at
// least 255.5 px from the centre, so radius must not exceed that or the border stops being
// uniform. The edge width must be above zero because it is a divisor.
Image scope_base(float radius, float edge) {
    Image img(512, 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            float d = std::hypot(x + 0.5f - 256.0f, y + 0.5f - 256.0f);
            float a = std::clamp((d - (radius - edge)) / edge, 0.0f, 1.0f);
            // Smoothstep flattens both ends of the ramp, so no visible ring appears where the fade
            // starts or stops.
            a = a * a * (3 - 2 * a);
            if (a > 0) img.set(x, y, {SURROUND.r, SURROUND.g, SURROUND.b, a});
        }
    return img;
}

Image draw_rifle_scope() {
    Image img = scope_base(236, 26);
    constexpr Rgba LINE = rgba(8, 8, 8, 0.95f);
    // Fine crosshair, heavy posts toward the edge, dots every 24 px.
    image_fill(img, sdf_box(256, 256, 230, 0.8f), LINE);
    image_fill(img, sdf_box(256, 256, 0.8f, 230), LINE);
    for (float s : {-1.0f, 1.0f}) {
        // The posts run from 120 to 240 px from the centre, ending beyond the 236 px radius where
        // the surround is solid, so no gap shows at the rim. The dots below sit at 24, 48, 72 and
        // 96 px, and a fifth would land on the start of the post.
        image_fill(img, sdf_box(256 + s * 180, 256, 60, 3.5f), LINE);
        image_fill(img, sdf_box(256, 256 + s * 180, 3.5f, 60), LINE);
        for (int k = 1; k <= 4; k++) {
            image_fill(img, sdf_circle(256 + s * 24 * k, 256, 2.6f), LINE);
            image_fill(img, sdf_circle(256, 256 + s * 24 * k, 2.6f), LINE);
        }
    }
    return img;
}

Image draw_smg_scope() {
    // A reflex sight: a wide window, a red ring and a red dot.
    Image img = scope_base(214, 14);
    // The housing ring has radius 221, just outside the 214 px window, so it is painted on
    // surround that is already solid.
    image_fill(img, sdf_ring(256, 256, 221, 7), rgba(44, 46, 50));
    image_fill(img, sdf_ring(256, 256, 44, 1.6f), rgba(232, 40, 32, 0.9f));
    image_fill(img, sdf_circle(256, 256, 3.5f), rgba(255, 60, 48, 0.95f));
    for (float s : {-1.0f, 1.0f}) {
        // The four ticks span 50 to 66 px from the centre, starting just outside the red ring of
        // radius 44.
        image_fill(img, sdf_box(256 + s * 58, 256, 8, 1.2f), rgba(232, 40, 32, 0.9f));
        image_fill(img, sdf_box(256, 256 + s * 58, 1.2f, 8), rgba(232, 40, 32, 0.9f));
    }
    return img;
}

Image draw_shotgun_scope() {
    // A ghost ring over a front bead, with the barrel rib rising to it.
    Image img = scope_base(196, 22);
    image_fill(img, sdf_ring(256, 256, 204, 10), rgba(30, 30, 34));
    // The rib widens from 20 px at y = 268 to 88 px at the bottom border, which gives it
    // perspective. The bead is filled after it and stands on its upper end: centre 262 and radius
    // 6 put the bead's top at 256, the centre of the picture.
    image_fill(img, sdf_polygon({{246, 268}, {266, 268}, {300, 512}, {212, 512}}), rgba(26, 26, 30, 0.97f));
    image_fill_outlined(img, sdf_circle(256, 262, 6), rgba(244, 232, 170), rgba(20, 20, 20, 0.95f), 2);
    return img;
}

// ---- Small HUD parts.

Image draw_white() { return Image(8, 8, WHITE); }

// 16 x 16, drawn at its pixel size: white arms with a dark rim so it reads on
// bright sky and on dark ground alike.
Image draw_target() {
    Image img(16, 16);
    // The centre of a 16 px picture lies between pixels 7 and 8, so the arms are two pixels thick
    // to stay symmetric. They stop at 1 and 14, which leaves pixels 0 and 15 for the rim.
    // Coordinates of -1 or 16 are valid here and give false, so the neighbour test below needs no
    // bounds check.
    auto arm = [](int x, int y) {
        bool horizontal = (y == 7 || y == 8) && ((x >= 1 && x <= 5) || (x >= 10 && x <= 14));
        bool vertical = (x == 7 || x == 8) && ((y >= 1 && y <= 5) || (y >= 10 && y <= 14));
        return horizontal || vertical;
    };
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            if (arm(x, y)) {
                img.set(x, y, WHITE);
                continue;
            }
            // A pixel beside an arm, diagonals included, becomes rim. The middle four pixels (7
            // and 8 both ways) have no arm neighbour and stay untouched, so the exact aim point is
            // not covered.
            bool near = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) near = near || arm(x + dx, y + dy);
            if (near) img.set(x, y, rgba(0, 0, 0, 0.85f));
        }
    return img;
}

// 200 x 200, turned by the HUD so that its top points toward the damage.
Image draw_indicator() {
    Image img(200, 200);
    const float cx = 100, cy = 100;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Swapping the arguments and negating dy puts zero at the top, with positive angles to
            // the right, so fabs treats both sides alike.
            float angle = std::atan2(dx, -dy); // 0 straight up
            float r = std::hypot(dx, dy);
            // The arc fades to nothing at 0.7 radians either side of the top, and the band at
            // radii 71 and 85. The factors 1.6 and 2 with the clamp at 1 give a flat full-strength
            // core: up to about 0.26 radians sideways and from radius 74.5 to 81.5.
            float across = std::clamp(1.0f - std::fabs(angle) / 0.7f, 0.0f, 1.0f);
            float band = std::clamp(1.0f - std::fabs(r - 78.0f) / 7.0f, 0.0f, 1.0f);
            float a = std::min(1.0f, across * 1.6f) * std::min(1.0f, band * 2.0f);
            if (a > 0) img.blend(x, y, rgba(220, 28, 28, 0.85f), a);
        }
    // The arrowhead's tip is 97 px from the centre, inside the 100 px circle that stays within the
    // picture at every rotation.
    image_fill_outlined(img, sdf_polygon({{100, 3}, {114, 20}, {86, 20}}), rgba(236, 40, 36), rgba(60, 0, 0, 0.8f), 1.5f);
    return img;
}

// Map markers, 32 x 32 (drawn 12 px high at a 600 px tall window).

Image draw_player_arrow() {
    Image img(32, 32);
    // The point (16, 22) lies above the two tail corners at y = 29, which makes the polygon
    // concave and notches the tail.
    image_fill_outlined(img, sdf_polygon({{16, 2}, {28, 29}, {16, 22}, {4, 29}}), WHITE, OUTLINE, 2);
    return img;
}

Image draw_tent() {
    // Over a square in the team's colour: a white tent with a dark doorway.
    Image img(32, 32);
    image_fill_outlined(img, sdf_polygon({{16, 3}, {30, 27}, {2, 27}}), WHITE, OUTLINE, 2);
    image_fill(img, sdf_polygon({{16, 12}, {22, 27}, {10, 27}}), rgba(56, 56, 56));
    image_fill(img, sdf_box(16, 28.5f, 15, 1.2f), OUTLINE);
    return img;
}

Image draw_intel_icon() {
    Image img(32, 32);
    // The box keeps only the part of the ring above y = 12. The body starts at 11.5 and is filled
    // later, so it covers the cut ends of the handle.
    Sdf handle = sdf_intersect(sdf_ring(16, 11, 5, 1.8f), sdf_box(16, 7, 10, 5));
    Sdf body = sdf_box(16, 20, 13, 8.5f, 2);
    image_fill(img, sdf_union(handle, body), OUTLINE, 1.5f);
    image_fill(img, handle, MID);
    image_fill(img, body, LIGHT);
    image_fill(img, sdf_box(16, 20, 13, 1.2f), MID);
    image_fill(img, sdf_box(9, 13.5f, 1.5f, 1.5f), SHADE);
    image_fill(img, sdf_box(23, 13.5f, 1.5f, 1.5f), SHADE);
    return img;
}

Image draw_command() {
    // A flag on a pole; the HUD tints it with the owner's colour.
    Image img(32, 32);
    Sdf pole = sdf_box(8, 16, 1.2f, 13);
    Sdf flag = sdf_polygon({{9.5f, 4}, {28, 9}, {9.5f, 17}});
    Sdf base = sdf_box(8, 29, 5, 1.5f);
    image_fill(img, sdf_union(pole, sdf_union(flag, base)), OUTLINE, 1.5f);
    image_fill(img, pole, MID);
    image_fill(img, base, MID);
    image_fill(img, flag, WHITE);
    return img;
}

Image draw_tracer_icon() {
    Image img(32, 32);
    for (int y = 8; y < 31; y++) {
        float a = 1.0f - (y - 8) / 24.0f;
        // Each slice is the streak cut to exactly one pixel row, so neighbouring slices do not
        // overlap and add up. Alpha is 1 at y = 8 and about 0.08 at y = 30, since dividing by 24
        // keeps it above zero.
        image_fill(img, sdf_intersect(sdf_segment(16, 8, 16, 30, 1.6f), sdf_box(16, y + 0.5f, 3, 0.5f)),
                   rgba(255, 226, 120, a));
    }
    image_fill_outlined(img, sdf_polygon({{16, 2}, {22, 12}, {10, 12}}), rgba(255, 244, 190), rgba(60, 40, 0, 0.8f), 1);
    return img;
}

// ---- Menu pictures (png/ui), white on transparent for the kit's tint.

Image draw_wait() {
    Image img(64, 64);
    for (int i = 0; i < 8; i++) {
        // Dots go clockwise from the top in steps of 45 degrees, the first at alpha 0.2 and the
        // last, at the upper left, at 1. They reach 27 px from the centre, so the picture can turn
        // without clipping them.
        float a = i * PI / 4.0f;
        float alpha = 0.2f + 0.8f * i / 7.0f;
        image_fill(img, sdf_circle(32 + 22 * std::sin(a), 32 - 22 * std::cos(a), 5.0f), rgba(255, 255, 255, alpha));
    }
    return img;
}

Image draw_join() {
    Image img(32, 32);
    // The shaft ends at x = 18 and the head begins at 16, so the two overlap. As one union they
    // are filled once.
    image_fill(img, sdf_union(sdf_box(11, 16, 7, 3), sdf_polygon({{16, 6}, {28, 16}, {16, 26}})), WHITE);
    return img;
}

Image draw_reload() {
    Image img(32, 32);
    // The subtracted triangle starts at the ring's centre and opens a gap at the upper right. The
    // arrowhead's base at x = 20 spans y 1 to 13, centred on the ring, which passes there at about
    // y = 7.
    Sdf arc = sdf_subtract(sdf_ring(16, 16, 10, 2), sdf_polygon({{16, 16}, {32, 0}, {32, 10}}));
    image_fill(img, arc, WHITE);
    image_fill(img, sdf_polygon({{20, 1}, {30, 8}, {20, 13}}), WHITE);
    return img;
}

Image draw_input() {
    Image img(32, 32);
    // Subtracting a box 2 px smaller on each side leaves a 2 px frame with a transparent inside.
    // The bar at x 8 to 10 is the text caret.
    image_fill(img, sdf_subtract(sdf_box(16, 16, 14, 9, 2), sdf_box(16, 16, 12, 7, 1)), WHITE);
    image_fill(img, sdf_box(9, 16, 1, 5), WHITE);
    return img;
}

Image draw_box_empty() {
    Image img(32, 32);
    image_fill(img, sdf_subtract(sdf_box(16, 16, 12, 12, 2), sdf_box(16, 16, 10, 10, 1)), WHITE);
    return img;
}

Image draw_box_check() {
    Image img(32, 32);
    // Both strokes share the end point (13, 23), so the elbow is closed. The picture holds the
    // tick alone, without a frame.
    image_fill(img, sdf_union(sdf_segment(6, 16, 13, 23, 2.4f), sdf_segment(13, 23, 26, 8, 2.4f)), WHITE);
    return img;
}

Image draw_triangle(bool expanded) {
    Image img(32, 32);
    if (expanded) image_fill(img, sdf_polygon({{6, 10}, {26, 10}, {16, 23}}), WHITE);
    else image_fill(img, sdf_polygon({{10, 6}, {23, 16}, {10, 26}}), WHITE);
    return img;
}

Image draw_alert() {
    Image img(64, 64);
    Sdf triangle = sdf_polygon({{32, 5}, {60, 56}, {4, 56}});
    // The same triangle is filled twice, dark with 3 and then yellow with 1, so the dark one
    // remains as a rim. The order matters, because the reverse would bury the yellow.
    image_fill(img, triangle, rgba(30, 24, 8, 0.9f), 3);
    image_fill(img, triangle, rgba(250, 196, 40), 1);
    image_fill(img, sdf_polygon({{28.5f, 20}, {35.5f, 20}, {34, 40}, {30, 40}}), rgba(30, 24, 8));
    image_fill(img, sdf_circle(32, 47, 3.2f), rgba(30, 24, 8));
    return img;
}

// 512 x 512 and tileable: faint blocks on a 32 px grid (16 to a side, so the
// pattern wraps) with a soft bevel and fine grain. The menu draws it at half
// brightness, so it is kept light.
Image draw_background() {
    Image img(512, 512);
    Rng rng(rng_seed("ui/bg"));
    float block[16][16];
    // All 256 block shades are drawn from the generator before any grain. Changing the order of
    // the draws or loops changes the whole picture, although the seed is the same.
    for (auto& row : block)
        for (float& b : row) b = static_cast<float>(rng.range(-0.035, 0.035));
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            int bx = x / 32, by = y / 32, lx = x % 32, ly = y % 32;
            float v = 0.60f + block[by][bx];
            // Light top and left edges with dark bottom and right ones make each block look
            // raised. At the two corners where both apply they nearly cancel, at -0.01. With every
            // variation added, v stays between 0.49 and 0.70, so it needs no clamping.
            if (lx == 0 || ly == 0) v += 0.05f;
            if (lx == 31 || ly == 31) v -= 0.06f;
            v += static_cast<float>(rng.range(-0.015, 0.015));
            img.set(x, y, {v * 0.92f, v * 0.96f, v, 1.0f});
        }
    return img;
}

// The loading picture, 640 x 480 (4:3): blocky hills under a sky, two team
// flags and the title.
Image draw_splash() {
    const int W = 640, H = 480;
    Image img(W, H);
    Rng rng(rng_seed("splash"));
    for (int y = 0; y < H; y++) {
        // The sky gradient ends at y = 330 and stays constant below, where the hills cover most of
        // it.
        float t = std::min(1.0f, y / 330.0f);
        Rgba c{(62 + 112 * t) / 255.0f, (108 + 96 * t) / 255.0f, (186 + 48 * t) / 255.0f, 1.0f};
        for (int x = 0; x < W; x++) img.set(x, y, c);
    }
    image_fill(img, sdf_circle(520, 92, 60), rgba(255, 240, 190, 0.25f));
    image_fill(img, sdf_circle(520, 92, 34), rgba(255, 240, 186));
    for (int i = 0; i < 6; i++) {
        // A cloud is a row of puffs 18 px apart and 26 px wide, so they overlap. Odd puffs start
        // 10 px higher and are 10 px taller, which keeps a common flat bottom at cy + 14. A cloud
        // near a side may hang over it: cx = 0 with 6 puffs starts at x = -54.
        int cx = rng.below(W), cy = 40 + rng.below(150), n = 3 + rng.below(4);
        for (int k = 0; k < n; k++)
            image_rect(img, cx + k * 18 - n * 9, cy - (k % 2) * 10, 26, 14 + (k % 2) * 10, rgba(250, 250, 252, 0.75f));
    }
    // Smooth height profile from a few sines with random phases.
    auto profile = [&rng](int count, float base, float amp) {
        float p1 = static_cast<float>(rng.range(0, 6.28)), p2 = static_cast<float>(rng.range(0, 6.28));
        std::vector<float> h(count);
        for (int i = 0; i < count; i++)
            h[i] = base + amp * (0.6f * std::sin(i * 0.35f + p1) + 0.4f * std::sin(i * 0.83f + p2));
        return h;
    };
    std::vector<float> far = profile(W / 16 + 1, 290, 28);
    for (int i = 0; i * 16 < W; i++) {
        // Integer division snaps the height to steps of 8 px, so 285.7 becomes 280 and the ridge
        // looks built of blocks.
        int top = static_cast<int>(far[i]) / 8 * 8;
        image_rect(img, i * 16, top, 16, H - top, rgba(96, 128, 124));
        image_rect(img, i * 16, top, 16, 3, rgba(116, 150, 136));
    }
    const int B = 20; // near block size
    std::vector<float> near = profile(W / B + 1, 372, 58);
    // Columns must be below W / B = 32. Their ground height is noted while the near hills are
    // drawn, because the flags are painted later, over the water. A column outside the range would
    // leave its top at 0 and put the flag above the picture.
    int flag_column[2] = {5, 25};
    int flag_top[2] = {0, 0};
    for (int i = 0; i * B < W; i++) {
        int top = static_cast<int>(near[i]) / B * B;
        // Tops are multiples of 20 and so is H, so each column ends in a whole block at the bottom
        // edge. k is the depth: 0 is grass, 1 to 3 earth, and 4 or more stone. The same j goes to
        // all three channels, so blocks vary in brightness more than in hue.
        for (int y = top, k = 0; y < H; y += B, k++) {
            int j = rng.below(25) - 12;
            Rgba c = k == 0 ? rgba(84 + j, 154 + j, 62 + j) : (k < 4 ? rgba(136 + j, 98 + j, 62 + j) : rgba(122 + j, 122 + j, 128 + j));
            image_rect(img, i * B, y, B, B, c);
            image_rect(img, i * B, y, B, 2, rgba(255, 255, 255, 0.18f));
            image_rect(img, i * B, y + B - 2, B, 2, rgba(0, 0, 0, 0.22f));
            image_rect(img, i * B + B - 1, y, 1, B, rgba(0, 0, 0, 0.18f));
        }
        for (int f = 0; f < 2; f++)
            if (i == flag_column[f]) flag_top[f] = top;
    }
    image_rect(img, 0, 440, W, 40, rgba(46, 96, 170, 0.55f)); // water in the low ground
    const Rgba team[2] = {rgba(44, 96, 220), rgba(60, 176, 60)};
    for (int f = 0; f < 2; f++) {
        // The pole stands in the middle of its column: column 5 gives x = 110, a pole from 108 to
        // 112, and a pennant starting at its right edge.
        int x = flag_column[f] * B + B / 2, top = flag_top[f];
        image_rect(img, x - 2, top - 90, 4, 90, rgba(90, 80, 70));
        image_fill(img, sdf_polygon({{x + 2.0f, top - 88.0f}, {x + 46.0f, top - 74.0f}, {x + 2.0f, top - 60.0f}}), team[f]);
    }
    const char* title = "PITCHMOOR";
    int scale = 8, tw = image_text_width(title, scale), tx = (W - tw) / 2, ty = 96;
    // Nine dark copies at offsets -2, 0 and 2 form the outline. The half-transparent shadow comes
    // next and the light face last, so the face stays clean on top of both.
    for (int dy = -2; dy <= 2; dy += 2)
        for (int dx = -2; dx <= 2; dx += 2) image_text(img, title, tx + dx, ty + dy, scale, rgba(20, 24, 40));
    image_text(img, title, tx + 6, ty + 6, scale, rgba(20, 24, 40, 0.5f));
    image_text(img, title, tx, ty, scale, rgba(250, 244, 226));
    return img;
}

struct PictureFile {
    const char* path;
    // A plain function pointer takes no arguments, which is why the two triangle states get
    // wrappers of their own below.
    Image (*draw)();
};

Image draw_collapsed() { return draw_triangle(false); }
Image draw_expanded() { return draw_triangle(true); }

// Paths are relative to the output directory. An entry in another directory than png or png/ui
// also needs that directory made in pictures_write.
const PictureFile PICTURES[] = {
    {"png/splash.png", draw_splash},
    {"png/health.png", draw_health},
    {"png/block.png", draw_block_icon},
    {"png/grenade.png", draw_grenade_icon},
    {"png/semiammo.png", draw_semi_ammo},
    {"png/smgammo.png", draw_smg_ammo},
    {"png/shotgunammo.png", draw_shotgun_ammo},
    {"png/semi.png", draw_rifle_scope},
    {"png/smg.png", draw_smg_scope},
    {"png/shotgun.png", draw_shotgun_scope},
    {"png/white.png", draw_white},
    {"png/target.png", draw_target},
    {"png/indicator.png", draw_indicator},
    {"png/player.png", draw_player_arrow},
    {"png/medical.png", draw_tent},
    {"png/intel.png", draw_intel_icon},
    {"png/command.png", draw_command},
    {"png/tracer.png", draw_tracer_icon},
    {"png/ui/wait.png", draw_wait},
    {"png/ui/join.png", draw_join},
    {"png/ui/reload.png", draw_reload},
    {"png/ui/bg.png", draw_background},
    {"png/ui/input.png", draw_input},
    {"png/ui/box_empty.png", draw_box_empty},
    {"png/ui/box_check.png", draw_box_check},
    {"png/ui/collapsed.png", draw_collapsed},
    {"png/ui/expanded.png", draw_expanded},
    {"png/ui/alert.png", draw_alert},
};

} // namespace

// Stops at the first picture that cannot be written and leaves the earlier ones in place; the
// count is logged only when all succeed. Each image is a temporary, so only one finished picture
// is held at a time.
bool pictures_write(const std::string& out_dir) {
    if (!assetgen_make_dirs(out_dir + "/png/ui")) return false;
    for (const PictureFile& p : PICTURES)
        if (!image_write_png(out_dir + "/" + p.path, p.draw())) return false;
    log_info("assetgen: %zu pictures written", std::size(PICTURES));
    return true;
}
