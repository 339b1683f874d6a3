/*
 * Sends vertex arrays to fixed-function GL, either straight from client memory or from a stored
 * copy. displaylist_choose_path sets the flag that creating, uploading and drawing branch on, so
 * it has to be settled before the first list is created. A list then goes through create, upload,
 * draws and delete; the upload leaves behind the counts from which the draw functions work out
 * their ranges. The buffer path unbinds GL_ARRAY_BUFFER when done, because tesselator_draw passes
 * memory pointers, which GL would take as offsets into a bound buffer.
 */
#include "render/displaylist.h"

#include <GL/glew.h>

#include <cstddef>

bool displaylist_use_buffers = false;

namespace {

// Only DISPLAYLIST_INT_QUADS has 16-bit positions, so on the buffer path the type given when
// drawing has to match the one given at upload.
GLenum gl_position_type(int type) { return type == DISPLAYLIST_INT_QUADS ? GL_SHORT : GL_FLOAT; }
GLenum gl_primitive(int type) { return type == DISPLAYLIST_FLOAT_POINTS ? GL_POINTS : GL_QUADS; }

// Sizes within three consecutive blocks, not an interleaved vertex: all positions come first, then
// all colours, then all normals. For 8 vertices with short positions, colours and normals, the
// colours start at byte 48, the normals at byte 80, and the whole takes 104 bytes.
struct BufferLayout {
    size_t position;  // bytes per vertex
    size_t color;
    size_t normal;
    size_t stride() const { return position + color + normal; }
};

BufferLayout buffer_layout(const DisplayList* d, int type) {
    // Colours are four unsigned bytes and normals three signed bytes, tightly packed to match the
    // zero strides given to GL. An absent attribute takes no room.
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
    // GL counts vertices, so 3 quads are 12. The client arrays are read during this call and may
    // be refilled once it returns.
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
    // Just one of list and buffer gets a GL name below; the other stays 0, which
    // displaylist_delete takes as nothing to free. Capacity 0 makes the first non-empty upload on
    // the buffer path allocate storage.
    d->list = 0;
    d->buffer = 0;
    d->vertex_count = 0;
    d->capacity = 0;
    d->groups = 0;
    for (uint32_t& n : d->group_vertices) n = 0;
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
    // Kept from before the update below, since the buffer path compares it with the new count.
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
        // Capacity counts vertices and does not shrink on upload: after 400 vertices, an upload of
        // 300 reuses the storage and one of 500 reallocates it. Block offsets follow the current
        // count, not the capacity, and displaylist_draw_groups computes them the same way.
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
    // Compiling glDrawArrays copies the vertices into the list, so the caller's arrays need not
    // outlive this call. Array enables and pointers are client state, which a list does not
    // record. With nothing to draw, an empty list still replaces the older mesh.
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
        if (d->groups == 0) {
            glCallList(d->list);
            return;
        }
        for (int g = 0; g < d->groups; g++)
            if (d->group_vertices[g]) glCallList(d->list + static_cast<uint32_t>(g));
        return;
    }
    // All bits set also covers an ungrouped list, which answers to bit 0.
    displaylist_draw_groups(d, type, ~0u);
}

