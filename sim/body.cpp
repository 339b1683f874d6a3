/*
 * Tests a ray against a player's body by working out where each box stands at a given time.
 * sim_player_hit_test first rejects rays that miss a sphere around the anchor; sim_body_parts then
 * places the boxes from that anchor, taking the leg angles from sim_walk_swing, and part_hit tries
 * the ray on each one. sim_hit_part reduces the resulting flags and distances to a single part.
 * The sphere test and the placement each compute the anchor height, so a change to one must be
 * made in the other.
 */
#include "sim/body.h"

#include "sim/view_ray.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr float VOXEL = 0.1f; // body parts are drawn at 0.1 block per voxel
// Heights of the body's anchor above smooth_pos, as the body is drawn.
constexpr float ANCHOR_STANDING = 0.85f;
constexpr float ANCHOR_CROUCHED = 0.79999995f;

// Model y and z trade places here, for pivot and size alike. BODY_HEAD, with pivot (2.5, 2.5, 0.5)
// and size 6, spans x and z from -0.25 to 0.35 and y from -0.05 to 0.55.
Vec3f box_min(const BodyBox& b) { return {-VOXEL * b.pivot_x, -VOXEL * b.pivot_z, -VOXEL * b.pivot_y}; }
Vec3f box_max(const BodyBox& b) {
    return {VOXEL * (b.size_x - b.pivot_x), VOXEL * (b.size_z - b.pivot_z), VOXEL * (b.size_y - b.pivot_y)};
}

// A zero or NaN length fails the comparison and v comes back unchanged, so nothing is divided by
// zero.
Vec3f normalised(Vec3f v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0.0f)) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// Takes the ray into the part's space, where the box is axis-aligned. d is not normalised, so t
// counts in lengths of d: length 2 and t = 1.5 make a distance of 3. On a miss *distance keeps its
// old value.
bool part_hit(const SimMat4& m, const BodyBox& box, Vec3f origin, Vec3f dir, float* distance) {
    const SimMat4 inv = sim_mat4_inverse_rigid(m);
    const Vec3f o = sim_mat4_point(inv, origin);
    const Vec3f d = sim_mat4_vector(inv, dir);
    float t;
    if (!sim_ray_box(o, d, box_min(box), box_max(box), &t)) return false;
    *distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * t;
    return true;
}

// Whether the ray passes within r of c (from t = 0 on). Every box of a body
// lies within body_reach of its anchor, so a ray missing that sphere misses
// them all and the boxes need not be placed.
bool ray_near(Vec3f origin, Vec3f dir, Vec3f c, float r) {
    const Vec3f oc = {c.x - origin.x, c.y - origin.y, c.z - origin.z};
    const float dd = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    const float along = oc.x * dir.x + oc.y * dir.y + oc.z * dir.z;
    // A zero direction or a centre behind the origin gives t = 0, so the origin itself is
    // measured. From (0, 0, 0) along (2, 0, 0) with c = (6, 1, 0), t is 12 / 4 = 3 and the nearest
    // point (6, 0, 0) lies 1 from c.
    const float t = dd > 0.0f && along > 0.0f ? along / dd : 0.0f;
    const Vec3f near = {origin.x + dir.x * t - c.x, origin.y + dir.y * t - c.y, origin.z + dir.z * t - c.z};
    // Written so that NaN counts as near: the full test then decides.
    return !(near.x * near.x + near.y * near.y + near.z * near.z > r * r);
}

// Legs reach 2.4 from the anchor, arms 1.5; the head grows with the look
// vector's length s, to 0.8 s. A margin covers the rounding of far rays.
float body_reach(float look_len) { return std::fmax(2.5f, 0.8f * look_len + 0.1f) * 1.05f + 0.05f; }

} // namespace

