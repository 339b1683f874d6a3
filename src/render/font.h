#pragma once
// The two TrueType faces, their baked glyph atlases (one per face and pixel
// size, cached), and text measuring and drawing in window pixels (origin
// bottom-left, y up; a text's y is the top of its first line). Main thread
// only: baking and drawing need the GL context.

#include "base/hashmap.h"

#include <cstddef>
#include <cstdint>

namespace uikit {
using Font = const void*;
}

enum FontType { FONT_FIXEDSYS = 0, FONT_TERMINAL = 1 };

// The face the next text call uses. Callers set FONT_TERMINAL around their
// texts and put FONT_FIXEDSYS back afterwards.
extern int font_type;

// One baked glyph: its atlas rectangle in texels, the offset of its quad from
// the pen and its advance, in pixels (same layout as the baker's own record).
struct BakedGlyph {
    uint16_t x0, y0, x1, y1;
    float xoff, yoff, xadvance;
};

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_GLYPH_COUNT = 224; // code points 31..254

struct BakedFont {
    BakedGlyph* glyphs; // FONT_GLYPH_COUNT records, owned by the cache
    uint32_t texture;   // GL_ALPHA atlas
    int32_t atlas_width;
    int32_t atlas_height;
};

// Cache key, compared bytewise: two float sizes however close are two entries.
struct FontKey {
    int32_t type;
    float size; // pixel height baked (1.5 x the asked size for FONT_TERMINAL)
};

extern HashMap<FontKey, BakedFont> font_cache;

// Allocates the text buffers, loads "fonts/Fixedsys.ttf" and
// "fonts/Terminal.ttf" of the data folder (paths_data) whole (a missing file
// ends the program) and creates the
// cache. Once, before texture_init.
void font_init();
// Starts reading and checking the two font files on a thread of their own, so
// that this overlaps the window's creation; font_init waits for it. Any
// thread, before font_init, at most once; optional.
void font_prefetch();
// Waits for font_prefetch's thread, for a start that ends before font_init.
// Main thread; nothing when none runs.
void font_prefetch_join();
// The same with other font files (tests).
void font_init_files(const char* fixedsys_path, const char* terminal_path);

// True when the glyph library can open the face and bake code points 31..254
// from it without reading outside the `size` bytes at `data`: a single
// TrueType face whose tables, character map, metrics and glyph outlines all
// lie inside the data, with every outline inside its glyph's box. A face that
// fails is not used at all.
bool font_face_usable(const unsigned char* data, size_t size);

// Bakes code points 31..254 of a face that passed font_face_usable at a pixel
// height: atlases from 64 x 64, doubling the height while it is at most the
// width and else the width, until every glyph fits or both sides reach
// max_size (then as far as it got). Fills FONT_GLYPH_COUNT records and the
// size; returns the atlas (malloc'd, caller frees), or null when a glyph is
// wider than any atlas could be. No GL calls: any thread.
unsigned char* font_bake_atlas(const unsigned char* face, float size, int max_size, BakedGlyph* glyphs, int* width,
                               int* height);

// The atlas for (font_type, size), baked on a miss; null when font_type is
// neither face or the face could not be read.
BakedFont* font_find(float size);
// Width in pixels of a NUL-terminated text: the widest line + 0.125 * size.
float font_text_width(const char* text, float size);
// Draws the text in the current GL colour, its first line's top at y. Lines
// are `size` apart; bytes outside 31..127 other than '\n' are skipped.
void font_text_draw(const char* text, float x, float y, float size);
// Deletes every cached atlas (the window-resize handler calls it).
void font_cache_flush();

// The UI kit's measuring callbacks; `font` is ignored. The UI text size is
// window height / 600 * 16 pixels, rounded. len < 0 measures the whole text.
int ui_text_width(uikit::Font font, const char* text, int len);
int ui_text_height(uikit::Font font);
