#include "render/font.h"

#include "core/config.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/list.h"
#include "base/log.h"

#include <GL/glew.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

int font_type = FONT_FIXEDSYS;
HashMap<FontKey, BakedFont> font_cache;

static_assert(sizeof(BakedGlyph) == sizeof(stbtt_bakedchar));
static_assert(sizeof(FontKey) == 8);

// Face checking. The glyph library trusts every offset and count in the file;
// a cut or damaged font would make it read past the data, and outlines that
// leave their glyph's box stop its rasterizer. These checks follow each read
// it makes while opening a face and baking code points 31..254, so a face that
// passes is safe to bake, and one that fails is refused whole.
namespace {

// Composite glyphs nest; the library recurses without a limit.
constexpr int GLYPH_MAX_NESTING = 16;
// Vertices of one glyph shape, components included; far above any real glyph
// and low enough that a shared-component blow-up is refused.
constexpr uint64_t GLYPH_MAX_VERTICES = 1u << 20;

struct OutlineBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    void add(double x, double y) {
        if (empty) {
            x0 = x1 = x;
            y0 = y1 = y;
            empty = false;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

struct FaceTable {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool found = false;
    uint64_t end() const { return offset + length; }
};

struct FaceCheck {
    FaceCheck(const unsigned char* bytes, uint64_t length) : data(bytes), size(length) {}
    const unsigned char* data;
    uint64_t size;
    FaceTable cmap, loca, head, glyf, hhea, hmtx, maxp;
    uint32_t num_glyphs = 0;
    int loca_format = 0;
    // Per glyph: 0 not seen, 1 being checked, 2 good, 3 bad.
    std::vector<uint8_t> glyph_state;
    std::vector<uint8_t> glyph_nesting;
    std::vector<uint64_t> glyph_vertices;
    // Where the glyph's outline points lie, as the library computes them
    // (font units); empty for a glyph without points.
    std::vector<OutlineBox> glyph_box;

    // True when [at, at + count) lies inside [0, limit).
    static bool inside(uint64_t at, uint64_t count, uint64_t limit) { return at <= limit && count <= limit - at; }
    uint32_t u16(uint64_t at) const { return static_cast<uint32_t>(data[at] << 8 | data[at + 1]); }
    int32_t s16(uint64_t at) const { return static_cast<int16_t>(u16(at)); }
    uint32_t u32(uint64_t at) const {
        return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
               static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    }

    bool directory();
    bool metrics();
    bool cmap_subtable(uint64_t& subtable);
    bool cmap_format4_reads(uint64_t sub, uint64_t end) const;
    bool glyph(uint32_t index, int depth);
    bool simple_glyph(uint64_t at, uint64_t end, int contours, uint64_t& vertices, OutlineBox& outline) const;
    bool composite_glyph(uint64_t at, uint64_t end, int depth, uint64_t& nesting, uint64_t& vertices,
                         OutlineBox& box);
};

bool FaceCheck::directory() {
    if (size < 12 || size > INT32_MAX) return false;
    // Single faces only (a collection's first face does not start at 0);
    // the tags the library takes for a face.
    uint32_t version = u32(0);
    if (version != 0x00010000u && version != 0x74727565u /* true */ && version != 0x31000000u /* 1\0\0\0 */)
        return false;
    uint64_t tables = u16(4);
    uint64_t directory_end = 12 + 16 * tables;
    if (tables == 0 || !inside(0, directory_end, size)) return false;
    struct Wanted {
        const char* tag;
        FaceTable* table;
    } wanted[] = {{"cmap", &cmap}, {"loca", &loca}, {"head", &head}, {"glyf", &glyf},
                  {"hhea", &hhea}, {"hmtx", &hmtx}, {"maxp", &maxp}};
    for (uint64_t i = 0; i < tables; i++) {
        uint64_t record = 12 + 16 * i;
        uint64_t offset = u32(record + 8), length = u32(record + 12);
        // Every table, used or not, must lie inside the file and past the
        // directory (the library takes offset 0 for a missing table).
        if (offset < directory_end || !inside(offset, length, size)) return false;
        for (Wanted& w : wanted) {
            // The library takes the first record of a tag.
            if (w.table->found || std::memcmp(data + record, w.tag, 4) != 0) continue;
            *w.table = FaceTable{offset, length, true};
        }
    }
    for (const Wanted& w : wanted)
        if (!w.table->found) return false;
    return true;
}

bool FaceCheck::metrics() {
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6) return false;
    loca_format = static_cast<int>(u16(head.offset + 50));
    if (loca_format > 1) return false;
    num_glyphs = u16(maxp.offset + 4);
    if (num_glyphs == 0) return false;
    // Ascent minus descent divides every glyph size.
    if (s16(hhea.offset + 4) - s16(hhea.offset + 6) <= 0) return false;
    uint64_t long_metrics = u16(hhea.offset + 34);
    if (long_metrics == 0) return false;
    uint64_t metric_bytes =
        long_metrics >= num_glyphs ? 4 * uint64_t{num_glyphs} : 4 * long_metrics + 2 * (num_glyphs - long_metrics);
    if (hmtx.length < metric_bytes) return false;
    if (loca.length < (uint64_t{num_glyphs} + 1) * (loca_format ? 4 : 2)) return false;
    glyph_state.assign(num_glyphs, 0);
    glyph_nesting.assign(num_glyphs, 0);
    glyph_vertices.assign(num_glyphs, 0);
    glyph_box.assign(num_glyphs, OutlineBox{});
    return true;
}

// The format-4 binary search exactly as the library walks it, for every code
// point baked: every position it reads must lie inside the subtable.
bool FaceCheck::cmap_format4_reads(uint64_t sub, uint64_t end) const {
    const uint64_t segments = u16(sub + 6) >> 1;
    const uint64_t end_codes = sub + 14;
    if (segments == 0) return false;
    for (uint32_t code = FONT_FIRST_CHAR; code < FONT_FIRST_CHAR + FONT_GLYPH_COUNT; code++) {
        uint64_t range = u16(sub + 8) >> 1;
        uint64_t selector = u16(sub + 10);
        uint64_t shift = u16(sub + 12) >> 1;
        uint64_t search = end_codes;
        if (!inside(search + shift * 2, 2, end)) return false;
        if (code >= u16(search + shift * 2)) search += shift * 2;
        search -= 2;
        for (; selector > 0; selector--) {
            range >>= 1;
            if (!inside(search + range * 2, 2, end)) return false;
            if (code > u16(search + range * 2)) search += range * 2;
        }
        search += 2;
        uint64_t item = static_cast<uint16_t>((search - end_codes) >> 1);
        uint64_t start_at = sub + 14 + segments * 2 + 2 + 2 * item;
        uint64_t last_at = end_codes + 2 * item;
        if (!inside(start_at, 2, end) || !inside(last_at, 2, end)) return false;
        uint32_t start = u16(start_at), last = u16(last_at);
        if (code < start || code > last) continue;
        uint64_t range_offset_at = sub + 14 + segments * 6 + 2 + 2 * item;
        uint64_t delta_at = sub + 14 + segments * 4 + 2 + 2 * item;
        if (!inside(range_offset_at, 2, end) || !inside(delta_at, 2, end)) return false;
        uint64_t range_offset = u16(range_offset_at);
        if (range_offset != 0 && !inside(range_offset + (code - start) * 2 + range_offset_at, 2, end)) return false;
    }
    return true;
}

// The encoding record the library picks (the last Unicode one) and the reads
// its lookup makes in that subtable.
bool FaceCheck::cmap_subtable(uint64_t& subtable) {
    const uint64_t end = cmap.end();
    if (cmap.length < 4) return false;
    uint64_t records = u16(cmap.offset + 2);
    if (!inside(cmap.offset + 4, 8 * records, end)) return false;
    bool chosen = false;
    for (uint64_t i = 0; i < records; i++) {
        uint64_t record = cmap.offset + 4 + 8 * i;
        uint32_t platform = u16(record), encoding = u16(record + 2);
        bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) continue;
        subtable = cmap.offset + u32(record + 4);
        chosen = true;
    }
    if (!chosen || !inside(subtable, 2, end)) return false;
    const uint64_t sub = subtable;
    switch (u16(sub)) {
    case 0: {
        if (!inside(sub, 6, end)) return false;
        int64_t entries = static_cast<int64_t>(u16(sub + 2)) - 6;
        int64_t read = entries < FONT_FIRST_CHAR + FONT_GLYPH_COUNT ? entries : FONT_FIRST_CHAR + FONT_GLYPH_COUNT;
        return read <= 0 || inside(sub + 6, static_cast<uint64_t>(read), end);
    }
    case 6:
        return inside(sub, 10, end) && inside(sub + 10, 2 * uint64_t{u16(sub + 8)}, end);
    case 4:
        return inside(sub, 14, end) && cmap_format4_reads(sub, end);
    case 12:
    case 13:
        return inside(sub, 16, end) && inside(sub + 16, 12 * uint64_t{u32(sub + 12)}, end);
    default:
        // Other formats stop the library on an assertion.
        return false;
    }
}

// Points, flags and coordinates of a simple glyph inside the glyph table, and
// the one read past its point list the library makes: a contour whose first
// point is off the curve and is the glyph's last point.
bool FaceCheck::simple_glyph(uint64_t at, uint64_t end, int contours, uint64_t& vertices, OutlineBox& outline) const {
    uint64_t ends_at = at + 10;
    if (!inside(ends_at, 2 * uint64_t(contours) + 2, end)) return false;
    uint64_t instructions = u16(ends_at + 2 * uint64_t(contours));
    uint64_t p = ends_at + 2 * uint64_t(contours) + 2 + instructions;
    uint32_t points = 1 + u16(ends_at + 2 * uint64_t(contours) - 2);
    std::vector<uint8_t> flags(points);
    uint64_t coordinate_bytes = 0;
    uint8_t flag = 0;
    unsigned repeat = 0;
    for (uint32_t i = 0; i < points; i++) {
        if (repeat == 0) {
            if (!inside(p, 1, end)) return false;
            flag = data[p++];
            if (flag & 8) {
                if (!inside(p, 1, end)) return false;
                repeat = data[p++];
            }
        } else {
            repeat--;
        }
        flags[i] = flag;
        coordinate_bytes += (flag & 2) ? 1 : (flag & 16) ? 0 : 2;
        coordinate_bytes += (flag & 4) ? 1 : (flag & 32) ? 0 : 2;
    }
    if (!inside(p, coordinate_bytes, end)) return false;
    // The points must lie in the glyph's box: the rasterizer sizes its bitmap
    // by the box and stops on an assertion for an edge wholly above it.
    const int32_t box[4] = {s16(at + 2), s16(at + 4), s16(at + 6), s16(at + 8)};
    std::vector<int16_t> xs(points);
    int32_t x = 0, y = 0;
    for (uint32_t i = 0; i < points; i++) {
        if (flags[i] & 2) {
            int32_t dx = data[p++];
            x += (flags[i] & 16) ? dx : -dx;
        } else if (!(flags[i] & 16)) {
            x += s16(p);
            p += 2;
        }
        xs[i] = static_cast<int16_t>(x);
    }
    for (uint32_t i = 0; i < points; i++) {
        if (flags[i] & 4) {
            int32_t dy = data[p++];
            y += (flags[i] & 32) ? dy : -dy;
        } else if (!(flags[i] & 32)) {
            y += s16(p);
            p += 2;
        }
        int16_t stored = static_cast<int16_t>(y);
        if (xs[i] < box[0] || xs[i] > box[2] || stored < box[1] || stored > box[3]) return false;
        outline.add(xs[i], stored);
    }
    uint32_t next_start = 0;
    int contour = 0;
    for (uint32_t i = 0; i < points; i++) {
        if (i != next_start) continue;
        if (!(flags[i] & 1)) {
            if (i + 1 >= points) return false;
            if (flags[i + 1] & 1) i++;
        }
        next_start = 1 + u16(ends_at + 2 * uint64_t(contour));
        contour++;
    }
    vertices = uint64_t{points} + 2 * uint64_t(contours);
    return true;
}

// The components of a composite glyph: their records inside the glyph
// table, each component checked, and the outline they make, transformed as
// the library transforms it, inside the glyph's box (and inside the range of
// the library's 16-bit vertices).
bool FaceCheck::composite_glyph(uint64_t at, uint64_t end, int depth, uint64_t& nesting, uint64_t& vertices,
                                OutlineBox& box) {
    const double limit[4] = {double(s16(at + 2)), double(s16(at + 4)), double(s16(at + 6)), double(s16(at + 8))};
    uint64_t p = at + 10;
    for (bool more = true; more;) {
        if (!inside(p, 4, end)) return false;
        uint32_t flags = u16(p), component = u16(p + 2);
        p += 4;
        // Components placed by matching points stop the library on an assertion.
        if (!(flags & 2)) return false;
        double m[6] = {1, 0, 0, 1, 0, 0};
        if (flags & 1) {
            if (!inside(p, 4, end)) return false;
            m[4] = s16(p);
            m[5] = s16(p + 2);
            p += 4;
        } else {
            if (!inside(p, 2, end)) return false;
            m[4] = static_cast<int8_t>(data[p]);
            m[5] = static_cast<int8_t>(data[p + 1]);
            p += 2;
        }
        int scales = (flags & 8) ? 1 : (flags & 64) ? 2 : (flags & 128) ? 4 : 0;
        if (!inside(p, 2 * uint64_t(scales), end)) return false;
        if (scales == 1) m[0] = m[3] = s16(p) / 16384.0;
        if (scales == 2) m[0] = s16(p) / 16384.0, m[3] = s16(p + 2) / 16384.0;
        if (scales == 4)
            m[0] = s16(p) / 16384.0, m[1] = s16(p + 2) / 16384.0, m[2] = s16(p + 4) / 16384.0,
            m[3] = s16(p + 6) / 16384.0;
        p += 2 * uint64_t(scales);
        if (depth >= GLYPH_MAX_NESTING || !glyph(component, depth + 1)) return false;
        more = flags & 32;
        if (component >= num_glyphs || glyph_box[component].empty) continue;
        nesting = std::max<uint64_t>(nesting, 1 + glyph_nesting[component]);
        vertices += glyph_vertices[component];
        // The library scales each axis once more by the length of its column.
        const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
        const OutlineBox& part = glyph_box[component];
        for (double cx : {part.x0, part.x1})
            for (double cy : {part.y0, part.y1}) {
                double x = std::trunc(sx * (m[0] * cx + m[2] * cy + m[4]));
                double y = std::trunc(sy * (m[1] * cx + m[3] * cy + m[5]));
                if (!(x >= limit[0] && x <= limit[2] && y >= limit[1] && y <= limit[3])) return false;
                box.add(x, y);
            }
    }
    return true;
}

bool FaceCheck::glyph(uint32_t index, int depth) {
    // Indices past the count read nothing: the library treats them as empty.
    if (index >= num_glyphs) return true;
    if (glyph_state[index] == 2) return depth + glyph_nesting[index] <= GLYPH_MAX_NESTING;
    if (glyph_state[index] != 0) return false; // bad, or a component cycle
    glyph_state[index] = 1;
    uint64_t first, next;
    if (loca_format == 0) {
        first = 2 * uint64_t{u16(loca.offset + 2 * uint64_t{index})};
        next = 2 * uint64_t{u16(loca.offset + 2 * uint64_t{index} + 2)};
    } else {
        first = u32(loca.offset + 4 * uint64_t{index});
        next = u32(loca.offset + 4 * uint64_t{index} + 4);
    }
    uint64_t nesting = 0, vertices = 0;
    OutlineBox box;
    bool ok = true;
    if (first != next) {
        const uint64_t at = glyf.offset + first, end = glyf.end();
        // The header: contour count and the box, which sizes the glyph's bitmap.
        ok = inside(at, 10, end) && s16(at + 2) <= s16(at + 6) && s16(at + 4) <= s16(at + 8);
        int contours = ok ? s16(at) : 0;
        if (ok && contours > 0) {
            ok = simple_glyph(at, end, contours, vertices, box);
        } else if (ok && contours < 0) {
            ok = composite_glyph(at, end, depth, nesting, vertices, box);
        }
    }
    ok = ok && vertices <= GLYPH_MAX_VERTICES && depth + nesting <= GLYPH_MAX_NESTING;
    glyph_state[index] = ok ? 2 : 3;
    glyph_nesting[index] = static_cast<uint8_t>(nesting);
    glyph_vertices[index] = vertices;
    glyph_box[index] = box;
    return ok;
}

} // namespace

