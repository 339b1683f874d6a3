#include "render/font.h"

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"

#include <GL/glew.h>
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

int font_type = FONT_FIXEDSYS;
HashMap<FontKey, BakedFont> font_cache;

static_assert(sizeof(BakedGlyph) == sizeof(stbtt_bakedchar));
static_assert(sizeof(FontKey) == 8);

namespace {

constexpr int TEXT_BUFFER_VALUES = 4096;
constexpr int VALUES_PER_GLYPH = 12;
constexpr int TEXT_MAX_GLYPHS = TEXT_BUFFER_VALUES / VALUES_PER_GLYPH; // 341

struct FontState {
    FileBuffer faces[2];
    bool usable[2] = {false, false};
    std::unique_ptr<int16_t[]> vertices;
    std::unique_ptr<int16_t[]> texcoords;
};

FontState& state() {
    static FontState s;
    return s;
}

// The baker's quad for one glyph, pen advanced. Glyph records are copied into
// the baker's own type so no pointer of one type aliases the other.
void baked_quad(const BakedFont* font, int index, float* pen_x, float* pen_y, stbtt_aligned_quad* quad) {
    stbtt_bakedchar glyph;
    std::memcpy(&glyph, &font->glyphs[index], sizeof glyph);
    stbtt_GetBakedQuad(&glyph, font->atlas_width, font->atlas_height, 0, pen_x, pen_y, quad, 1);
}

bool drawable(unsigned char c) {
    return c >= FONT_FIRST_CHAR && c <= 127;
}

void load_face(int type, const char* path) {
    FontState& s = state();
    s.faces[type] = file_load(path);
    PM_CHECK_ALLOC(s.faces[type].data);
    stbtt_fontinfo info;
    int offset = stbtt_GetFontOffsetForIndex(s.faces[type].bytes(), 0);
    s.usable[type] = offset == 0 && s.faces[type].size >= 12 && stbtt_InitFont(&info, s.faces[type].bytes(), 0);
    if (!s.usable[type]) log_error("Font file '%s' is not a usable TrueType font; its texts are not drawn", path);
}

void draw_glyph_buffers(const BakedFont* font, int glyph_count) {
    FontState& s = state();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f / 8192.0f, 1.0f / 8192.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, s.vertices.get());
    glTexCoordPointer(2, GL_SHORT, 0, s.texcoords.get());
    glDrawArrays(GL_TRIANGLES, 0, glyph_count * 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void font_init_files(const char* fixedsys_path, const char* terminal_path) {
    FontState& s = state();
    s.vertices.reset(new (std::nothrow) int16_t[TEXT_BUFFER_VALUES]);
    s.texcoords.reset(new (std::nothrow) int16_t[TEXT_BUFFER_VALUES]);
    if (!s.vertices || !s.texcoords) fatal_out_of_memory(__FILE__, "font_init", __LINE__);
    load_face(FONT_FIXEDSYS, fixedsys_path);
    load_face(FONT_TERMINAL, terminal_path);
    font_cache_flush();
}

void font_init() {
    font_init_files("fonts/Fixedsys.ttf", "fonts/Terminal.ttf");
}

BakedFont* font_find(float size) {
    FontState& s = state();
    if (font_type != FONT_FIXEDSYS && font_type != FONT_TERMINAL) return nullptr;
    if (!s.usable[font_type] || !(size > 0.0f) || !std::isfinite(size)) return nullptr;
    if (font_type == FONT_TERMINAL) size *= 1.5f;

    FontKey key{font_type, size};
    if (BakedFont* hit = hashmap_get(font_cache, key)) return hit;

    auto* glyphs = static_cast<BakedGlyph*>(std::calloc(FONT_GLYPH_COUNT, sizeof(BakedGlyph)));
    if (!glyphs) fatal_out_of_memory(__FILE__, "font_find", __LINE__);

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size < 64) max_size = 64;
    int width = 64, height = 64;
    unsigned char* atlas = nullptr;
    stbtt_bakedchar baked[FONT_GLYPH_COUNT];
    for (;;) {
        auto* grown = static_cast<unsigned char*>(std::realloc(atlas, static_cast<size_t>(width) * height));
        if (!grown) fatal_out_of_memory(__FILE__, "font_find", __LINE__);
        atlas = grown;
        int result = stbtt_BakeFontBitmap(s.faces[font_type].bytes(), 0, size, atlas, width, height,
                                          FONT_FIRST_CHAR, FONT_GLYPH_COUNT, baked);
        if (result > 0) break;
        if (width >= max_size && height >= max_size) break; // used as far as it was baked
        if (height <= width)
            height *= 2;
        else
            width *= 2;
    }
    std::memcpy(glyphs, baked, sizeof baked);
    log_info("font texsize: %i:%ipx [size %f] type: %i", width, height, static_cast<double>(size), font_type);

    BakedFont font{glyphs, 0, width, height};
    glGenTextures(1, &font.texture);
    glBindTexture(GL_TEXTURE_2D, font.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::free(atlas);
    return hashmap_put(font_cache, key, font);
}

float font_text_width(const char* text, float size) {
    const BakedFont* font = font_find(size);
    if (!font || !text) return 0.0f;
    float widest = 0.0f;
    float pen_x = 0.0f;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p == '\n') {
            if (pen_x > widest) widest = pen_x;
            pen_x = 0.0f;
        } else if (drawable(*p)) {
            float pen_y = 0.75f * size;
            stbtt_aligned_quad quad;
            baked_quad(font, *p - FONT_FIRST_CHAR, &pen_x, &pen_y, &quad);
        }
    }
    return (pen_x > widest ? pen_x : widest) + 0.125f * size;
}

