// Particle bursts: how many cubes each kind adds, how fast and how large.

#include "game/effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every case starts from an emptied particle_list, so the count it finds is its own. The
// directions are not fixed, so the test measures the length of the velocity and not its
// components.
TEST(EffectsParticles, BurstsAddTheirCubesAtTheirSpeedAndSizes) {
    struct Case {
        const char* why;
        void (*add)();
        unsigned count;
        uint32_t color;
        float speed, smallest, largest;
    } cases[] = {
        {"blood", [] { particles_burst(255, {4, 5, 6}, 3.5f, 0.4f); }, 8, 255, 3.5f, 0.1f, 0.4f},
        {"a destroyed block", [] { particles_burst(0x3264C8, {4, 5, 6}, 2.5f, 0.25f); }, 8, 0x3264C8, 2.5f, 0.1f, 0.25f},
        {"a hit on a block", [] { particles_debris(0x102030, {4, 5, 6}); }, 4, 0x102030, 2.5f, 0.1f, 0.25f},
    };
    for (const Case& c : cases) {
        // Without this, the second case would find the first one's 8 cubes as well and count 16.
        locked_list_init(particle_list, 256);
        c.add();
        ASSERT_EQ(particle_list.count, c.count) << c.why;
        bool sizes_differ = false;
        for (unsigned i = 0; i < particle_list.count; i++) {
            const Particle& p = particle_list.elements[i];
            EXPECT_EQ(p.kind, PARTICLE_CUBE) << c.why;
            EXPECT_EQ(p.color, c.color) << c.why;
            EXPECT_TRUE(p.pos.x == 4 && p.pos.y == 5 && p.pos.z == 6) << c.why;
            EXPECT_TRUE(p.dir.x == 0 && p.dir.y == 0 && p.dir.z == 0) << c.why;
            EXPECT_NEAR(std::hypot(p.vel.x, p.vel.y, p.vel.z), c.speed, 1e-4f) << c.why;
            EXPECT_TRUE(p.size >= c.smallest && p.size <= c.largest + 1e-6f) << c.why << ": size " << p.size;
            // The range check alone would pass if every cube had one constant size. Comparing with
            // element 0 catches that: a single cube of another size is enough to set the flag.
            sizes_differ |= p.size != particle_list.elements[0].size;
        }
        EXPECT_TRUE(sizes_differ) << c.why << ": sizes are drawn per particle";
    }
}

} // namespace