bool font_face_usable(const unsigned char* data, size_t size) {
    if (!data) return false;
    FaceCheck check(data, size);
    uint64_t subtable = 0;
    if (!check.directory() || !check.metrics() || !check.cmap_subtable(subtable)) return false;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, 0)) return false;
    // The library must have taken the tables checked above.
    if (static_cast<uint64_t>(info.index_map) != subtable || static_cast<uint64_t>(info.glyf) != check.glyf.offset ||
        static_cast<uint32_t>(info.numGlyphs) != check.num_glyphs)
        return false;
    for (int code = FONT_FIRST_CHAR; code < FONT_FIRST_CHAR + FONT_GLYPH_COUNT; code++) {
        int glyph = stbtt_FindGlyphIndex(&info, code);
        // Metrics are read for any index the map gives, unchecked.
        if (glyph < 0 || static_cast<uint32_t>(glyph) >= check.num_glyphs) return false;
        if (!check.glyph(static_cast<uint32_t>(glyph), 0)) return false;
    }
    return true;
}


namespace {

constexpr int TEXT_BUFFER_VALUES = 4096;
constexpr int VALUES_PER_GLYPH = 12;
constexpr int TEXT_MAX_GLYPHS = TEXT_BUFFER_VALUES / VALUES_PER_GLYPH; // 341

// A font file's bytes, mapped where the system allows, else read whole.
// Mapped, only the pages the glyphs in use are baked from become resident
// (tens of KB of a 4 MB face), and they are the file's own clean pages.
struct FaceBytes {
    void* mapped = nullptr;
    size_t mapped_size = 0;
    FileBuffer buffer;

