#pragma once
// The frame: the world pass (chunks with culling and fog, effects, damage
// overlay, game-mode objects, falling blocks), then the active screen's 3D and
// 2D layers and the UI commands. It only draws: the game step
// (game/game_step.h) has played the frame before it. Main thread only; it
// owns the GL context.

#include "core/coords.h"
#include "game/block_damage.h"
#include "world/tesselator.h"

#include <cstdint>

struct Chunk;
struct Grenade;

// Set while world_render runs (the point style of the models reads it).
extern int world_pass_active;

// The remote player and body part under the centre of the view, found anew
// every frame. part: -1 none, 0 torso, 1 head, 2 arms, 3 legs.
struct ViewTarget {
    uint8_t player_id;
    int32_t part;
    float distance; // blocks; the largest float when nothing is aimed at
};
extern ViewTarget view_target;

// The damage-overlay (16-bit) and particle (float) tesselators, no normals.
extern Tesselator overlay_tesselator;
extern Tesselator particle_tesselator;

// Per-frame figures of chunk_draw_visible, reset at its start.
struct ChunkDrawStats {
    int chunks;         // chunk draws, wrapped copies counted
    long quads;         // quads of those draws
    long quads_skipped; // quads of direction groups left out as facing away
};
extern ChunkDrawStats chunk_draw_stats;

// One chunk position chunk_draw_visible selected: the table chunk, its copy
// shifted by wrap_x * 512 and wrap_z * 512, and the squared distance from the
// camera to the table chunk's centre (the sort key, nearest first).
struct ChunkDrawEntry {
    Chunk* chunk;
    int wrap_x;
    int wrap_z;
    int distance;
};
// The selection of the last chunk_draw_visible, in drawing order. Valid until
// the next call.
const ChunkDrawEntry* chunk_draw_list(int* count);

// Start-up OpenGL state: depth test, back faces culled (front faces
// counter-clockwise), nicest perspective correction, clear depth 1, depth
// function less-or-equal, smooth shading, fog off.
void render_gl_defaults();
// Creates the two tesselators and the damage table (game/block_damage.h).
// Once, at start-up, before the first frame.
void world_init();

// The colour buffer from (0, 0), w x h, RGBA, bottom row first. False when the
// buffer cannot be read.
bool render_read_pixels(int w, int h, unsigned char* rgba);

// The whole frame for the active screen (screen_active). A screen switch asked
// for while it draws takes effect when it ends (screen_change).
void frame_render();
// The world pass; frame_render only.
void world_render();
// On (the default): chunk_draw_visible leaves out the direction groups that
// face away from the eye. Off: every group is drawn, for comparisons.
extern bool chunk_skip_facing_away;

// Culls and draws the chunks nearest first, each without its direction
// groups that face away from the eye; world_render only.
void chunk_draw_visible();
// The direction groups (bit = cube-face code) of a chunk drawn at x0 .. x0 + 16,
// z0 .. z0 + 16 (render frame, wrapped copies shifted) with its max_height that
// can face the eye: the others face away from every point of its box.
unsigned chunk_facing_groups(const Vec3f& eye, float x0, float z0, int max_height);
// One grenade at the current model matrix (render frame position, velocity).
void grenade_draw(const Grenade* grenade);

// Outlines the given blocks (world cells x, h, map y) as unit-cube edges: the
// first `available` in white, the rest in red. Depth test and writes off
// while drawing. The frame asks build_preview_target (game/weapon.h) for them.
void build_preview_draw(const int32_t (*cells)[3], int count, int available);
