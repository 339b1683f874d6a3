/*
 * Loads voxel models from kv6 data, turns them into meshes and draws them with a tint or the team
 * colour. Loading fills only CPU data, so a worker thread can do it while the window opens;
 * kv6_init_models joins that worker, loads what it missed and checks sizes. The first kv6_draw
 * builds two display lists for the model, body and team-coloured, as faces or as points, and later
 * draws reuse them until a release or a style switch. The voxels must stay in file order, because
 * the merging of faces finds neighbours by binary search.
 */
#include "render/model.h"

#include "core/config.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/list.h"
#include "base/log.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "render/displaylist.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "world/map.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// The prefetch thread may be writing these, so nothing may read or draw them between kv6_prefetch
// and the join in kv6_init_models or kv6_prefetch_join.
Kv6Model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc;
Kv6Model model_playerarms, model_playerleg, model_playerlegc;
Kv6Model model_intel, model_cp;
Kv6Model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
Kv6Model model_semitracer, model_smgtracer, model_shotguntracer;
Kv6Model model_semicasing, model_smgcasing, model_shotguncasing;

namespace {

// The limit is compared with the longest side in voxels times scale, so it is in the same unit as
// the scaled model.
struct ModelFile {
    Kv6Model* model;
    const char* path;
    float scale;
    float limit; // 0: unchecked
};

// The position in this table is also the index into ModelPrefetch::loaded.
const ModelFile MODEL_FILES[] = {
    {&model_playerdead, "kv6/playerdead.kv6", 0.1f, 0},
    {&model_playerhead, "kv6/playerhead.kv6", 0.1f, 1.2f},
    {&model_playertorso, "kv6/playertorso.kv6", 0.1f, 1.8f},
    {&model_playertorsoc, "kv6/playertorsoc.kv6", 0.1f, 1.6f},
    {&model_playerarms, "kv6/playerarms.kv6", 0.1f, 2.0f},
    {&model_playerleg, "kv6/playerleg.kv6", 0.1f, 2.0f},
    {&model_playerlegc, "kv6/playerlegc.kv6", 0.1f, 1.6f},
    {&model_intel, "kv6/intel.kv6", 0.2f, 0},
    {&model_cp, "kv6/cp.kv6", 0.278f, 0},
    {&model_semi, "kv6/semi.kv6", 0.05f, 2.25f},
    {&model_smg, "kv6/smg.kv6", 0.05f, 2.25f},
    {&model_shotgun, "kv6/shotgun.kv6", 0.05f, 2.25f},
    {&model_spade, "kv6/spade.kv6", 0.05f, 2.25f},
    {&model_block, "kv6/block.kv6", 0.05f, 2.25f},
    {&model_grenade, "kv6/grenade.kv6", 0.05f, 2.25f},
    {&model_semitracer, "kv6/semitracer.kv6", 0.05f, 0},
    {&model_smgtracer, "kv6/smgtracer.kv6", 0.05f, 0},
    {&model_shotguntracer, "kv6/shotguntracer.kv6", 0.05f, 0},
    {&model_semicasing, "kv6/semicasing.kv6", 0.0125f, 0},
    {&model_smgcasing, "kv6/smgcasing.kv6", 0.0125f, 0},
    {&model_shotguncasing, "kv6/shotguncasing.kv6", 0.0125f, 0},
};

constexpr size_t KV6_HEADER = 32;
constexpr size_t KV6_VOXEL = 8;

// Fog grows with the horizontal distance only (xz), so height above the camera adds none. The
// light comes from a fixed direction and d runs from 0.5 for a normal facing away to 1.0 for one
// facing it. Dividing size by gl_Position.w shrinks the point with its depth.
const char* const POINT_VERTEX_SHADER =
    "uniform float size;\nuniform vec3 fog;\nuniform vec3 camera;\nuniform mat4 model;\nuniform float "
    "dist_factor;\nvoid main(void) {\n\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n\tfloat dist = "
    "length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n\tvec3 N = "
    "normalize(model*vec4(gl_Normal,0)).xyz;\n\tvec3 L = normalize(vec3(0,-1,1));\n\tfloat d = "
    "clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n\tgl_FrontColor = "
    "mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n\tgl_PointSize = size/gl_Position.w;\n}\n";
const char* const POINT_FRAGMENT_SHADER = "void main(void) {\n\tgl_FragColor = gl_Color;\n}\n";

// What is worked out once per process: the normal table and the answers about shader support. Both
// answers are kept after the first question, failures included.
struct ModelState {
    float normals[256][3];
    int gl2 = -1;         // -1 not known yet
    int shader_state = 0; // 0 not tried, 1 usable, 2 failed
    GLuint program = 0;
};

// Builds the 256 normals on first use. Entries 0 to 254 climb a spiral on the unit sphere: z rises
// evenly from -254/255 to 254/255 while the angle turns about 2.4 radians per entry, which spreads
// them evenly. Entry 127 has z = 0 and r = 1. Entry 255 is set by hand to point straight along z.
ModelState& state() {
    static ModelState s = [] {
        ModelState fresh;
        const double phi = M_PI * (3.0 - std::sqrt(5.0));
        auto round5 = [](double v) { return static_cast<float>(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
            double z = (2.0 * i - 254.0) / 255.0;
            double r = std::sqrt(1.0 - z * z);
            fresh.normals[i][0] = round5(r * std::cos(i * phi));
            fresh.normals[i][1] = round5(r * std::sin(i * phi));
            fresh.normals[i][2] = round5(z);
        }
        fresh.normals[255][0] = 0;
        fresh.normals[255][1] = 0;
        fresh.normals[255][2] = 1;
        return fresh;
    }();
    return s;
}

uint32_t read_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t read_u16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Assembles the bits from little-endian bytes and copies them, so neither the host's byte order
// nor the alignment of p matters.
float read_f32(const unsigned char* p) {
    uint32_t bits = read_u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void clear_model(Kv6Model* model) {
    model->size_x = model->size_y = model->size_z = 0;
    model->pivot_x = model->pivot_y = model->pivot_z = 0;
    model->voxels.reset();
    model->voxel_count = 0;
}

// Needs a current GL context at the first call: a null version string counts as major 0, and that
// answer is kept. The two entry points are tested as well, since GLEW leaves pointers it could not
// load null.
bool gl2_available() {
    ModelState& s = state();
    if (s.gl2 < 0) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = version ? std::atoi(version) : 0;
        s.gl2 = major > 1 && glCreateShader && glUseProgram ? 1 : 0;
    }
    return s.gl2 == 1;
}

// Tries to build the shader once. Only the link status is read, because a shader that failed to
// compile also makes the link fail. State 2 remembers a failure, so the error is logged once and
// not on every draw.
bool point_program() {
    ModelState& s = state();
    if (s.shader_state == 0) {
        GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
        GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(vertex, 1, &POINT_VERTEX_SHADER, nullptr);
        glShaderSource(fragment, 1, &POINT_FRAGMENT_SHADER, nullptr);
        glCompileShader(vertex);
        glCompileShader(fragment);
        s.program = glCreateProgram();
        glAttachShader(s.program, vertex);
        glAttachShader(s.program, fragment);
        glLinkProgram(s.program);
        GLint linked = 0;
        glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
        s.shader_state = linked ? 1 : 2;
        if (!linked) log_error("Model point shader could not be linked; points are drawn without it");
    }
    return s.shader_state == 1;
}

// Maps -1..1 to a signed byte. The clamp is needed because 1.0 gives 128, which does not fit and
// becomes 127. With round, 0.7 (89.6) becomes 90; without it, 89. Points round and faces truncate.
int8_t normal_byte(float v, bool round) {
    float scaled = v * 128.0f;
    scaled = round ? std::round(scaled) : std::trunc(scaled);
    return static_cast<int8_t>(std::clamp(scaled, -128.0f, 127.0f));
}

// Index of the voxel at (x, y, z) by binary search in the file order
// (x ascending, y ascending, z descending); -1 when there is none.
long find_voxel(const Kv6Model* model, int x, int y, int z) {
    long lo = 0, hi = static_cast<long>(model->voxel_count) - 1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        const ModelVoxel& v = model->voxels[mid];
        // Negative means v comes before the wanted voxel. The z test is reversed because z
        // descends: in a column stored as 9, 8, 7, the voxel with z 9 comes before 8.
        int order;
        if (v.x != x)
            order = v.x < x ? -1 : 1;
        else if (v.y != y)
            order = v.y < y ? -1 : 1;
        else if (v.z != z)
            order = v.z > z ? -1 : 1;
        else
            return mid;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

struct Step {
    int dx, dy, dz;
};

// Rows and columns of a merged rectangle per face: top, bottom and the y
// faces grow rows along x; the x faces grow rows downward. Columns run along y
// for top, bottom and the x faces, downward for the y faces.
void face_axes(uint8_t face, Step* row, Step* column) {
    switch (face) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM:
        *row = {1, 0, 0};
        *column = {0, 1, 0};
        break;
    case KV6_FACE_NEG_Y:
    case KV6_FACE_POS_Y:
        *row = {1, 0, 0};
        *column = {0, 0, -1};
        break;
    default:
        *row = {0, 0, -1};
        *column = {0, 1, 0};
        break;
    }
}

// Grows the rectangle of `face` starting at voxel `start`, marking the faces it
// covers in `used`. Returns the row count w and column count h.
void merge_rect(const Kv6Model* model, long start, uint8_t face, std::vector<uint8_t>& used, int* w, int* h) {
    const ModelVoxel& origin = model->voxels[start];
    // The top byte, the normal index, is masked off, so voxels that differ only in their normal
    // still merge. The whole quad then carries the start voxel's normal.
    const uint32_t color = origin.color & 0xFFFFFF;
    Step row, column;
    face_axes(face, &row, &column);
    // Index of the voxel r rows and c columns from the start if its face can join the rectangle,
    // else -1. It must lie in the box, exist, show this face, have the same colour and not be
    // covered yet. Team voxels have colour 0, so they never merge with body voxels.
    auto candidate = [&](int r, int c) -> long {
        int x = origin.x + r * row.dx + c * column.dx;
        int y = origin.y + r * row.dy + c * column.dy;
        int z = origin.z + r * row.dz + c * column.dz;
        if (x < 0 || y < 0 || z < 0 || x >= model->size_x || y >= model->size_y || z >= model->size_z) return -1;
        long index = find_voxel(model, x, y, z);
        if (index < 0) return -1;
        const ModelVoxel& v = model->voxels[index];
        if (!(v.faces & face) || (v.color & 0xFFFFFF) != color || (used[index] & face)) return -1;
        return index;
    };

    int columns = 0;
    // The first row fixes the column count that every further row must reach. Each face is marked
    // at once, so candidate refuses it from then on.
    for (long index; (index = candidate(0, columns)) >= 0; columns++) used[index] |= face;
    // The search can also land on another voxel stored at the same position, with a different
    // colour or its face already used. Marking the start face here still gives it exactly one
    // quad.
    if (columns == 0) {
        // A voxel outside the model's box: a single face.
        used[start] |= face;
        *w = *h = 1;
        return;
    }
    int rows = 1;
    std::vector<long> marked;
    // Example: the first row has 3 columns and the next only 2 that fit. Those 2 are unmarked
    // again for a later rectangle, and the result is w = 1, h = 3.
    for (;; rows++) {
        marked.clear();
        for (long index; static_cast<int>(marked.size()) < columns && (index = candidate(rows, static_cast<int>(marked.size()))) >= 0;) {
            used[index] |= face;
            marked.push_back(index);
        }
        if (static_cast<int>(marked.size()) < columns) {
            // A short row ends the rectangle and gives its faces back.
            for (long index : marked) used[index] &= static_cast<uint8_t>(~face);
            break;
        }
    }
    *w = rows;
    *h = columns;
}

} // namespace
namespace {

// Adds one quad covering w rows and h columns as face_axes lays them out. Rectangles grow downward
// from the start voxel, so vertical faces hang from z + 1: with z = 5 and h = 3, a y face spans 3
// to 6. The corners run counter-clockwise seen from outside; another order would let back-face
// culling remove the quad.
void emit_face(Tesselator* t, uint8_t face, int x, int y, int z, int w, int h) {
    int16_t q[12];
    auto set = [&q](int i, int a, int b, int c) {
        q[i * 3] = static_cast<int16_t>(a);
        q[i * 3 + 1] = static_cast<int16_t>(b);
        q[i * 3 + 2] = static_cast<int16_t>(c);
    };
    // Render axes: X = x, Y = z (up), Z = y.
    switch (face) {
    case KV6_FACE_TOP:
        set(0, x, z + 1, y), set(1, x, z + 1, y + h), set(2, x + w, z + 1, y + h), set(3, x + w, z + 1, y);
        break;
    case KV6_FACE_BOTTOM:
        set(0, x, z, y), set(1, x + w, z, y), set(2, x + w, z, y + h), set(3, x, z, y + h);
        break;
    case KV6_FACE_NEG_Y:
        set(0, x, z + 1 - h, y), set(1, x, z + 1, y), set(2, x + w, z + 1, y), set(3, x + w, z + 1 - h, y);
        break;
    case KV6_FACE_POS_Y:
        set(0, x, z + 1 - h, y + 1), set(1, x + w, z + 1 - h, y + 1), set(2, x + w, z + 1, y + 1),
            set(3, x, z + 1, y + 1);
        break;
    case KV6_FACE_NEG_X:
        set(0, x, z + 1 - w, y), set(1, x, z + 1 - w, y + h), set(2, x, z + 1, y + h), set(3, x, z + 1, y);
        break;
    default: // KV6_FACE_POS_X
        set(0, x + 1, z + 1 - w, y), set(1, x + 1, z + 1, y), set(2, x + 1, z + 1, y + h),
            set(3, x + 1, z + 1 - w, y + h);
        break;
    }
    tesselator_addi(t, q);
}

// A fixed brightness per direction, baked into the vertex colours. A white bottom face becomes 255
// * 0.6 = 153, so edges stay visible between voxels of one colour.
struct FaceShade {
    uint8_t face;
    float shade;
};
const FaceShade FACE_ORDER[6] = {
    {KV6_FACE_TOP, 1.0f},    {KV6_FACE_BOTTOM, 0.6f}, {KV6_FACE_NEG_Y, 0.95f},
    {KV6_FACE_POS_Y, 0.9f},  {KV6_FACE_NEG_X, 0.85f}, {KV6_FACE_POS_X, 0.8f},
};

// Three quarters of the team colour, still on the 0..255 scale: 200 gives 150. draw_faces divides
// by 255 and draw_points rounds to bytes.
void team_color_bytes(int team, float out[3]) {
    uint8_t rgb[3];
    gamestate_team_color(team, rgb);
    for (int i = 0; i < 3; i++) out[i] = rgb[i] * 0.75f;
}

void build_faces_gl(Kv6Model* model) {
    Tesselator body, team;
    tesselator_create(&body, VERTEX_INT, 1);
    tesselator_create(&team, VERTEX_INT, 1);
    // The greedy setting is read only here. Changing it shows after kv6_release, since kv6_draw
    // rebuilds by itself only for a style switch.
    kv6_build_faces(model, settings.greedy_meshing != 0, &body, &team);
    displaylist_create(&model->body_mesh, 1, 1);
    displaylist_create(&model->team_mesh, 1, 1);
    // Four vertices per quad: 10 quads upload 40.
    displaylist_upload(&model->body_mesh, body.quad_count * 4, DISPLAYLIST_INT_QUADS, body.colors, body.vertices,
                       body.normals);
    displaylist_upload(&model->team_mesh, team.quad_count * 4, DISPLAYLIST_INT_QUADS, team.colors, team.vertices,
                       team.normals);
    tesselator_free(&body);
    tesselator_free(&team);
}

void build_points_gl(Kv6Model* model) {
    std::vector<float> body_pos, team_pos;
    std::vector<uint32_t> body_col;
    std::vector<int8_t> body_nrm, team_nrm;
    for (uint32_t i = 0; i < model->voxel_count; i++) {
        const ModelVoxel& v = model->voxels[i];
        const float* n = kv6_normal(static_cast<uint8_t>(v.color >> 24));
        // Pivot and scale go into the positions, unlike the face meshes, which draw_faces scales
        // through the matrix. The 0.5 moves the point to the voxel's centre: x = 4, pivot 2 and
        // scale 0.1 give 0.25.
        const float p[3] = {(v.x - model->pivot_x + 0.5f) * model->scale, (v.z - model->pivot_z + 0.5f) * model->scale,
                            (v.y - model->pivot_y + 0.5f) * model->scale};
        // Loading flips the voxels' z but not the normal table, hence the minus sign; y and z then
        // swap into render axes.
        const int8_t nb[3] = {normal_byte(n[0], true), normal_byte(-n[2], true), normal_byte(n[1], true)};
        // Colour 0 marks a voxel that takes the team colour.
        bool team = (v.color & 0xFFFFFF) == 0;
        auto& pos = team ? team_pos : body_pos;
        auto& nrm = team ? team_nrm : body_nrm;
        pos.insert(pos.end(), p, p + 3);
        nrm.insert(nrm.end(), nb, nb + 3);
        if (!team) body_col.push_back(rgba((v.color >> 16) & 255, (v.color >> 8) & 255, v.color & 255, 255));
    }
    // A tinted body is built without colours so that the glColor3f in draw_points applies. The
    // flag must therefore be set before the first build.
    bool body_colored = !model->tinted;
    displaylist_create(&model->body_mesh, 1, body_colored ? 1 : 0);
    displaylist_create(&model->team_mesh, 1, 0);
    displaylist_upload(&model->body_mesh, static_cast<uint32_t>(body_pos.size() / 3), DISPLAYLIST_FLOAT_POINTS,
                       body_colored ? body_col.data() : nullptr, body_pos.data(), body_nrm.data());
    displaylist_upload(&model->team_mesh, static_cast<uint32_t>(team_pos.size() / 3), DISPLAYLIST_FLOAT_POINTS,
                       nullptr, team_pos.data(), team_nrm.data());
}

// Colour material lets the current vertex colour act as the material, so the light scales it.
// GL_RESCALE_NORMAL undoes the model matrix's scale on the normals, which would otherwise change
// the brightness; it suits uniform scales only.
void model_lighting_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_RESCALE_NORMAL);
}