    FaceBytes() = default;
    FaceBytes(const FaceBytes&) = delete;
    FaceBytes& operator=(const FaceBytes&) = delete;
    FaceBytes& operator=(FaceBytes&& other) noexcept {
        if (this != &other) {
            release();
            mapped = other.mapped;
            mapped_size = other.mapped_size;
            buffer = std::move(other.buffer);
            other.mapped = nullptr;
            other.mapped_size = 0;
        }
        return *this;
    }
    ~FaceBytes() { release(); }
    void release() {
        if (mapped) munmap(mapped, mapped_size);
        mapped = nullptr;
        mapped_size = 0;
        buffer = {};
    }
    const unsigned char* bytes() const {
        return mapped ? static_cast<const unsigned char*>(mapped) : buffer.bytes();
    }
    size_t size() const { return mapped ? mapped_size : buffer.size; }
};

// False when the file can be neither mapped nor read.
bool face_try_load(const char* path, FaceBytes& out) {
    out.release();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            out.mapped = p;
            out.mapped_size = static_cast<size_t>(st.st_size);
        }
    }
    if (fd >= 0) close(fd);
    return out.mapped || (file_try_load(path, out.buffer) && out.buffer.data);
}

struct FontState {
    FaceBytes faces[2];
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
    if (!face_try_load(path, s.faces[type])) {
        s.faces[type].buffer = file_load(path); // ends the program with the file's name
        PM_CHECK_ALLOC(s.faces[type].buffer.data);
    }
    s.usable[type] = font_face_usable(s.faces[type].bytes(), s.faces[type].size());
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

namespace {

constexpr const char* FONT_FILES[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

// The two font files read and checked on a thread of their own.
struct FontPrefetch {
    std::thread thread;
    bool started = false;
    FaceBytes faces[2];
    bool read[2] = {false, false};
    bool usable[2] = {false, false};
};

// Never destroyed: a process that ends before font_init must not destroy the thread.
FontPrefetch& prefetch() {
    static Immortal<FontPrefetch> p;
    return *p;
}

void prefetch_faces() {
    FontPrefetch& p = prefetch();
    for (int type = 0; type < 2; type++) {
        p.read[type] = face_try_load(paths_data(FONT_FILES[type]).c_str(), p.faces[type]);
        if (p.read[type]) p.usable[type] = font_face_usable(p.faces[type].bytes(), p.faces[type].size());
    }
}

} // namespace

void font_prefetch() {
    FontPrefetch& p = prefetch();
    if (p.started) return;
    try {
        p.thread = std::thread(prefetch_faces);
        p.started = true;
    } catch (const std::system_error&) {
        // font_init reads them itself.
    }
}

void font_prefetch_join() {
    FontPrefetch& p = prefetch();
    if (!p.started) return;
    p.thread.join();
    p.started = false;
}

void font_init() {
    FontPrefetch& p = prefetch();
    if (!p.started) {
        font_init_files(paths_data(FONT_FILES[0]).c_str(), paths_data(FONT_FILES[1]).c_str());
        return;
    }
    p.thread.join();
    p.started = false;
    FontState& s = state();
    s.vertices.reset(new (std::nothrow) int16_t[TEXT_BUFFER_VALUES]);
    s.texcoords.reset(new (std::nothrow) int16_t[TEXT_BUFFER_VALUES]);
    if (!s.vertices || !s.texcoords) fatal_out_of_memory(__FILE__, "font_init", __LINE__);
    for (int type = 0; type < 2; type++) {
        if (!p.read[type]) {
            load_face(type, paths_data(FONT_FILES[type]).c_str()); // ends the program with the file's name
            continue;
        }
        s.faces[type] = std::move(p.faces[type]);
        s.usable[type] = p.usable[type];
        if (!s.usable[type])
            log_error("Font file '%s' is not a usable TrueType font; its texts are not drawn",
                      paths_data(FONT_FILES[type]).c_str());
    }
    font_cache_flush();
}

unsigned char* font_bake_atlas(const unsigned char* face, float size, int max_size, BakedGlyph* glyphs, int* width,
                               int* height) {
    if (max_size < 64) max_size = 64;
    // The baker starts a glyph that does not fit the rest of a row on the next
    // one and writes it whole: an atlas narrower than the widest glyph plus its
    // margins would be written past its end.
    stbtt_fontinfo info;
    if (!face || !stbtt_InitFont(&info, face, 0)) return nullptr;
    float scale = stbtt_ScaleForPixelHeight(&info, size);
    int widest = 0;
    for (int i = 0; i < FONT_GLYPH_COUNT; i++) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&info, stbtt_FindGlyphIndex(&info, FONT_FIRST_CHAR + i), scale, scale, &x0, &y0, &x1,
                                &y1);
        widest = std::max(widest, x1 - x0);
    }
    if (widest + 2 > max_size) return nullptr;

