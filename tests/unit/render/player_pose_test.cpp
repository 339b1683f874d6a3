// How players are placed and animated, without GL: the turn onto a look
// direction, the leg swings, the crouch pose and the carried intel, the held
// tool (none while aiming in first person), bodies in water, the spade
// swings, the first-person offsets and where the muzzle ends up.

#include "game/client_state.h"
#include "render/player_draw.h"

#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "render/matrix.h"
#include "render/model.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float PI = 3.14159265f;
constexpr float R2 = 0.70710678f; // sin 45

// Matrices are indexed m[column][row], so the fourth column, m[3], holds where the model's origin
// lands.
Vec3f translation(const mat4 m) {
    return {m[3][0], m[3][1], m[3][2]};
}

// A direction through the matrix (no translation).
Vec3f turn(const mat4 m, Vec3f v) {
    // Each column is the image of one model axis, so the sum weights the columns by v and leaves
    // out m[3]. A scale in the matrix stays in the result: an axis that comes back with length 0.5
    // means the model is drawn at half size.
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

float length(Vec3f v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The vector must not be zero: 0 / 0 gives NaN, and a NaN fails every EXPECT_NEAR it reaches.
Vec3f unit(Vec3f v) {
    const float l = length(v);
    return {v.x / l, v.y / l, v.z / l};
}

// A macro rather than a function, so a failure reports the line of the calling test. Each argument
// is evaluated once. A bare brace list as an argument needs parentheres around it, as in (Vec3f{0,
// 1, 0}), because the preprocessor splits at commas that only braces enclose. The do-while makes
// the three checks one statement, which the unbraced if in the orientation test relies on. The
// tolerance is absolute and applies to each component separately.
#define EXPECT_VEC_NEAR(a, b, tol)                                                                                     \
    do {                                                                                                               \
        const Vec3f a_ = (a), b_ = (b);                                                                                \
        EXPECT_NEAR(a_.x, b_.x, tol) << "x";                                                                           \
        EXPECT_NEAR(a_.y, b_.y, tol) << "y";                                                                           \
        EXPECT_NEAR(a_.z, b_.z, tol) << "z";                                                                           \
    } while (0)

// The sizes the placement reads from a model, saved and restored around a test.
struct Shape {
    // Points at one of the program's global models and is not owned. The fields must keep this
    // order, since the brace lists in SetUp fill them by position.
    Kv6Model* model;
    uint16_t sx, sy, sz;
    float px, py, pz, scale;
};

// Writes the sizes straight into the global model. SetUp uses it to install the test sizes and
// TearDown to put the saved ones back.
void set_shape(const Shape& s) {
    s.model->size_x = s.sx;
    s.model->size_y = s.sy;
    s.model->size_z = s.sz;
    s.model->pivot_x = s.px;
    s.model->pivot_y = s.py;
    s.model->pivot_z = s.pz;
    s.model->scale = s.scale;
}

// The two ids must differ: the pose code tells the local player from the others by comparing the
// id with local_player_id, which SetUp sets to LOCAL.
constexpr int LOCAL = 3;
constexpr int REMOTE = 5;

// Gives each test known model sizes, a free camera and two identical standing players, so the
// expected positions can be worked out by hand. The models, the camera and the game state are
// globals, so a test that changes them affects whatever runs later unless SetUp or TearDown sets
// them again.
class PlayerPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The saving has to come before the first set_shape call, or TearDown would restore the
        // test sizes. A model whose shape a test changes must be in this list.
        for (Kv6Model* m : {&model_playerdead, &model_playerhead, &model_playertorso, &model_playertorsoc,
                            &model_playerarms, &model_playerleg, &model_playerlegc, &model_intel, &model_spade})
            saved_shapes_.push_back({m, m->size_x, m->size_y, m->size_z, m->pivot_x, m->pivot_y, m->pivot_z, m->scale});
        // Sizes with round numbers (voxels), the program's scales.
        set_shape({&model_playertorso, 8, 4, 10, 3.5f, 1.5f, 10.0f, 0.1f});
        // Two voxels lower than the standing torso (8 against 10), so a pose that takes the height
        // from the wrong torso puts the legs in the wrong place.
        set_shape({&model_playertorsoc, 8, 8, 8, 3.5f, 6.5f, 7.0f, 0.1f});
        set_shape({&model_playerleg, 3, 5, 12, 1.0f, 1.5f, 12.0f, 0.1f});
        set_shape({&model_playerlegc, 3, 7, 8, 1.0f, 1.5f, 7.0f, 0.1f});
        set_shape({&model_playerhead, 8, 8, 7, 3.5f, 3.5f, 0.5f, 0.1f});
        set_shape({&model_intel, 8, 3, 6, 4.5f, 1.5f, 0.0f, 0.2f});
        set_shape({&model_spade, 7, 32, 8, 3.5f, 6.0f, 7.0f, 0.05f});

        // The reset comes first, so that the camera and player values set after it are the ones
        // the tests see.
        client_state_reset();
        camera.mode = CAM_FREE;
        camera.follow_attached = false;
        local_player_id = LOCAL;
        local_player = {};
        standing(&remote_);
        standing(&local_);
    }
    void TearDown() override {
        for (const Shape& s : saved_shapes_) set_shape(s);
    }

    // Alive, in team B, standing at (10, 20, 30) and looking along +x, level.
    static void standing(Player* p) {
        *p = {};
        p->alive = 1;
        p->connected = 1;
        p->team = TEAM_B;
        // The living are drawn at smooth_pos and the dead at position. Both start out equal, so a
        // test that needs to tell them apart must set them separately.
        p->position = p->smooth_pos = {10.0f, 20.0f, 30.0f};
        p->look_dir = p->look_dir_drawn = {1.0f, 0.0f, 0.0f};
        p->tool = TOOL_GUN;
        p->weapon = WEAPON_RIFLE;
        // Long before the default time of 100, so no spade swing is still running in a test that
        // does not ask for one.
        p->dig_time = -100.0f;
    }

    PlayerPose pose(const Player& p, int id, float now = 100.0f) {
        mat4 base;
        // With an identity base the matrices that come back are in world coordinates, so their
        // translations compare directly with player positions.
        matrix_identity(base);
        PlayerPose out;
        player_pose(p, id, base, now, &out);
        return out;
    }

    // Returns the first draw of the part, or null if the pose has none. The pointer leads into the
    // pose passed in, so that pose must be a named variable that outlives it; with a temporary it
    // would dangle.
    static const PoseDraw* find(const PlayerPose& pose, int part) {
        for (int i = 0; i < pose.count; i++)
            if (pose.draws[i].part == part) return &pose.draws[i];
        return nullptr;
    }

    // Google Test builds a new fixture object for every test, so changes to these players end with
    // the test. Within a test they carry over from case to case, which is why loops either work on
    // a copy or set every field that varies.
    Player remote_ = {};
    Player local_ = {};

private:
    std::vector<Shape> saved_shapes_;
};

