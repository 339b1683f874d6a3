/*
 * Draws one frame: the world in 3D, then the screen's 2D layer and UI on top. frame_render drives
 * it: it sets the camera, sets up fog, runs world_render for chunks, particles, tracers, grenades,
 * damage and objectives, then adds the build preview, the view model, remote players and falling
 * blocks before undoing the fog. The steps share GL state and the matrix stacks, so each restores
 * what it changes or the caller uploads again. Chunks come first because later passes test against
 * their depth. The chunk list and the view target are refilled as the world is drawn, and
 * world_init must have run before the first world frame.
 */
#include "render/frame_draw.h"

#include "core/config.h"
#include "core/coords.h"
#include "base/log.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "render/chunk.h"
#include "render/displaylist.h"
#include "render/effects_draw.h"
#include "render/screen.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "render/ui_draw.h"
#include "render/view.h"
#include "uikit/uikit.h"
#include "world/blocks.h"
#include "world/map.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <vector>

// 1 from the end of fog_setup until fog_undo has run, so other drawing code can tell whether the
// world's fog state is active.
int world_pass_active = 0;
// Player id, body part and distance of the nearest hit under the centre of the view. A part of -1
// means no target; the id is then stale and must not be read alone.
ViewTarget view_target = {0, -1, FLT_MAX};
Tesselator overlay_tesselator;
Tesselator particle_tesselator;
ChunkDrawStats chunk_draw_stats;
// When false, chunk_draw_visible passes a full mask and draws the groups facing away too; the
// picture should be the same, only the quad counts differ.
bool chunk_skip_facing_away = true;

