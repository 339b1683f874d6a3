/*
 * Builds quad lists in parallel arrays for positions, colours and optional normals, where quad
 * number q occupies the same slot q in each of them. The add functions share one path:
 * tesselator_check_space makes room, the colours and normal and then the positions are written at
 * slot quad_count, and only then is quad_count raised. The cube-face functions compute twelve
 * coordinates from a corner and a size, and the tesselator_add ones pass them into that path. The
 * corner order they use is also what tesselator_quad_face reads back, and tesselator_sort_by_face
 * depends on that to group a finished list by direction. Running out of memory ends the process,
 * so no caller handles a failed allocation.
 */
#include "world/tesselator.h"

#include "base/log.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t INITIAL_QUADS = 128;
constexpr size_t COLOR_BYTES_PER_QUAD = 4 * sizeof(uint32_t);
constexpr size_t NORMAL_BYTES_PER_QUAD = 12;

// Four corners of three coordinates: 48 bytes for VERTEX_FLOAT, 24 for any other type value.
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

// Never returns null. With a null old pointer it is a plain allocation, which the sort uses for
// its fresh arrays.
void* grow(void* old, size_t bytes, const char* function, int line) {
    // A request for 0 bytes may legally return null, so at least 1 is asked for and null can only
    // mean failure.
    void* fresh = std::realloc(old, bytes ? bytes : 1);
    if (!fresh) out_of_memory(function, line);
    return fresh;
}

// Writes the colours (the current one, or four given) and the current normal of
// one new quad.
void fill_attributes(Tesselator* t, const uint32_t* colors4) {
    // The slot is the one past the last counted quad, so room must have been made first. With
    // quad_count 2, the colours start at index 8 and the normals at byte 24.
    uint32_t* colors = t->colors + t->quad_count * 4;
    for (int i = 0; i < 4; i++) colors[i] = colors4 ? colors4[i] : t->color;
    if (t->has_normal) {
        int8_t* normals = t->normals + t->quad_count * 12;
        for (int i = 0; i < 4; i++) std::memcpy(normals + i * 3, t->normal, 3);
    }
}

// Either coordinate type may be added to either kind of tesselator; 16-bit values widen to float
// without loss.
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
        // The cast drops the fraction towards zero, so 1.9 becomes 1 and -0.5 becomes 0. Values
        // must lie within the 16-bit range, as the conversion is undefined outside it.
        for (int i = 0; i < 12; i++) out[i] = static_cast<int16_t>(coords[i]);
    }
}

// The four corners of one face of [x0, x1] x [y0, y1] x [z0, z1], counter-clockwise
// seen from outside.
template <typename T>
void cube_face(T* out, int face, T x0, T y0, T z0, T x1, T y1, T z1) {
    // Each face starts at its lowest corner, and its first edge runs in the positive direction of
    // an axis. tesselator_quad_face tells opposite faces apart by that axis alone, so a change of
    // corner order here must be matched there.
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
    // FACE_NEG_X has no case of its own and shares this one with unknown codes.
    default: {
        const T v[12] = {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0};
        std::memcpy(out, v, sizeof v);
        break;
    }
    }
}

} // namespace

