#pragma once
// Draws from the platform's generator reduced to 0 .. 32767, the range the
// effect rules are written for (glibc's rand() reaches 2^31 - 1). Any thread:
// rand() serialises itself.

#include <cstdlib>

constexpr int RANDOM_MAX = 32767;
static_assert(RAND_MAX >= RANDOM_MAX && (RAND_MAX & RANDOM_MAX) == RANDOM_MAX,
              "the low 15 bits of rand() must be uniform");

inline int random_draw() { return std::rand() & RANDOM_MAX; }
// A fraction in 0 .. 1.
inline float random_fraction() { return static_cast<float>(random_draw()) / static_cast<float>(RANDOM_MAX); }
// A direction component in -1 .. 1.
inline float random_signed() { return random_fraction() * 2.0f - 1.0f; }