namespace {

// Kept between frames so that clearing the list keeps its storage and a normal frame allocates
// nothing.
struct WorldState {
    std::vector<ChunkDrawEntry> draw_list;
};

WorldState& state() {
    static WorldState s;
    return s;
}

// C++ remainders keep the sign of the dividend, so one % is not enough: -1 stays -1, and adding
// CHUNKS_PER_SIDE before the second % gives the last chunk, CHUNKS_PER_SIDE - 1.
int wrap_chunk(int i) {
    return ((i % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
}

// Sets one of two fog methods for the pass. fog_undo picks its branch from the same setting, so
// settings.smooth_fog must not change between the two calls.
void fog_setup() {
    const float r = settings.render_distance;
    if (settings.smooth_fog) {
        // The light position below must be in world space: view only.
        matrix_push(matrix_model);
        matrix_identity(matrix_model);
        matrix_upload();
        matrix_pop(matrix_model);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        // The fog is the global ambient, taken back by light 1's negative
        // ambient inside its cone: that needs a white ambient material, which
        // switching colour material on would otherwise take from whatever
        // colour happens to be current.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Has to follow glColorMaterial: by default colour material tracks ambient as well as
        // diffuse, and a tracked property ignores glMaterial calls.
        glMaterialfv(GL_FRONT, GL_AMBIENT, white);
        const float ambient[4] = {gamestate.fog_color[0], gamestate.fog_color[1], gamestate.fog_color[2], 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        const float position[4] = {camera.position.x, 4.0f * r, camera.position.z, 1.0f};
        const float direction[3] = {0.0f, -1.0f, 0.0f};
        const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float light_ambient[4] = {-gamestate.fog_color[0], -gamestate.fog_color[1], -gamestate.fog_color[2],
                                        1.0f};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, light_ambient);
        // The light hangs 4r up and points straight down, so at height 0 the cone's radius is 4r *
        // tan(14.63 degrees), about 1.04r. With r = 128 that is about 134 blocks; outside it
        // nothing cancels the fog ambient.
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        // The falloff is the cosine of the angle to the power 128. At height 0 about 37% of the
        // light is left at distance r / 2 and about 2% at r, so the fog closes in gradually before
        // the cone's edge.
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
        // Vertices that bring no normal of their own count as facing the light.
        glNormal3f(0.0f, 1.0f, 0.0f);
    } else {
        // A radial mask on unit 1, centred on the camera, blends every fragment
        // toward the fog colour: none at the camera, all of it at distance r.
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_fog.id);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        const float env[4] = {gamestate.fog_color[0], gamestate.fog_color[1], gamestate.fog_color[2], 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
        // Past distance r the coordinates leave 0..1. Clamping repeats the mask's rim there;
        // wrapping would start a new clear circle.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Maps the camera to 0.5 and a point r away along the axis to 0 or 1. With r = 128 and the
        // camera at x = 100, a vertex at x = 228 gets 228/256 + 0.5 - 100/256 = 1.
        const float t_plane[4] = {1.0f / (2 * r), 0.0f, 0.0f, 0.5f - camera.position.x / (2 * r)};
        const float s_plane[4] = {0.0f, 0.0f, 1.0f / (2 * r), 0.5f - camera.position.z / (2 * r)};
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        // GL transforms an eye plane by the inverse of the modelview current at this call. The
        // camera's matrices must therefore be uploaded before fog_setup; later model matrices then
        // still give coordinates by world position.
        glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_S);
        glActiveTexture(GL_TEXTURE0);
    }
}

void fog_undo() {
    if (settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        // 0.2 is GL's own default for both the global ambient and the material ambient.
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    } else {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_S);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
}

// A block line holds at most 64 blocks.
constexpr int BUILD_PREVIEW_MAX = 64;

void build_preview() {
    int32_t cells[BUILD_PREVIEW_MAX][3];
    int count = 0, available = 0;
    if (build_preview_target(cells, BUILD_PREVIEW_MAX, &count, &available)) build_preview_draw(cells, count, available);
}

// The first-person view model, held back for 0.3 s after a tool change.
void view_model_draw() {
    if (tools_holding_back()) return;
    if (!screen_active->render_localplayer) return;
    Player& local = players[local_player_id];
    // player_draw reads the height from the player record, so the view model's height is lent to
    // it for this one call and put back at the end. An early return in between would leave the
    // player at the wrong height.
    const float height = local.smooth_pos.y;
    local.smooth_pos.y = local_player.viewmodel_y;
    // Never hidden by the world in first person.
    if (camera.mode == CAM_FIRST_PERSON) glDepthRange(0.0, 0.05);
    matrix_push(matrix_projection);
    // The offset goes into the projection, leaving the player's own model matrices alone.
    // frame_render uploads the plain projection again after this function.
    matrix_translate(matrix_projection, 0.0f, -0.25f, 0.0f);
    matrix_upload_projection();
    player_draw(&local, local_player_id);
    matrix_pop(matrix_projection);
    glDepthRange(0.0, 1.0);
    local.smooth_pos.y = height;
}

// A remote player drawn when in view, and the body part under the centre of
// the view when it is alive and in a team.
void remote_player_draw(Player& p, int id, float reach) {
    if (!camera_box_visible(p.position.x, p.position.y, p.position.z, 1.0f, 2.0f)) return;
    // Distance is measured on the ground plane alone, like the chunk cull, so height does not hide
    // a player.
    const float dx = p.position.x - camera.position.x;
    const float dz = p.position.z - camera.position.z;
    if (dx * dx + dz * dz > reach * reach) return;
    player_draw(&p, id);
    if (!p.alive || (p.team != TEAM_A && p.team != TEAM_B)) return;
    BodyHits hits = {};
    if (!player_hit_test(id, &hits)) return;
    const HitPart part = sim_hit_part(hits);
    // view_target.distance starts at FLT_MAX and shrinks with each nearer hit, so the result does
    // not depend on the order of players; at equal distance the lower id stays.
    if (part.hit && part.distance < view_target.distance)
        view_target = {static_cast<uint8_t>(id), static_cast<int32_t>(part.part), part.distance};
}

void remote_players_draw() {
    const float reach = settings.render_distance + 2.0f;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        // The cast lets a team stored as -1 match 255 as well.
        if (!p.connected || static_cast<uint8_t>(p.team) == 255 || id == local_player_id) continue;
        remote_player_draw(p, id, reach);
    }
}

void falling_blocks_draw() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_push(matrix_model);
    {
        // Held for the whole walk, because the loop also changes the elements: it builds their
        // display lists and frees their meshes.
        std::lock_guard<std::mutex> guard(falling_blocks.lock);
        for (unsigned i = 0; i < falling_blocks.count; i++) {
            FallingBlock& group = falling_blocks.elements[i];
            // Starts afresh for each group, or the transforms would pile up. Vertices are turned
            // about y first, then about x, then moved to the group's position.
            matrix_identity(matrix_model);
            matrix_translate(matrix_model, group.position.x, group.position.y, group.position.z);
            matrix_rotate(matrix_model, group.angle_x, 1.0f, 0.0f, 0.0f);
            matrix_rotate(matrix_model, group.angle_y, 0.0f, 1.0f, 0.0f);
            matrix_upload();
            // The GL upload waits until the group is first drawn, as it needs the GL context. The
            // built flag makes it happen once; the mesh is freed right after and must not be read
            // again.
            if (!group.built) {
                displaylist_create(&group.display_list, 0, 1);
                displaylist_upload(&group.display_list, group.mesh.quad_count * 4, DISPLAYLIST_FLOAT_QUADS,
                                   group.mesh.colors, group.mesh.vertices, nullptr);
                tesselator_free(&group.mesh);
                group.built = 1;
            }
            // Depth first, so the translucent group shows only its front faces.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            displaylist_draw(&group.display_list, DISPLAYLIST_FLOAT_QUADS);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The colour pass meets its own depth from the first pass, so it depends on the depth
            // test being GL_LEQUAL; under GL_LESS nothing would show.
            displaylist_draw(&group.display_list, DISPLAYLIST_FLOAT_QUADS);
        }
    }
    matrix_pop(matrix_model);
    glDisable(GL_BLEND);
}

