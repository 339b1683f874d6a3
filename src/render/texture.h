#pragma once
// Every 2D image the client draws, the generated textures, and the functions
// that draw window-space rectangles (origin bottom-left, y up; a rectangle is
// its top-left corner and size, extending from y down to y - h). Main thread.

#include <cstdint>

struct Texture {
    int width;
    int height;
    uint32_t id; // 0 while not created or when loading failed
    unsigned char* pixels; // RGBA8, owned by the texture (freed with it); null
                           // for pictures loaded from PNG files once uploaded
};

// HUD and menu pictures.
extern Texture texture_splash, texture_health, texture_block, texture_grenade;
extern Texture texture_semiammo, texture_smgammo, texture_shotgunammo;
extern Texture texture_semi, texture_smg, texture_shotgun;
extern Texture texture_white, texture_target, texture_indicator, texture_player, texture_medical;
extern Texture texture_intel, texture_command, texture_tracer;
extern Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
extern Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
extern Texture texture_ui_flags, texture_ui_alert;
// Generated at start-up.
extern Texture texture_palette; // 64 x 64 block-colour palette
extern Texture texture_map;     // 512 x 512, one texel per map column
extern Texture texture_fog;     // 512 x 512 radial fog mask
extern Texture texture_blank;   // 1 x 1

// Starts decoding every picture texture_init loads on two threads of its own,
// so that the decoding overlaps the window's creation. Any thread, before
// texture_init, at most once; needs no GL context. Optional: texture_init
// decodes whatever was not decoded ahead.
void texture_prefetch();
// Stops texture_prefetch's threads after the pictures they are decoding and
// joins them, freeing what they decoded, for a start that ends before
// texture_init. Main thread; nothing when none runs.
void texture_prefetch_join();
// Loads every picture of "png" and "png/ui" in the data folder (paths_data; a
// missing file ends the program),
// then texture_generate. Once, at start-up, with the GL context current; it
// waits for texture_prefetch's threads and uploads their pictures in order.
void texture_init();
// The four generated textures: palette, map overview, fog mask and blank.
void texture_generate();
// Decodes a PNG file (a missing file ends the program) and uploads it with
// nearest filtering and repeat wrapping, keeping no pixels. A file that does
// not decode is logged and leaves the texture as it was (id 0 for a fresh one).
void texture_load_png(Texture* texture, const char* path);
// Uploads an RGBA buffer allocated with malloc (or none: an uninitialised
// texture of that size); the texture takes ownership of the buffer.
void texture_from_pixels(Texture* texture, int width, int height, unsigned char* pixels);
void texture_set_linear(uint32_t id);
// Resamples texture->pixels (bilinear) to a size the GL accepts; nothing for a
// texture without pixels. Needs the GL context for the size limit.
void texture_resize_pow2(Texture* texture, int min_size);
// Whether the GL takes textures of any size. Defaults to a look at the
// extension string; tests replace it to exercise both answers.
extern bool (*texture_npot_supported)();
// R | G << 8 | B << 16 of palette cell (column, row), both 0..7. Any thread.
uint32_t palette_color(int column, int row);

// Window-space rectangles, top-left corner (x, y), extending down to y - h.
// The region (u, v, du, dv) is in texture coordinates, (u, v) at the top-left;
// texturing and blending are switched on for the draw and off afterwards.
void texture_draw_region(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                         float dv);
// The whole texture: the region (0, 0, 1, 1).
void texture_draw(const Texture* texture, float x, float y, float w, float h);
// Without changing any state: drawn with the caller's texture, blending and colour.
void quad_draw(float x, float y, float w, float h);
// A w x h rectangle centred on (cx, cy), turned by `angle` radians
// counter-clockwise; no state is changed either.
void quad_draw_rotated(float cx, float cy, float w, float h, float angle);
// The texture on such a turned rectangle, tinted by the current colour, with
// texturing and blending on for the draw only (map markers).
void texture_draw_rotated(const Texture* texture, float cx, float cy, float w, float h, float angle);
// A plain rectangle in the current colour (texturing off); with `blend` its
// alpha lets what is below show through.
void rect_draw(float x, float y, float w, float h, bool blend = false);
// Paints the outer rectangle except where the inner one lies, through the
// depth buffer: the inner one is written into depth alone (depth test on,
// colour writes off), then the outer one is drawn where the depth differs.
// Depth testing is off and the depth function less-or-equal afterwards.
void rect_draw_outside(float x, float y, float w, float h, float outer_x, float outer_y, float outer_w,
                       float outer_h);
