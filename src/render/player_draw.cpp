/*
 * Works out how a player's body parts and held tool are placed, and draws them along with the
 * spinning models laid over the screen. player_pose does the placing: it fills a PlayerPose with
 * models and finished matrices and finds the muzzle, while the drawing is left to pose_draw.
 * player_draw and player_muzzle both go through it, so the muzzle agrees with the drawn figure.
 * player_draw_overlay sets up its own projection and depth range for the toolbar, the choice
 * screens and the objective, and its team choice reuses player_draw. The models are shared
 * globals, so a tint has to be written just before the draw that uses it.
 */
#include "render/player_draw.h"

#include "core/config.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/model.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr float RAD_TO_DEG = 180.0f / 3.14159265f;
// The id given to the team choice figures, which have no entry in players. It is one past the
// highest index the & 0xFF mask in riding_along can give.
constexpr int PREVIEW_ID = 256;

// Body parts are modelled at 0.1 blocks a voxel, tools at 0.05.
constexpr float TOOL_SCALE = 0.05f;

// Truncation goes towards zero, so the sign stays: 2.75 gives 0.75 but -2.75 gives -0.75. The
// range triangle expects therefore holds only for times from zero up.
float frac(float x) {
    return x - std::trunc(x);
}

// -1 .. 1 .. -1 over u in [0, 1).
float triangle(float u) {
    // The two halves meet at u = 0.5 with the value 1; u = 0.25 and u = 0.75 both give 0.
    return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
}

