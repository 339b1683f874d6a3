#include "world/tesselator.h"

#include "core/log.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

bool displaylist_use_buffers = false;

namespace {

constexpr uint32_t INITIAL_QUADS = 128;
constexpr size_t COLOR_BYTES_PER_QUAD = 4 * sizeof(uint32_t);
constexpr size_t NORMAL_BYTES_PER_QUAD = 12;

size_t position_bytes_per_quad(int vertex_type) {
    return vertex_type == VERTEX_FLOAT ? 12 * sizeof(float) : 12 * sizeof(int16_t);
}

// The allocation-failure report names a fixed place per array, so that a log
// line tells which allocation ran out whatever the build.
[[noreturn]] void out_of_memory(const char* function, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    log_flush();
    std::exit(1);
}

void* grow(void* old, size_t bytes, const char* function, int line) {
    void* fresh = std::realloc(old, bytes ? bytes : 1);
    if (!fresh) out_of_memory(function, line);
    return fresh;
}

// Writes the colours (the current one, or four given) and the current normal of
// one new quad.
void fill_attributes(Tesselator* t, const uint32_t* colors4) {
    uint32_t* colors = t->colors + t->quad_count * 4;
    for (int i = 0; i < 4; i++) colors[i] = colors4 ? colors4[i] : t->color;
    if (t->has_normal) {
        int8_t* normals = t->normals + t->quad_count * 12;
        for (int i = 0; i < 4; i++) std::memcpy(normals + i * 3, t->normal, 3);
    }
}

void store_positions_i(Tesselator* t, const int16_t* coords) {
    if (t->vertex_type == VERTEX_FLOAT) {
        float* out = static_cast<float*>(t->vertices) + t->quad_count * 12;
        for (int i = 0; i < 12; i++) out[i] = coords[i];
    } else {
        std::memcpy(static_cast<int16_t*>(t->vertices) + t->quad_count * 12, coords, 12 * sizeof(int16_t));
    }
}

void store_positions_f(Tesselator* t, const float* coords) {
    if (t->vertex_type == VERTEX_FLOAT) {
        std::memcpy(static_cast<float*>(t->vertices) + t->quad_count * 12, coords, 12 * sizeof(float));
    } else {
        int16_t* out = static_cast<int16_t*>(t->vertices) + t->quad_count * 12;
        for (int i = 0; i < 12; i++) out[i] = static_cast<int16_t>(coords[i]);
    }
}

// The four corners of one face of [x0, x1] x [y0, y1] x [z0, z1], counter-clockwise
// seen from outside.
template <typename T>
void cube_face(T* out, int face, T x0, T y0, T z0, T x1, T y1, T z1) {
    switch (face) {
    case FACE_POS_X: {
        const T v[12] = {x1, y0, z0, x1, y1, z0, x1, y1, z1, x1, y0, z1};
        std::memcpy(out, v, sizeof v);
        break;
    }
    case FACE_NEG_Y: {
        const T v[12] = {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1};
        std::memcpy(out, v, sizeof v);
        break;
    }
    case FACE_POS_Y: {
        const T v[12] = {x0, y1, z0, x0, y1, z1, x1, y1, z1, x1, y1, z0};
        std::memcpy(out, v, sizeof v);
        break;
    }
    case FACE_NEG_Z: {
        const T v[12] = {x0, y0, z0, x0, y1, z0, x1, y1, z0, x1, y0, z0};
        std::memcpy(out, v, sizeof v);
        break;
    }
    case FACE_POS_Z: {
        const T v[12] = {x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1};
        std::memcpy(out, v, sizeof v);
        break;
    }
    default: {
        const T v[12] = {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0};
        std::memcpy(out, v, sizeof v);
        break;
    }
    }
}

GLenum gl_position_type(int type) { return type == DISPLAYLIST_INT_QUADS ? GL_SHORT : GL_FLOAT; }
GLenum gl_primitive(int type) { return type == DISPLAYLIST_FLOAT_POINTS ? GL_POINTS : GL_QUADS; }

struct BufferLayout {
    size_t position;  // bytes per vertex
    size_t color;
    size_t normal;
    size_t stride() const { return position + color + normal; }
};

BufferLayout buffer_layout(const DisplayList* d, int type) {
    return {type == DISPLAYLIST_INT_QUADS ? 3 * sizeof(int16_t) : 3 * sizeof(float), d->has_color ? 4u : 0u,
            d->has_normal ? 3u : 0u};
}

} // namespace