    int w = 64, h = 64;
    unsigned char* atlas = nullptr;
    stbtt_bakedchar baked[FONT_GLYPH_COUNT] = {};
    for (;;) {
        auto* grown = static_cast<unsigned char*>(std::realloc(atlas, static_cast<size_t>(w) * h));
        if (!grown) fatal_out_of_memory(__FILE__, "font_find", __LINE__);
        atlas = grown;
        if (w >= widest + 2 &&
            stbtt_BakeFontBitmap(face, 0, size, atlas, w, h, FONT_FIRST_CHAR, FONT_GLYPH_COUNT, baked) > 0)
            break;
        if (w >= max_size && h >= max_size) break; // used as far as it was baked
        if (h <= w)
            h *= 2;
        else
            w *= 2;
    }
    std::memcpy(glyphs, baked, sizeof baked);
    *width = w;
    *height = h;
    return atlas;
}

BakedFont* font_find(float size) {
    FontState& s = state();
    if (font_type != FONT_FIXEDSYS && font_type != FONT_TERMINAL) return nullptr;
    if (!s.usable[font_type] || !(size > 0.0f) || !std::isfinite(size)) return nullptr;
    if (font_type == FONT_TERMINAL) size *= 1.5f;

    FontKey key{font_type, size};
    if (BakedFont* hit = hashmap_get(font_cache, key)) return hit->glyphs ? hit : nullptr;

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    auto* glyphs = static_cast<BakedGlyph*>(std::calloc(FONT_GLYPH_COUNT, sizeof(BakedGlyph)));
    if (!glyphs) fatal_out_of_memory(__FILE__, "font_find", __LINE__);
    int width = 0, height = 0;
    unsigned char* atlas = font_bake_atlas(s.faces[font_type].bytes(), size, max_size, glyphs, &width, &height);
    if (!atlas) {
        // Remembered, so the warning and the attempt are not repeated every frame.
        std::free(glyphs);
        log_warn("Font type %i has a glyph too wide for any atlas at size %f; its texts are not drawn", font_type,
                 static_cast<double>(size));
        hashmap_put(font_cache, key, BakedFont{nullptr, 0, 0, 0});
        return nullptr;
    }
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
