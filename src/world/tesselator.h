#pragma once
// Quad lists in parallel vertex arrays, built on any thread (chunk meshers,
// models, falling blocks, particles), and the record of their GPU copies. The
// drawing and the GPU copies themselves are render/displaylist.h's. A
// Tesselator belongs to one thread at a time.

#include <cstdint>

enum TesselatorVertexType { VERTEX_INT = 0, VERTEX_FLOAT = 1 };

struct Tesselator {
    void* vertices;  // 12 x int16 (type 0) or 12 x float (type 1) per quad
    int8_t* normals; // 12 bytes per quad when has_normal
    uint32_t* colors; // 4 per quad, bytes in memory order R, G, B, A
    uint32_t quad_count;
    uint32_t quad_capacity;
    int has_normal;
    uint32_t color;    // current colour, same byte order
    int8_t normal[3];  // current normal
    int vertex_type;
};

// Face codes: 0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z (anything else: 0).
enum CubeFace { FACE_NEG_X = 0, FACE_POS_X, FACE_NEG_Y, FACE_POS_Y, FACE_NEG_Z, FACE_POS_Z };

void tesselator_create(Tesselator* t, int vertex_type, int has_normal);
void tesselator_check_space(Tesselator* t);
void tesselator_addi(Tesselator* t, const int16_t* coords12);
void tesselator_addf(Tesselator* t, const float* coords12);
void tesselator_addi_colored(Tesselator* t, const int16_t* coords12, const uint32_t* colors4);
void tesselator_addi_cube_face(Tesselator* t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                               int16_t sz);
void tesselator_addf_cube_face(Tesselator* t, int face, float x, float y, float z, float size);
// The 12 coordinates that tesselator_addi_cube_face would append, for callers
// that colour each vertex themselves (tesselator_addi_colored).
void tesselator_cube_face_coords(int16_t* coords12, int face, int16_t x, int16_t y, int16_t z, int16_t sx,
                                 int16_t sy, int16_t sz);
// The cube-face code of a 16-bit quad laid out as the cube-face operations lay
// it out (its constant axis and the direction of its first edge); -1 for any
// other quad.
int tesselator_quad_face(const int16_t* coords12);
// Reorders the quads of a 16-bit tesselator by face code, 0 first, keeping
// their order within each face, and writes the number of quads of each face.
// False, with nothing changed, when some quad is not a cube face.
bool tesselator_sort_by_face(Tesselator* t, uint32_t quads_per_face[6]);
void tesselator_clear(Tesselator* t);
void tesselator_free(Tesselator* t);

// Packs red, green, blue, alpha into the colour-array byte order.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The GPU copy of a quad list: GL names and sizes only. Made, filled, drawn and
// deleted by render/displaylist.h on the main thread.
// A grouped one holds up to six consecutive vertex ranges that can be drawn
// apart (the six face directions of a chunk's mesh).
constexpr int DISPLAYLIST_GROUPS_MAX = 6;
struct DisplayList {
    uint32_t list;   // GL display list (display-list path); grouped: the first of `groups`
    uint32_t buffer; // GL buffer (buffer path)
    uint32_t vertex_count;
    uint32_t capacity;
    uint8_t has_normal;
    uint8_t has_color;
    uint8_t groups; // 0 for a plain list
    uint32_t group_vertices[DISPLAYLIST_GROUPS_MAX]; // grouped: vertices per range, in storage order
};