// A camera inside a solid block sees only the sky colour.
void camera_in_block_draw() {
    // The camera may follow a position from the network.
    const int x = cell_from_coordinate(camera.position.x);
    const int y = cell_from_coordinate(camera.position.y);
    const int z = cell_from_coordinate(camera.position.z);
    bool solid;
    {
        // Covers just the map lookup; the clear needs no lock.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        solid = blockmap_is_solid(&block_map, x, z, map_z_from_height(y));
    }
    // Wipes the colours drawn so far, players and view model included, which is why this runs
    // after them. The clear colour is the fog colour set at the start of frame_render.
    if (solid) glClear(GL_COLOR_BUFFER_BIT);
}

void damage_overlay_draw() {
    // The cube faces are built in world coordinates. An unwrapped chunk is drawn with a zero
    // translation, so the same matrix yields the equal depths that the test below needs.
    matrix_identity(matrix_model);
    matrix_upload();
    // The overlay faces coincide with the block faces: only visible faces pass.
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    tesselator_clear(&overlay_tesselator);
    hashmap_for_each(damaged_blocks, [](const uint32_t& key, const BlockDamage& entry) {
        // The key packs height in bits 0-7, x in bits 8-19 and y in bits 20-31. For example
        // 5243688 = 5 * 2^20 + 3 * 2^8 + 40 is x 3, y 5, height 40.
        const int h = static_cast<int>(key & 0xFF);
        const int x = static_cast<int>((key >> 8) & 0xFFF);
        const int y = static_cast<int>(key >> 20);
        // Damage darkens the block: 100 gives 191, about three quarters black, and from about 134
        // on the clamp holds it at 255.
        const int alpha = std::clamp(static_cast<int>(entry.damage * 1.9125f), 0, 255);
        overlay_tesselator.color = rgba(0, 0, 0, static_cast<uint32_t>(alpha));
        static const int FACES[6] = {4, 5, 0, 1, 3, 2};
        for (int face : FACES)
            tesselator_addi_cube_face(&overlay_tesselator, face, static_cast<int16_t>(x), static_cast<int16_t>(h),
                                      static_cast<int16_t>(y), 1, 1, 1);
    });
    tesselator_draw(&overlay_tesselator);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}

