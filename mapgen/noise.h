/*
 * Turns a seed and a position into repeatable pseudo-random values, and packs colour channels into
 * one integer. Everything random goes through mix64: Rng steps a counter through it, and lattice
 * hashes whole-number corners with it. The value noise blends those corners, and the fractal sums
 * stack octaves, halving cell and weight each time. The row versions repeat the cell arithmetic of
 * the point versions, so a change to one must be made in the other or their values drift apart.
 */
#pragma once
// Noise and random numbers the generators share; private to mapgen. Pure
// functions, the same on every platform, so a seed gives one map everywhere.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mapgen_noise {

// Every step can be undone, so different inputs never give the same output; 0 stays 0.
inline uint64_t mix64(uint64_t v) {
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() { return mix64(state += 0x9E3779B97F4A7C15ull); }
    // The top 53 bits fill a double's precision, so the largest result is just under 1 and 1
    // itself never comes.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Both ends are included: range(4, 8) takes the remainder by 5. hi must not be below lo, as hi
    // = lo - 1 would divide by zero.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

// y is mixed before x is added, so the hash is not symmetric in x and y and the noise does not
// mirror along the diagonal.
inline double lattice(uint64_t seed, int64_t x, int64_t y, int64_t z) {
    uint64_t h = mix64(seed ^ mix64(static_cast<uint64_t>(x) * 0x9E3779B1ull + mix64(static_cast<uint64_t>(y) + 0x632BE5ABull) +
                                    static_cast<uint64_t>(z) * 0x85EBCA77ull));
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

inline double smooth(double t) { return t * t * (3 - 2 * t); }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The % operator keeps the sign of v, hence the second step: v = -1 with period 4 goes to -1, then
// 3.
inline int64_t wrap(int64_t v, int64_t period) { return ((v % period) + period) % period; }

// Value noise in [0, 1) that tiles with the map, so the wrapped edges join.
inline double noise2(uint64_t seed, double x, double y, double cell, uint32_t w, uint32_t h) {
    // Tiling needs a whole number of cells, so the size is adjusted: w = 512 and cell = 24 give 21
    // cells of about 24.4 blocks.
    int64_t px = std::max<int64_t>(1, static_cast<int64_t>(std::lround(w / cell)));
    int64_t py = std::max<int64_t>(1, static_cast<int64_t>(std::lround(h / cell)));
    double fx = x / (w / static_cast<double>(px)), fy = y / (h / static_cast<double>(py));
    int64_t ix = static_cast<int64_t>(std::floor(fx)), iy = static_cast<int64_t>(std::floor(fy));
    double tx = smooth(fx - ix), ty = smooth(fy - iy);
    int64_t x0 = wrap(ix, px), x1 = wrap(ix + 1, px), y0 = wrap(iy, py), y1 = wrap(iy + 1, py);
    return lerp(lerp(lattice(seed, x0, y0, 0), lattice(seed, x1, y0, 0), tx),
                lerp(lattice(seed, x0, y1, 0), lattice(seed, x1, y1, 0), tx), ty);
}

// Tiles in x and y only; z uses the cell size as given and is not wrapped.
inline double noise3(uint64_t seed, double x, double y, double z, double cell, uint32_t w, uint32_t h) {
    int64_t px = std::max<int64_t>(1, static_cast<int64_t>(std::lround(w / cell)));
    int64_t py = std::max<int64_t>(1, static_cast<int64_t>(std::lround(h / cell)));
    double fx = x / (w / static_cast<double>(px)), fy = y / (h / static_cast<double>(py)), fz = z / cell;
    int64_t ix = static_cast<int64_t>(std::floor(fx)), iy = static_cast<int64_t>(std::floor(fy)),
            iz = static_cast<int64_t>(std::floor(fz));
    double tx = smooth(fx - ix), ty = smooth(fy - iy), tz = smooth(fz - iz);
    int64_t x0 = wrap(ix, px), x1 = wrap(ix + 1, px), y0 = wrap(iy, py), y1 = wrap(iy + 1, py);
    auto plane = [&](int64_t zz) {
        return lerp(lerp(lattice(seed, x0, y0, zz), lattice(seed, x1, y0, zz), tx),
                    lerp(lattice(seed, x0, y1, zz), lattice(seed, x1, y1, zz), tx), ty);
    };
    return lerp(plane(iz), plane(iz + 1), tz);
}

// Fractal sum of octaves, normalised to [0, 1).
inline double fbm2(uint64_t seed, double x, double y, double cell, int octaves, uint32_t w, uint32_t h) {
    double sum = 0, amp = 1, total = 0;
    for (int i = 0; i < octaves; i++) {
        // Each octave hashes with its own seed, so the finer layers are not shrunken copies of the
        // first.
        sum += amp * noise2(seed + static_cast<uint64_t>(i) * 7919, x, y, cell, w, h);
        total += amp;
        amp *= 0.5;
        cell = std::max(1.0, cell / 2);
    }
    return sum / total;
}

// noise2 along the row y for x = 0 .. w - 1, times amp, added to out[x]. The
// same values as noise2, at a fraction of the cost: the lattice corners are
// hashed once per cell, not once per column.
inline void noise2_row_add(uint64_t seed, int y, double cell, uint32_t w, uint32_t h, double amp, double* out) {
    int64_t px = std::max<int64_t>(1, static_cast<int64_t>(std::lround(w / cell)));
    int64_t py = std::max<int64_t>(1, static_cast<int64_t>(std::lround(h / cell)));
    double fy = y / (h / static_cast<double>(py)), cell_x = w / static_cast<double>(px);
    int64_t iy = static_cast<int64_t>(std::floor(fy));
    double ty = smooth(fy - iy);
    int64_t y0 = wrap(iy, py), y1 = wrap(iy + 1, py);
    // A value no cell index takes here, so the corners are hashed at x = 0.
    int64_t last = std::numeric_limits<int64_t>::min();
    double a = 0, b = 0, c = 0, d = 0;
    for (uint32_t x = 0; x < w; x++) {
        double fx = x / cell_x;
        int64_t ix = static_cast<int64_t>(std::floor(fx));
        if (ix != last) {
            int64_t x0 = wrap(ix, px), x1 = wrap(ix + 1, px);
            a = lattice(seed, x0, y0, 0);
            b = lattice(seed, x1, y0, 0);
            c = lattice(seed, x0, y1, 0);
            d = lattice(seed, x1, y1, 0);
            last = ix;
        }
        double tx = smooth(fx - ix);
        out[x] += amp * lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
    }
}

// fbm2 along the row y into out[0 .. w - 1] (overwritten).
inline void fbm2_row(uint64_t seed, int y, double cell, int octaves, uint32_t w, uint32_t h, double* out) {
    std::fill(out, out + w, 0.0);
    double amp = 1, total = 0;
    for (int i = 0; i < octaves; i++) {
        noise2_row_add(seed + static_cast<uint64_t>(i) * 7919, y, cell, w, h, amp, out);
        total += amp;
        amp *= 0.5;
        cell = std::max(1.0, cell / 2);
    }
    for (uint32_t x = 0; x < w; x++) out[x] /= total;
}

// Packed as 0xRRGGBB; clamping first keeps an overshooting channel out of its neighbours: rgb(300,
// -5, 16) is 0xFF0010.
inline uint32_t rgb(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

} // namespace mapgen_noise
