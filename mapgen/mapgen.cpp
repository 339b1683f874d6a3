// Procedural map generation: the solid bits are built first, then every exposed
// block is given its colour through blockmap_set, so the colour rule holds.
// The playable kind is playable.cpp.
#include "mapgen/mapgen.h"

#include "mapgen/noise.h"
#include "mapgen/playable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace mapgen_noise;

enum Material { GRASS, DIRT, ROCK, SAND, WATER, PLANK };

// Holds one map while it is built. clear must run first, then the terrain steps add and carve
// solid bits through put, and paint comes last, because it reads the finished bits. Carving leaves
// top alone, so material can still tell a block's depth under the original ground.
struct Generator {
    BlockMap* map;
    uint32_t w, h, d;
    uint64_t seed;
    std::vector<int> top; // ground surface z per column before carving

    int bottom() const { return static_cast<int>(d) - 1; }
    // z runs fastest, so a column's blocks are neighbouring bits: with w = 512 and d = 64, block
    // (1, 0, 0) is bit 64, the lowest bit of word 2.
    uint32_t bit(uint32_t x, uint32_t y, uint32_t z) const { return (y * w + x) * d + z; }
    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h) && z < static_cast<int>(d);
    }
    // x and y wrap, so a shape that crosses one side continues on the opposite one: x = -1 lands
    // in column w - 1. z does not wrap; blocks above or below the map are dropped silently.
    void put(int x, int y, int z, bool solid) {
        x = static_cast<int>(wrap(x, w));
        y = static_cast<int>(wrap(y, h));
        if (z < 0 || z >= static_cast<int>(d)) return;
        // The bottom layer is the water and the floor: never carved.
        if (!solid && z == bottom()) return;
        uint32_t i = bit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
        if (solid)
            map->solid[i >> 5] |= 1u << (i & 31);
        else
            map->solid[i >> 5] &= ~(1u << (i & 31));
    }
    bool solid(int x, int y, int z) const { return blockmap_is_solid(map, x, y, z); }

    void clear() {
        std::memset(map->solid, 0, (static_cast<size_t>(w) * h * d + 31) / 32 * sizeof(uint32_t));
        size_t chunks = static_cast<size_t>((w + 15) / 16) * ((h + 15) / 16);
        for (size_t i = 0; i < chunks; i++) map->chunks[i].count = 0;
        top.assign(static_cast<size_t>(w) * h, bottom());
    }

    // Only adds blocks, so it relies on clear having emptied the column. A z_top past the bottom
    // is pulled back to the bottom layer, which material then reads as water.
    void column(uint32_t x, uint32_t y, int z_top) {
        z_top = std::clamp(z_top, 0, bottom());
        top[y * w + x] = z_top;
        for (int z = z_top; z < static_cast<int>(d); z++) put(static_cast<int>(x), static_cast<int>(y), z, true);
    }

    // Offsets count from the rounded centre. A radius of 1.4 gives r * r = 1.96 and takes the six
    // face neighbours (distance squared 1) but no diagonals (2).
    void ball(double cx, double cy, double cz, double r, bool solid_value) {
        int r0 = static_cast<int>(std::ceil(r));
        for (int dz = -r0; dz <= r0; dz++)
            for (int dy = -r0; dy <= r0; dy++)
                for (int dx = -r0; dx <= r0; dx++)
                    if (dx * dx + dy * dy + dz * dz <= r * r)
                        put(static_cast<int>(std::lround(cx)) + dx, static_cast<int>(std::lround(cy)) + dy,
                            static_cast<int>(std::lround(cz)) + dz, solid_value);
    }

    int top_at(int x, int y) const { return top[static_cast<size_t>(wrap(y, h)) * w + static_cast<size_t>(wrap(x, w))]; }
    int steepness(int x, int y) const {
        int t = top_at(x, y), most = 0;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int i = 0; i < 4; i++) most = std::max(most, std::abs(top_at(x + dx[i], y + dy[i]) - t));
        return most;
    }

    Material material(int x, int y, int z) const {
        int t = top[static_cast<uint32_t>(y) * w + static_cast<uint32_t>(x)];
        // With depth 64 this is 59: ground whose surface lies at z = 60 to 62 becomes beach, and
        // 63 is the water layer itself.
        int shore = bottom() - 4;
        if (z == bottom() && t >= bottom()) return WATER;
        bool air_above = !solid(x, y, z - 1);
        if (z < t) {
            // Above the original ground: islands, platforms and bridges.
            if (air_above) return z > shore ? SAND : GRASS;
            return (z & 3) == 0 ? PLANK : ROCK;
        }
        int below = z - t;
        if (t > shore) return below < 3 ? SAND : ROCK;
        // Cliffs and peaks are bare rock.
        if (steepness(x, y) >= 3 || t < static_cast<int>(d) * 3 / 8) return below < 2 && air_above ? ROCK : DIRT;
        if (below == 0 && air_above) return GRASS;
        // Air above a block that is 1 to 3 below the old surface means carving opened it, so the
        // new floor grows grass too.
        if (below < 4) return air_above ? GRASS : DIRT;
        return ROCK;
    }

    uint32_t color_of(int x, int y, int z) const {
        double j = lattice(seed ^ 0xC0104ull, x, y, z);
        // v runs from -12 to 11 and differs from block to block; p below runs from -15 to 14 and
        // changes slowly over patches about 24 blocks wide.
        int v = static_cast<int>(j * 24) - 12;
        double patch = noise2(seed ^ 0xBEEFull, x, y, 24, w, h);
        int p = static_cast<int>(patch * 30) - 15;
        switch (material(x, y, z)) {
        case GRASS: {
            // Lighter and yellower on high ground, so the overview shows the relief.
            int rise = (bottom() - top_at(x, y)) * 64 / static_cast<int>(d);
            return rgb(0x3A + v + p / 2 + rise, 0x88 + v + p + rise / 2, 0x2C + v / 2);
        }
        case DIRT: return rgb(0x7A + v, 0x55 + v, 0x34 + v / 2);
        case SAND: return rgb(0xD6 + v, 0xC4 + v, 0x8A + v);
        case WATER: {
            // Taken from the patch noise, 0 to 39, not from a measured depth: water here is a
            // single layer.
            int depth_tint = static_cast<int>(patch * 40);
            return rgb(0x1E + v / 2, 0x4C + depth_tint / 2 + v / 2, 0x9A + depth_tint);
        }
        case PLANK: return rgb(0x8C + v, 0x64 + v, 0x3C + v);
        case ROCK:
        default: {
            int shade = static_cast<int>(z * 40 / static_cast<int>(d)) - 20;
            return rgb(0x86 - shade + v, 0x84 - shade + v, 0x80 - shade + v);
        }
        }
    }

    // Every exposed block in key order, so each colour is appended at the end of its list.
    void paint() {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                for (uint32_t z = 0; z < d; z++) {
                    int ix = static_cast<int>(x), iy = static_cast<int>(y), iz = static_cast<int>(z);
                    // Exposure depends on the neighbours' solid bits, so a put after this pass
                    // could uncover blocks that carry no colour.
                    if (solid(ix, iy, iz) && blockmap_is_exposed(map, ix, iy, iz))
                        blockmap_set(map, ix, iy, iz, color_of(ix, iy, iz));
                }
    }

    void flat() {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) column(x, y, static_cast<int>(d) - 14);
    }

    void terrain() {
        // Tunnels, islands and platforms draw from this one sequence, so an added or removed draw
        // changes everything placed after it. The hills and caves hash the seed directly and stay
        // as they are.
        Rng rng(seed);
        const double scale = static_cast<double>(d) / 64.0;
        // Hills: fractal noise, raised into ridges where a second noise says so.
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                double n = fbm2(seed, x, y, 128, 5, w, h);
                // Highest, 1, where the noise crosses 0.5 and falling to both sides, which draws
                // crest lines; squaring it below narrows them.
                double ridge = 1 - std::fabs(2 * fbm2(seed ^ 0x51ull, x, y, 64, 3, w, h) - 1);
                double mountains = std::clamp((fbm2(seed ^ 0x77ull, x, y, 256, 2, w, h) - 0.45) * 4, 0.0, 1.0);
                // Fractal sums crowd around 0.5: stretch them to get plains, lakes and hills.
                double stretched = std::clamp((n - 0.5) * 2.4 + 0.5, 0.0, 1.0);
                // A stretched value under 0.3 goes negative and ends as water unless a ridge lifts
                // it. Without ridges the height reaches at most 0.7 * 48 = 33.6.
                double height = (stretched - 0.3) * 48 + mountains * ridge * ridge * 24;
                // Terraces make cliffs, which the caves below undercut into overhangs.
                if (height > 8) height = 8 + std::floor((height - 8) / 5) * 5 + std::fmod(height - 8, 5) * 0.3;
                // The terraces flatten each 5-block band and jump at its end: 12.9 became 9.47,
                // while 13 stays 13. The upper limit keeps the surface at z = 15 or deeper when
                // the depth is 64.
                height = std::clamp(height, -1.0, 48.0) * scale;
                column(x, y, bottom() - static_cast<int>(std::lround(height)));
            }
        // Caves: blobs of 3D noise under the surface, opening into hillsides as overhangs.
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                int t = top[y * w + x];
                // Starting at t + 1 keeps the surface block, so caves open sideways and not from
                // above; stopping early keeps the lowest four layers whole.
                for (int z = t + 1; z < bottom() - 3; z++) {
                    // Doubling z makes the blobs half as tall as they are wide. The weights add up
                    // to 1, so the sum stays in [0, 1) for the threshold.
                    double c = noise3(seed ^ 0xCA7Eull, x, y, z * 2.0, 24, w, h) * 0.7 +
                               noise3(seed ^ 0xCA7Full, x, y, z * 2.0, 9, w, h) * 0.3;
                    if (c > 0.68) put(static_cast<int>(x), static_cast<int>(y), z, false);
                }
            }
        // Tunnels: worms through the ground.
        int tunnels = std::max(2, static_cast<int>(w * h / 16384));
        for (int t = 0; t < tunnels; t++) {
            double x = rng.uniform() * w, y = rng.uniform() * h;
            double z = bottom() - (6 + rng.uniform() * 14) * scale;
            double angle = rng.uniform() * 6.2831853, pitch = 0;
            int length = rng.range(120, 320);
            double radius = 1.4 + rng.uniform() * 1.2;
            for (int s = 0; s < length; s++) {
                // Each step moves one block sideways, less than the smallest radius of 1.4, so the
                // balls overlap into an unbroken tube. x and y may leave the map, since put wraps
                // them.
                ball(x, y, z, radius, false);
                angle += (rng.uniform() - 0.5) * 0.35;
                pitch = std::clamp(pitch + (rng.uniform() - 0.5) * 0.2, -0.3, 0.3);
                x += std::cos(angle);
                y += std::sin(angle);
                z = std::clamp(z + pitch, 4.0 * scale, bottom() - 4.0);
            }
        }
        // Floating islands: flattened rock lumps with grass tops, high above the ground.
        int islands = std::max(2, static_cast<int>(w * h / 20000));
        for (int i = 0; i < islands; i++) {
            double cx = rng.uniform() * w, cy = rng.uniform() * h;
            int cz = static_cast<int>((4 + rng.uniform() * 10) * scale);
            double rx = 4 + rng.uniform() * 9, ry = 4 + rng.uniform() * 9;
            for (int dy = -static_cast<int>(ry); dy <= static_cast<int>(ry); dy++)
                for (int dx = -static_cast<int>(rx); dx <= static_cast<int>(rx); dx++) {
                    double r = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
                    if (r > 1) continue;
                    // From one block at the rim to at most seven in the middle at depth 64. The
                    // random draw per column roughens the underside, while the top stays flat at
                    // cz.
                    int thick = 1 + static_cast<int>((1 - r) * (3 + rng.uniform() * 4) * scale);
                    for (int z = cz; z < cz + thick; z++)
                        put(static_cast<int>(cx) + dx, static_cast<int>(cy) + dy, z, true);
                }
        }
        // Platforms on thin legs over low ground, and bridges between them.
        int platforms = std::max(1, static_cast<int>(w * h / 40000));
        for (int i = 0; i < platforms; i++) {
            int px = rng.range(0, static_cast<int>(w) - 1), py = rng.range(0, static_cast<int>(h) - 1);
            int pz = bottom() - static_cast<int>((14 + rng.uniform() * 10) * scale);
            int size = rng.range(4, 8);
            for (int dy = 0; dy < size; dy++)
                for (int dx = 0; dx < size; dx++) put(px + dx, py + dy, pz, true);
            int length = rng.range(10, 30);
            bool along_x = rng.next() & 1;
            for (int s = 0; s < length; s++) {
                int bx = along_x ? px + size + s : px + size / 2, by = along_x ? py + size / 2 : py + size + s;
                put(bx, by, pz, true);
            }
        }
    }
};

} // namespace