WalkSwing sim_walk_swing(const MoveState& pose, float now) {
    const float period = (pose.keys & INPUT_SPRINT) ? 0.3846154f : 0.5f;
    // Runs from -1 at stride_time through 0 to 1 one period later; it is not clamped, so a later
    // now goes past 1.
    float phase = 2.0f * (now - pose.stride_time) / period - 1.0f;
    if (pose.stride_phase == 0) phase = -phase;
    const float len = std::sqrt(pose.look_dir.x * pose.look_dir.x + pose.look_dir.z * pose.look_dir.z);
    if (!(len > 0.0f)) return {0.0f, 0.0f};
    const float fx = pose.look_dir.x / len, fz = pose.look_dir.z / len;
    // Velocity is split along the facing and along its horizontal perpendicular (-fz, fx). Moving
    // 0.25 straight ahead gives forward = 1, which at phase 1 swings the leg 45 degrees.
    const float forward = 4.0f * (pose.velocity.x * fx + pose.velocity.z * fz);
    const float side = 4.0f * (pose.velocity.x * -fz + pose.velocity.z * fx);
    return {forward * phase * 45.0f, side * phase * 45.0f};
}

void sim_body_parts(const BodyPose& pose, float now, BodyParts* out) {
    const bool crouch = pose.keys & INPUT_CROUCH;
    const bool sprint = pose.keys & INPUT_SPRINT;
    const Vec3f l = normalised(pose.look_dir_drawn);
    // Without the y part, torso and legs ignore the pitch of the look; head and arms use l and
    // follow it.
    const Vec3f level = {l.x, 0.0f, l.z};
    const float look_len = std::sqrt(pose.look_dir.x * pose.look_dir.x + pose.look_dir.y * pose.look_dir.y +
                                     pose.look_dir.z * pose.look_dir.z);
    const BodyBox& torso = crouch ? BODY_TORSO_CROUCHED : BODY_TORSO;
    const BodyBox& leg = crouch ? BODY_LEG_CROUCHED : BODY_LEG;

    SimMat4 anchor = sim_mat4_identity();
    sim_mat4_translate(&anchor, pose.smooth_pos.x, pose.smooth_pos.y + (crouch ? ANCHOR_CROUCHED : ANCHOR_STANDING),
                       pose.smooth_pos.z);

    // The head grows with the look vector's length, about its own base.
    SimMat4 m = anchor;
    // Makes up for the scaling below, so it must come first. At length 2 the head's bottom would
    // sink from 0.05 to 0.1 below the anchor; the lift of 0.05 cancels that for a level look. At
    // length 1 it is zero.
    sim_mat4_translate(&m, 0.0f, (look_len * VOXEL - VOXEL) * BODY_HEAD.pivot_z, 0.0f);
    sim_mat4_scale(&m, look_len, look_len, look_len);
    sim_mat4_orient(&m, l);
    sim_mat4_rotate(&m, 90.0f, 0.0f, 1.0f, 0.0f);
    out->matrix[BODY_PART_HEAD] = m;
    out->box[BODY_PART_HEAD] = BODY_HEAD;

    SimMat4 body = anchor;
    sim_mat4_orient(&body, level);
    sim_mat4_rotate(&body, 90.0f, 0.0f, 1.0f, 0.0f);
    out->matrix[BODY_PART_TORSO] = body;
    out->box[BODY_PART_TORSO] = torso;

    const WalkSwing swing = sim_walk_swing(pose, now);
    // Standing, the legs hang 0.9 below the anchor (torso size_z 9); crouched, with size_z 7, they
    // sit 0.42 below it and 0.525 along negative z.
    const float leg_y = crouch ? -torso.size_z * VOXEL * 0.6f : -torso.size_z * VOXEL;
    const float leg_z = crouch ? -torso.size_z * VOXEL * 0.75f : 0.0f;
    for (int i = 0; i < 2; i++) {
        const float k = i == 0 ? 1.0f : -1.0f;
        // Each leg starts again from the torso's matrix, so it shares the torso's turn and the
        // second leg does not inherit the first one's offset and swing.
        m = body;
        sim_mat4_translate(&m, k * (torso.size_x - leg.size_x) * 0.05f, leg_y, leg_z);
        sim_mat4_rotate(&m, k * swing.about_x, 1.0f, 0.0f, 0.0f);
        sim_mat4_rotate(&m, k * swing.about_z, 0.0f, 0.0f, 1.0f);
        out->matrix[BODY_PART_LEG1 + i] = m;
        out->box[BODY_PART_LEG1 + i] = leg;
    }

    m = anchor;
    sim_mat4_translate(&m, 0.0f, crouch ? -0.1f : -0.2f, 0.0f);
    sim_mat4_orient(&m, l);
    sim_mat4_rotate(&m, 90.0f, 0.0f, 1.0f, 0.0f);
    if (sprint && !crouch) sim_mat4_rotate(&m, 45.0f, 1.0f, 0.0f, 0.0f); // tool pointed down
    if (pose.swing_x != 0.0f || pose.swing_y != 0.0f) {
        sim_mat4_rotate(&m, pose.swing_x, 1.0f, 0.0f, 0.0f);
        sim_mat4_rotate(&m, pose.swing_y, 0.0f, 1.0f, 0.0f);
    }
    out->matrix[BODY_PART_ARMS] = m;
    out->box[BODY_PART_ARMS] = BODY_ARMS;
    // Continues from the first arm box's matrix, so sprint tilt and spade swing carry over; that
    // matrix has to be stored before this turn.
    sim_mat4_rotate(&m, -45.0f, 0.0f, 1.0f, 0.0f);
    out->matrix[BODY_PART_ARMS2] = m;
    out->box[BODY_PART_ARMS2] = BODY_ARMS_SECOND;
}