// A zero vector comes back unchanged, which avoids a division by zero; callers can't count on unit
// length in that case.
Vec3f normalised(Vec3f v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

void copy_matrix(mat4 to, const mat4 from) {
    // The size is taken from the type, because an array parameter is only a pointer and sizeof on
    // it would copy just a few bytes.
    std::memcpy(to, from, sizeof(mat4));
}

Vec3f transform_point(const mat4 m, float x, float y, float z) {
    mat4 copy;
    copy_matrix(copy, m);
    const float in[4] = {x, y, z, 1.0f};
    float out[4];
    matrix_vector(copy, in, out);
    // The input has w = 1 so that translations apply. A result with w = 0 is divided by 1 instead,
    // which keeps the point finite.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return {out[0] / w, out[1] / w, out[2] / w};
}

// A turn in degrees that keeps its precision however long the program runs.
float spin_degrees(double degrees_per_second) {
    // The remainder is taken in double before narrowing to float. At 57.4 degrees per second, 10
    // seconds make 574 degrees, returned as 214.
    return static_cast<float>(std::fmod(window_time_precise() * degrees_per_second, 360.0));
}

// Appends one model with a copy of its matrix. Every field is set because player_pose resets only
// the count, so a slot may hold old data. Returns null when the list is full, so a caller that
// wants to change the entry must check first.
PoseDraw* pose_add(PlayerPose* pose, int part, Kv6Model* model, int team, const mat4 m) {
    if (pose->count >= POSE_DRAWS_MAX) return nullptr;
    PoseDraw& d = pose->draws[pose->count++];
    d.part = part;
    d.model = model;
    d.team = team;
    d.tinted = false;
    d.tint[0] = d.tint[1] = d.tint[2] = 1.0f;
    copy_matrix(d.matrix, m);
    return &d;
}

Kv6Model* gun_model(int weapon) {
    switch (weapon) {
    case WEAPON_RIFLE: return &model_semi;
    case WEAPON_SMG: return &model_smg;
    case WEAPON_SHOTGUN: return &model_shotgun;
    default: return nullptr;
    }
}

// The team whose intel slot `id` carries, or -1.
int carried_intel(int id) {
    // The id is checked because preview figures have none in the player range. Below, a carrier
    // counts only while its team's bit is set in intel_flags: bit 0 for team 0, bit 1 for team 1.
    if (gamestate.gamemode != GAMEMODE_CTF || id < 0 || id >= PLAYERS_MAX) return -1;
    for (int team = 0; team < 2; team++)
        if ((gamestate.ctf_state.intel_flags & (1 << team)) && gamestate.ctf_state.intel[team].carrier == id)
            return team;
    return -1;
}

bool riding_along() {
    // The mask keeps the index within 0 to 255, and players is read only while the camera is
    // attached.
    return camera.follow_attached && players[camera.follow_id & 0xFF].alive;
}

void name_tag_draw(const Player& p) {
    const bool crouch = p.keys & INPUT_CROUCH;
    // A local copy whose last byte is forced to zero, so a name that fills its array still ends
    // for the text functions.
    char name[sizeof p.name];
    std::memcpy(name, p.name, sizeof name);
    name[sizeof name - 1] = '\0';
    matrix_push(matrix_model);
    matrix_translate(matrix_model, p.position.x, p.smooth_pos.y + (crouch ? 1.05f : 1.1f) + 1.25f, p.position.z);
    // Facing the camera; the divisor is the one the tags were always turned by.
    matrix_rotate(matrix_model, camera.yaw / 3.1415f * 180.0f + 180.0f, 0.0f, 1.0f, 0.0f);
    matrix_rotate(matrix_model, -camera.pitch / 3.1415f * 180.0f + 90.0f, 1.0f, 0.0f, 0.0f);
    // The factor is 1/92, so text of size 64 comes out about 0.7 render units high.
    matrix_scale(matrix_model, 0.010869565f, 0.010869565f, 0.010869565f);
    matrix_upload();
    uint8_t rgb[3];
    gamestate_team_color(p.team, rgb);
    glColor3ub(rgb[0], rgb[1], rgb[2]);
    const int saved_font = font_type;
    font_type = FONT_FIXEDSYS;
    // The glyphs' soft edges would otherwise write depth around the letters.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // Without the depth test the tag also shows through whatever stands in front of it.
    glDisable(GL_DEPTH_TEST);
    // Starting half the text's width to the left centres the name over the player.
    font_text_draw(name, -font_text_width(name, 64.0f) / 2.0f, 0.0f, 64.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    // The font and the colour are global state, so both are put back for whatever draws next.
    font_type = saved_font;
    glColor3f(1.0f, 1.0f, 1.0f);
    matrix_pop(matrix_model);
    matrix_upload();
}

void pose_draw(const PlayerPose& pose) {
    for (int i = 0; i < pose.count; i++) {
        const PoseDraw& d = pose.draws[i];
        matrix_push(matrix_model);
        // The entry's matrix already contains the base it was posed under, so it replaces the
        // current matrix; multiplying would apply the base twice.
        copy_matrix(matrix_model, d.matrix);
        // The tint lives in the shared model, not in the draw. Two players holding blocks of
        // different colours use the same model_block, so each entry writes its own colour right
        // before drawing.
        if (d.tinted) std::copy(d.tint, d.tint + 3, d.model->tint);
        kv6_draw(d.model, d.team);
        matrix_pop(matrix_model);
    }
    matrix_upload();
}

// Centres a tool model on its placement: the pivot moved to the model's
// middle, with integer halves of the sides.
void translate_to_middle_whole(mat4 m, const Kv6Model& model, float scale) {
    // The sides are halved as integers: with a side of 9 and a pivot of 3 the shift is 3 - 4 = -1
    // voxel, or -0.05 at TOOL_SCALE. The model's z is up, so pivot_z goes into the second
    // coordinate and pivot_y into the third.
    matrix_translate(m, (model.pivot_x - static_cast<float>(model.size_x / 2)) * scale,
                     (model.pivot_z - static_cast<float>(model.size_z / 2)) * scale,
                     (model.pivot_y - static_cast<float>(model.size_y / 2)) * scale);
}

// Unlike translate_to_middle_whole this uses exact halves and the model's own scale: a side of 9
// and a pivot of 3 shift by -1.5 voxels.
void translate_to_middle(mat4 m, const Kv6Model& model) {
    matrix_translate(m, (model.pivot_x - model.size_x * 0.5f) * model.scale,
                     (model.pivot_z - model.size_z * 0.5f) * model.scale,
                     (model.pivot_y - model.size_y * 0.5f) * model.scale);
}

void overlay_model(Kv6Model* model, int team) {
    matrix_upload();
    kv6_draw(model, team);
}

void overlay_toolbar(float spin) {
    const Player& local = players[local_player_id];
    // Both arrays are indexed by tool number, since i is compared with local.tool and TOOL_BLOCK
    // below; their order must follow that numbering. A gun with only spare ammo still counts as
    // available.
    const bool available[4] = {true, local_player.blocks > 0, local_player.ammo + local_player.ammo_spare > 0,
                               local_player.grenades > 0};
    Kv6Model* models[4] = {&model_spade, &model_block, gun_model(local.weapon), &model_grenade};
    for (int i = 0; i < 4; i++) {
        // gun_model gives null for an unknown weapon. A skipped tool leaves a gap and the others
        // stay put, because the position depends on i alone.
        if (!available[i] || !models[i]) continue;
        const bool held = local.tool == i;
        matrix_identity(matrix_model);
        // The four places lie at x = -2.25, -0.75, 0.75 and 2.25, evenly about the middle of the
        // screen; the held tool sits half a unit lower.
        matrix_translate(matrix_model, -2.25f + 1.5f * static_cast<float>(i), held ? -2.0f : -1.5f, -6.0f);
        matrix_rotate(matrix_model, spin, 0.0f, 1.0f, 0.0f);
        // Grown before centring, so the held tool still turns about its middle.
        if (held) matrix_scale(matrix_model, 1.5f, 1.5f, 1.5f);
        translate_to_middle_whole(matrix_model, *models[i], TOOL_SCALE);
        if (i == TOOL_BLOCK)
            for (int c = 0; c < 3; c++) model_block.tint[c] = local.color[c] / 255.0f;
        overlay_model(models[i], local.team);
    }
}

void overlay_team_choice() {
    const float x[2] = {-1.4f, 1.4f};
    // In radians: -67.5 and -112.5 degrees, so the two figures are turned 22.5 degrees to either
    // side of -90.
    const float turn[2] = {-1.1780972f, -1.9634954f};
    for (int team = 0; team < 2; team++) {
        Player figure = {};
        // Puts the last dig far ahead of the clock, so the time since it is hugely negative
        // instead of counting from zero.
        figure.dig_time = FLT_MAX;
        // look_dir needs length 1 here, because player_pose scales the head by that length; left
        // at zero, the head would shrink to nothing.
        figure.look_dir = figure.look_dir_drawn = {1.0f, 0.0f, 0.0f};
        figure.alive = 1;
        figure.team = static_cast<int8_t>(team);
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, x[team], -2.0f, -3.0f);
        matrix_rotate(matrix_model, turn[team] * RAD_TO_DEG, 0.0f, 1.0f, 0.0f);
        // The figure's position is zero, so matrix_model alone places it. The call also sets the
        // light from that position, which is why player_draw_overlay sets it again afterwards.
        player_draw(&figure, PREVIEW_ID);
    }
}

void overlay_weapon_choice(float spin) {
    Kv6Model* guns[3] = {&model_semi, &model_smg, &model_shotgun};
    for (int i = 0; i < 3; i++) {
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, -1.5f + 1.5f * static_cast<float>(i), -1.25f, -3.25f);
        matrix_rotate(matrix_model, spin, 0.0f, 1.0f, 0.0f);
        translate_to_middle(matrix_model, *guns[i]);
        // Team -1 is neither side, so team-colour voxels come out black.
        overlay_model(guns[i], -1);
    }
}