// A model at a game-mode position (map frame).
void objective_draw(Kv6Model* model, float x, float y, float z, int team) {
    const float wy = top_height_from_map_z(z);
    matrix_push(matrix_model);
    // The map's y is horizontal and becomes the world's third axis; the map's z, converted to a
    // height, becomes the second.
    matrix_translate(matrix_model, x, wy, y);
    matrix_upload();
    kv6_light_at(cell_from_coordinate(x), cell_from_coordinate(wy), cell_from_coordinate(y));
    kv6_draw(model, team);
    matrix_pop(matrix_model);
}

void gamemode_objects_draw() {
    matrix_upload();
    if (gamestate.gamemode == GAMEMODE_CTF) {
        for (int team = 0; team < 2; team++) {
            if (gamestate.ctf_state.intel_flags & (1 << team)) continue; // carried
            const auto& pos = gamestate.ctf_state.intel[team].pos;
            objective_draw(&model_intel, pos.x, pos.y, pos.z, team);
        }
        for (int team = 0; team < 2; team++) {
            const float* base = gamestate.ctf_state.base[team];
            // A base at 0, 0 counts as not placed and is skipped.
            if (base[0] > 0 || base[1] > 0) objective_draw(&model_cp, base[0], base[1], base[2], team);
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        const int count = gamestate_territory_count();
        for (int i = 0; i < count; i++) {
            const Territory& t = gamestate.tc_state.territory[i];
            // Teams 0 and 1 keep their number; higher values, such as an unowned territory's, are
            // drawn as 2.
            objective_draw(&model_cp, t.x, t.y, t.z, std::min<int>(t.team, 2));
        }
    }
}

// Sizes follow the window height. At 600 pixels sy is 1 and the padding is 5, the title 24 and the
// scrollbar 12; at 1200 they are 15, 72 and 24. The offsets make the first three sizes grow faster
// than the window.
void style_scale(uikit::Context* ctx, float sy) {
    ctx->style.padding = static_cast<int>(10 * sy - 5);
    ctx->style.spacing = static_cast<int>(8 * sy - 4);
    ctx->style.title_height = static_cast<int>(48 * sy - 24);
    ctx->style.scrollbar_size = static_cast<int>(12 * sy);
    ctx->style.thumb_size = static_cast<int>(8 * sy);
}

} // namespace

void render_gl_defaults() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    // The passes here rely on LEQUAL as the resting state: falling blocks draw twice at the same
    // depth, and the damage overlay returns to it.
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

// Needs the GL types' modules ready and runs before the first world frame, since the overlay and
// particle passes clear and refill these buffers without creating them. The reserve is a starting
// size, not a limit.
void world_init() {
    tesselator_create(&overlay_tesselator, VERTEX_INT, 0);
    tesselator_create(&particle_tesselator, VERTEX_FLOAT, 0);
    block_damage_init();
    state().draw_list.reserve(2500);
}

// Fills the caller's buffer, which must hold w * h * 4 bytes, bottom row first. Returns false on a
// null buffer, an empty size or a GL error.
bool render_read_pixels(int w, int h, unsigned char* rgba) {
    if (!rgba || w <= 0 || h <= 0) return false;
    // Drops errors left by earlier calls, so the check at the end speaks for this read alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR;
}


// The pointer is into the live list and holds until the next chunk_draw_visible refills it.
// Entries may include chunks that are not created yet and so were not drawn.
const ChunkDrawEntry* chunk_draw_list(int* count) {
    *count = static_cast<int>(state().draw_list.size());
    return state().draw_list.data();
}