void model_lighting_off() {
    glDisable(GL_RESCALE_NORMAL);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void draw_faces(Kv6Model* model, int team) {
    model_lighting_on();
    // The blank texture only switches the unit on, so that its combiner can
    // multiply the vertex colour by the constant colour.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_blank.id);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    // A tinted body has white vertices that carry only the face shade, and the combiner multiplies
    // them by the tint. Without a tint this step leaves the texture unit alone and the vertex
    // colours show directly.
    if (model->tinted) {
        const float tint[4] = {model->tint[0], model->tint[1], model->tint[2], 1.0f};
        glEnable(GL_TEXTURE_2D);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, tint);
    }
    matrix_push(matrix_model);
    // Each call multiplies on the right, so a vertex is first moved by the pivot in voxel units
    // and then scaled. In the other order the pivot would have to be scaled too. With pivot 2 and
    // scale 0.1, x = 4 ends at 0.2.
    matrix_scale(matrix_model, model->scale, model->scale, model->scale);
    matrix_translate(matrix_model, -model->pivot_x, -model->pivot_z, -model->pivot_y);
    matrix_upload();
    displaylist_draw(&model->body_mesh, DISPLAYLIST_INT_QUADS);

    float team_color[4] = {0, 0, 0, 1.0f};
    team_color_bytes(team, team_color);
    for (int i = 0; i < 3; i++) team_color[i] /= 255.0f;
    // The team mesh always needs the combiner, tinted body or not, because its vertices are white
    // times shade.
    glEnable(GL_TEXTURE_2D);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, team_color);
    displaylist_draw(&model->team_mesh, DISPLAYLIST_INT_QUADS);

    matrix_pop(matrix_model);
    // GL still holds the scaled matrix after the pop, so the caller's matrix is uploaded again.
    matrix_upload();
    // Back to plain modulation, so that later textured drawing does not inherit the combiner.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    model_lighting_off();
}