void overlay_objective(float spin) {
    const Player& local = players[local_player_id];
    Kv6Model* model = nullptr;
    int team = -1;
    if (gamestate.gamemode == GAMEMODE_CTF) {
        // The other side's intel, carried by the local player.
        const int other = local.team == TEAM_A ? 1 : (local.team == TEAM_B ? 0 : -1);
        if (other >= 0 && carried_intel(local_player_id) == other) {
            model = &model_intel;
            team = other;
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        const int count = gamestate_territory_count();
        for (int i = 0; i < count; i++) {
            const Territory& t = gamestate.tc_state.territory[i];
            const Vec3f at = map_to_render_point({t.x, t.y, t.z});
            const float dx = at.x - local.position.x, dy = at.y - local.position.y, dz = at.z - local.position.z;
            // Compares squares, so the reach is 20 render units. The first territory within it in
            // index order is shown, which need not be the nearest.
            if (dx * dx + dy * dy + dz * dz <= 400.0f) {
                model = &model_cp;
                team = t.team;
                break;
            }
        }
    }
    if (!model) return;
    GLint viewport[4];
    // Saved because the model is drawn through a shifted viewport; the last line of the function
    // restores it.
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport keeps its full size and is only moved, which keeps the proportions. At 800 by
    // 600 its corner goes to (-320, 120), so the view's centre lands at (80, 420), near the left
    // edge and above the middle.
    glViewport(static_cast<GLint>(-0.4f * static_cast<float>(settings.xres)),
               static_cast<GLint>(0.2f * static_cast<float>(settings.yres)), settings.xres, settings.yres);
    matrix_identity(matrix_model);
    matrix_translate(matrix_model, 0.0f, -(model->size_z * 0.5f + model->pivot_z) * model->scale, -10.0f);
    matrix_rotate(matrix_model, spin, 0.0f, 1.0f, 0.0f);
    overlay_model(model, team);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

} // namespace

// Multiplies the turns into m, so callers translate first and then orient; the other way round,
// the offset would turn with the look direction.
void player_orient_matrix(mat4 m, float x, float y, float z) {
    const SimOrient o = sim_orient_angles({x, y, z});
    matrix_rotate(m, o.about_y, 0.0f, 1.0f, 0.0f);
    if (o.about_z != 0.0f) matrix_rotate(m, o.about_z, 0.0f, 0.0f, 1.0f);
}

void player_orient(float x, float y, float z) {
    player_orient_matrix(matrix_model, x, y, z);
}

LegSwing leg_swing(const Player& p, float now) {
    return sim_walk_swing(p, now);
}

Vec3f first_person_offsets(const Player& p, bool own_first_person, float now) {
    Vec3f o = {0.0f, 0.0f, 0.0f};
    // In the first half second after a use or change player_pose swings the tool up, so the tool's
    // own movement waits. The ownership test matters because the gun case reads local_player,
    // which describes nobody else.
    if (own_first_person && now - p.tool_use_time >= 0.5f) {
        switch (p.tool) {
        case TOOL_GUN: {
            // Back with the shot, forward again over the shot delay.
            const WeaponSpec& w = weapon_stats(p.weapon);
            const float e = now - local_player.last_shot;
            // The delay is tested first since it is the divisor. With a delay of 0.5 and 0.1
            // seconds gone, the gun sits 0.8 of its kick back; with no ammo left the factor is 0
            // and it stays still.
            if (w.delay > 0.0f && e < w.delay)
                o.z = (local_player.ammo > 0 ? 1.0f : 0.0f) * w.kick * (-(w.delay - e) / w.delay);
            break;
        }
        case TOOL_SPADE: {
            const float e = now - p.dig_time;
            // Only dig kind 2 pushes the spade forward: nothing until 0.4 s, up to 0.8 at 0.7 s,
            // then back to 0 at 1.0 s. Both 0.55 s and 0.85 s give 0.4.
            if (p.dig_kind == 2 && e <= 1.0f) {
                if (e > 0.4f && e <= 0.7f)
                    o.z = 0.8f * (e - 0.4f) / 0.3f;
                else if (e > 0.7f)
                    o.z = 0.8f * (0.3f - (e - 0.7f)) / 0.3f;
            }
            break;
        }
        case TOOL_GRENADE:
            if (p.buttons & BUTTON_PRIMARY) {
                // While the button is held the grenade drifts up and to the side at 1.3 units per
                // second, so 0.5 s moves it 0.65 each way.
                const float d = now - p.primary_time;
                o.y = 1.3f * d;
                o.x = -1.3f * d;
            }
            break;
        default: break;
        }
    }
    const float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
    // A forward and back sway with a period of one second, added to the tool's movement. Its reach
    // is 0.4 times the horizontal speed, so it vanishes when standing still and falling doesn't
    // add to it.
    o.z += triangle(frac(now)) * 0.1f * 4.0f * speed;
    return o;
}

// True for the local player in the first-person mode and for the player an attached free or follow
// camera rides with. player_pose then leaves out the body and arms.
bool player_first_person(int id) {
    if (id < 0 || id >= PLAYERS_MAX) return false;
    if (id == local_player_id && camera.mode == CAM_FIRST_PERSON) return true;
    return (camera.mode == CAM_FREE || camera.mode == CAM_FOLLOW) && camera.follow_attached &&
           id == camera.follow_id;
}

// Each body part restarts from base in the local matrix m, and matrix_model is not changed here.
// The early returns for a dead player leave has_muzzle false and the muzzle fields unset, so
// callers must test it before reading them.
void player_pose(const Player& p, int id, const mat4 base, float now, PlayerPose* pose) {
    pose->count = 0;
    pose->first_person = false;
    pose->has_muzzle = false;
    const Vec3f l = normalised(p.look_dir_drawn);
    const bool local = id == local_player_id;
    const int team = p.team;
    mat4 m;

    if (!p.alive) {
        // During the local player's own death fall the list stays empty and no body is drawn.
        if (local && camera.mode == CAM_DEATHFALL) return;
        copy_matrix(m, base);
        matrix_translate(m, p.position.x, p.position.y + 0.25f, p.position.z);
        player_orient_matrix(m, l.x, 0.0f, l.z);
        matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
        // Lying in the water: the body bobs up to 0.1 either side of 0.1 below rest.
        if (p.velocity.y < 0.05f && p.position.y < 1.5f)
            matrix_translate(m, 0.0f, static_cast<float>((std::sin(1.5 * static_cast<double>(now)) - 1.0) * 0.1), 0.0f);
        pose_add(pose, POSE_DEAD, &model_playerdead, team, m);
        return;
    }

    const bool crouch = p.keys & INPUT_CROUCH;
    Kv6Model& torso = crouch ? model_playertorsoc : model_playertorso;
    Kv6Model& leg = crouch ? model_playerlegc : model_playerleg;
    // The local player is drawn from its eye height.
    const float b = local ? (crouch ? 1.05f : 1.1f) : (crouch ? 0.79999995f : 0.85f);
    // Every part of a living player is placed from this point. It follows smooth_pos, while a dead
    // body is placed by position.
    const Vec3f anchor = {p.smooth_pos.x, p.smooth_pos.y + b, p.smooth_pos.z};
    const bool fp = player_first_person(id);
    // Narrower than fp, which is also true for a followed player. Movement that depends on
    // local_player may only be used with own_fp.
    const bool own_fp = local && camera.mode == CAM_FIRST_PERSON;
    pose->first_person = fp;

    if (!fp) {
        // Head, grown with a longer look direction about its neck.
        const float s = std::sqrt(p.look_dir.x * p.look_dir.x + p.look_dir.y * p.look_dir.y +
                                  p.look_dir.z * p.look_dir.z);
        const Kv6Model& head = model_playerhead;
        copy_matrix(m, base);
        matrix_translate(m, anchor.x, anchor.y, anchor.z);
        // Scaling about the pivot would push the bottom of the head down, so it is lifted by the
        // same amount first. With s = 1.5, a scale of 0.1 and a pivot_z of 4, the lift is (0.15 -
        // 0.1) * 4 = 0.2.
        matrix_translate(m, 0.0f, (s * head.scale - head.scale) * head.pivot_z, 0.0f);
        matrix_scale(m, s, s, s);
        player_orient_matrix(m, l.x, l.y, l.z);
        matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
        pose_add(pose, POSE_HEAD, &model_playerhead, team, m);

        copy_matrix(m, base);
        matrix_translate(m, anchor.x, anchor.y, anchor.z);
        // The vertical part of the look is dropped, so the torso turns with the player but stays
        // upright.
        player_orient_matrix(m, l.x, 0.0f, l.z);
        matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
        pose_add(pose, POSE_TORSO, &torso, team, m);

        const int intel_team = carried_intel(id);
        if (intel_team >= 0) {
            const Kv6Model& intel = model_intel;
            const float k = crouch ? 0.125f : 0.25f;
            copy_matrix(m, base);
            matrix_translate(m, anchor.x, anchor.y, anchor.z);
            // This is the horizontal look direction turned by 90 degrees, a look along +x giving
            // +z; it replaces the separate quarter turn the body parts get.
            player_orient_matrix(m, -l.z, 0.0f, l.x);
            matrix_translate(m, torso.scale * ((torso.size_x - intel.size_x) * 0.5f),
                             torso.scale * -(torso.pivot_z - torso.size_z * 0.5f + intel.size_z * k),
                             torso.scale * (torso.pivot_y + intel.pivot_y));
            // The intel is drawn at its own scale, so this ratio brings its voxels to the torso's
            // size: 0.1 against 0.2 gives 0.5. A scale of 0 would divide by zero, so the factor is
            // 0 then.
            const float grow = intel.scale != 0.0f ? torso.scale / intel.scale : 0.0f;
            matrix_scale(m, grow, grow, grow);
            if (crouch) matrix_rotate(m, -45.0f, 1.0f, 0.0f, 0.0f);
            pose_add(pose, POSE_INTEL, &model_intel, intel_team, m);
        }

        const LegSwing swing = leg_swing(p, now);
        // The hips lie one torso height below the anchor at 0.1 a voxel. For a crouching torso 9
        // voxels high, the legs go 0.54 down and 0.675 back instead.
        const float dy = crouch ? -torso.size_z * 0.1f * 0.6f : -torso.size_z * 0.1f;
        const float dz = crouch ? -torso.size_z * 0.1f * 0.75f : 0.0f;
        // The sign mirrors the second leg: it sits on the other side and both of its swing angles
        // are opposite to the first leg's.
        for (int k : {1, -1}) {
            copy_matrix(m, base);
            matrix_translate(m, anchor.x, anchor.y, anchor.z);
            player_orient_matrix(m, l.x, 0.0f, l.z);
            matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
            // Half the difference in width at 0.1 a voxel: a torso 8 wide and a leg 3 wide give
            // 0.25 to each side.
            matrix_translate(m, static_cast<float>(k) * (torso.size_x - leg.size_x) * 0.05f, dy, dz);
            matrix_rotate(m, static_cast<float>(k) * swing.about_x, 1.0f, 0.0f, 0.0f);
            matrix_rotate(m, static_cast<float>(k) * swing.about_z, 0.0f, 0.0f, 1.0f);
            pose_add(pose, k == 1 ? POSE_LEG_1 : POSE_LEG_2, &leg, team, m);
        }
    }

    // Arms and the held tool.
    copy_matrix(m, base);
    matrix_translate(m, anchor.x, anchor.y, anchor.z);
    if (fp) {
        player_orient_matrix(m, l.x, l.y, l.z);
        matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
        // Applied after the turn, so the offset follows the view in every direction. The
        // third-person branch lowers the arms before turning, which keeps that shift vertical.
        matrix_translate(m, 0.0f, -0.2f, -0.2f);
        const Vec3f o = first_person_offsets(p, own_fp, now);
        matrix_translate(m, o.x, o.y, o.z);
    } else {
        matrix_translate(m, 0.0f, crouch ? -0.1f : -0.2f, 0.0f);
        player_orient_matrix(m, l.x, l.y, l.z);
        matrix_rotate(m, 90.0f, 0.0f, 1.0f, 0.0f);
    }
    if ((p.keys & INPUT_SPRINT) && !crouch) matrix_rotate(m, 45.0f, 1.0f, 0.0f, 0.0f);
    // After a use or a change the tool swings up into view.
    if (fp && now - p.tool_use_time < 0.5f) matrix_rotate(m, 45.0f - (now - p.tool_use_time) * 90.0f, 1.0f, 0.0f, 0.0f);
    // The player's own first-person view skips this turn and gets its swing about the blade end
    // further down.
    if (p.tool == TOOL_SPADE && !own_fp) {
        const SpadeSwing s = spade_swing(p, false, now);
        matrix_rotate(m, s.swing_x, 1.0f, 0.0f, 0.0f);
        matrix_rotate(m, s.swing_y, 0.0f, 1.0f, 0.0f);
    }
    // In first person only the tool is drawn, but m is carried on either way. The arms must be
    // added before the shift to the hand, which is meant for the tool.
    if (!fp) pose_add(pose, POSE_ARMS, &model_playerarms, team, m);
    matrix_translate(m, -0.34f, 0.0f, 1.0f); // the hand
    if (fp && p.tool == TOOL_SPADE && now - p.tool_use_time >= 0.5f) {
        // The dig turns the spade about its blade end.
        const SpadeSwing s = spade_swing(p, own_fp, now);
        // Height of the turning point relative to the pivot. With a pivot_z of 5 and a size_z of
        // 20 it is -0.75; moving there, turning and moving back leaves that point fixed.
        const float h = (model_spade.pivot_z - model_spade.size_z) * TOOL_SCALE;
        matrix_translate(m, 0.0f, h, 0.0f);
        matrix_rotate(m, s.swing_x, 1.0f, 0.0f, 0.0f);
        matrix_rotate(m, s.swing_y, 0.0f, 1.0f, 0.0f);
        matrix_translate(m, 0.0f, -h, 0.0f);
    }

    // Stays null while aiming in first person and for an unknown weapon or tool. No tool is added
    // then, but the muzzle below is still worked out.
    Kv6Model* tool = nullptr;
    switch (p.tool) {
    case TOOL_GUN:
        // While aiming in first person the HUD draws the sight instead.
        if (!(fp && (p.buttons & BUTTON_SECONDARY))) tool = gun_model(p.weapon);
        break;
    case TOOL_BLOCK: tool = &model_block; break;
    case TOOL_SPADE: tool = &model_spade; break;
    case TOOL_GRENADE: tool = &model_grenade; break;
    default: break;
    }
    if (tool) {
        PoseDraw* d = pose_add(pose, POSE_TOOL, tool, team, m);
        if (d && tool == &model_block) {
            d->tinted = true;
            for (int c = 0; c < 3; c++) d->tint[c] = p.color[c] / 255.0f;
        }
    }

    // Two points one unit apart along x go through the same matrix, so their difference drops the
    // translation and leaves a direction. It runs from toward to muzzle, which is the hand's -x,
    // and keeps length 1 unless base scales.
    const Vec3f muzzle = transform_point(m, 0.1f, 0.0f, -0.3f);
    const Vec3f toward = transform_point(m, 1.1f, 0.0f, -0.3f);
    pose->has_muzzle = true;
    pose->muzzle_pos = muzzle;
    pose->muzzle_dir = {muzzle.x - toward.x, muzzle.y - toward.y, muzzle.z - toward.z};
}

void player_draw(Player* player, int id) {
    Player& p = *player;
    // Remote positions come from the network and may be anything.
    kv6_light_at(cell_from_coordinate(p.position.x), cell_from_coordinate(p.position.y),
                 cell_from_coordinate(p.position.z));
    // Tags appear only to a free camera that isn't riding with a living player, and spectators get
    // none.
    if (camera.mode == CAM_FREE && p.team != TEAM_SPECTATOR && !riding_along()) name_tag_draw(p);
    PlayerPose pose;
    player_pose(p, id, matrix_model, window_time(), &pose);
    pose_draw(pose);
    // For a dead player the muzzle values from the last living pose are kept.
    if (pose.has_muzzle) {
        p.muzzle_pos = pose.muzzle_pos;
        p.muzzle_dir = pose.muzzle_dir;
    }
}

bool player_muzzle(const Player& p, int id, float now, Vec3f* position, Vec3f* direction) {
    // The frame draws the players under an identity model matrix.
    mat4 base;
    matrix_identity(base);
    PlayerPose pose;
    player_pose(p, id, base, now, &pose);
    // On false the two outputs are left untouched.
    if (!pose.has_muzzle) return false;
    *position = pose.muzzle_pos;
    *direction = pose.muzzle_dir;
    return true;
}

void player_draw_overlay(int selection) {
    glEnable(GL_DEPTH_TEST);
    // In front of whatever the world left in the depth buffer.
    glDepthRange(0.0, 0.05);
    // The angle is 70 degrees in radians. The height is held to at least 1, so a window of zero
    // height doesn't divide by zero.
    matrix_perspective(matrix_projection, 1.2217305f,
                       static_cast<float>(settings.xres) / static_cast<float>(std::max(settings.yres, 1)), 0.1f,
                       128.0f);
    if (gamestate_world_shown()) {
        // With no view transform the models are placed relative to the eye, negative z lying
        // ahead.
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        matrix_upload_projection();
        matrix_upload();
        kv6_light_at(-1, -1, -1); // as in the open
        if (camera.mode == CAM_FIRST_PERSON && players[local_player_id].toolbar_visible)
            overlay_toolbar(spin_degrees(57.4));
        if (selection == 1) overlay_team_choice();
        if (selection == 2) {
            kv6_light_at(-1, -1, -1);
            overlay_weapon_choice(spin_degrees(90.0));
        }
        // The team choice figures change the light through player_draw, so it is set again before
        // the objective is drawn.
        kv6_light_at(-1, -1, -1);
        overlay_objective(spin_degrees(90.0));
        matrix_identity(matrix_model);
    }
    // Back to the full depth range; otherwise later drawing would also be squeezed into the
    // nearest twentieth.
    glDepthRange(0.0, 1.0);
}
