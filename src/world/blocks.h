#pragma once
// Block edits and the groups of blocks that lost their support.
//
// Every change to the map after it is loaded goes through block_set: the
// server's block actions and block lines (applied here for the packet handlers
// of net/handlers.h, main thread, inside the network service) and the collapse
// worker (world/collapse.h). A removal queues support checks of the removed
// block's solid neighbours; a detached group comes back from the worker as a
// FallingBlock, which the main thread lets fall, tumble and bounce until it
// shatters into debris.
//
// World coordinates here are (x, h, y) with h the height above the bottom
// (height_from_map_z), which is the render frame: world (x, h, y) is render
// (x, h, y); the server's edits come in the map frame. Heights 0 and 1 are the
// ground: never removed by spade or grenade, never falling.

#include "core/coords.h"
#include "base/hashmap.h"
#include "base/list.h"
#include "sim/block_line.h"
#include "world/tesselator.h"

#include <cstdint>

// Removes the block in block_set.
constexpr uint32_t BLOCK_AIR = 0xFFFFFFFFu;

// Map colours keep red in bits 16-23; block-edit colours (a player's, a
// group's, a particle's) red in the low byte. Swaps red and blue and drops
// the fourth byte.
constexpr uint32_t block_color_swap(uint32_t color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// What block edits and falling blocks ask of the rooms above the world. Set by
// app at start-up before anything runs; an empty entry skips that effect.
enum BlockSound { BLOCK_SOUND_BUILD = 0, BLOCK_SOUND_DEBRIS = 1, BLOCK_SOUND_BOUNCE = 2 };
struct BlockHooks {
    // Blocks of map column (x, y) changed: re-mesh whatever shows them. Any thread.
    void (*column_changed)(int x, int y);
    // Plays a sound at a world position (nothing while sound is off). Main thread.
    void (*play_sound)(int sound, Vec3f position);
    // Eight cube particles flying apart from `position` (block debris). Main thread.
    void (*particles_burst)(uint32_t color, Vec3f position, float speed, float largest_size);
    // One cube particle born now; velocity in blocks per second. Main thread.
    void (*particle_add)(Vec3f position, Vec3f velocity, float size, uint32_t color);
    // Frees the GPU copy of a group's mesh (main thread, GL context).
    void (*release_display_list)(DisplayList* list);
};
extern BlockHooks block_hooks;

// color BLOCK_AIR removes the block, anything else places a solid block of
// that colour (red in the low byte). Takes the map lock for writing around the
// change, then reports the column (column_changed) with the lock released.
// Positions outside the map change nothing but are still reported. Any thread.
void block_set(int x, int h, int y, uint32_t color);

// Queues a support check for each solid neighbour of a just-removed block, in
// the order +x, -x, +y, -y, below (only above height 2), above (below 64);
// each solidity test under the read lock. Main thread.
void collapse_check(int x, int h, int y);

// A block action of the server (protocol BlockAction code) at map cell (x, y,
// z), any values: outside the map nothing changes, but the support checks
// around the cells still run. color is the acting player's block colour (red
// in the low byte). Build places or recolours the block, with the build sound
// when the cell was air; destroy, spade and grenade remove their footprint
// (sim/footprint.h) with support checks, and the block a destroy or a spade
// aimed at bursts into debris in its colour. Other codes do nothing. Main
// thread.
void block_action_apply(uint8_t action, int32_t x, int32_t y, int32_t z, uint32_t color);
// A block line of the server from start to end (map cells, any values): a
// single block, placed or recoloured, when they are the same cell; otherwise
// the air cells of the line's walk inside the map, filled from the last one to
// the first. Then the build sound at the line's middle. Main thread.
void block_line_apply(BlockLineCell start, BlockLineCell end, uint32_t color);

struct FallingBlock {
    // Member blocks: key (y << 20) | (x << 8) | h at detachment, value the colour
    // (red in the low byte). Owned by the record: created by the collapse
    // worker, deleted when the group shatters. A pointer, so that the record
    // stays trivially copyable for the list and the result channel.
    HashMap<uint32_t, uint32_t>* blocks;
    Vec3f velocity; // blocks per 1/32 s
    Vec3f position; // world position of the group's centre
    Vec3f center;   // the centre in the members' coordinates at detachment
    float angle_x;  // degrees, about (1, 0, 0), applied first
    float angle_y;  // degrees, about (0, 1, 0)
    int32_t block_count;
    int32_t spin;  // bit 0: sign of the x spin, bit 1: sign of the y spin
    int32_t built; // display_list exists
    DisplayList display_list; // no normals, colours
    Tesselator mesh;          // float, no normals; emptied once uploaded
};

// The groups in flight, guarded by their own lock; main thread only. Created
// with room for 32 by collapse_init.
extern LockedList<FallingBlock> falling_blocks;

// One variable step of s seconds: admits the groups the worker has finished
// (debris sound), then under the list's lock lets every group fall by gravity,
// tests it against the map and on contact bounces it (velocity x 0.85, the
// vertical reversed; spin advances; bounce sound); a bounce that leaves less
// than 0.1 vertical speed shatters the group into two debris particles per
// block and frees it. Spins the rest at 75 degrees per second. Main thread.
void falling_blocks_update(float s);

// The group's transform: translate(position) * rotate(angle_x about x) *
// rotate(angle_y about y), column-major, built exactly as the matrix stack
// builds it from identity, so the collision test and the drawing agree.
void falling_block_transform(const FallingBlock& group, float out[16]);
// t * (p, 1) divided by w.
Vec3f falling_block_apply(const float t[16], Vec3f p);

// Frees the members and the mesh, or its GPU copy when built (main thread).
void falling_block_free(FallingBlock* group);
