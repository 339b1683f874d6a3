#include "render/displaylist.h"

#include <GL/glew.h>

#include <cstddef>

bool displaylist_use_buffers = false;

namespace {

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
