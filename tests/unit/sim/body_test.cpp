// Rays against a player's body boxes. The player stands at smooth_pos
// (100, 10, 100) looking along +x, the shooter behind it at x = 90, so its anchor is at height 10.85 (10.8
// crouched) and the boxes are turned so that the model's z axis points along
// +x and its x axis along -z. The expected distances are worked from the box
// table and those turns by hand.
#include "sim/body.h"
#include "sim/view_ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

enum : int { H = 1, T = 2, L1 = 4, L2 = 8, A = 16 };

BodyPose standing() {
    BodyPose p = {};
    p.smooth_pos = {100, 10, 100};
    p.look_dir = p.look_dir_drawn = {1, 0, 0};
    return p;
}

int flags(const BodyHits& h) {
    return (h.head ? H : 0) | (h.torso ? T : 0) | (h.leg1 ? L1 : 0) | (h.leg2 ? L2 : 0) | (h.arms ? A : 0);
}

TEST(PlayerHitTest, RaysAtTheParts) {
    const Vec3f ahead = {1, 0, 0}; // the way the player faces
    struct Case {
        const char* why;
        uint8_t keys;
        float swing_x;
        Vec3f origin, dir;
        int parts;
        int part; // -1: nothing counts
        float distance;
    } cases[] = {
        // Standing: head y 10.8..11.4 from x 99.75; torso 9.9..10.8 from x 99.85;
        // legs 8.75..9.95 from x 99.85 at z 99.55..99.85 and 100.05..100.35;
        // arms 10.1..10.7 from x 100.05 at z 100.35..100.55.
        {"head from behind", 0, 0, {90, 11.2f, 100}, ahead, H, HIT_HEAD, 9.75f},
        {"torso from behind", 0, 0, {90, 10.3f, 100}, ahead, T, HIT_TORSO, 9.85f},
        {"first leg", 0, 0, {90, 9.0f, 99.7f}, ahead, L1, HIT_LEGS, 9.85f},
        {"second leg", 0, 0, {90, 9.0f, 100.2f}, ahead, L2, HIT_LEGS, 9.85f},
        {"between the legs", 0, 0, {90, 9.0f, 99.95f}, ahead, 0, -1, 0},
        {"arms beside the torso", 0, 0, {90, 10.4f, 100.45f}, ahead, A, HIT_ARMS, 10.05f},
        {"from above: the head is nearer than the torso", 0, 0, {100, 20, 100}, {0, -1, 0}, H | T, HIT_HEAD, 8.6f},
        {"from the side through both legs", 0, 0, {100, 9.0f, 90}, {0, 0, 1}, L1 | L2, HIT_LEGS, 9.55f},
        {"a ray past the body", 0, 0, {90, 12.0f, 100}, ahead, 0, -1, 0},
        {"pointing away", 0, 0, {90, 11.2f, 100}, {-1, 0, 0}, 0, -1, 0},
        // Crouched: the crouched torso reaches x 99.35, the legs are drawn up
        // above 9.68, the head sits 0.05 lower.
        {"crouched torso", INPUT_CROUCH, 0, {90, 10.3f, 100}, ahead, T, HIT_TORSO, 9.35f},
        {"crouched legs are above a standing leg's ray", INPUT_CROUCH, 0, {90, 9.0f, 99.7f}, ahead, 0, -1, 0},
        {"crouched from above", INPUT_CROUCH, 0, {100, 20, 100}, {0, -1, 0}, H | T, HIT_HEAD, 8.65f},
        // Sprinting tilts the arms 45 degrees down into the torso's ray (the
        // torso stays nearer); the spade's swing turns them about the same axis.
        {"sprinting arms", INPUT_SPRINT, 0, {90, 10.4f, 100.45f}, ahead, A, HIT_ARMS, 9.8207f},
        {"sprinting: torso before arms", INPUT_SPRINT, 0, {90, 10.3f, 100}, ahead, T | A, HIT_TORSO, 9.85f},
        {"crouching and sprinting: no tilt", INPUT_SPRINT | INPUT_CROUCH, 0, {90, 10.3f, 100.45f}, ahead, A,
         HIT_ARMS, 10.05f},
        {"spade swung 60 degrees", 0, 60, {90, 10.4f, 100.45f}, ahead, A, HIT_ARMS, 9.6670f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BodyPose p = standing();
        p.keys = c.keys;
        p.swing_x = c.swing_x;
        const BodyHits h = sim_player_hit_test(p, 0.0f, c.origin, c.dir);
        EXPECT_EQ(flags(h), c.parts);
        const HitPart part = sim_hit_part(h);
        ASSERT_EQ(part.hit, c.part >= 0);
        if (!part.hit) continue;
        EXPECT_EQ(part.part, c.part);
        EXPECT_NEAR(part.distance, c.distance, 1e-4f);
    }
}

TEST(PlayerHitTest, LookTurnsTheBody) {
    // Looking along +z the head is hit from -z just as from -x before.
    BodyPose p = standing();
    p.look_dir = p.look_dir_drawn = {0, 0, 1};
    HitPart part = sim_hit_part(sim_player_hit_test(p, 0, {100, 11.2f, 90}, {0, 0, 1}));
    EXPECT_EQ(part.part, HIT_HEAD);
    EXPECT_NEAR(part.distance, 9.75f, 1e-4f);

    // Looking up (0.6, 0.8, 0) tilts the head back by asin 0.8: from above its
    // highest point on the centre line is 0.4375 over the anchor.
    p.look_dir = p.look_dir_drawn = {0.6f, 0.8f, 0};
    part = sim_hit_part(sim_player_hit_test(p, 0, {100, 20, 100}, {0, -1, 0}));
    EXPECT_EQ(part.part, HIT_HEAD);
    EXPECT_NEAR(part.distance, 20.0f - 10.85f - 0.4375f, 1e-4f);

    // A zero look vector shrinks the head to nothing; the rest is still there.
    p.look_dir = {0, 0, 0};
    p.look_dir_drawn = {1, 0, 0};
    const BodyHits h = sim_player_hit_test(p, 0, {100, 20, 100}, {0, -1, 0});
    EXPECT_FALSE(h.head);
    EXPECT_TRUE(h.torso);
}

TEST(PlayerHitTest, WalkSwing) {
    // Facing +x; a stride flips every 0.5 s (0.3846 s sprinting), the phase
    // runs from -1 to 1 over it, negated on the other stride.
    struct Case {
        const char* why;
        Vec3f velocity;
        uint8_t keys, stride_phase;
        float since_flip;
        float about_x, about_z;
    } cases[] = {
        {"forward at 0.25, start of the stride", {0.25f, 0, 0}, 0, 1, 0.0f, -45, 0},
        {"forward at 0.25, end of the stride", {0.25f, 0, 0}, 0, 1, 0.5f, 45, 0},
        {"the other stride swings the other way", {0.25f, 0, 0}, 0, 0, 0.5f, -45, 0},
        {"half-way through: legs together", {0.25f, 0, 0}, 0, 1, 0.25f, 0, 0},
        {"strafing swings about the forward axis", {0, 0, 0.25f}, 0, 1, 0.5f, 0, 45},
        {"sprinting strides are shorter", {0.25f, 0, 0}, INPUT_SPRINT, 1, 0.3846154f, 45, 0},
        {"vertical speed does not swing", {0, 0.5f, 0}, 0, 1, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        BodyPose p = standing();
        p.velocity = c.velocity;
        p.keys = c.keys;
        p.stride_phase = c.stride_phase;
        p.stride_time = 20.0f;
        const WalkSwing w = sim_walk_swing(p, 20.0f + c.since_flip);
        EXPECT_NEAR(w.about_x, c.about_x, 1e-3f) << c.why;
        EXPECT_NEAR(w.about_z, c.about_z, 1e-3f) << c.why;
    }
    BodyPose up = standing();
    up.look_dir = {0, 1, 0};
    up.velocity = {0.25f, 0, 0};
    const WalkSwing w = sim_walk_swing(up, 0.5f);
    EXPECT_EQ(w.about_x, 0.0f); // no facing, no swing (and no NaN)
    EXPECT_EQ(w.about_z, 0.0f);

    // At full swing the first leg's foot swings back towards the shooter: a
    // low ray meets it nearer than at rest; the second leg's swings forward
    // and up, clear of a ray near the ground.
    BodyPose walking = standing();
    walking.velocity = {0.25f, 0, 0};
    walking.stride_phase = 1;
    const BodyHits h1 = sim_player_hit_test(walking, 0.5f, {90, 9.0f, 99.7f}, {1, 0, 0});
    EXPECT_TRUE(h1.leg1);
    EXPECT_LT(h1.leg1_distance, 9.85f - 0.1f);
    EXPECT_FALSE(sim_player_hit_test(walking, 0.5f, {90, 8.9f, 100.2f}, {1, 0, 0}).leg2);
}

TEST(PlayerHitTest, QuickRejectionNeverDropsAHit) {
    // Rays aimed at random points around random poses (look vectors up to 6
    // long grow the head): the hit test must find exactly what testing every
    // placed box finds.
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1, 1);
    int hits = 0;
    for (int i = 0; i < 4000; i++) {
        BodyPose p = standing();
        const float s = 6.0f * (u(rng) + 1) / 2;
        const Vec3f d = {u(rng), u(rng), u(rng)};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        p.look_dir = {d.x / len * s, d.y / len * s, d.z / len * s};
        p.look_dir_drawn = {u(rng), u(rng), u(rng)};
        p.velocity = {u(rng), 0, u(rng)};
        p.keys = static_cast<uint8_t>(rng() & (INPUT_CROUCH | INPUT_SPRINT));
        p.swing_x = 90 * u(rng);
        p.swing_y = 30 * u(rng);
        const Vec3f target = {100 + 3 * u(rng), 10.85f + 3 * u(rng), 100 + 3 * u(rng)};
        const Vec3f origin = {100 + 60 * u(rng), 10 + 30 * u(rng), 100 + 60 * u(rng)};
        const Vec3f dir = {target.x - origin.x, target.y - origin.y, target.z - origin.z};

        BodyParts parts;
        sim_body_parts(p, 0.3f, &parts);
        bool any = false;
        for (int k = 0; k < BODY_PARTS; k++) {
            const SimMat4 inv = sim_mat4_inverse_rigid(parts.matrix[k]);
            const BodyBox& b = parts.box[k];
            float t;
            const Vec3f lo = {-0.1f * b.pivot_x, -0.1f * b.pivot_z, -0.1f * b.pivot_y};
            const Vec3f hi = {0.1f * (b.size_x - b.pivot_x), 0.1f * (b.size_z - b.pivot_z),
                              0.1f * (b.size_y - b.pivot_y)};
            any |= sim_ray_box(sim_mat4_point(inv, origin), sim_mat4_vector(inv, dir), lo, hi, &t);
        }
        const bool found = flags(sim_player_hit_test(p, 0.3f, origin, dir)) != 0;
        ASSERT_EQ(found, any) << "ray " << i;
        hits += any;
    }
    EXPECT_GT(hits, 400); // the rays do meet bodies
    EXPECT_LT(hits, 3600); // and miss them
}

TEST(PlayerHitTest, PartChoice) {
    const float none = 0;
    struct Case {
        const char* why;
        BodyHits hits;
        bool hit;
        uint8_t part;
        float distance;
    } cases[] = {
        {"nothing", {false, false, false, false, false, none, none, none, none, none}, false, 0, 0},
        {"arms alone", {false, false, false, false, true, none, none, none, none, 5}, true, HIT_ARMS, 5},
        {"a tie keeps the arms", {false, true, false, false, true, none, 5, none, none, 5}, true, HIT_ARMS, 5},
        {"a nearer torso", {false, true, false, false, true, none, 4.9f, none, none, 5}, true, HIT_TORSO, 4.9f},
        {"the nearer leg", {false, true, true, true, false, none, 3.6f, 4, 3.5f, none}, true, HIT_LEGS, 3.5f},
        {"a nearer head beats all", {true, true, false, true, true, 2, 2.5f, none, 3, 2.2f}, true, HIT_HEAD, 2},
        {"a farther head does not", {true, true, false, false, false, 3, 2.5f, none, none, none}, true, HIT_TORSO,
         2.5f},
    };
    for (const Case& c : cases) {
        const HitPart p = sim_hit_part(c.hits);
        EXPECT_EQ(p.hit, c.hit) << c.why;
        if (!c.hit) continue;
        EXPECT_EQ(p.part, c.part) << c.why;
        EXPECT_EQ(p.distance, c.distance) << c.why;
    }
}

} // namespace