BodyHits sim_player_hit_test(const BodyPose& pose, float now, Vec3f origin, Vec3f dir) {
    BodyHits h = {};
    const float look_len = std::sqrt(pose.look_dir.x * pose.look_dir.x + pose.look_dir.y * pose.look_dir.y +
                                     pose.look_dir.z * pose.look_dir.z);
    // Must give the same height as the anchor in sim_body_parts, or the sphere would be centred
    // off the body and could reject real hits.
    const float anchor_y = pose.smooth_pos.y + ((pose.keys & INPUT_CROUCH) ? ANCHOR_CROUCHED : ANCHOR_STANDING);
    if (!ray_near(origin, dir, {pose.smooth_pos.x, anchor_y, pose.smooth_pos.z}, body_reach(look_len))) return h;
    BodyParts parts;
    sim_body_parts(pose, now, &parts);
    h.head = part_hit(parts.matrix[BODY_PART_HEAD], parts.box[BODY_PART_HEAD], origin, dir, &h.head_distance);
    h.torso = part_hit(parts.matrix[BODY_PART_TORSO], parts.box[BODY_PART_TORSO], origin, dir, &h.torso_distance);
    h.leg1 = part_hit(parts.matrix[BODY_PART_LEG1], parts.box[BODY_PART_LEG1], origin, dir, &h.leg1_distance);
    h.leg2 = part_hit(parts.matrix[BODY_PART_LEG2], parts.box[BODY_PART_LEG2], origin, dir, &h.leg2_distance);
    float first = 0.0f, second = 0.0f;
    const bool arms1 = part_hit(parts.matrix[BODY_PART_ARMS], parts.box[BODY_PART_ARMS], origin, dir, &first);
    const bool arms2 = part_hit(parts.matrix[BODY_PART_ARMS2], parts.box[BODY_PART_ARMS2], origin, dir, &second);
    h.arms = arms1 || arms2;
    // When both boxes are hit the second's distance is used, even if the first is nearer; with
    // neither hit it stays 0.
    h.arms_distance = arms2 ? second : first;
    return h;
}

HitPart sim_hit_part(const BodyHits& h) {
    // FLT_MAX lets a leg, torso or head win when the arms were missed. Equal distances keep the
    // earlier choice: arms and torso both at 3 count as arms.
    HitPart r = {false, HIT_ARMS, FLT_MAX};
    if (h.arms) r = {true, HIT_ARMS, h.arms_distance};
    if (h.leg1 && h.leg1_distance < r.distance) r = {true, HIT_LEGS, h.leg1_distance};
    if (h.leg2 && h.leg2_distance < r.distance) r = {true, HIT_LEGS, h.leg2_distance};
    if (h.torso && h.torso_distance < r.distance) r = {true, HIT_TORSO, h.torso_distance};
    if (h.head && h.head_distance < r.distance) r = {true, HIT_HEAD, h.head_distance};
    return r;
}