TEST(PlayerOrient, TurnsPlusXOntoTheNormalisedDirectionAndKeepsLevelModelsUpright) {
    // Some directions are not of unit length, such as (3, 4, 0), which must give (0.6, 0.8, 0).
    // Straight up and straight down are here because they have no horizontal part to take a
    // heading from.
    const Vec3f directions[] = {{1, 0, 0},  {0, 0, 1},  {-1, 0, 0},  {0, 0, -2}, {3, 4, 0},
                                {1, 1, 1},  {0, 1, 0},  {0, -1, 0},  {-2, 0.5f, 3}};
    for (const Vec3f& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << ", " << d.y << ", " << d.z);
        mat4 m;
        matrix_identity(m);
        player_orient_matrix(m, d.x, d.y, d.z);
        EXPECT_VEC_NEAR(turn(m, {1, 0, 0}), unit(d), 1e-5f);
        // Only level directions keep the model's up axis vertical; with any pitch it leans along
        // with the look direction.
        if (d.y == 0) EXPECT_VEC_NEAR(turn(m, {0, 1, 0}), (Vec3f{0, 1, 0}), 1e-5f);
        EXPECT_NEAR(length(turn(m, {0, 0, 1})), 1.0f, 1e-5f); // a rotation, nothing scaled
    }
    // A zero direction leaves the model as it was.
    mat4 m;
    matrix_identity(m);
    player_orient_matrix(m, 0, 0, 0);
    // The tolerance of zero demands that the matrix is untouched. Normalising a zero vector would
    // put NaN here.
    EXPECT_VEC_NEAR(turn(m, {1, 0, 0}), (Vec3f{1, 0, 0}), 0.0f);
    EXPECT_VEC_NEAR(turn(m, {0, 0, 1}), (Vec3f{0, 0, 1}), 0.0f);
}

