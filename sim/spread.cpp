/*
 * Scatters a shot's direction with a linear congruential generator whose state the caller holds,
 * so equal states and inputs give equal shots.
 */
#include "sim/spread.h"

#include "sim/player_types.h"

int sim_spread_rand(uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    // From state 1 the new state is 2745024, and the draw is 41.
    return static_cast<int>((*state >> 16) & 0x7fff);
}

void sim_spread_apply(uint32_t* state, Vec3f* dir, float spread, uint8_t weapon, uint8_t keys, uint8_t buttons) {
    float w = spread;
    if (buttons & BUTTON_SECONDARY) w *= 0.5f;
    if ((keys & INPUT_CROUCH) && weapon != WEAPON_SHOTGUN) w *= 0.5f;
    float* components[3] = {&dir->x, &dir->y, &dir->z};
    for (float* c : components) {
        // Two statements fix which draw is subtracted from which.
        const int first = sim_spread_rand(state);
        const int second = sim_spread_rand(state);
        *c += w * (static_cast<float>(first - second) / 16383.0f);
    }
}