void font_text_draw(const char* text, float x, float y, float size) {
    const BakedFont* font = font_find(size);
    if (!font || !text) return;
    FontState& s = state();
    float pen_x = x;
    float pen_y = 0.75f * size; // baseline below y; the baker's y grows downwards
    int count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p == '\n') {
            pen_x = x;
            pen_y += size;
            continue;
        }
        if (!drawable(*p)) continue;
        stbtt_aligned_quad q;
        baked_quad(font, *p - FONT_FIRST_CHAR, &pen_x, &pen_y, &q);
        const float vx[6] = {q.x0, q.x1, q.x1, q.x0, q.x1, q.x0};
        const float vy[6] = {y - q.y1, y - q.y1, y - q.y0, y - q.y1, y - q.y0, y - q.y0};
        const float ts[6] = {q.s0, q.s1, q.s1, q.s0, q.s1, q.s0};
        const float tt[6] = {q.t1, q.t1, q.t0, q.t1, q.t0, q.t0};
        int16_t* v = s.vertices.get() + count * VALUES_PER_GLYPH;
        int16_t* t = s.texcoords.get() + count * VALUES_PER_GLYPH;
        for (int i = 0; i < 6; i++) {
            v[i * 2] = static_cast<int16_t>(vx[i]);
            v[i * 2 + 1] = static_cast<int16_t>(vy[i]);
            t[i * 2] = static_cast<int16_t>(ts[i] * 8192.0f);
            t[i * 2 + 1] = static_cast<int16_t>(tt[i] * 8192.0f);
        }
        // A long text is drawn in several batches of the fixed buffers.
        if (++count == TEXT_MAX_GLYPHS) {
            draw_glyph_buffers(font, count);
            count = 0;
        }
    }
    if (count > 0) draw_glyph_buffers(font, count);
}

void font_cache_flush() {
    hashmap_for_each(font_cache, [](const FontKey&, BakedFont& font) {
        glDeleteTextures(1, &font.texture);
        std::free(font.glyphs);
    });
    hashmap_reset(font_cache, 8);
}

int ui_text_height(uikit::Font) {
    return static_cast<int>(std::lround(static_cast<double>(settings.yres) / 600.0 * 16.0));
}

int ui_text_width(uikit::Font font, const char* text, int len) {
    if (!text) return 0;
    float size = static_cast<float>(ui_text_height(font));
    if (len < 0) return static_cast<int>(std::ceil(font_text_width(text, size)));
    // Never read past a NUL that comes before len bytes.
    size_t bytes = strnlen(text, static_cast<size_t>(len));
    char buffer[512];
    if (bytes < sizeof buffer) {
        std::memcpy(buffer, text, bytes);
        buffer[bytes] = 0;
        return static_cast<int>(std::ceil(font_text_width(buffer, size)));
    }
    std::string copy(text, bytes);
    return static_cast<int>(std::ceil(font_text_width(copy.c_str(), size)));
}
