// The frame's steps that the player, weapon and effects modules provide. Each
// keeps its place in the frame; until its module fills it in it does nothing.
#include "render/world.h"

void frame_tools_update() {}

void frame_build_preview() {}

void frame_draw_local_player() {}

void frame_player_tool_effects(int) {}

void frame_player_draw(int) {}

bool frame_player_hit_test(int, BodyHits*) {
    return false;
}

void world_draw_particles(Tesselator*) {}

void world_draw_tracers() {}