void tesselator_create(Tesselator* t, int vertex_type, int has_normal) {
    t->quad_count = 0;
    t->quad_capacity = INITIAL_QUADS;
    t->has_normal = has_normal;
    t->vertex_type = vertex_type;
    t->color = rgba(255, 255, 255);
    std::memset(t->normal, 0, sizeof t->normal);
    t->normals = nullptr;
    t->vertices = std::malloc(INITIAL_QUADS * position_bytes_per_quad(vertex_type));
    if (!t->vertices) out_of_memory("tesselator_create", 45);
    t->colors = static_cast<uint32_t*>(std::malloc(INITIAL_QUADS * COLOR_BYTES_PER_QUAD));
    if (!t->colors) out_of_memory("tesselator_create", 47);
    if (has_normal) {
        t->normals = static_cast<int8_t*>(std::malloc(INITIAL_QUADS * NORMAL_BYTES_PER_QUAD));
        if (!t->normals) out_of_memory("tesselator_create", 51);
    }
}

void tesselator_check_space(Tesselator* t) {
    if (t->quad_count < t->quad_capacity) return;
    // A freed tesselator (capacity 0) starts over; past 2^31 quads doubling
    // would wrap, which no memory could hold anyway.
    uint32_t capacity = t->quad_capacity ? t->quad_capacity * 2 : INITIAL_QUADS;
    if (capacity <= t->quad_capacity) out_of_memory("tesselator_check_space", 170);
    t->vertices = grow(t->vertices, capacity * position_bytes_per_quad(t->vertex_type), "tesselator_check_space", 170);
    t->colors = static_cast<uint32_t*>(
        grow(t->colors, capacity * COLOR_BYTES_PER_QUAD, "tesselator_check_space", 172));
    if (t->has_normal)
        t->normals = static_cast<int8_t*>(
            grow(t->normals, capacity * NORMAL_BYTES_PER_QUAD, "tesselator_check_space", 176));
    t->quad_capacity = capacity;
}

void tesselator_addi(Tesselator* t, const int16_t* coords12) {
    tesselator_check_space(t);
    fill_attributes(t, nullptr);
    store_positions_i(t, coords12);
    t->quad_count++;
}

void tesselator_addf(Tesselator* t, const float* coords12) {
    tesselator_check_space(t);
    fill_attributes(t, nullptr);
    store_positions_f(t, coords12);
    t->quad_count++;
}

void tesselator_addi_colored(Tesselator* t, const int16_t* coords12, const uint32_t* colors4) {
    tesselator_check_space(t);
    fill_attributes(t, colors4);
    store_positions_i(t, coords12);
    t->quad_count++;
}

void tesselator_cube_face_coords(int16_t* coords12, int face, int16_t x, int16_t y, int16_t z, int16_t sx,
                                 int16_t sy, int16_t sz) {
    cube_face<int16_t>(coords12, face, x, y, z, static_cast<int16_t>(x + sx), static_cast<int16_t>(y + sy),
                       static_cast<int16_t>(z + sz));
}

void tesselator_addi_cube_face(Tesselator* t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                               int16_t sz) {
    int16_t v[12];
    tesselator_cube_face_coords(v, face, x, y, z, sx, sy, sz);
    tesselator_addi(t, v);
}

void tesselator_addf_cube_face(Tesselator* t, int face, float x, float y, float z, float size) {
    float v[12];
    cube_face<float>(v, face, x, y, z, x + size, y + size, z + size);
    tesselator_addf(t, v);
}

void tesselator_clear(Tesselator* t) { t->quad_count = 0; }

