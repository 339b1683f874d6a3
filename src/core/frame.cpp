/*
 * Splits each frame's elapsed time into fixed ticks and sub-steps, running every due tick before
 * the first sub-step.
 */
#include "core/frame.h"

#include <algorithm>
#include <climits>

int fps = 0;

FrameSteps frame_simulate(FrameClock& clock, double dt, void (*tick)(), void (*substep)(float)) {
    FrameSteps steps = {0, 0};
    clock.fixed_accumulator += dt;
    clock.variable_accumulator += dt;
    while (clock.fixed_accumulator >= FIXED_STEP) {
        clock.fixed_accumulator -= FIXED_STEP;
        if (tick) tick();
        steps.ticks++;
    }
    double step = std::min(dt, FIXED_STEP);
    if (step <= 0) return steps;
    while (clock.variable_accumulator >= step) {
        clock.variable_accumulator -= step;
        if (substep) substep(static_cast<float>(step));
        steps.substeps++;
    }
    return steps;
}

int frame_rate(double dt, int previous) {
    // Written as a negation so that a NaN also keeps the previous rate.
    if (!(dt > 0)) return previous;
    double rate = 1.0 / dt;
    // Casting a double beyond int's range is undefined, so a tiny dt is capped here.
    return rate >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(rate);
}
