// A falling group is tested against the map with the transform the frame draws
// it with: the world's own matrix must equal the matrix stack's bit for bit.

#include "render/matrix.h"
#include "world/blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FallingTransform, MatchesTheMatrixStackBitForBit) {
    const float poses[][5] = {
        {10.5f, 6.5f, 20.5f, 0.0f, 0.0f},
        {255.25f, 31.0f, 3.75f, 37.5f, -812.25f},
        {0.5f, 1.0f, 511.5f, 1234.125f, 90.0f},
    };
    for (const auto& p : poses) {
        FallingBlock g{};
        g.position = {p[0], p[1], p[2]};
        g.angle_x = p[3];
        g.angle_y = p[4];
        float ours[16];
        falling_block_transform(g, ours);

        // As the frame draws a group.
        mat4 m;
        matrix_identity(m);
        matrix_translate(m, g.position.x, g.position.y, g.position.z);
        matrix_rotate(m, g.angle_x, 1.0f, 0.0f, 0.0f);
        matrix_rotate(m, g.angle_y, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(std::memcmp(ours, m, sizeof ours), 0) << "angles " << p[3] << ", " << p[4];

        const float in[4] = {-1.5f, 0.5f, 2.25f, 1.0f};
        float expected[4];
        matrix_vector(m, in, expected);
        const Vec3f got = falling_block_apply(ours, {in[0], in[1], in[2]});
        EXPECT_EQ(got.x, expected[0] / expected[3]);
        EXPECT_EQ(got.y, expected[1] / expected[3]);
        EXPECT_EQ(got.z, expected[2] / expected[3]);
    }
}

} // namespace