void draw_points(Kv6Model* model, int team) {
    // Pixel size of one voxel at distance 1: f = height / (2 tan(fovy / 2)).
    float f = static_cast<float>(settings.yres) * matrix_projection[1][1] / 2.0f;
    // The average length of the matrix's three rows, which for a rotation with uniform scale s is
    // s. The mesh already contains model->scale, so both factors enter the size. With f = 300,
    // scale 0.1 and an unscaled matrix the point is about 42 pixels at distance 1 and 4.2 at
    // distance 10.
    float rows = 0;
    for (int r = 0; r < 3; r++)
        rows += std::sqrt(matrix_model[0][r] * matrix_model[0][r] + matrix_model[1][r] * matrix_model[1][r] +
                          matrix_model[2][r] * matrix_model[2][r]);
    float size = f * 1.414f * model->scale * rows / 3.0f;

    bool shader = kv6_points_use_shader();
    if (shader) {
        ModelState& s = state();
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(s.program);
        // Inside the world pass the fog is complete at render_distance: at a setting of 128, a
        // point 64 blocks away is half fog. Outside the pass the factor 0 switches the fog off.
        glUniform1f(glGetUniformLocation(s.program, "dist_factor"),
                    world_pass_active ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(glGetUniformLocation(s.program, "size"), size);
        glUniform3f(glGetUniformLocation(s.program, "fog"), gamestate.fog_color[0], gamestate.fog_color[1],
                    gamestate.fog_color[2]);
        glUniform3f(glGetUniformLocation(s.program, "camera"), camera.position.x, camera.position.y,
                    camera.position.z);
        glUniformMatrix4fv(glGetUniformLocation(s.program, "model"), 1, GL_FALSE, &matrix_model[0][0]);
    } else {
        // GL divides the size by the square root of 0 + 0 * d + 1 * d * d, that is by the
        // distance, as the shader does with w. Without this entry point the size stays the same at
        // every distance.
        if (glPointParameterfv) {
            const float attenuation[3] = {0, 0, 1};
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        }
        glPointSize(size);
        model_lighting_on();
    }
    // With multisampling on, OpenGL rasterises points as discs instead of squares, which would
    // open gaps between neighbouring voxels.
    if (settings.multisamples > 0) glDisable(GL_MULTISAMPLE);
    matrix_upload();

    if (model->tinted) glColor3f(model->tint[0], model->tint[1], model->tint[2]);
    displaylist_draw(&model->body_mesh, DISPLAYLIST_FLOAT_POINTS);
    float team_color[3];
    team_color_bytes(team, team_color);
    // The team mesh has no colour array, so this current colour reaches all its points.
    glColor3ub(static_cast<GLubyte>(std::lround(team_color[0])), static_cast<GLubyte>(std::lround(team_color[1])),
               static_cast<GLubyte>(std::lround(team_color[2])));
    displaylist_draw(&model->team_mesh, DISPLAYLIST_FLOAT_POINTS);

    if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
    if (shader) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        model_lighting_off();
    }
}

