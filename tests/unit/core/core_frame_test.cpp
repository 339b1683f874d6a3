// The frame loop's clock: how many fixed ticks and variable sub-steps frames of
// different lengths run.
#include "core/frame.h"

#include <gtest/gtest.h>

namespace {
// The callbacks handed to frame_simulate are plain functions without captures, so they report
// through these globals.
int ticks = 0;
int substeps = 0;
float last_step = 0;
void count_tick() { ticks++; }
void count_substep(float s) {
    substeps++;
    last_step = s;
}
struct FrameClockTest : ::testing::Test {
    // last_step is not reset, so it means something only after a sub-step has run in the same
    // test.
    void SetUp() override { ticks = substeps = 0; }
};
} // namespace

TEST_F(FrameClockTest, LongFrameRunsAboutSixTicksAndSixSubsteps) {
    FrameClock clock;
    // 0.1 s holds six steps of 1/60 s, for the fixed ticks and the variable sub-steps alike.
    FrameSteps steps = frame_simulate(clock, 0.1, count_tick, count_substep);
    EXPECT_EQ(steps.ticks, 6);
    EXPECT_EQ(steps.substeps, 6);
    EXPECT_FLOAT_EQ(last_step, 1.0f / 60);
    EXPECT_EQ(ticks, 6);
}

TEST_F(FrameClockTest, ShortFramesTickEveryThirdOrFourthFrame) {
    FrameClock clock;
    int ticking_frames = 0;
    for (int frame = 0; frame < 120; frame++) {
        // A frame shorter than 1/60 s is one sub-step of its full length. Ticks wait for the
        // accumulator: the fourth frame brings it to 20 ms, which pays for one tick of 16.67 ms
        // and leaves 3.33 ms.
        FrameSteps steps = frame_simulate(clock, 0.005, count_tick, count_substep);
        EXPECT_EQ(steps.substeps, 1) << "frame " << frame;
        EXPECT_LE(steps.ticks, 1);
        ticking_frames += steps.ticks;
    }
    EXPECT_FLOAT_EQ(last_step, 0.005f);
    // 120 frames of 5 ms are 0.6 s: 36 ticks at 60 Hz.
    EXPECT_EQ(ticking_frames, 36);
}

TEST_F(FrameClockTest, ZeroOrNegativeFrameTimeNeverSpins) {
    FrameClock clock;
    // Leaves 4 ms in the accumulator, so the calls below start from a clock already in use.
    frame_simulate(clock, 0.004, count_tick, count_substep);
    int before = substeps;
    FrameSteps steps = frame_simulate(clock, 0.0, count_tick, count_substep);
    EXPECT_EQ(steps.substeps, 0);
    EXPECT_EQ(steps.ticks, 0);
    steps = frame_simulate(clock, -1.0, count_tick, count_substep);
    EXPECT_EQ(steps.substeps, 0);
    EXPECT_EQ(substeps, before);
}

TEST_F(FrameClockTest, RemaindersCarryOverToTheNextFrame) {
    FrameClock clock;
    EXPECT_EQ(frame_simulate(clock, 0.01, count_tick, count_substep).ticks, 0);
    EXPECT_EQ(frame_simulate(clock, 0.01, count_tick, count_substep).ticks, 1);
    // Two frames of 10 ms minus one tick leave about 3.33 ms for the next frame.
    EXPECT_NEAR(clock.fixed_accumulator, 0.02 - FIXED_STEP, 1e-12);
}

TEST(FrameRate, StaysDefinedForAZeroFrameTime) {
    // The second argument is the result for a frame time that is zero or negative; otherwise the
    // rate is the reciprocal, 1 / 0.1 = 10.
    EXPECT_EQ(frame_rate(0.1, 0), 10);
    EXPECT_EQ(frame_rate(0.125, 0), 8);
    EXPECT_EQ(frame_rate(0.0, 75), 75);
    EXPECT_EQ(frame_rate(-0.5, 75), 75);
    // The reciprocal is 1e12, more than a 32-bit integer holds, yet the result must stay positive.
    EXPECT_GT(frame_rate(1e-12, 0), 0);
}
