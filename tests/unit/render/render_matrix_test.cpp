// The shared matrix stack and the post-multiplying transforms.
#include "support/log_capture.h"

#include "render/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void apply(mat4 m, float x, float y, float z, float out[4]) {
    const float in[4] = {x, y, z, 1};
    matrix_vector(m, in, out);
}

TEST(RenderMatrix, NinthPushOverflowsAndThePopRestoresTheEighth) {
    // The stack is shared state, so the test needs it empty at the start and drains it again
    // below.
    ASSERT_EQ(matrix_stack_depth, 0);
    mat4 m;
    for (int i = 0; i < 8; i++) {
        matrix_identity(m);
        // Each matrix carries its push index as the x translation, so a pop shows which slot it
        // came from.
        matrix_translate(m, static_cast<float>(i), 0, 0);
        matrix_push(m);
    }
    EXPECT_EQ(matrix_stack_depth, 8);
    LogCapture log;
    matrix_identity(m);
    matrix_translate(m, 100, 0, 0);
    matrix_push(m);
    EXPECT_TRUE(log.contains("FATAL")) << log.text();
    EXPECT_TRUE(log.contains("Matrix stack overflow!")) << log.text();
    EXPECT_EQ(matrix_stack_depth, 8);
    EXPECT_FLOAT_EQ(m[3][0], 100); // the matrix itself is untouched
    matrix_pop(m);
    // 7 and not 100: the refused push did not overwrite the top slot.
    EXPECT_FLOAT_EQ(m[3][0], 7);
    for (int i = 0; i < 7; i++) matrix_pop(m);
    EXPECT_FLOAT_EQ(m[3][0], 0);
    EXPECT_EQ(matrix_stack_depth, 0);

    matrix_pop(m);
    EXPECT_TRUE(log.contains("Matrix stack underflow!")) << log.text();
    EXPECT_EQ(matrix_stack_depth, 0);
    EXPECT_FLOAT_EQ(m[3][0], 0);
}

TEST(RenderMatrix, TransformsPostMultiply) {
    mat4 m;
    matrix_identity(m);
    matrix_translate(m, 10, 0, 0);
    matrix_rotate(m, 90, 0, 1, 0); // applied to the point first
    matrix_scale(m, 2, 2, 2);
    float p[4];
    apply(m, 1, 0, 0, p);
    // (1,0,0) -> scale (2,0,0) -> rotate about y (0,0,-2) -> translate (10,0,-2)
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[1], 0, 1e-5);
    EXPECT_NEAR(p[2], -2, 1e-5);

    // The ortho call replaces the earlier transforms instead of multiplying onto them: x = 800
    // lands on 2 * 800 / 800 - 1 = 1. With w staying 1, no divide is needed.
    matrix_ortho(m, 0, 800, 0, 600, -1, 1);
    apply(m, 800, 600, 0, p);
    EXPECT_NEAR(p[0], 1, 1e-5);
    EXPECT_NEAR(p[1], 1, 1e-5);

    // Perspective: element [1][1] is 1 / tan(fovy / 2), as the point size uses.
    matrix_perspective(m, 1.2f, 4.0f / 3.0f, 0.1f, 192);
    // The angle is in radians: half of 1.2 is 0.6, which gives about 1.46.
    EXPECT_NEAR(m[1][1], 1 / std::tan(0.6f), 1e-5);
}

} // namespace
