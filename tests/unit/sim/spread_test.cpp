// The spread generator and the scatter of a shot's direction.
#include "sim/spread.h"

#include "sim/player_types.h"

#include <gtest/gtest.h>

namespace {

// Both tests start from SPREAD_SEED, so every number is fixed. The first pins the raw sequence,
// which advances through the state passed by pointer; the second runs sim_spread_apply on the same
// sequence and checks that pairs of draws become offsets on x, y and z.
TEST(Spread, FirstDrawsFromTheSeed) {
    // state = state * 214013 + 2531011 (mod 2^32), then bits 16..30.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    uint32_t state = SPREAD_SEED;
    for (int e : expected) EXPECT_EQ(sim_spread_rand(&state), e);
}

TEST(Spread, ScatterHalvesWhenAimingAndCrouching) {
    // From the seed the three components get (41 - 18467), (6334 - 26500) and
    // (19169 - 15724), each over 16383, times the spread.
    const float base[3] = {(41 - 18467) / 16383.0f, (6334 - 26500) / 16383.0f, (19169 - 15724) / 16383.0f};
    struct Case {
        const char* why;
        uint8_t weapon, keys, buttons;
        float factor;
    } cases[] = {
        {"hip fire", WEAPON_RIFLE, 0, 0, 1.0f},
        {"aiming", WEAPON_RIFLE, 0, BUTTON_SECONDARY, 0.5f},
        {"crouching", WEAPON_SMG, INPUT_CROUCH, 0, 0.5f},
        {"crouching and aiming", WEAPON_RIFLE, INPUT_CROUCH, BUTTON_SECONDARY, 0.25f},
        {"a crouching shotgun is not steadier", WEAPON_SHOTGUN, INPUT_CROUCH, 0, 1.0f},
        {"an aiming shotgun is", WEAPON_SHOTGUN, INPUT_CROUCH, BUTTON_SECONDARY, 0.5f},
    };
    for (const Case& c : cases) {
        // Reseeding gives each case the same six draws, so only the factor differs: aiming with
        // the rifle makes x 1 + 0.024 * 0.5 * -1.1247, about 0.9865.
        uint32_t state = SPREAD_SEED;
        Vec3f d = {1, 0, 0};
        sim_spread_apply(&state, &d, 0.024f, c.weapon, c.keys, c.buttons);
        EXPECT_FLOAT_EQ(d.x, 1 + 0.024f * c.factor * base[0]) << c.why;
        EXPECT_FLOAT_EQ(d.y, 0.024f * c.factor * base[1]) << c.why;
        EXPECT_FLOAT_EQ(d.z, 0.024f * c.factor * base[2]) << c.why;
        // 11478 is the seventh value of the sequence above, so the shot consumed exactly six.
        EXPECT_EQ(sim_spread_rand(&state), 11478) << "six draws per shot";
    }
}

} // namespace
