// The terrain the server generates, as its rules place bases, spawns and
// territories on it and as a body walks it: nothing floats, those places are
// dry land, and the dry land can be reached on foot from each team's spawn.
#include "server/bot_nav.h"
#include "server/mode.h"
#include "server/rules.h"

#include "mapgen/mapgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SIZE = SERVER_MAP_SIZE;
constexpr int WATER_TOP = SERVER_MAP_DEPTH - 1; // a column whose top is the bottom layer is water

bool dry(const ServerMap& map, int x, int y) { return server_map_surface_z(&map, x, y) < WATER_TOP; }

// The top z of every column, row by row.
std::vector<int> tops_of(const ServerMap& map) {
    std::vector<int> tops(size_t(SIZE) * SIZE);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) tops[size_t(y) * SIZE + size_t(x)] = server_map_surface_z(&map, x, y);
    return tops;
}

// Share of the dry columns whose top a body standing on the top of (sx, sy)
// reaches by the bots' steps without digging: level or down at most eight,
// one up by the step-up, two by a jump, wading through water.
double reached_from(const ServerMap& map, const std::vector<int>& tops, int sx, int sy) {
    // A column may offer several floors (under an overhang); each is its own place.
    std::vector<std::bitset<SERVER_MAP_DEPTH + 1>> seen(size_t(SIZE) * SIZE);
    std::vector<NavStep> queue;
    const int start = nav_ground_below(&map, sx, sy, 0);
    queue.push_back({int16_t(sx), int16_t(sy), int8_t(start), NAV_WALK});
    seen[size_t(sy) * SIZE + size_t(sx)].set(size_t(start));
    for (size_t q = 0; q < queue.size(); q++) {
        const NavStep s = queue[q];
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                uint8_t move = 0;
                int ground = 0;
                if ((dx || dy) && nav_enter(&map, s.x, s.y, s.ground, s.x + dx, s.y + dy, false, &move, &ground)) {
                    auto& here = seen[size_t(s.y + dy) * SIZE + size_t(s.x + dx)];
                    if (here.test(size_t(ground))) continue;
                    here.set(size_t(ground));
                    queue.push_back({int16_t(s.x + dx), int16_t(s.y + dy), int8_t(ground), move});
                }
            }
    }
    size_t columns = 0, reached = 0;
    for (size_t i = 0; i < tops.size(); i++) {
        if (tops[i] >= WATER_TOP) continue;
        columns++;
        reached += seen[i].test(size_t(tops[i]));
    }
    return columns ? double(reached) / double(columns) : 0;
}

// What one seed's map shows; a string names each place that is not dry land.
struct SeedReport {
    FloatingBlocks floating;
    double water = 0;              // share of the columns
    int highest = SERVER_MAP_DEPTH; // z of the highest top
    int cliffs = 0;                // neighbouring tops five or more blocks apart
    std::string wet;
    double reached[2] = {0, 0};    // from each team's spawn
};

SeedReport examine(uint32_t seed) {
    SeedReport r;
    auto game = std::make_unique<Game>();
    std::string error;
    if (!server_map_generate(&game->map, seed, &error)) {
        r.wet = "generation failed: " + error;
        return r;
    }
    const ServerMap& map = game->map;
    r.floating = mapgen_count_floating(&map.blocks);
    const std::vector<int> tops = tops_of(map);
    int water = 0;
    for (size_t i = 0; i < tops.size(); i++) {
        water += tops[i] >= WATER_TOP;
        r.highest = std::min(r.highest, tops[i]);
        if ((i + 1) % SIZE != 0 && std::abs(tops[i] - tops[i + 1]) >= 5) r.cliffs++;
    }
    r.water = double(water) / (SIZE * SIZE);

    auto check = [&](const char* what, float fx, float fy) {
        if (!dry(map, int(fx), int(fy)))
            r.wet += std::string(what) + " at " + std::to_string(int(fx)) + "," + std::to_string(int(fy)) + "; ";
    };
    for (uint8_t mode : {PACKET_GAMEMODE_CTF, PACKET_GAMEMODE_TC}) {
        GameConfig config;
        config.game_mode = mode;
        config.seed = seed;
        game_init(game.get(), config);
        if (mode == PACKET_GAMEMODE_CTF) {
            for (int team = 0; team < 2; team++) {
                check("base", game->ctf.base[team].x, game->ctf.base[team].y);
                check("intel", game->ctf.intel[team].x, game->ctf.intel[team].y);
            }
        } else {
            for (int i = 0; i < game->tc.territory_count; i++)
                check("territory", game->tc.territory[i].x, game->tc.territory[i].y);
        }
        for (int8_t team = 0; team < 2; team++)
            for (int draw = 0; draw < 40; draw++) {
                float at[3];
                game->mode->spawn_point(game.get(), team, at);
                check(mode == PACKET_GAMEMODE_CTF ? "ctf spawn" : "tc spawn", at[0], at[1]);
                if (mode == PACKET_GAMEMODE_CTF && draw == 0) r.reached[team] = reached_from(map, tops, int(at[0]), int(at[1]));
            }
    }
    return r;
}

TEST(PlayableMap, TwentySeedsStandOnTheGroundKeepTheirPlacesDryAndCanBeWalked) {
    // A few seeds at a time side by side: each builds and walks a whole map.
    constexpr uint32_t SEEDS = 20;
    std::vector<SeedReport> reports(SEEDS);
    std::atomic<uint32_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); t++)
        workers.emplace_back([&] {
            for (uint32_t i; (i = next++) < SEEDS;) reports[i] = examine(i + 1);
        });
    for (std::thread& t : workers) t.join();
    for (uint32_t seed = 1; seed <= SEEDS; seed++) {
        const SeedReport& r = reports[seed - 1];
        const std::string s = "seed " + std::to_string(seed);
        EXPECT_EQ(r.floating.blocks, 0u) << s << ": " << r.floating.pieces << " floating pieces";
        EXPECT_EQ(r.wet, "") << s;
        for (int team = 0; team < 2; team++)
            EXPECT_GE(r.reached[team], 0.95) << s << ": dry land reached from team " << team << "'s spawn";
        // The shapes a match needs, not a plain.
        EXPECT_GT(r.water, 0.01) << s;
        EXPECT_LT(r.water, 0.25) << s;
        EXPECT_LT(r.highest, WATER_TOP - 20) << s << ": hills";
        EXPECT_GT(r.cliffs, 100) << s;
    }
}

} // namespace