void displaylist_draw_groups(const DisplayList* d, int type, unsigned mask) {
    if (!displaylist_use_buffers) {
        if (d->groups == 0) {
            if (mask & 1u) glCallList(d->list);
            return;
        }
        for (int g = 0; g < d->groups; g++)
            if ((mask >> g & 1u) && d->group_vertices[g]) glCallList(d->list + static_cast<uint32_t>(g));
        return;
    }
    if (d->vertex_count == 0) return;
    BufferLayout layout = buffer_layout(d, type);
    size_t n = d->vertex_count;
    // The pointer calls below remember the buffer bound at that moment and treat their pointer
    // argument as a byte offset into it, which is why it can be unbound before the draw.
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
    if (d->groups == 0) {
        if (mask & 1u) glDrawArrays(gl_primitive(type), 0, static_cast<GLsizei>(n));
    } else {
        // Runs of wanted groups, all in one call.
        GLint starts[DISPLAYLIST_GROUPS_MAX];
        GLsizei counts[DISPLAYLIST_GROUPS_MAX];
        GLsizei runs = 0;
        uint32_t first = 0, start = 0, count = 0;
        // One step past the last group closes a run that reaches the end. With group sizes 4, 0,
        // 8, 4 and mask 0b1011, groups 0 and 1 form the run (start 0, count 4), group 2 ends it,
        // and group 3 gives (start 12, count 4). Skipped groups still advance first.
        for (int g = 0; g <= d->groups; g++) {
            const bool wanted = g < d->groups && (mask >> g & 1u);
            if (wanted) {
                if (count == 0) start = first;
                count += d->group_vertices[g];
            } else if (count > 0) {
                starts[runs] = static_cast<GLint>(start);
                counts[runs++] = static_cast<GLsizei>(count);
                count = 0;
            }
            if (g < d->groups) first += d->group_vertices[g];
        }
        if (runs == 1)
            glDrawArrays(gl_primitive(type), starts[0], counts[0]);
        else if (runs > 1)
            glMultiDrawArrays(gl_primitive(type), starts, counts, runs);
    }
    if (d->has_normal) glDisableClientState(GL_NORMAL_ARRAY);
    if (d->has_color) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void displaylist_delete(DisplayList* d) {
    if (d->buffer) {
        GLuint name = d->buffer;
        glDeleteBuffers(1, &name);
    }
    // A grouped list owns consecutive names, so the whole range is freed; this must come before
    // groups is reset.
    if (d->list) glDeleteLists(d->list, d->groups ? d->groups : 1);
    d->buffer = 0;
    d->list = 0;
    d->vertex_count = 0;
    d->capacity = 0;
    d->groups = 0;
}

void displaylist_create_grouped(DisplayList* d, uint8_t has_normal, uint8_t has_color, int groups) {
    if (groups < 1) groups = 1;
    // The upper bound keeps the run arrays in displaylist_draw_groups large enough.
    if (groups > DISPLAYLIST_GROUPS_MAX) groups = DISPLAYLIST_GROUPS_MAX;
    displaylist_create(d, has_normal, has_color);
    d->groups = static_cast<uint8_t>(groups);
    if (!displaylist_use_buffers) {
        // displaylist_create made a single name, but group g is looked up at list + g, so a
        // consecutive range replaces it.
        glDeleteLists(d->list, 1);
        d->list = glGenLists(groups);
    }
}

void displaylist_upload_grouped(DisplayList* d, const uint32_t* group_vertices, int type, const void* colors,
                                const void* positions, const void* normals) {
    uint32_t total = 0;
    for (int g = 0; g < d->groups; g++) total += group_vertices[g];
    if (displaylist_use_buffers || d->groups == 0) {
        displaylist_upload(d, total, type, colors, positions, normals);
        // The groups lie back to back in one buffer; drawing finds a group's start by summing the
        // counts before it.
        for (int g = 0; g < d->groups; g++) d->group_vertices[g] = group_vertices[g];
        return;
    }
    d->vertex_count = total;
    if (total > d->capacity) d->capacity = total;
    const bool with_color = d->has_color && colors;
    const bool with_normal = d->has_normal && normals;
    glEnableClientState(GL_VERTEX_ARRAY);
    if (with_color) glEnableClientState(GL_COLOR_ARRAY);
    if (with_normal) glEnableClientState(GL_NORMAL_ARRAY);
    if (positions) {
        if (with_color) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, gl_position_type(type), 0, positions);
        if (with_normal) glNormalPointer(GL_BYTE, 0, normals);
    }
    // Every list is compiled, the empty ones too, so none keeps an older mesh.
    uint32_t first = 0;
    for (int g = 0; g < d->groups; g++) {
        // Without positions no pointers were set above, so the count becomes 0 and the list is
        // compiled empty.
        const uint32_t count = positions ? group_vertices[g] : 0;
        d->group_vertices[g] = count;
        glNewList(d->list + static_cast<uint32_t>(g), GL_COMPILE);
        if (count > 0) glDrawArrays(gl_primitive(type), static_cast<GLint>(first), static_cast<GLsizei>(count));
        glEndList();
        first += group_vertices[g];
    }
    if (with_normal) glDisableClientState(GL_NORMAL_ARRAY);
    if (with_color) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
