#pragma once
// The generator's own random source. Every asset seeds one from its name, so
// an asset's bytes do not depend on the order in which assets are made.

#include <cstdint>
#include <string_view>

struct Rng {
    uint64_t state;

    explicit Rng(uint64_t seed) : state(seed) {}

    // splitmix64: tiny, fast, and identical on every platform.
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [lo, hi).
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform integer in [0, n); n > 0.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Uniform in [-1, 1).
    double signed_unit() { return uniform() * 2.0 - 1.0; }
};

// FNV-1a of a name: the fixed seed of the asset with that name.
constexpr uint64_t rng_seed(std::string_view name) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}
