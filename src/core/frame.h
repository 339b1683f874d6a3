#pragma once
// The frame loop's clock: fixed 1/60 s simulation ticks and variable sub-steps
// of at most 1/60 s. Main thread only.

#include "sim/movement.h"

// The ticks are the movement rules' steps.
constexpr double FIXED_STEP = MOVE_STEP_SECONDS;

struct FrameClock {
    double last_frame_time = 0; // seconds of the window system's timer
    double fixed_accumulator = 0;
    double variable_accumulator = 0;
};

struct FrameSteps {
    int ticks;    // fixed steps run
    int substeps; // variable steps run
};

// Adds dt to both accumulators, runs tick() while a whole fixed step is due and
// substep(step) with step = min(dt, 1/60) while the variable accumulator holds
// one. A zero or negative dt runs no sub-step (it would never use up the
// accumulator); the remainders carry over to the next frame.
FrameSteps frame_simulate(FrameClock& clock, double dt, void (*tick)(), void (*substep)(float));

// 1 / dt truncated, keeping `previous` for a frame whose measured time is zero.
int frame_rate(double dt, int previous);

// The last frame's rate, set by the frame loop; the in-game screen shows it.
extern int fps;
