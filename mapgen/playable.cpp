// The playable terrain. It is a height field (each column solid from its top
// to the bottom), so every block stands on the ground. The heights come from
// noise, shaped by where a match needs what: quiet dry land at both ends for
// bases and spawns, ridges, terraces and water between them. A last pass
// makes the whole map one walkable piece: wherever a part cannot be reached
// by steps of two blocks at most, a small part is levelled and a large one
// gets a ramp cut into (or built against) its edge.
#include "mapgen/playable.h"

#include "mapgen/noise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace mapgen_noise;

constexpr int STEP = 2;          // the highest step a body takes (a jump and the step-up)
constexpr int DRY_MIN = 3;       // blocks above the water at the places kept dry
constexpr double FADE = 28;      // blocks over which a kept-dry place blends into the land around it
constexpr size_t SMALL = 64;     // a cut-off part this small is levelled; a larger one gets a ramp
constexpr int MAX_RAMP = 64;     // columns
constexpr int MAX_ROUNDS = 200;  // of the joining pass; two or three are usual, rarely more than six

enum Material { GRASS, DIRT, ROCK, SAND, WATER, PATH, STONE };
// A ramp the joining pass made; a boulder; a column of a place kept dry.
enum Mark : uint8_t { MARK_PATH = 1, MARK_STONE = 2, MARK_KEPT = 4 };

struct Playable {
    BlockMap* map;
    int w, h, d;
    uint64_t seed;
    double scale;             // heights scale with the depth
    std::vector<int> height;  // blocks above the water layer; 0 is water
    std::vector<float> bed;   // the height before clamping: how deep the water is
    std::vector<uint8_t> marks;  // Mark bits
    std::vector<float> patches;  // small colour patches of the grass and the water
    std::vector<float> meadows;  // wide ones: lush or dry grass

