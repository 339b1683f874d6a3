// Matches the server plays with bots alone, on a generated terrain, faster
// than real time: the bots walk the terrain, fight on both sides and take the
// objectives of both modes.
#include "core/log.h"
#include "server/bot.h"
#include "server/mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t MAP_SEED = 20240611u;
constexpr double STEP = 1.0 / 60.0;

struct Match {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Bots bots;
    double now = 1000.0;
    int kills[2] = {0, 0};      // by the killer's team
    int intel_captures = 0, territory_captures = 0;

    bool start(uint8_t mode, int count, uint32_t seed) {
        log_set_threshold(LOG_WARN);
        std::string error;
        if (!server_map_generate(&game->map, MAP_SEED, &error)) return false;
        GameConfig config;
        config.game_mode = mode;
        config.seed = seed;
        game_init(game.get(), config);
        return bots_add(&bots, game.get(), count, seed, now) == count;
    }
    void run(double seconds) {
        for (double end = now + seconds; now < end;) {
            now += STEP;
            bots_tick(&bots, game.get(), now);
            game_tick(game.get(), now);
            read_outbox();
        }
    }
    void read_outbox() {
        Outbox& out = game->outbox;
        for (const OutMessage& m : out.messages) {
            if (m.disconnect_code) continue;
            const uint8_t* p = out.bytes.data() + m.offset;
            if (p[0] == PacketKillAction::ID) {
                PacketKillAction k;
                if (packet_from_bytes(p, m.length, &k) && k.killer_id != k.victim_id && k.killer_id < GAME_MAX_SLOTS)
                    kills[game->slots[k.killer_id].team == 1]++;
            }
            if (p[0] == PacketIntelCapture::ID) intel_captures++;
            if (p[0] == PacketTerritoryCapture::ID) territory_captures++;
        }
        outbox_clear(&out);
    }
};

TEST(BotMatch, CaptureTheFlagFiveMinutes) {
    Match match;
    ASSERT_TRUE(match.start(PACKET_GAMEMODE_CTF, 8, 7));
    auto t0 = std::chrono::steady_clock::now();
    match.run(300);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("wall %.2f s, kills %d/%d, captures %d\n", wall, match.kills[0], match.kills[1], match.intel_captures);
    for (const Bot& b : match.bots.bots)
        std::printf("  %s team %d role %d weapon %d walked %.0f kills %u\n", match.game->slots[b.slot].name.c_str(),
                    match.game->slots[b.slot].team, b.role, b.weapon, b.walked, match.game->slots[b.slot].kills);
    for (const Bot& b : match.bots.bots) EXPECT_GT(b.walked, 100.0) << match.game->slots[b.slot].name;
    EXPECT_GT(match.kills[0], 0);
    EXPECT_GT(match.kills[1], 0);
    EXPECT_GE(match.intel_captures, 1);
}

TEST(BotMatch, TerritoryControlFiveMinutes) {
    Match match;
    ASSERT_TRUE(match.start(PACKET_GAMEMODE_TC, 8, 11));
    auto t0 = std::chrono::steady_clock::now();
    match.run(300);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("wall %.2f s, kills %d/%d, territory captures %d\n", wall, match.kills[0], match.kills[1],
                match.territory_captures);
    for (const Bot& b : match.bots.bots) EXPECT_GT(b.walked, 100.0) << match.game->slots[b.slot].name;
    EXPECT_GE(match.territory_captures, 1);
}

} // namespace
