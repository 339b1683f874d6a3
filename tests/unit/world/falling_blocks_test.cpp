// Falling groups in flight: admission, gravity, the bounce and the shatter.

#include "unit/world/block_fixture.h"

#include <cmath>

namespace {

constexpr float STEP = 1.0f / 60.0f;

class FallingBlocks : public BlockTest {
protected:
    // A vertical 3-block pillar detached by the worker, its members at heights
    // 5..7 of column (10, 20), waiting in the result channel.
    FallingBlock detach_pillar(uint32_t color = 0x3264C8) {
        put_column(10, 20, 5, 7, color);
        collapse_queue(10, 6, 20);
        EXPECT_EQ(collapse_run_queued(), 1);
        return take_results().at(0);
    }
    // Puts the group in flight at `height`, falling at `vy`, unrotated.
    void launch(FallingBlock g, float height, float vy, float vx = 0.0f) {
        g.position.y = height;
        g.velocity = {vx, vy, 0.0f};
        channel_put(falling_results, g);
    }
    int sounds(int which) {
        int n = 0;
        for (const HeardSound& s : record().sounds) n += s.sound == which;
        return n;
    }
};

TEST_F(FallingBlocks, GroupsAreAdmittedAndFallUnderGravity) {
    launch(detach_pillar(), 30.0f, 0.0f);
    falling_blocks_update(STEP);
    ASSERT_EQ(falling_blocks.count, 1u);
    EXPECT_EQ(sounds(BLOCK_SOUND_DEBRIS), 1) << "the group starts falling";
    EXPECT_TRUE(channel_size(falling_results) == 0);
    FallingBlock& g = falling_blocks.elements[0];
    EXPECT_FLOAT_EQ(g.velocity.y, -STEP);
    EXPECT_FLOAT_EQ(g.position.y, 30.0f - STEP * 32.0f * STEP);
    // It turns 75 degrees a second, each axis by its spin bit.
    EXPECT_FLOAT_EQ(std::abs(g.angle_x), 75.0f * STEP);
    EXPECT_EQ(g.angle_x > 0, (g.spin & 1) != 0);
    EXPECT_EQ(g.angle_y > 0, (g.spin & 2) != 0);
}

// The lowest member sits one block below the centre; from 2.2 at 1 block per
// 1/32 s it reaches into the floor (height 0) within this step.
TEST_F(FallingBlocks, HittingTheGroundBouncesAndTurnsTheSpin) {
    FallingBlock g = detach_pillar();
    const int spin = g.spin;
    launch(g, 2.2f, -1.0f, 0.2f);
    falling_blocks_update(STEP);
    ASSERT_EQ(falling_blocks.count, 1u);
    FallingBlock& f = falling_blocks.elements[0];
    EXPECT_FLOAT_EQ(f.velocity.y, (1.0f + STEP) * 0.85f) << "reversed, 0.85 of the speed after gravity";
    EXPECT_FLOAT_EQ(f.velocity.x, 0.2f * 0.85f);
    EXPECT_FLOAT_EQ(f.position.y, 2.2f) << "the move into the floor is not made";
    EXPECT_EQ(f.spin, (spin + 1) & 3);
    EXPECT_EQ(f.angle_x > 0, (f.spin & 1) != 0) << "the new spin turns it";
    EXPECT_EQ(sounds(BLOCK_SOUND_BOUNCE), 1);
    EXPECT_TRUE(record().particles.empty());
}

TEST_F(FallingBlocks, ABounceWithoutSpeedLeftShattersIntoTwoPiecesPerBlock) {
    struct Case {
        const char* why;
        bool built;
    } cases[] = {{"mesh not yet uploaded", false}, {"mesh on the GPU", true}};
    for (const Case& c : cases) {
        SetUp();
        FallingBlock g = detach_pillar(0x3264C8);
        if (c.built) {
            tesselator_free(&g.mesh); // as the first draw does
            g.built = 1;
            g.display_list.buffer = 77;
        }
        FallingBlock other = detach_pillar(0x000001); // a second group, high up
        launch(g, 2.0f, -0.05f);
        launch(other, 40.0f, 0.0f);
        falling_blocks_update(STEP);

        EXPECT_EQ(sounds(BLOCK_SOUND_BOUNCE), 1) << c.why;
        ASSERT_EQ(falling_blocks.count, 1u) << c.why << ": the shattered group is gone";
        EXPECT_EQ(falling_blocks.elements[0].position.y, 40.0f)
            << "moved into the freed slot, the other group waits for the next walk";
        ASSERT_EQ(record().particles.size(), 6u) << c.why;
        float heights = 0;
        for (const SeenParticle& p : record().particles) {
            EXPECT_EQ(p.color, 0x3264C8u);
            EXPECT_NEAR(std::hypot(p.velocity.x, p.velocity.y, p.velocity.z), 2.5f, 1e-4f);
            EXPECT_TRUE(p.size >= 0.25f && p.size <= 0.4f + 1e-6f) << p.size;
            EXPECT_FLOAT_EQ(p.at.x, 10.5f);
            EXPECT_FLOAT_EQ(p.at.z, 20.5f);
            heights += p.at.y;
        }
        EXPECT_FLOAT_EQ(heights, 2 * (1.0f + 2.0f + 3.0f)) << "two pieces at each member's centre";
        if (c.built) {
            ASSERT_EQ(record().released.size(), 1u);
            EXPECT_EQ(record().released[0].buffer, 77u);
        } else {
            EXPECT_TRUE(record().released.empty());
        }
        TearDown();
    }
}

// Drawing and the collision test use one transform; a rotated group is tested
// where it is drawn.
TEST_F(FallingBlocks, ATurnedGroupCollidesWhereItIsDrawn) {
    FallingBlock g = detach_pillar();
    // Lying on its side: the pillar (along h) turned 90 degrees about x runs
    // along the map's y, so nothing reaches below the centre.
    g.angle_x = 90.0f;
    g.angle_y = 0.0f;
    launch(g, 1.6f, 0.0f);
    falling_blocks_update(STEP);
    ASSERT_EQ(falling_blocks.count, 1u);
    EXPECT_EQ(sounds(BLOCK_SOUND_BOUNCE), 0) << "upright, its lowest block would be in the floor";

    float t[16];
    falling_block_transform(falling_blocks.elements[0], t);
    const Vec3f end = falling_block_apply(t, {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(end.y, falling_blocks.elements[0].position.y, 0.05f);
    EXPECT_NEAR(std::abs(end.z - falling_blocks.elements[0].position.z), 1.0f, 0.05f);
}

} // namespace