bool mapgen_generate_sized(BlockMap* map, const char* kind, uint32_t seed, uint32_t width, uint32_t height,
                           uint32_t depth) {
    // Whatever *map held is overwritten without a blockmap_free, so pass one that owns no memory.
    if (!map) return false;
    *map = BlockMap{};
    if (!kind || depth < 16) return false;
    bool is_flat = std::strcmp(kind, "flat") == 0, is_terrain = std::strcmp(kind, "terrain") == 0;
    bool is_playable = std::strcmp(kind, "playable") == 0;
    if (!is_flat && !is_terrain && !is_playable) return false;
    if (!blockmap_create(map, width, height, depth, nullptr, 0)) return false;
    // Mixing spreads neighbouring seeds far apart. The added constant matters for seed 0, which
    // mix64 alone would return unchanged.
    Generator g{map, width, height, depth, mix64(seed + 0x5EEDull), {}};
    g.clear();
    // playable_generate only sets solid bits, so it needs the clear above, and it colours its own
    // blocks, so paint is skipped.
    if (is_playable) {
        playable_generate(map, g.seed);
        return true;
    }
    if (is_flat)
        g.flat();
    else
        g.terrain();
    g.paint();
    return true;
}

bool mapgen_generate(BlockMap* map, const char* kind, uint32_t seed) {
    return mapgen_generate_sized(map, kind, seed, 512, 512, 64);
}