// Collects the chunks in reach and in view, sorts them and draws them. The map repeats past its
// edges, so one chunk can be listed several times with different wraps.
void chunk_draw_visible() {
    const float r = settings.render_distance;
    const float cx = camera.position.x;
    const float cz = camera.position.z;
    // Chunks to look at past each map edge: a distance of 128 gives 143 / 16 + 1 = 9.94, cut to 9.
    const int b = static_cast<int>((r + 15.0f) / 16.0f + 1.0f);
    const float reach = r + 22.624f; // plus a chunk's half diagonal
    std::vector<ChunkDrawEntry>& list = state().draw_list;
    list.clear();
    chunk_draw_stats = {};
    for (int j = -b; j <= CHUNKS_PER_SIDE - 1 + b; j++) {
        for (int i = -b; i <= CHUNKS_PER_SIDE - 1 + b; i++) {
            const float centre_x = (static_cast<float>(i) + 0.5f) * CHUNK_SIZE;
            const float centre_z = (static_cast<float>(j) + 0.5f) * CHUNK_SIZE;
            const float dx = cx - centre_x, dz = cz - centre_z;
            if (dx * dx + dz * dz > reach * reach) continue;
            // The table is indexed by z first, then x.
            Chunk* chunk = &chunks[wrap_chunk(j)][wrap_chunk(i)];
            if (!camera_box_visible(centre_x, 0.0f, centre_z, 8.0f, static_cast<float>(chunk->max_height)))
                continue;
            // One step stands for a whole map width. This holds while b is at most
            // CHUNKS_PER_SIDE; a longer render distance would need steps beyond -1 and 1.
            const int wrap_x = i < 0 ? -1 : (i > CHUNKS_PER_SIDE - 1 ? 1 : 0);
            const int wrap_z = j < 0 ? -1 : (j > CHUNKS_PER_SIDE - 1 ? 1 : 0);
            // Sorted by the table position, so a wrapped copy sorts where its chunk lies.
            const float tx = cx - static_cast<float>(chunk->x * CHUNK_SIZE + 8);
            const float tz = cz - static_cast<float>(chunk->y * CHUNK_SIZE + 8);
            list.push_back({chunk, wrap_x, wrap_z, static_cast<int>(tx * tx + tz * tz)});
        }
    }
    // Near chunks first, so their depth rejects hidden fragments of the later ones.
    std::sort(list.begin(), list.end(),
              [](const ChunkDrawEntry& a, const ChunkDrawEntry& b) { return a.distance < b.distance; });
    const Vec3f eye = view_eye();
    for (const ChunkDrawEntry& entry : list) {
        Chunk* chunk = entry.chunk;
        if (!chunk->created) continue;
        // The corner where this copy appears. With 16-block chunks, chunk 31 at wrap -1 starts at
        // 31 * 16 - 512 = -16, just before the map's edge.
        const float x0 = static_cast<float>(chunk->x * CHUNK_SIZE + entry.wrap_x * 512);
        const float z0 = static_cast<float>(chunk->y * CHUNK_SIZE + entry.wrap_z * 512);
        const unsigned mask =
            chunk->grouped && chunk_skip_facing_away ? chunk_facing_groups(eye, x0, z0, chunk->max_height) : ~0u;
        matrix_push(matrix_model);
        // Only the wrap is added, because the chunk's mesh already holds its position in the map.
        matrix_translate(matrix_model, static_cast<float>(entry.wrap_x * 512), 0.0f,
                         static_cast<float>(entry.wrap_z * 512));
        matrix_upload();
        displaylist_draw_groups(&chunk->display_list, DISPLAYLIST_INT_QUADS, mask);
        matrix_pop(matrix_model);
        chunk_draw_stats.chunks++;
        const DisplayList& d = chunk->display_list;
        for (int g = 0; g < d.groups; g++) {
            if (mask >> g & 1u)
                chunk_draw_stats.quads += d.group_vertices[g] / 4;
            else
                chunk_draw_stats.quads_skipped += d.group_vertices[g] / 4;
        }
        // A list without groups skips the loop above, so its quads are counted here from the whole
        // vertex count.
        if (d.groups == 0) chunk_draw_stats.quads += d.vertex_count / 4;
    }
}

