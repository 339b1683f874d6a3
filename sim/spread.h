#pragma once
// The spread of a shot: a small generator with explicit state and the rule
// that scatters a direction by a weapon's spread. Pure functions, any thread.

#include "sim/frames.h"

#include <cstdint>

constexpr uint32_t SPREAD_SEED = 1; // the generator's state at start

// One draw: advances the state and returns 0..32767.
int sim_spread_rand(uint32_t* state);

// Adds spread to each component of dir in turn (x, y, z), two draws per
// component: spread times (first - second) / 16383, halved while aiming
// (BUTTON_SECONDARY in buttons) and halved again while crouching (INPUT_CROUCH
// in keys) with any weapon but the shotgun. dir is not renormalised.
void sim_spread_apply(uint32_t* state, Vec3f* dir, float spread, uint8_t weapon, uint8_t keys, uint8_t buttons);
