#pragma once
// Voxel models in the KV6 format: loading (from a file or from memory), the
// size check, GPU meshes in two styles (voxel faces, optionally merged, or one
// point per voxel), drawing in a team's colours and lighting from the map.
// Loading needs no GL; building and drawing are main-thread only (GL context).

#include "world/tesselator.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// One voxel. Axes are the file's x and y; z counts upward (size_z - 1 - file z).
struct ModelVoxel {
    uint16_t x;
    uint16_t y;
    uint16_t z;
    uint8_t faces;  // visible faces: 0x01 -x, 0x02 +x, 0x04 -y, 0x08 +y, 0x10 top, 0x20 bottom
    uint32_t color; // blue bits 0-7, green 8-15, red 16-23, normal index 24-31; 24-bit 0: team colour
};

enum Kv6Face : uint8_t {
    KV6_FACE_NEG_X = 0x01,
    KV6_FACE_POS_X = 0x02,
    KV6_FACE_NEG_Y = 0x04,
    KV6_FACE_POS_Y = 0x08,
    KV6_FACE_TOP = 0x10,
    KV6_FACE_BOTTOM = 0x20,
};

struct Kv6Model {
    uint16_t size_x = 0, size_y = 0, size_z = 0; // voxels
    float pivot_x = 0, pivot_y = 0;
    float pivot_z = 0; // measured upward: size_z - file pivot z
    uint8_t built = 0;  // GPU meshes exist
    uint8_t tinted = 0; // normal voxels drawn in `tint`
    DisplayList body_mesh = {};
    DisplayList team_mesh = {};
    // Sorted by x, then y ascending, then z descending (the file's order).
    std::unique_ptr<ModelVoxel[]> voxels;
    uint32_t voxel_count = 0;
    float scale = 0; // world size of one voxel
    float tint[3] = {1, 1, 1};
    uint8_t built_points = 0; // style of the built meshes: 1 points, 0 faces
};

// The program's models, loaded by kv6_init_models.
extern Kv6Model model_playerdead, model_playerhead, model_playertorso, model_playertorsoc;
extern Kv6Model model_playerarms, model_playerleg, model_playerlegc;
extern Kv6Model model_intel, model_cp;
extern Kv6Model model_semi, model_smg, model_shotgun, model_spade, model_block, model_grenade;
extern Kv6Model model_semitracer, model_smgtracer, model_shotguntracer;
extern Kv6Model model_semicasing, model_smgcasing, model_shotguncasing;

// Loads the 21 models from "kv6" in their order and scales, checks the sizes
// of those with a limit, marks the block model tinted and makes config_save
// release every model (so the next draw rebuilds in the new style).
void kv6_init_models();
// Starts reading the 21 models on a thread of their own, so that this overlaps
// the window's creation; kv6_init_models waits for it and reads whatever it
// could not. Any thread, before kv6_init_models, at most once; optional.
void kv6_prefetch();
// Waits for kv6_prefetch's thread, for a start that ends before
// kv6_init_models: the models it fills are globals the exit destroys. Main
// thread; nothing when none runs.
void kv6_prefetch_join();

// Reads a file whole (a missing file ends the program) and fills the model.
void kv6_load(Kv6Model* model, const char* path, float scale);
// The same from memory. Bad data (wrong magic, a header, voxel list or column
// table reaching past the end, more voxels in the columns than in the list) is
// logged and leaves an empty model; returns false then. Never reads outside
// [data, data + length).
bool kv6_load_data(Kv6Model* model, const unsigned char* data, size_t length, float scale);

// Empties a model whose largest side times its scale exceeds `limit`.
void kv6_check_size(Kv6Model* model, float limit);

// Draws at the current model matrix. team 0 and 1 colour the team-colour
// voxels with that team's colour x 0.75, any other value black. Builds the
// meshes first when needed.
void kv6_draw(Kv6Model* model, int team);

// Deletes the GPU meshes; the next draw builds them again.
void kv6_release(Kv6Model* model);
void kv6_release_all();

// Light 0 for the next draws from the map around render point (x, y, z).
void kv6_light_at(int x, int y, int z);

// Whether the point style draws with its GLSL program (OpenGL 2 or later and
// the program linked) or with fixed-function points. Tests replace it.
extern bool (*kv6_points_use_shader)();

// Unit normal of a normal index, file axes (z down); render use is (x, -z, y).
const float* kv6_normal(uint8_t index);

// The face style's two quad meshes (16-bit positions, normals, colours) in
// model units, without GL. `greedy` merges equal faces into rectangles. The
// tesselators must be created by the caller.
void kv6_build_faces(const Kv6Model* model, bool greedy, Tesselator* body, Tesselator* team);