// The order of the test matters: point_program calls entry points that may be null unless
// gl2_available has said yes.
bool points_shader_default() {
    return gl2_available() && point_program();
}

} // namespace

// Asked on every point draw, so assigning another function takes effect at the next one.
bool (*kv6_points_use_shader)() = points_shader_default;

// The 8-bit index covers all 256 entries, so no range check is needed. The pointer stays valid as
// long as the program runs.
const float* kv6_normal(uint8_t index) {
    return state().normals[index];
}

// Fills the model from bytes in memory without touching GL. The model is emptied first and filled
// only after every check has passed, so on false it has no voxels and draws nothing.
bool kv6_load_data(Kv6Model* model, const unsigned char* data, size_t length, float scale) {
    model->scale = scale;
    model->built = 0;
    model->tinted = 0;
    clear_model(model);
    if (!data || length < 4 || std::memcmp(data, "Kvxl", 4) != 0) {
        log_error("Data not in kv6 format");
        return false;
    }
    if (length < KV6_HEADER) {
        log_error("KV6 data ends inside its header (%zu bytes)", length);
        return false;
    }
    const uint16_t size_x = static_cast<uint16_t>(read_u32(data + 4));
    const uint16_t size_y = static_cast<uint16_t>(read_u32(data + 8));
    const uint16_t size_z = static_cast<uint16_t>(read_u32(data + 12));
    const uint32_t count = read_u32(data + 28);
    // 64-bit sizes: no count in the file can wrap the bounds checks.
    const uint64_t voxels_end = KV6_HEADER + static_cast<uint64_t>(count) * KV6_VOXEL;
    // After the voxel records come 4 bytes per x, which are skipped, then a 2-byte voxel count for
    // each (x, y) column. A 2 x 3 model with 10 voxels: the records end at 112, the counts start
    // at 120 and end at 132, the least length accepted.
    const uint64_t columns_start = voxels_end + 4ull * size_x;
    const uint64_t columns_end = columns_start + 2ull * size_x * size_y;
    if (voxels_end > length) {
        log_error("KV6 data too short for its %u voxels", count);
        return false;
    }
    if (columns_end > length) {
        log_error("KV6 data too short for its %ux%u column table", size_x, size_y);
        return false;
    }
    // This sum protects the loop that hands out x and y below: it writes one voxel per listed
    // entry and would run past the array if the table listed more than count.
    uint64_t listed = 0;
    const unsigned char* columns = data + columns_start;
    for (uint64_t i = 0; i < static_cast<uint64_t>(size_x) * size_y; i++) listed += read_u16(columns + i * 2);
    if (listed > count) {
        log_error("KV6 column table lists %llu voxels, the file holds %u", static_cast<unsigned long long>(listed),
                  count);
        return false;
    }

    std::unique_ptr<ModelVoxel[]> voxels(new (std::nothrow) ModelVoxel[count ? count : 1]);
    if (!voxels) fatal_out_of_memory(__FILE__, "kv6_load", __LINE__);
    for (uint32_t i = 0; i < count; i++) {
        const unsigned char* p = data + KV6_HEADER + static_cast<size_t>(i) * KV6_VOXEL;
        ModelVoxel& v = voxels[i];
        v.x = v.y = 0;
        // Turns z upside down: with size_z 10, file z 0 becomes 9 and 9 becomes 0. A file z beyond
        // the size wraps to a large number, which the box test in merge_rect catches.
        v.z = static_cast<uint16_t>(size_z - read_u16(p + 4) - 1);
        v.faces = p[6];
        // The colour occupies the low 24 bits with blue lowest, and the normal index goes into the
        // top byte.
        v.color = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                  (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
    }
    // The records hold no x or y; the counts supply them in file order. Counts 2, 0, 1 for x = 0
    // give voxels 0 and 1 the column y = 0 and voxel 2 the column y = 2. This also yields the
    // ascending x and y that find_voxel relies on.
    uint32_t next = 0;
    for (uint32_t x = 0; x < size_x; x++) {
        for (uint32_t y = 0; y < size_y; y++) {
            uint16_t n = read_u16(columns + (static_cast<size_t>(x) * size_y + y) * 2);
            for (uint16_t k = 0; k < n; k++, next++) {
                voxels[next].x = static_cast<uint16_t>(x);
                voxels[next].y = static_cast<uint16_t>(y);
            }
        }
    }
    if (next < count)
        log_warn("KV6 data holds %u voxels outside every column; they are ignored", count - next);

    model->size_x = size_x;
    model->size_y = size_y;
    model->size_z = size_z;
    model->pivot_x = read_f32(data + 16);
    model->pivot_y = read_f32(data + 20);
    // Flipped like the voxels, but without the - 1, since the pivot is a position and not a cell.
    // With size 10, pivot 3 becomes 7, the same edge that file cells 2 and 3 share.
    model->pivot_z = static_cast<float>(size_z) - read_f32(data + 24);
    model->voxels = std::move(voxels);
    // Counts only voxels that belong to a column, which leaves the extra ones at the end of the
    // array out of every loop.
    model->voxel_count = next;
    return true;
}

void kv6_load(Kv6Model* model, const char* path, float scale) {
    FileBuffer file = file_load(path);
    // The result is dropped: invalid data has logged its error and leaves an empty model that can
    // still be drawn.
    kv6_load_data(model, file.bytes(), file.size, scale);
}

// Empties a model whose longest side is over the limit. At scale 0.05 and limit 2.25, 40 voxels
// (2.0) pass and 50 (2.5) do not. It must run before the first draw, because meshes already built
// are not touched.
void kv6_check_size(Kv6Model* model, float limit) {
    int largest = std::max({model->size_x, model->size_y, model->size_z});
    if (static_cast<float>(largest) * model->scale > limit) {
        log_error("Model dimensions too large");
        model->voxel_count = 0;
    }
}

void kv6_build_faces(const Kv6Model* model, bool greedy, Tesselator* body, Tesselator* team) {
    // One byte per voxel, holding the bits of the faces that already lie in some quad.
    std::vector<uint8_t> used(model->voxel_count, 0);
    for (uint32_t i = 0; i < model->voxel_count; i++) {
        const ModelVoxel& v = model->voxels[i];
        const bool team_voxel = (v.color & 0xFFFFFF) == 0;
        Tesselator* t = team_voxel ? team : body;
        uint32_t r = (v.color >> 16) & 255, g = (v.color >> 8) & 255, b = v.color & 255;
        // White leaves only the face shade in the vertex colour; draw_faces multiplies the real
        // colour in.
        if (team_voxel || model->tinted) r = g = b = 255;
        const float* n = kv6_normal(static_cast<uint8_t>(v.color >> 24));
        t->normal[0] = normal_byte(n[0], false);
        t->normal[1] = normal_byte(-n[2], false);
        t->normal[2] = normal_byte(n[1], false);
        for (const FaceShade& fs : FACE_ORDER) {
            // Skips faces the file does not list for this voxel and those an earlier rectangle has
            // covered.
            if (!(v.faces & fs.face) || (used[i] & fs.face)) continue;
            int w = 1, h = 1;
            if (greedy)
                merge_rect(model, i, fs.face, used, &w, &h);
            else
                used[i] |= fs.face;
            t->color = rgba(static_cast<uint32_t>(r * fs.shade), static_cast<uint32_t>(g * fs.shade),
                            static_cast<uint32_t>(b * fs.shade), 255);
            emit_face(t, fs.face, v.x, v.y, v.z, w, h);
        }
    }
}

// Builds the meshes at the first draw and not at load time, because only here is a GL context
// certain to be needed. Both styles share the same two display lists, so just one of them exists
// at a time.
void kv6_draw(Kv6Model* model, int team) {
    const uint8_t points = settings.voxlap_models ? 1 : 0;
    // A style switch without a release would draw the old meshes the wrong way.
    if (model->built && model->built_points != points) kv6_release(model);
    if (!model->built) {
        if (points)
            build_points_gl(model);
        else
            build_faces_gl(model);
        model->built_points = points;
        model->built = 1;
    }
    if (points)
        draw_points(model, team);
    else
        draw_faces(model, team);
}

// Frees the GL meshes but keeps the voxels, so the next kv6_draw can build them again. Calling it
// on a model without meshes does nothing.
void kv6_release(Kv6Model* model) {
    if (!model->built) return;
    displaylist_delete(&model->body_mesh);
    displaylist_delete(&model->team_mesh);
    model->built = 0;
}

void kv6_release_all() {
    for (const ModelFile& file : MODEL_FILES) kv6_release(file.model);
}

// Sets light 0 for the models drawn next; it stays until the next call. Solid blocks on the
// diagonal darken it, the nearest most: they take 18, 16 and so on down to 2 from 127. One block
// at the first step gives 109 / 127 * 0.5 = 0.43, all nine leave 37 and give about 0.15. Negative
// coordinates skip the map and get the full 0.5. The point shader does not read this light.
void kv6_light_at(int x, int y, int z) {
    float b = 0.5f;
    if (x >= 0 && y >= 0 && z >= 0) {
        int g = 127;
        // A shared lock lets other readers of the map go on meanwhile.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        // Up to nine blocks on the diagonal toward the sky.
        for (int i = 0; i < 9 && y + i < 64; i++)
            if (blockmap_is_solid(&block_map, x, z - 1 - i, 62 - y - i)) g -= 18 - 2 * i;
        b = static_cast<float>(g) / 127.0f * 0.5f;
    }
    const float color[4] = {b, b, b, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

namespace {

// The models read on a thread of their own while the window opens.
struct ModelPrefetch {
    std::thread thread;
    bool started = false;
    bool loaded[std::size(MODEL_FILES)] = {};
};

// Never destroyed: a process that ends before kv6_init_models must not
// destroy the thread.
ModelPrefetch& prefetch() {
    static Immortal<ModelPrefetch> p;
    return *p;
}

// Runs on the worker and must stay free of GL calls, as the context belongs to the main thread.
// Data that is read but invalid still counts as loaded: its error is logged and a second read
// would not help.
void prefetch_models() {
    for (size_t i = 0; i < std::size(MODEL_FILES); i++) {
        FileBuffer file;
        // A file that cannot be read is left to kv6_init_models, which ends the program.
        if (!file_try_load(paths_data(MODEL_FILES[i].path).c_str(), file)) continue;
        kv6_load_data(MODEL_FILES[i].model, file.bytes(), file.size, MODEL_FILES[i].scale);
        prefetch().loaded[i] = true;
    }
}

} // namespace

void kv6_prefetch() {
    ModelPrefetch& p = prefetch();
    // Assigning to a std::thread that is still joinable ends the program, so a second call must
    // stop here.
    if (p.started) return;
    try {
        p.thread = std::thread(prefetch_models);
        p.started = true;
    } catch (const std::system_error&) {
        // kv6_init_models loads them all itself.
    }
}

// Waits for the worker without using its result. As started goes back to false, a later
// kv6_init_models reads every file itself.
void kv6_prefetch_join() {
    ModelPrefetch& p = prefetch();
    if (!p.started) return;
    p.thread.join();
    p.started = false;
}

void kv6_init_models() {
    ModelPrefetch& p = prefetch();
    const bool prefetched = p.started;
    if (prefetched) {
        p.thread.join();
        p.started = false;
    }
    // Loads what the worker did not: every model when no prefetch was running, otherwise those
    // whose file it could not read.
    for (size_t i = 0; i < std::size(MODEL_FILES); i++)
        if (!prefetched || !p.loaded[i]) kv6_load(MODEL_FILES[i].model, paths_data(MODEL_FILES[i].path).c_str(), MODEL_FILES[i].scale);
    for (const ModelFile& file : MODEL_FILES)
        if (file.limit > 0) kv6_check_size(file.model, file.limit);
    // Must follow the loading, because kv6_load_data resets tinted to 0, and precede the first
    // draw, because the meshes are built according to it.
    model_block.tinted = 1;
}