    size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x); }

    // How high a body stands in a column, in blocks: in water it sinks into
    // the bottom layer, so the lowest dry land is two above the water.
    static int level(int hgt) { return hgt == 0 ? 0 : hgt + 1; }
    static int height_of(int lvl) { return lvl <= 1 ? 0 : lvl - 1; }
    bool linked(size_t a, size_t b) const { return std::abs(level(height[a]) - level(height[b])) <= STEP; }

    // Signed distance (blocks, <= 0 inside) to the nearest place kept dry.
    double dry_distance(double x, double y) const {
        auto rect = [&](double x0, double y0, double x1, double y1) {
            double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
            return std::hypot(dx, dy);
        };
        const double W = w, H = h;
        // Columns count by their centres.
        double best = std::min(rect(-1, 0.28 * H, 0.285 * W, 0.72 * H), rect(0.715 * W, 0.28 * H, W + 1, 0.72 * H));
        const double discs[3][2] = {{23 / 64.0, 5 / 8.0}, {0.5, 0.5}, {41 / 64.0, 3 / 8.0}};
        for (const auto& c : discs)
            best = std::min(best, std::hypot(x - c[0] * W, y - c[1] * H) - 0.055 * W);
        return best;
    }

    // 1 on the places kept dry (and those columns marked), fading to 0
    // around them along a wavy edge. wobble is a noise in [0, 1) at the column.
    double dry_weight(int x, int y, double wobble) {
        double dist = dry_distance(x + 0.5, y + 0.5);
        if (dist <= 0) {
            marks[at(x, y)] |= MARK_KEPT;
            return 1;
        }
        dist += (wobble - 0.5) * FADE * std::min(1.0, dist / 8); // no wobble at the edge itself: no seam
        if (dist <= 0) return 1;
        return dist >= FADE ? 0 : 1 - smooth(dist / FADE);
    }

    void shape() {
        Rng rng(seed ^ 0x91A7ull);
        const double W = w;
        const double size = W / 512.0;
        const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
        // The river winds from the north edge to the south, through one of the
        // gaps between the places kept dry in the middle, crossing the line
        // they lie on at a right angle.
        const bool river = rng.uniform() < 0.7;
        const bool east_gap = rng.uniform() < 0.5;
        const double gap_x = W * (east_gap ? 0.57 : 0.43), gap_y = h * (east_gap ? 0.4375 : 0.5625);
        const double across_x = 0.66 * 0.12 * W, across_y = 0.75 * 0.12 * W;
        const double course[5][2] = {{W * (0.4 + 0.2 * rng.uniform()), 0},
                                     {gap_x - across_x, gap_y - across_y},
                                     {gap_x, gap_y},
                                     {gap_x + across_x, gap_y + across_y},
                                     {W * (0.4 + 0.2 * rng.uniform()), static_cast<double>(h)}};
        // Its course as rows: a curve through the five points, sampled finely
        // and read back as the channel's x in each row.
        std::vector<double> course_x(static_cast<size_t>(h), W / 2);
        {
            auto point = [&](int k) { return course[std::clamp(k, 0, 4)]; };
            double last[2] = {course[0][0], course[0][1]};
            for (int k = 0; k < 4; k++)
                for (int step = 1; step <= 64; step++) {
                    const double t = step / 64.0, t2 = t * t, t3 = t2 * t;
                    double p[2];
                    for (int a = 0; a < 2; a++) {
                        const double p0 = point(k - 1)[a], p1 = point(k)[a], p2 = point(k + 1)[a], p3 = point(k + 2)[a];
                        p[a] = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                                      (3 * p1 - p0 - 3 * p2 + p3) * t3);
                    }
                    // Every row between this sample and the last, along the chord.
                    for (int row = std::max(0, static_cast<int>(std::ceil(last[1]))); row < h && row <= p[1]; row++)
                        course_x[static_cast<size_t>(row)] =
                            lerp(last[0], p[0], p[1] > last[1] ? (row - last[1]) / (p[1] - last[1]) : 1.0);
                    last[0] = p[0];
                    last[1] = p[1];
                }
        }
        // Two fords, sand banks across the river away from the middle, where
        // a body crosses dry-footed.
        std::vector<std::pair<double, double>> fords; // row, half width in rows
        fords.emplace_back(h * (0.08 + 0.25 * rng.uniform()), (4 + rng.uniform() * 4) * size);
        fords.emplace_back(h * (0.67 + 0.25 * rng.uniform()), (4 + rng.uniform() * 4) * size);
        // Lakes between the two ends, never on the places kept dry.
        struct Round {
            double x, y, r, lift;
        };
        std::vector<Round> lakes, mesas;
        int lake_count = rng.range(2, 5);
        for (int tries = 0; tries < 100 && static_cast<int>(lakes.size()) < lake_count; tries++) {
            Round l{W * (0.2 + rng.uniform() * 0.6), h * rng.uniform(), (14 + rng.uniform() * 28) * size, 0};
            if (dry_distance(l.x, l.y) > l.r + FADE * 0.5) lakes.push_back(l);
        }
        // Mesas: high ground with sheer sides, anywhere but on the places kept dry.
        int mesa_count = rng.range(3, 7);
        for (int tries = 0; tries < 100 && static_cast<int>(mesas.size()) < mesa_count; tries++) {
            Round m{W * rng.uniform(), h * rng.uniform(), (10 + rng.uniform() * 22) * size, 6 + rng.uniform() * 8};
            if (dry_distance(m.x, m.y) > m.r) mesas.push_back(m);
        }

        std::vector<double> hills(uw), range(uw), ridges(uw), shelves(uw), wobble(uw), edge_wobble(uw);
        for (int y = 0; y < h; y++) {
            fbm2_row(seed, y, 128, 5, uw, uh, hills.data());
            fbm2_row(seed ^ 0x77ull, y, 256, 2, uw, uh, range.data());
            fbm2_row(seed ^ 0x51ull, y, 64, 4, uw, uh, ridges.data());
            fbm2_row(seed ^ 0x7E7Aull, y, 96, 2, uw, uh, shelves.data());
            std::fill(wobble.begin(), wobble.end(), 0.0);
            noise2_row_add(seed ^ 0xD27ull, y, 32, uw, uh, 1, wobble.data());
            std::fill(edge_wobble.begin(), edge_wobble.end(), 0.0);
            noise2_row_add(seed ^ 0x1A4Eull, y, 24, uw, uh, 1, edge_wobble.data());
            // It winds, but not through the gap, and stays between the two ends.
            const double meander = smooth(std::clamp((std::fabs(y - gap_y) - 0.1 * h) / (0.15 * h), 0.0, 1.0));
            double river_cx = course_x[static_cast<size_t>(y)] +
                              meander * ((noise2(seed ^ 0x417ull, 0, y, 128, uw, uh) - 0.5) * W * 0.25 +
                                         (noise2(seed ^ 0x418ull, 0, y, 32, uw, uh) - 0.5) * W * 0.05);
            river_cx = W / 2 + 0.2 * W * std::tanh((river_cx - W / 2) / (0.2 * W));
            double river_half = (5 + noise2(seed ^ 0x419ull, 0, y, 64, uw, uh) * 6) * size;
            double river_bed = -3;
            for (const auto& [row, half] : fords)
                river_bed = std::max(river_bed, lerp(1.4, -3.0, std::clamp((std::fabs(y - row) - half) / 4, 0.0, 1.0)));
            for (int x = 0; x < w; x++) {
                const double dry = dry_weight(x, y, wobble[static_cast<size_t>(x)]);
                const double wild = 1 - 0.85 * dry; // the places kept dry are quieter ground
                const size_t i = static_cast<size_t>(x);
                double s = std::clamp((hills[i] - 0.5) * 2.2 + 0.5, 0.0, 1.0);
                double hgt = 2 + s * 14;
                double mountains = std::clamp((range[i] - 0.42) * 3, 0.0, 1.0);
                double ridge = 1 - std::fabs(2 * ridges[i] - 1);
                hgt += mountains * ridge * ridge * 26 * wild;
                for (const Round& m : mesas) {
                    double r = m.r * (0.8 + 0.4 * edge_wobble[i]);
                    double dist = std::hypot(x + 0.5 - m.x, y + 0.5 - m.y);
                    hgt += m.lift * std::clamp((r - dist) / 2, 0.0, 1.0) * wild;
                }
                // Terraces where a fourth noise says so: cliffs between flat shelves.
                double terraces = std::clamp((shelves[i] - 0.45) * 5, 0.0, 1.0);
                const double step = 6;
                double terraced = step * std::floor(hgt / step) + std::fmod(hgt, step) * 0.1;
                hgt = lerp(hgt, terraced, terraces * wild);
                hgt *= scale;

                // Water: a valley with a channel in it, and lake basins.
                double low = hgt, dry_banks = dry;
                if (river) {
                    double from_channel = std::fabs(x + 0.5 - river_cx) - river_half;
                    low = std::min(low, std::max(from_channel * 0.5, river_bed));
                    // The channel runs on through the edges of the places kept dry.
                    if (!(marks[at(x, y)] & MARK_KEPT)) dry_banks *= std::clamp(from_channel / 8, 0.0, 1.0);
                }
                for (const Round& l : lakes) {
                    double r = l.r * (0.7 + 0.6 * edge_wobble[i]);
                    double dist = std::hypot(x + 0.5 - l.x, y + 0.5 - l.y);
                    low = std::min(low, (dist / r - 1) * r * 0.35);
                }
                hgt = lerp(low, std::max(hgt, DRY_MIN + 0.0), dry_banks);
                bed[at(x, y)] = static_cast<float>(hgt);
                height[at(x, y)] = std::clamp(static_cast<int>(std::lround(hgt)), 0, d - 12);
            }
        }
    }

    // Boulders for cover, one or two blocks over the ground, on dry land
    // away from the water.
    void scatter_boulders() {
        Rng rng(seed ^ 0xB0u);
        const double size = w / 512.0;
        const int count = static_cast<int>(240 * size * h / 512.0);
        for (int n = 0; n < count; n++) {
            const int cx = rng.range(0, w - 1), cy = rng.range(0, h - 1);
            const int blobs = rng.range(1, 3);
            for (int b = 0; b < blobs; b++) {
                const double bx = cx + (rng.uniform() - 0.5) * 4, by = cy + (rng.uniform() - 0.5) * 4;
                const double r = 1.2 + rng.uniform() * 1.6;
                const int lift = rng.range(1, 2);
                for (int y = static_cast<int>(by - r); y <= static_cast<int>(by + r); y++)
                    for (int x = static_cast<int>(bx - r); x <= static_cast<int>(bx + r); x++) {
                        if (x < 0 || y < 0 || x >= w || y >= h) continue;
                        if (std::hypot(x + 0.5 - bx, y + 0.5 - by) > r || bed[at(x, y)] < 4) continue;
                        const size_t i = at(x, y);
                        if (!(marks[i] & MARK_STONE)) height[i] = std::min(height[i] + lift, d - 12);
                        marks[i] |= MARK_STONE;
                    }
            }
        }
    }

    // Grows the part reached from `start` (mark 0); true when it is everything.
    bool reach(size_t start, std::vector<int>* part, std::vector<size_t>* queue) const {
        part->assign(height.size(), -1);
        queue->clear();
        (*part)[start] = 0;
        queue->push_back(start);
        for (size_t q = 0; q < queue->size(); q++) {
            const size_t c = (*queue)[q];
            const int x = static_cast<int>(c % static_cast<size_t>(w)), y = static_cast<int>(c / static_cast<size_t>(w));
            const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
            for (int i = 0; i < 4; i++) {
                if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
                const size_t n = at(nx[i], ny[i]);
                if ((*part)[n] >= 0 || !linked(c, n)) continue;
                (*part)[n] = 0;
                queue->push_back(n);
            }
        }
        return queue->size() == height.size();
    }

    // The lowest height the joining pass may leave in a column: the places
    // kept dry stay so.
    int floor_of(size_t i) const { return (marks[i] & MARK_KEPT) ? DRY_MIN : 0; }

    // Sets the column to `lvl` (or its floor), marking it as a made path.
    void put_level(int x, int y, int lvl) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        const size_t i = at(x, y);
        height[i] = std::clamp(std::max(height_of(lvl), floor_of(i)), 0, d - 12);
        marks[i] |= MARK_PATH;
    }

    // A ramp three columns wide from column (x, y) on along (dx, dy), one
    // block a column, starting next to ground at level `prev`, until it meets
    // ground it joins. False when it ends first (at the map's side, at its
    // longest, or at a column it may not lower that far).
    bool ramp(int x, int y, int dx, int dy, int prev) {
        for (int k = 0; k < MAX_RAMP; k++, x += dx, y += dy) {
            if (x < 0 || y < 0 || x >= w || y >= h) return false;
            const int old = level(height[at(x, y)]);
            if (k > 0 && std::abs(old - prev) <= 1) return true;
            int lvl = std::clamp(old, prev - 1, prev + 1);
            if (lvl == 1) lvl = old > 1 ? 2 : 0; // no level between the water and the lowest land
            lvl = std::max(lvl, level(floor_of(at(x, y))));
            if (std::abs(lvl - prev) > STEP) return false;
            for (int side = -1; side <= 1; side++) put_level(x + dy * side, y + dx * side, lvl);
            prev = lvl;
        }
        return false;
    }

    // Joins the cut-off column b to its reached neighbour a: a ramp cut into
    // (or built up into) b's side, else one built up from a's side when the
    // cut would have to lower a place kept dry. Raising never meets a floor,
    // so one of the two joins.
    void ramp_between(size_t a, size_t b) {
        const int ax = static_cast<int>(a % static_cast<size_t>(w)), ay = static_cast<int>(a / static_cast<size_t>(w));
        const int bx = static_cast<int>(b % static_cast<size_t>(w)), by = static_cast<int>(b / static_cast<size_t>(w));
        if (!ramp(bx, by, bx - ax, by - ay, level(height[a])))
            ramp(ax, ay, ax - bx, ay - by, level(height[b]));
    }

    // Joins every part of the map to the one around the west end's middle.
    void join() {
        const size_t start = at(std::min(w - 1, static_cast<int>(w * 0.19)), h / 2);
        std::vector<int> part;
        std::vector<size_t> queue, members;
        for (int round = 0; round < MAX_ROUNDS; round++) {
            if (reach(start, &part, &queue)) return;
            int parts = 0;
            for (size_t first = 0; first < height.size(); first++) {
                if (part[first] >= 0) continue;
                const int id = ++parts;
                members.clear();
                members.push_back(first);
                part[first] = id;
                // The best way in: the smallest step from the reached part, from dry land if there is one.
                size_t best_a = 0, best_b = 0;
                int best = 1 << 30;
                for (size_t q = 0; q < members.size(); q++) {
                    const size_t c = members[q];
                    const int x = static_cast<int>(c % static_cast<size_t>(w)), y = static_cast<int>(c / static_cast<size_t>(w));
                    const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
                    for (int i = 0; i < 4; i++) {
                        if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
                        const size_t n = at(nx[i], ny[i]);
                        if (part[n] == 0) {
                            int cost = std::abs(level(height[c]) - level(height[n])) * 2 + (height[n] == 0);
                            if (cost < best) {
                                best = cost;
                                best_a = n;
                                best_b = c;
                            }
                        } else if (part[n] < 0 && linked(c, n)) {
                            part[n] = id;
                            members.push_back(n);
                        }
                    }
                }
                if (best == 1 << 30) continue; // shut in by other cut-off parts: next round
                if (members.size() < SMALL) {
                    // Levelled with the ground it borders (kept dry if it was);
                    // a floor may hold it above that, then a ramp joins them.
                    int lvl = level(height[best_a]);
                    if (lvl == 0 && height[best_b] > 0) lvl = 2;
                    for (size_t c : members) height[c] = std::max(height_of(lvl), floor_of(c));
                    if (!linked(best_a, best_b)) ramp_between(best_a, best_b);
                } else {
                    ramp_between(best_a, best_b);
                }
            }
        }
    }

    int height_at(int x, int y) const { return height[at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1))]; }

    int steepness(int x, int y) const {
        const int t = height_at(x, y);
        return std::max({std::abs(height_at(x + 1, y) - t), std::abs(height_at(x - 1, y) - t),
                         std::abs(height_at(x, y + 1) - t), std::abs(height_at(x, y - 1) - t)});
    }

    // Columns within a few blocks of water get sand.
    std::vector<uint8_t> shore() const {
        constexpr uint8_t FAR = 255, REACH = 4;
        std::vector<uint8_t> dist(height.size(), FAR);
        std::vector<size_t> queue;
        for (size_t c = 0; c < height.size(); c++)
            if (height[c] == 0) {
                dist[c] = 0;
                queue.push_back(c);
            }
        for (size_t q = 0; q < queue.size(); q++) {
            const size_t c = queue[q];
            if (dist[c] >= REACH) continue;
            const int x = static_cast<int>(c % static_cast<size_t>(w)), y = static_cast<int>(c / static_cast<size_t>(w));
            const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
            for (int i = 0; i < 4; i++) {
                if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
                const size_t n = at(nx[i], ny[i]);
                if (dist[n] != FAR) continue;
                dist[n] = static_cast<uint8_t>(dist[c] + 1);
                queue.push_back(n);
            }
        }
        return dist;
    }

    Material material(int x, int y, int z, int top, bool sandy) const {
        const size_t i = at(x, y);
        const int hgt = height[i];
        if (hgt == 0) return WATER;
        const int below = z - top;
        if (marks[i] & MARK_STONE) return STONE;
        if (sandy && hgt <= 2) return below < 3 ? SAND : ROCK;
        if (below == 0) {
            if (marks[i] & MARK_PATH) return PATH;
            // Bare rock on the peaks, and on the sharpest edges.
            if (hgt > (28 + patches[i] * 8) * scale || steepness(x, y) >= 8) return ROCK;
            return GRASS;
        }
        // A band of soil under the turf, then the rock of every face.
        return below < 2 ? DIRT : ROCK;
    }

    uint32_t color_of(int x, int y, int z, int top, bool sandy) const {
        const size_t i = at(x, y);
        const double j = lattice(seed ^ 0xC0104ull, x, y, z);
        const int v = static_cast<int>(j * 20) - 10;
        const int p = static_cast<int>(patches[i] * 30) - 15;
        switch (material(x, y, z, top, sandy)) {
        case GRASS: {
            // Lush and dark in places, dry and yellow in others, lighter on
            // high ground so the overview shows the relief.
            const double dry = std::clamp((meadows[i] - 0.35) * 2.5, 0.0, 1.0);
            const int rise = height[i] * 48 / d;
            return rgb(static_cast<int>(lerp(0x34, 0x80, dry)) + v + p / 2 + rise,
                       static_cast<int>(lerp(0x80, 0x98, dry)) + v + p + rise / 2,
                       static_cast<int>(lerp(0x28, 0x40, dry)) + v / 2);
        }
        case DIRT: return rgb(0x7A + v, 0x55 + v, 0x34 + v / 2);
        case SAND: return rgb(0xD6 + v, 0xC4 + v, 0x8A + v);
        case PATH: return rgb(0x9A + v, 0x84 + v, 0x5E + v);
        case STONE: {
            // Boulders: pale grey, their tops mossy.
            const int moss = z == top ? 0x14 : 0;
            return rgb(0x9C + v - moss, 0x9A + v, 0x92 + v - moss);
        }
        case WATER: {
            // Deeper water is darker.
            const int deep = std::clamp(static_cast<int>(-bed[i] * 6), 0, 40);
            return rgb(0x22 + v / 2 - deep / 4, 0x5A + v / 2 + p / 2 - deep / 2, 0xA8 + p - deep / 2);
        }
        case ROCK:
        default: {
            // Layers: the rock is banded and darker deeper down.
            const int band = static_cast<int>(lattice(seed ^ 0xBA7Dull, 0, 0, z) * 16) - 8;
            const int shade = z * 40 / d - 20;
            return rgb(0x8A - shade + v + band, 0x84 - shade + v + band, 0x7A - shade + v + band / 2);
        }
        }
    }

    void build() {
        const uint32_t uw = static_cast<uint32_t>(w), ud = static_cast<uint32_t>(d);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint32_t base = (static_cast<uint32_t>(y) * uw + static_cast<uint32_t>(x)) * ud;
                for (int z = d - 1 - height[at(x, y)]; z < d; z++) {
                    const uint32_t i = base + static_cast<uint32_t>(z);
                    map->solid[i >> 5] |= 1u << (i & 31);
                }
            }
        // Colours in key order (y, then x, then z), so each is appended at the
        // end of its chunk's list. A column's exposed blocks lie between its
        // top and its lowest neighbour's top (the map wraps for this).
        const std::vector<uint8_t> water_near = shore();
        patches.assign(height.size(), 0);
        meadows.assign(height.size(), 0);
        std::vector<double> row(static_cast<size_t>(w)), wide(static_cast<size_t>(w));
        for (int y = 0; y < h; y++) {
            std::fill(row.begin(), row.end(), 0.0);
            noise2_row_add(seed ^ 0xBEEFull, y, 24, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, row.data());
            fbm2_row(seed ^ 0x3EAD0ull, y, 96, 3, static_cast<uint32_t>(w), static_cast<uint32_t>(h), wide.data());
            for (int x = 0; x < w; x++) {
                patches[at(x, y)] = static_cast<float>(row[static_cast<size_t>(x)]);
                meadows[at(x, y)] = static_cast<float>(wide[static_cast<size_t>(x)]);
            }
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int top = d - 1 - height[at(x, y)];
                int deepest = top;
                const int nx[4] = {(x + 1) % w, (x + w - 1) % w, x, x}, ny[4] = {y, y, (y + 1) % h, (y + h - 1) % h};
                for (int i = 0; i < 4; i++) deepest = std::max(deepest, d - 2 - height[at(nx[i], ny[i])]);
                const bool sandy = water_near[at(x, y)] <= 4;
                for (int z = top; z <= std::min(deepest, d - 1); z++)
                    if (blockmap_is_exposed(map, x, y, z)) blockmap_set(map, x, y, z, color_of(x, y, z, top, sandy));
            }
    }
};

} // namespace

void playable_generate(BlockMap* map, uint64_t seed) {
    Playable p{map, static_cast<int>(map->width), static_cast<int>(map->height), static_cast<int>(map->depth), seed,
               map->depth / 64.0, {}, {}, {}, {}, {}};
    const size_t columns = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
    p.height.assign(columns, 0);
    p.bed.assign(columns, 0);
    p.marks.assign(columns, 0);
    p.shape();
    p.scatter_boulders();
    p.join();
    p.build();
}