// Returns one bit per face direction to draw. With x0 = 32 and 16-block chunks, an eye at x = 20
// keeps the -x faces alone, at 40 both, at 50 the +x faces alone. The bits must match the group
// order of the chunk's display list.
unsigned chunk_facing_groups(const Vec3f& eye, float x0, float z0, int max_height) {
    // Faces lie on the chunk's block planes: -x at x0 .. x0 + 15, +x at
    // x0 + 1 .. x0 + 16, bottoms below max_height, tops at 1 and up (and so
    // on along z). A direction is left out only when the eye is behind all of
    // them, at least a block behind the nearest, so no face seen edge-on is
    // ever in doubt.
    const float size = static_cast<float>(CHUNK_SIZE);
    unsigned mask = 0;
    if (eye.x < x0 + size) mask |= 1u << FACE_NEG_X;
    if (eye.x > x0) mask |= 1u << FACE_POS_X;
    if (eye.y < static_cast<float>(max_height)) mask |= 1u << FACE_NEG_Y;
    if (eye.y > 0.0f) mask |= 1u << FACE_POS_Y;
    if (eye.z < z0 + size) mask |= 1u << FACE_NEG_Z;
    if (eye.z > z0) mask |= 1u << FACE_POS_Z;
    return mask;
}

void grenade_draw(const Grenade* grenade) {
    const Vec3f& p = grenade->pos;
    const Vec3f& v = grenade->vel;
    matrix_push(matrix_model);
    matrix_translate(matrix_model, p.x, p.y + (2.0f * model_grenade.size_z + model_grenade.pivot_z) * model_grenade.scale,
                     p.z);
    // A grenade almost at rest is drawn unturned instead of spinning on the spot.
    if (std::fabs(v.x) > 0.05f || std::fabs(v.y) > 0.05f || std::fabs(v.z) > 0.05f) {
        // 720 degrees a second, kept small so a long session keeps its precision.
        const float degrees = static_cast<float>(-std::fmod(720.0 * window_time_precise(), 360.0));
        // The axis is level and at right angles to the flight. Moving along +x gives the axis +z,
        // and the negative angle carries the top towards +x, so it tumbles forwards.
        matrix_rotate(matrix_model, degrees, -v.z, 0.0f, v.x);
    }
    matrix_upload();
    kv6_light_at(cell_from_coordinate(p.x), cell_from_coordinate(p.y), cell_from_coordinate(p.z));
    kv6_draw(&model_grenade, 0);
    matrix_pop(matrix_model);
}

void world_render() {
    // Ambient occlusion varies between a face's corners and needs interpolated colours; without it
    // one colour per face is enough.
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_upload();
    chunk_draw_visible();

    // Enabled after the chunks, whose fog comes from the light, and left on for what follows;
    // frame_render turns it off. At density 0.015 an object keeps about 40% of its colour at 64
    // blocks and 2.5% at 128.
    if (settings.smooth_fog) {
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, gamestate.fog_color);
        glEnable(GL_FOG);
    }

    glShadeModel(GL_FLAT);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    matrix_upload();

    tesselator_clear(&particle_tesselator);
    particles_draw(&particle_tesselator);
    matrix_upload();
    tesselator_draw(&particle_tesselator);

    tracers_draw();

    {
        // Keeps the list from changing while its elements are drawn.
        std::lock_guard<std::mutex> guard(grenade_list.lock);
        for (unsigned i = 0; i < grenade_list.count; i++) grenade_draw(&grenade_list.elements[i]);
    }

    // Must come after the chunks, whose stored depths its equality test compares with.
    damage_overlay_draw();
    gamemode_objects_draw();
}