TEST(PlayerAnimation, LegSwingFollowsTheWalkPhaseForwardAndSideways) {
    struct Case {
        const char* name;
        uint8_t keys;
        uint8_t stride_phase;
        float since_stride; // now - stride_time
        Vec3f look_dir;
        Vec3f velocity;
        // Expected angles in degrees: about_x comes from movement along the look direction,
        // about_z from movement to the side.
        float about_x, about_z;
    };
    // Sprinting finishes a stride in this time instead of half a second, so the swing must already
    // be at its far end of 45 degrees here.
    const float sprint_period = 0.3846154f;
    // In phase 1 the swing runs from -1 to +1 over the stride, and phase 0 runs the other way. It
    // is multiplied by 45 degrees and by the movement along each axis, so walking backward at the
    // end of phase 1 gives -45. The right-hand side of +x is +z and that of +z is -x, so moving
    // along +x while facing +z is a strafe to the left. Only the heading of the look direction
    // counts: (0.6, 0.8, 0) still gives the full 45, while straight up has no heading and gives 0.
    const Case cases[] = {
        {"forward, phase start", INPUT_FORWARD, 1, 0.0f, {1, 0, 0}, {0.25f, 0, 0}, -45, 0},
        {"forward, phase end", INPUT_FORWARD, 1, 0.5f, {1, 0, 0}, {0.25f, 0, 0}, 45, 0},
        {"forward, mid stride", INPUT_FORWARD, 1, 0.25f, {1, 0, 0}, {0.25f, 0, 0}, 0, 0},
        {"other stride phase", INPUT_FORWARD, 0, 0.0f, {1, 0, 0}, {0.25f, 0, 0}, 45, 0},
        {"backward", INPUT_BACKWARD, 1, 0.5f, {1, 0, 0}, {-0.25f, 0, 0}, -45, 0},
        {"strafe right", INPUT_RIGHT, 1, 0.5f, {1, 0, 0}, {0, 0, 0.25f}, 0, 45},
        {"strafe left, facing +z", INPUT_LEFT, 1, 0.5f, {0, 0, 1}, {0.25f, 0, 0}, 0, -45},
        {"sprint period", INPUT_SPRINT, 1, sprint_period, {1, 0, 0}, {0.25f, 0, 0}, 45, 0},
        {"looking up walks the same", INPUT_FORWARD, 1, 0.5f, {0.6f, 0.8f, 0}, {0.25f, 0, 0}, 45, 0},
        {"looking straight up", INPUT_FORWARD, 1, 0.5f, {0, 1, 0}, {0.25f, 0, 0}, 0, 0},
        {"diagonal", INPUT_FORWARD | INPUT_RIGHT, 1, 0.5f, {1, 0, 0}, {0.25f * R2, 0, 0.25f * R2}, 45 * R2, 45 * R2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = {};
        p.keys = c.keys;
        p.stride_phase = c.stride_phase;
        p.stride_time = 50.0f;
        p.look_dir = c.look_dir;
        p.velocity = c.velocity;
        const LegSwing s = leg_swing(p, 50.0f + c.since_stride);
        EXPECT_NEAR(s.about_x, c.about_x, 1e-3f);
        EXPECT_NEAR(s.about_z, c.about_z, 1e-3f);
    }
}

TEST_F(PlayerPoseTest, LegsSwingInCounterPhaseAboutTheSideAxisAndAboutTheForwardAxisWhenStrafing) {
    remote_.keys = INPUT_FORWARD;
    remote_.stride_phase = 1;
    // Half a second before the pose time, the end of a walking stride, where the legs are furthest
    // apart.
    remote_.stride_time = 99.5f; // phase +1 at now = 100
    struct Case {
        const char* name;
        Vec3f velocity;
        Vec3f foot_1; // where the first leg's downward axis points
    };
    // Facing +x the right-hand side is +z. At phase +1 the first leg turns
    // +45 degrees about its side axis, which swings the foot back.
    const Case cases[] = {
        {"walking", {0.25f, 0, 0}, {-R2, -R2, 0}},
        {"strafing", {0, 0, 0.25f}, {0, -R2, -R2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote_.velocity = c.velocity;
        const PlayerPose p = pose(remote_, REMOTE);
        const PoseDraw* leg1 = find(p, POSE_LEG_1);
        const PoseDraw* leg2 = find(p, POSE_LEG_2);
        // Stops the test here if a leg is missing, before the pointers are used.
        ASSERT_TRUE(leg1 && leg2);
        EXPECT_EQ(leg1->model, &model_playerleg);
        // The expected vector has length 1, so this also shows that the leg's matrix carries no
        // model scale. Turning straight down by 45 degrees gives -sin 45 along the walk and -cos
        // 45 downward.
        EXPECT_VEC_NEAR(turn(leg1->matrix, {0, -1, 0}), c.foot_1, 1e-4f);
        const Vec3f f1 = c.foot_1;
        // The second leg turns by the opposite angle, so its foot mirrors the first one's in x and
        // z and keeps the same height.
        EXPECT_VEC_NEAR(turn(leg2->matrix, {0, -1, 0}), (Vec3f{-f1.x, f1.y, -f1.z}), 1e-4f);
    }
}

TEST_F(PlayerPoseTest, CrouchingSelectsTheCrouchedModelsHeightsAndLegPlacement) {
    struct Case {
        const char* name;
        // The id decides the anchor height. 256 is not the local player's id, so the preview
        // figure stands at a remote player's height.
        int id;
        bool crouch;
        float base;               // anchor above smooth_pos
        Kv6Model* torso;
        Kv6Model* leg;
        float leg_dy, leg_dz;     // below and behind the anchor
    };
    // Torso heights 10 (standing) and 8 (crouched) voxels: dy = -0.1 x 10, or
    // -0.06 x 8 with dz = -0.075 x 8. Legs sit (8 - 3) x 0.05 either side.
    const Case cases[] = {
        {"remote standing", REMOTE, false, 0.85f, &model_playertorso, &model_playerleg, -1.0f, 0.0f},
        {"remote crouched", REMOTE, true, 0.79999995f, &model_playertorsoc, &model_playerlegc, -0.48f, -0.6f},
        {"local standing", LOCAL, false, 1.1f, &model_playertorso, &model_playerleg, -1.0f, 0.0f},
        {"local crouched", LOCAL, true, 1.05f, &model_playertorsoc, &model_playerlegc, -0.48f, -0.6f},
        {"preview figure", 256, false, 0.85f, &model_playertorso, &model_playerleg, -1.0f, 0.0f},
    };
    camera.mode = CAM_FOLLOW; // the local player's body is drawn too
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so the crouch key of one case does not reach the next.
        Player p = c.id == LOCAL ? local_ : remote_;
        if (c.crouch) p.keys |= INPUT_CROUCH;
        const PlayerPose pp = pose(p, c.id);
        // Torso and head share this anchor, and the legs and arms are measured from it. For the
        // crouched remote player it is (10, 20.8, 30), which puts the first leg at (9.4, 20.32,
        // 29.75).
        const Vec3f anchor = {10.0f, 20.0f + c.base, 30.0f};
        const PoseDraw* torso = find(pp, POSE_TORSO);
        ASSERT_TRUE(torso);
        EXPECT_EQ(torso->model, c.torso);
        EXPECT_VEC_NEAR(translation(torso->matrix), anchor, 1e-5f);
        const PoseDraw* head = find(pp, POSE_HEAD);
        ASSERT_TRUE(head);
        EXPECT_VEC_NEAR(translation(head->matrix), anchor, 1e-5f);
        // k is the sign of the sideways offset: leg 1 stands at z = 29.75 and leg 2 at z = 30.25.
        for (int k : {1, -1}) {
            const PoseDraw* leg = find(pp, k == 1 ? POSE_LEG_1 : POSE_LEG_2);
            ASSERT_TRUE(leg);
            EXPECT_EQ(leg->model, c.leg);
            // Facing +x: the legs' forward offset is along x, their side along -z.
            EXPECT_VEC_NEAR(translation(leg->matrix),
                            (Vec3f{anchor.x + c.leg_dz, anchor.y + c.leg_dy, anchor.z - k * 0.25f}), 1e-5f);
        }
        const PoseDraw* arms = find(pp, POSE_ARMS);
        ASSERT_TRUE(arms);
        EXPECT_NEAR(translation(arms->matrix).y, anchor.y + (c.crouch ? -0.1f : -0.2f), 1e-5f);
    }
}

TEST_F(PlayerPoseTest, CarriedIntelRidesOnTheBackInItsOwnColourTiltedWhenCrouching) {
    gamestate.ctf_state.intel_flags = 1; // team A's intel, carried by the team B player
    // The flag bit and the carrier id belong together: bit 0 says that intel[0] is being carried,
    // and carrier says by whom.
    gamestate.ctf_state.intel[0].carrier = REMOTE;
    const PlayerPose standing = pose(remote_, REMOTE);
    const PoseDraw* intel = find(standing, POSE_INTEL);
    ASSERT_TRUE(intel);
    // The colour follows the team that owns the intel, not the team of the player carrying it.
    EXPECT_EQ(intel->team, TEAM_A);
    // Half the scale of the ground model, upright, behind the torso (facing +x).
    const Vec3f up = turn(intel->matrix, {0, 1, 0});
    EXPECT_VEC_NEAR(up, (Vec3f{0, 0.5f, 0}), 1e-5f);
    const Vec3f at = translation(intel->matrix);
    // With the shapes from SetUp this is 10 - 0.3 = 9.7, and the height below is 20.85 - 0.65 =
    // 20.2.
    EXPECT_NEAR(at.x, 10.0f - 0.1f * (1.5f + 1.5f), 1e-5f);       // T.pivot_y + I.pivot_y behind
    EXPECT_NEAR(at.y, 20.85f - 0.1f * (10 - 5 + 6 * 0.25f), 1e-5f); // T.pivot_z - T.size_z/2 + I.size_z k

    remote_.keys |= INPUT_CROUCH;
    const PlayerPose crouched = pose(remote_, REMOTE);
    // The old pointer leads into the standing pose, so it has to be looked up again in the new
    // one.
    intel = find(crouched, POSE_INTEL);
    ASSERT_TRUE(intel);
    // Tilted 45 degrees: the model's up axis leans, its side axis stays level.
    EXPECT_NEAR(unit(turn(intel->matrix, {0, 1, 0})).y, R2, 1e-5f);
    // A level side axis shows that the tilt is a pure lean along the look direction, with no roll.
    EXPECT_NEAR(turn(intel->matrix, {1, 0, 0}).y, 0.0f, 1e-5f);

    // Nobody else carries it, and in territory control nobody does.
    const PlayerPose other = pose(local_, LOCAL);
    EXPECT_FALSE(find(other, POSE_INTEL));
    // The flag and the carrier set above stay as they are, so only the game mode can make the
    // intel disappear.
    gamestate.gamemode = GAMEMODE_TC;
    const PlayerPose territories = pose(remote_, REMOTE);
    EXPECT_FALSE(find(territories, POSE_INTEL));
}

TEST_F(PlayerPoseTest, HeldToolByToolAndWeaponAndNoGunInFirstPersonWhileAiming) {
    struct Case {
        const char* name;
        int mode;
        bool attached; // riding along with the remote player
        int id;
        uint8_t tool, weapon, buttons;
        Kv6Model* drawn; // null: no tool model
        bool body;
    };
    // A view is first person for the local player in first-person mode, and for a followed player
    // while the camera is attached, whatever its mode. Only then does the secondary button hide
    // the tool, and only if it is a gun: the spade stays visible while digging, and a remote
    // player who aims keeps the weapon. Weapon 7 matches no model, so nothing is drawn in the hand
    // although the body is.
    const Case cases[] = {
        {"first person, rifle", CAM_FIRST_PERSON, false, LOCAL, TOOL_GUN, WEAPON_RIFLE, 0, &model_semi, false},
        {"first person, aiming", CAM_FIRST_PERSON, false, LOCAL, TOOL_GUN, WEAPON_RIFLE, BUTTON_SECONDARY, nullptr,
         false},
        {"first person, spade dig", CAM_FIRST_PERSON, false, LOCAL, TOOL_SPADE, 0, BUTTON_SECONDARY, &model_spade,
         false},
        {"first person, grenade", CAM_FIRST_PERSON, false, LOCAL, TOOL_GRENADE, 0, 0, &model_grenade, false},
        {"remote aiming", CAM_FIRST_PERSON, false, REMOTE, TOOL_GUN, WEAPON_SMG, BUTTON_SECONDARY, &model_smg, true},
        {"riding along, aiming", CAM_FREE, true, REMOTE, TOOL_GUN, WEAPON_SHOTGUN, BUTTON_SECONDARY, nullptr, false},
        {"riding along, not aiming", CAM_FOLLOW, true, REMOTE, TOOL_GUN, WEAPON_SHOTGUN, 0, &model_shotgun, false},
        {"free camera, shotgun", CAM_FREE, false, REMOTE, TOOL_GUN, WEAPON_SHOTGUN, BUTTON_SECONDARY, &model_shotgun,
         true},
        {"unknown weapon", CAM_FREE, false, REMOTE, TOOL_GUN, 7, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.mode = c.mode;
        camera.follow_attached = c.attached;
        // Set in every case, but it has an effect only when follow_attached is true.
        camera.follow_id = REMOTE;
        Player p = c.id == LOCAL ? local_ : remote_;
        p.tool = c.tool;
        p.weapon = c.weapon;
        p.buttons = c.buttons;
        const PlayerPose pp = pose(p, c.id);
        EXPECT_EQ(pp.first_person, !c.body);
        const PoseDraw* tool = find(pp, POSE_TOOL);
        // Compares with null when no tool was drawn, so one check covers both the right model and
        // none at all.
        EXPECT_EQ(tool ? tool->model : nullptr, c.drawn);
        for (int part : {POSE_HEAD, POSE_TORSO, POSE_LEG_1, POSE_LEG_2, POSE_ARMS})
            EXPECT_EQ(find(pp, part) != nullptr, c.body) << "part " << part;
        EXPECT_TRUE(pp.has_muzzle); // written whether or not the gun shows
    }

    // The block in hand takes the block colour as its tint.
    remote_.tool = TOOL_BLOCK;
    // Colour bytes become fractions of 255: 51 / 255 = 0.2.
    remote_.color[0] = 255, remote_.color[1] = 51, remote_.color[2] = 0;
    const PlayerPose pp = pose(remote_, REMOTE);
    const PoseDraw* block = find(pp, POSE_TOOL);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->model, &model_block);
    EXPECT_TRUE(block->tinted);
    EXPECT_FLOAT_EQ(block->tint[0], 1.0f);
    EXPECT_FLOAT_EQ(block->tint[1], 0.2f);
    EXPECT_FLOAT_EQ(block->tint[2], 0.0f);
}

TEST_F(PlayerPoseTest, ToolPointsDownWhileSprintingAndSwingsUpAfterAUseInFirstPerson) {
    struct Case {
        const char* name;
        bool first_person;
        uint8_t keys;
        float since_use;
        // The y part of the unit forward axis is the sine of the pitch, so -R2 means 45 degrees
        // down and -1 straight down.
        float forward_y; // the tool's forward axis, upward part
    };
    const float s22 = std::sin(22.5f * PI / 180.0f);
    // In first person the tool starts 45 degrees down after a use and rises evenly over half a
    // second, so 22.5 degrees remain after a quarter second. Sprinting adds its own 45 degrees,
    // which makes 90 with a fresh use. Crouching cancels the sprint pose, and other players' tools
    // show no dip after a use.
    const Case cases[] = {
        {"standing", false, 0, 0.0f, 0.0f},
        {"sprinting", false, INPUT_SPRINT, 5.0f, -R2},
        {"sprinting crouched", false, INPUT_SPRINT | INPUT_CROUCH, 5.0f, 0.0f},
        {"first person, just used", true, 0, 0.0f, -R2},
        {"first person, a quarter second on", true, 0, 0.25f, -s22},
        {"first person, settled", true, 0, 0.5f, 0.0f},
        {"first person, sprinting, just used", true, INPUT_SPRINT, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.mode = c.first_person ? CAM_FIRST_PERSON : CAM_FREE;
        Player p = c.first_person ? local_ : remote_;
        p.keys = c.keys;
        p.tool_use_time = 100.0f - c.since_use;
        const PlayerPose pp = pose(p, c.first_person ? LOCAL : REMOTE);
        const PoseDraw* tool = find(pp, POSE_TOOL);
        ASSERT_TRUE(tool);
        EXPECT_NEAR(unit(turn(tool->matrix, {0, 0, 1})).y, c.forward_y, 1e-4f);
    }
}

TEST_F(PlayerPoseTest, MuzzleIsWrittenFromTheHandPlacement) {
    // Facing +x the hand is 1 ahead and 0.34 to the right (+z); the muzzle
    // point (0.1, 0, -0.3) of the hand's frame lands 0.7 ahead and 0.24 to the
    // right, and the casings leave to the right.
    const PlayerPose p = pose(remote_, REMOTE);
    ASSERT_TRUE(p.has_muzzle);
    // Ahead is 1 - 0.3 = 0.7 and to the right 0.34 - 0.1 = 0.24. The height is the anchor at 20.85
    // less the 0.2 by which standing arms hang below it.
    EXPECT_VEC_NEAR(p.muzzle_pos, (Vec3f{10.7f, 20.85f - 0.2f, 30.24f}), 1e-5f);
    EXPECT_VEC_NEAR(p.muzzle_dir, (Vec3f{0, 0, 1}), 1e-5f);
    // Facing +z both turn with the player.
    remote_.look_dir = remote_.look_dir_drawn = {0, 0, 1};
    const PlayerPose q = pose(remote_, REMOTE);
    EXPECT_VEC_NEAR(q.muzzle_pos, (Vec3f{10.0f - 0.24f, 20.65f, 30.7f}), 1e-5f);
    EXPECT_VEC_NEAR(q.muzzle_dir, (Vec3f{-1, 0, 0}), 1e-5f);
    // The dead leave no muzzle.
    remote_.alive = 0;
    EXPECT_FALSE(pose(remote_, REMOTE).has_muzzle);
}

TEST_F(PlayerPoseTest, DeadBodiesLieAboveTheirPositionAndBobInWater) {
    struct Case {
        const char* name;
        float y;          // position.y
        float velocity_y;
        float now;
        float drawn_y;    // the body's height
    };
    // The body lies 0.25 above its position. In water it sinks below that by up to 0.2, as 0.1 x
    // (sin - 1), with 1.5 x now as the angle: at now = PI that is 3 PI / 2, so sin = -1 and the
    // height is 1.25 - 0.2 = 1.05. A body moving upward or lying on land does not bob, which those
    // cases check at the time of the trough, where a bob would show most.
    const Case cases[] = {
        {"in water, crest", 1.0f, 0.0f, PI / 3.0f, 1.25f},          // sin = 1
        {"in water, trough", 1.0f, 0.0f, PI, 1.05f},                // sin = -1: 0.2 below
        {"in water, middle", 1.0f, 0.0f, 2.0f * PI / 3.0f, 1.15f},  // sin = 0: 0.1 below
        {"sinking fast still bobs", 1.0f, -0.5f, PI, 1.05f},
        {"thrown upward", 1.0f, 0.05f, PI, 1.25f},
        {"on land", 1.5f, 0.0f, PI, 1.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote_.alive = 0;
        remote_.position = {10.0f, c.y, 30.0f};
        remote_.smooth_pos = {0, 0, 0}; // the dead are drawn at position
        remote_.velocity = {0, c.velocity_y, 0};
        const PlayerPose p = pose(remote_, REMOTE, c.now);
        // The single body model replaces all the parts, so a held tool or a leg left in the pose
        // would fail here.
        ASSERT_EQ(p.count, 1);
        EXPECT_EQ(p.draws[0].model, &model_playerdead);
        EXPECT_EQ(p.draws[0].team, TEAM_B);
        EXPECT_VEC_NEAR(translation(p.draws[0].matrix), (Vec3f{10.0f, c.drawn_y, 30.0f}), 1e-4f);
    }
    // The local player's own body is not drawn while the death camera falls.
    local_.alive = 0;
    // Only the camera mode changes between the two checks; the same dead player is drawn again as
    // soon as the camera follows.
    camera.mode = CAM_DEATHFALL;
    EXPECT_EQ(pose(local_, LOCAL).count, 0);
    camera.mode = CAM_FOLLOW;
    EXPECT_EQ(pose(local_, LOCAL).count, 1);
}

TEST(PlayerAnimation, SpadeSwingAngles) {
    struct Case {
        const char* name;
        bool own_first_person;
        uint8_t dig_kind;
        uint8_t buttons;
        float since_dig;
        float swing_x, swing_y;
    };
    // In one's own view dig_kind selects the movement: a secondary dig rises, holds at 60 and
    // -22.5 degrees, then falls back. The two angles do not fall in step: at 0.85 s swing_x is at
    // half its peak, but swing_y still at 0.625 of its own. For other players the pressed button
    // selects it, and only swing_x moves, at 300 degrees a second for primary (0.1 s gives 30) and
    // 60 for secondary.
    const Case cases[] = {
        {"own view, primary", true, 1, BUTTON_PRIMARY, 0.1f, 45.0f, 0.0f},
        {"own view, primary over", true, 1, BUTTON_PRIMARY, 0.25f, 0.0f, 0.0f},
        {"own view, dig raising", true, 2, BUTTON_SECONDARY, 0.2f, 30.0f, -11.25f},
        {"own view, dig held", true, 2, BUTTON_SECONDARY, 0.5f, 60.0f, -22.5f},
        {"own view, dig lowering", true, 2, BUTTON_SECONDARY, 0.85f, 30.0f, -14.0625f},
        {"own view, dig over", true, 2, BUTTON_SECONDARY, 1.1f, 0.0f, 0.0f},
        {"own view, no dig", true, 0, BUTTON_PRIMARY, 0.1f, 0.0f, 0.0f},
        {"other, primary quarter", false, 1, BUTTON_PRIMARY, 0.1f, 30.0f, 0.0f},
        {"other, primary near the top", false, 1, BUTTON_PRIMARY, 0.19f, 57.0f, 0.0f},
        {"other, primary over", false, 1, BUTTON_PRIMARY, 0.3f, 0.0f, 0.0f},
        {"other, secondary", false, 2, BUTTON_SECONDARY, 0.5f, 30.0f, 0.0f},
        {"other, secondary top", false, 2, BUTTON_SECONDARY, 1.0f, 60.0f, 0.0f},
        {"other, no button", false, 2, 0, 0.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = {};
        p.dig_kind = c.dig_kind;
        p.buttons = c.buttons;
        p.dig_time = 2.0f; // small times keep the sums exact
        const SpadeSwing s = spade_swing(p, c.own_first_person, 2.0f + c.since_dig);
        EXPECT_NEAR(s.swing_x, c.swing_x, 1e-3f);
        EXPECT_NEAR(s.swing_y, c.swing_y, 1e-3f);
    }
    // A preview figure never dug: its dig time is the largest float.
    Player figure = {};
    figure.dig_time = FLT_MAX;
    // 40 minus the largest float is a huge negative time, still finite. It must give no swing
    // rather than an enormous angle.
    const SpadeSwing s = spade_swing(figure, false, 40.0f);
    EXPECT_EQ(s.swing_x, 0.0f);
    EXPECT_EQ(s.swing_y, 0.0f);
}

TEST_F(PlayerPoseTest, FirstPersonOffsetsRecoilDigCookAndBob) {
    struct Case {
        const char* name;
        bool own;
        uint8_t tool, weapon, buttons;
        uint8_t ammo;
        // Seconds before now. A 9 in the table means long ago, so that effect is over.
        float since_shot, since_dig, since_use;
        float now;
        float speed; // horizontal
        Vec3f offset;
    };
    // now = 100 is the start of the bob's triangle (w = -1), 100.25 its middle (0).
    const Case cases[] = {
        {"rifle kick", true, TOOL_GUN, WEAPON_RIFLE, 0, 5, 0.25f, 9, 9, 100.25f, 0, {0, 0, -0.15f}},
        {"rifle settled", true, TOOL_GUN, WEAPON_RIFLE, 0, 5, 0.5f, 9, 9, 100.25f, 0, {0, 0, 0}},
        {"empty magazine", true, TOOL_GUN, WEAPON_RIFLE, 0, 0, 0.25f, 9, 9, 100.25f, 0, {0, 0, 0}},
        {"smg kick", true, TOOL_GUN, WEAPON_SMG, 0, 5, 0.05f, 9, 9, 100.25f, 0, {0, 0, -0.0625f}},
        {"shotgun kick", true, TOOL_GUN, WEAPON_SHOTGUN, 0, 5, 0.5f, 9, 9, 100.25f, 0, {0, 0, -0.375f}},
        {"gun still lowered", true, TOOL_GUN, WEAPON_RIFLE, 0, 5, 0.25f, 9, 0.4f, 100.25f, 0, {0, 0, 0}},
        {"someone else's view", false, TOOL_GUN, WEAPON_RIFLE, 0, 5, 0.25f, 9, 9, 100.25f, 0, {0, 0, 0}},
        {"dig thrust out", true, TOOL_SPADE, 0, BUTTON_SECONDARY, 0, 9, 0.55f, 9, 100.25f, 0, {0, 0, 0.4f}},
        {"dig thrust back", true, TOOL_SPADE, 0, BUTTON_SECONDARY, 0, 9, 0.85f, 9, 100.25f, 0, {0, 0, 0.4f}},
        {"dig not yet", true, TOOL_SPADE, 0, BUTTON_SECONDARY, 0, 9, 0.3f, 9, 100.25f, 0, {0, 0, 0}},
        {"cooking one second", true, TOOL_GRENADE, 0, BUTTON_PRIMARY, 0, 9, 9, 9, 100.25f, 0, {-1.3f, 1.3f, 0}},
        {"grenade not held", true, TOOL_GRENADE, 0, 0, 0, 9, 9, 9, 100.25f, 0, {0, 0, 0}},
        {"bob low", true, TOOL_BLOCK, 0, 0, 0, 9, 9, 9, 100.0f, 0.25f, {0, 0, -0.1f}},
        {"bob high", true, TOOL_BLOCK, 0, 0, 0, 9, 9, 9, 100.5f, 0.25f, {0, 0, 0.1f}},
        {"bob riding along", false, TOOL_BLOCK, 0, 0, 0, 9, 9, 9, 100.5f, 0.25f, {0, 0, 0.1f}},
        {"bob adds to the kick", true, TOOL_GUN, WEAPON_RIFLE, 0, 5, 0.25f, 9, 9, 100.0f, 0.25f, {0, 0, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = {};
        p.tool = c.tool;
        p.weapon = c.weapon;
        p.buttons = c.buttons;
        p.dig_kind = 2;
        p.dig_time = c.now - c.since_dig;
        p.tool_use_time = c.now - c.since_use;
        // Every case has the primary action start one second ago, but it shows only for a grenade
        // with the button held.
        p.primary_time = c.now - 1.0f;
        // The factors 0.6 and 0.8 split the speed over x and z and keep its length, since 0.36 +
        // 0.64 = 1.
        p.velocity = {c.speed * 0.6f, -3.0f, c.speed * 0.8f}; // the fall does not bob
        // Ammunition and the time of the last shot are read from local_player, not from the Player
        // passed in, so they must be set here for each case.
        local_player.ammo = c.ammo;
        local_player.last_shot = c.now - c.since_shot;
        // Near 100 a float steps by about 0.000008, so the time differences are slightly off and
        // the tolerance has to allow for it.
        EXPECT_VEC_NEAR(first_person_offsets(p, c.own, c.now), c.offset, 1e-4f);
    }
}

} // namespace