void tesselator_draw(const Tesselator* t) {
    if (t->quad_count == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (t->has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t->normals);
    }
    glVertexPointer(3, t->vertex_type == VERTEX_FLOAT ? GL_FLOAT : GL_SHORT, 0, t->vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, t->colors);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(t->quad_count * 4));
    if (t->has_normal) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void tesselator_free(Tesselator* t) {
    std::free(t->vertices);
    std::free(t->colors);
    std::free(t->normals);
    t->vertices = nullptr;
    t->colors = nullptr;
    t->normals = nullptr;
    t->quad_count = 0;
    t->quad_capacity = 0;
}

void displaylist_choose_path(int gl_major_version, int force_displaylist) {
    displaylist_use_buffers = gl_major_version > 1 && force_displaylist == 0;
}

void displaylist_create(DisplayList* d, uint8_t has_normal, uint8_t has_color) {
    d->has_normal = has_normal;
    d->has_color = has_color;
    d->list = 0;
    d->buffer = 0;
    d->vertex_count = 0;
    d->capacity = 0;
    if (displaylist_use_buffers) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        d->buffer = name;
    } else {
        d->list = glGenLists(1);
    }
}

void displaylist_upload(DisplayList* d, uint32_t vertex_count, int type, const void* colors, const void* positions,
                        const void* normals) {
    uint32_t old_capacity = d->capacity;
    d->vertex_count = vertex_count;
    if (vertex_count > d->capacity) d->capacity = vertex_count;
    BufferLayout layout = buffer_layout(d, type);
    // A missing array is left out rather than read through a null pointer.
    const bool with_color = d->has_color && colors;
    const bool with_normal = d->has_normal && normals;
    const bool any = vertex_count > 0 && positions;

    if (displaylist_use_buffers) {
        size_t n = vertex_count;
        glBindBuffer(GL_ARRAY_BUFFER, d->buffer);
        if (old_capacity < vertex_count)
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * layout.stride()), nullptr, GL_STATIC_DRAW);
        if (any) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n * layout.position), positions);
            if (with_color)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(n * layout.position),
                                static_cast<GLsizeiptr>(n * layout.color), colors);
            if (with_normal)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(n * (layout.position + layout.color)),
                                static_cast<GLsizeiptr>(n * layout.normal), normals);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }

    glEnableClientState(GL_VERTEX_ARRAY);
    if (with_color) glEnableClientState(GL_COLOR_ARRAY);
    if (with_normal) glEnableClientState(GL_NORMAL_ARRAY);
    glNewList(d->list, GL_COMPILE);
    if (any) {
        if (with_color) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, gl_position_type(type), 0, positions);
        if (with_normal) glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(gl_primitive(type), 0, static_cast<GLsizei>(vertex_count));
    }
    glEndList();
    if (with_normal) glDisableClientState(GL_NORMAL_ARRAY);
    if (with_color) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void displaylist_draw(const DisplayList* d, int type) {
    if (!displaylist_use_buffers) {
        glCallList(d->list);
        return;
    }
    if (d->vertex_count == 0) return;
    BufferLayout layout = buffer_layout(d, type);
    size_t n = d->vertex_count;
    glBindBuffer(GL_ARRAY_BUFFER, d->buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, gl_position_type(type), 0, reinterpret_cast<const void*>(0));
    if (d->has_color) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(n * layout.position));
    }
    if (d->has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, reinterpret_cast<const void*>(n * (layout.position + layout.color)));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(gl_primitive(type), 0, static_cast<GLsizei>(n));
    if (d->has_normal) glDisableClientState(GL_NORMAL_ARRAY);
    if (d->has_color) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void displaylist_delete(DisplayList* d) {
    if (d->buffer) {
        GLuint name = d->buffer;
        glDeleteBuffers(1, &name);
    }
    if (d->list) glDeleteLists(d->list, 1);
    d->buffer = 0;
    d->list = 0;
    d->vertex_count = 0;
    d->capacity = 0;
}