// Overwrites the array pointers without freeing them, so a tesselator that still holds arrays must
// go through tesselator_free first.
void tesselator_create(Tesselator* t, int vertex_type, int has_normal) {
    t->quad_count = 0;
    t->quad_capacity = INITIAL_QUADS;
    t->has_normal = has_normal;
    t->vertex_type = vertex_type;
    t->color = rgba(255, 255, 255);
    std::memset(t->normal, 0, sizeof t->normal);
    // Stays null without has_normal, which std::free accepts later.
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
    // Guarantees room for just one more quad, hence the call before each append.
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
    // Set once all arrays have grown, so it never promises more room than the smallest of them
    // has.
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

// The four given colours apply to this quad only; the current colour stays as it was.
void tesselator_addi_colored(Tesselator* t, const int16_t* coords12, const uint32_t* colors4) {
    tesselator_check_space(t);
    fill_attributes(t, colors4);
    store_positions_i(t, coords12);
    t->quad_count++;
}

void tesselator_cube_face_coords(int16_t* coords12, int face, int16_t x, int16_t y, int16_t z, int16_t sx,
                                 int16_t sy, int16_t sz) {
    // The sums are made as int and narrowed again, so corner plus size must also fit in 16 bits.
    cube_face<int16_t>(coords12, face, x, y, z, static_cast<int16_t>(x + sx), static_cast<int16_t>(y + sy),
                       static_cast<int16_t>(z + sz));
}

void tesselator_addi_cube_face(Tesselator* t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                               int16_t sz) {
    int16_t v[12];
    tesselator_cube_face_coords(v, face, x, y, z, sx, sy, sz);
    tesselator_addi(t, v);
}

// One size serves all three axes. In a 16-bit tesselator the corners are truncated as they are
// stored.
void tesselator_addf_cube_face(Tesselator* t, int face, float x, float y, float z, float size) {
    float v[12];
    cube_face<float>(v, face, x, y, z, x + size, y + size, z + size);
    tesselator_addf(t, v);
}

// For the +x face of a unit cube at the origin, v0 is (1,0,0), v1 (1,1,0) and v3 (1,0,1). The
// edges are (0,1,0) and (0,0,1), so x is flat, the first edge runs along y, and the result is
// FACE_POS_X.
int tesselator_quad_face(const int16_t* v) {
    // First edge v0 -> v1 and last edge v0 -> v3 of the cube-face table.
    const int e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
    const int e3[3] = {v[9] - v[0], v[10] - v[1], v[11] - v[2]};
    auto flat = [&](int axis) { return e1[axis] == 0 && e3[axis] == 0; };
    // True only when the first edge is strictly positive on this axis and zero on the other two,
    // so a zero or negative extent there is not recognised.
    auto along = [&](int axis) {
        for (int a = 0; a < 3; a++)
            if (a == axis ? e1[a] <= 0 : e1[a] != 0) return false;
        return true;
    };
    if (flat(0)) return along(2) ? FACE_NEG_X : along(1) ? FACE_POS_X : -1;
    if (flat(1)) return along(0) ? FACE_NEG_Y : along(2) ? FACE_POS_Y : -1;
    if (flat(2)) return along(1) ? FACE_NEG_Z : along(0) ? FACE_POS_Z : -1;
    return -1;
}

bool tesselator_sort_by_face(Tesselator* t, uint32_t quads_per_face[6]) {
    for (int f = 0; f < 6; f++) quads_per_face[f] = 0;
    if (t->vertex_type != VERTEX_INT) return false;
    const auto* vertices = static_cast<const int16_t*>(t->vertices);
    // Counting also checks each quad before anything is allocated or moved, so a refusal leaves
    // the tesselator untouched.
    for (uint32_t q = 0; q < t->quad_count; q++) {
        const int face = tesselator_quad_face(vertices + q * 12);
        if (face < 0) {
            // Quads before the odd one were already counted, so the totals are cleared again.
            for (int f = 0; f < 6; f++) quads_per_face[f] = 0;
            return false;
        }
        quads_per_face[face]++;
    }
    uint32_t next[6];
    // Running sums give each face its first slot: counts 2, 0, 3 put faces 0 to 3 at 0, 2, 2 and
    // 5. The step adds the count of f before f moves on.
    for (uint32_t f = 0, at = 0; f < 6; at += quads_per_face[f], f++) next[f] = at;
    // A counting sort into fresh arrays of the same capacity.
    const size_t capacity = t->quad_capacity ? t->quad_capacity : 1;
    auto* sorted_vertices = static_cast<int16_t*>(grow(nullptr, capacity * 12 * sizeof(int16_t), "tesselator_sort_by_face", __LINE__));
    auto* sorted_colors = static_cast<uint32_t*>(grow(nullptr, capacity * COLOR_BYTES_PER_QUAD, "tesselator_sort_by_face", __LINE__));
    int8_t* sorted_normals =
        t->has_normal ? static_cast<int8_t*>(grow(nullptr, capacity * NORMAL_BYTES_PER_QUAD, "tesselator_sort_by_face", __LINE__))
                      : nullptr;
    for (uint32_t q = 0; q < t->quad_count; q++) {
        // Taking the slot and then advancing it keeps quads of one face in their old order. The
        // index cannot be -1, as the first pass returned on such a quad.
        const uint32_t to = next[tesselator_quad_face(vertices + q * 12)]++;
        std::memcpy(sorted_vertices + to * 12, vertices + q * 12, 12 * sizeof(int16_t));
        std::memcpy(sorted_colors + to * 4, t->colors + q * 4, COLOR_BYTES_PER_QUAD);
        if (sorted_normals) std::memcpy(sorted_normals + to * 12, t->normals + q * 12, NORMAL_BYTES_PER_QUAD);
    }
    // Released only after the last copy, since the loop reads from them. Pointers a caller took
    // from the tesselator earlier are invalid from here on.
    std::free(t->vertices);
    std::free(t->colors);
    std::free(t->normals);
    t->vertices = sorted_vertices;
    t->colors = sorted_colors;
    t->normals = sorted_normals;
    return true;
}

// Keeps the arrays, their capacity and the current colour and normal, so refilling to the same
// size allocates nothing.
void tesselator_clear(Tesselator* t) { t->quad_count = 0; }

// Nulled pointers make a second call harmless. Vertex type and has_normal survive, so a later
// append can allocate afresh without tesselator_create.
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