void build_preview_draw(const int32_t (*cells)[3], int count, int available) {
    // The twelve edges of the unit cube as 24 line ends.
    static const int16_t EDGES[24][3] = {
        {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0},
        {0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 0},
        {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1},
    };
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glColor3f(1.0f, 0.0f, 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Runs from the last cell to the first, so white turns on once and stays. With count 5 and
    // available 3, cells 5 and 4 are red and 3 to 1 white; on shared edges the earlier cell's
    // colour wins.
    for (int k = count; k >= 1; k--) {
        if (available >= k) glColor3f(1.0f, 1.0f, 1.0f);
        const int32_t* cell = cells[k - 1];
        int16_t lines[24 * 3];
        for (int i = 0; i < 24; i++)
            for (int c = 0; c < 3; c++) lines[i * 3 + c] = static_cast<int16_t>(cell[c] + EDGES[i][c]);
        // GL reads this array during the draw call below, so a local that lasts for one pass of
        // the loop is enough.
        glVertexPointer(3, GL_SHORT, 0, lines);
        glDrawArrays(GL_LINES, 0, 24);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_DEPTH_TEST);
    // glClear honours the depth mask, so leaving it off would also stop the next frame's depth
    // clear.
    glDepthMask(GL_TRUE);
}

void frame_render() {
    if (!screen_active) return;
    screen_frame_begin();
    // Black behind the loading screen, shown until the map is whole.
    if (!gamestate_world_shown())
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(gamestate.fog_color[0], gamestate.fog_color[1], gamestate.fog_color[2], gamestate.fog_color[3]);

    if (screen_active->render_world) {
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        // Before drawing, so that finished chunk meshes appear in this same frame.
        chunk_upload_results();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera_apply();
        matrix_upload_projection();
        matrix_upload();
        // A direction in world space: given under the view matrix alone.
        const float light[4] = {0.0f, -1.0f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, light);

        if (gamestate_world_shown()) {
            fog_setup();
            world_pass_active = 1;
            world_render();
            build_preview();
            view_model_draw();
            // Replaces the shifted projection that view_model_draw uploaded; without this the
            // remote players would be drawn too low.
            matrix_upload_projection();
            matrix_upload();
            // Reset right before the players are tested, so a target from the last frame cannot
            // outlive its player.
            view_target.part = -1;
            view_target.distance = FLT_MAX;
            remote_players_draw();
            falling_blocks_draw();
            matrix_upload();
            camera_in_block_draw();
            fog_undo();
            world_pass_active = 0;
            if (settings.smooth_fog) glDisable(GL_FOG);
        }
    }

    if (screen_active->render_3d) screen_active->render_3d();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    // One unit is one pixel from here on, with the origin at the bottom left.
    matrix_ortho(matrix_projection, 0.0f, static_cast<float>(settings.xres), 0.0f, static_cast<float>(settings.yres),
                 -1.0f, 1.0f);
    matrix_identity(matrix_view);
    matrix_identity(matrix_model);
    matrix_upload();
    matrix_upload_projection();
    if (screen_active->render_2d) {
        // Scales are relative to an 800 x 600 layout: 1600 x 1200 gives 2 for both.
        const float sx = static_cast<float>(settings.xres) / 800.0f;
        const float sy = static_cast<float>(settings.yres) / 600.0f;
        // With a UI context, render_2d fills its command list between begin_frame and end_frame,
        // and the list is drawn afterwards, over anything render_2d drew directly.
        if (uikit::Context* ctx = screen_active->ctx) {
            style_scale(ctx, sy);
            uikit::begin_frame(ctx);
            screen_active->render_2d(ctx, sx, sy);
            uikit::end_frame(ctx);
            ui_draw_commands(ctx, screen_active);
        } else {
            screen_active->render_2d(nullptr, sx, sy);
        }
    }
    if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
    screen_frame_end();
}
