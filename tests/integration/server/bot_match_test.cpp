// Five-minute matches of eight bots on a generated terrain, played by the
// game alone and faster than real time: every bot gets about the map, both
// sides kill, and the objectives of each mode change hands.
#include "base/log.h"
#include "server/bot.h"
#include "server/mode.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t MAP_SEED = 20240611u;
constexpr double STEP = 1.0 / 60.0;
constexpr double MATCH = 300.0;

struct Match {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Bots bots;
    double now = 1000.0;
    int kills[2] = {0, 0}; // by the killer's team
    int intel_captures = 0, territory_captures = 0;

    void start(uint8_t mode, int count, uint32_t seed) {
        log_set_threshold(LOG_WARN);
        std::string error;
        ASSERT_TRUE(server_map_generate(&game->map, MAP_SEED, &error)) << error;
        GameConfig config;
        config.game_mode = mode;
        config.seed = seed;
        game_init(game.get(), config);
        ASSERT_EQ(bots_add(&bots, game.get(), count, seed, now), count);
    }
    void run(double seconds) {
        for (double end = now + seconds; now < end;) {
            now += STEP;
            bots_tick(&bots, game.get(), now);
            game_tick(game.get(), now);
            count_events();
        }
    }
    void count_events() {
        Outbox& out = game->outbox;
        for (const OutMessage& m : out.messages) {
            if (m.disconnect_code) continue;
            const uint8_t* p = out.bytes.data() + m.offset;
            PacketKillAction kill;
            if (packet_from_bytes(p, m.length, &kill) && kill.killer_id != kill.victim_id &&
                kill.killer_id < GAME_MAX_SLOTS)
                kills[game->slots[kill.killer_id].team == 1]++;
            intel_captures += p[0] == PacketIntelCapture::ID;
            territory_captures += p[0] == PacketTerritoryCapture::ID;
        }
        outbox_clear(&out);
    }
    void expect_everyone_got_about(size_t count) {
        ASSERT_EQ(bots.bots.size(), count) << "no bot was kicked";
        for (const Bot& b : bots.bots)
            EXPECT_GT(b.walked, 100.0) << game->slots[b.slot].name << " walked " << b.walked;
    }
};

TEST(BotMatch, CaptureTheFlagFiveMinutes) {
    Match match;
    match.start(PACKET_GAMEMODE_CTF, 8, 8);
    match.run(MATCH);
    match.expect_everyone_got_about(8);
    EXPECT_GT(match.kills[0], 0);
    EXPECT_GT(match.kills[1], 0);
    EXPECT_GE(match.intel_captures, 1);
}

TEST(BotMatch, TerritoryControlFiveMinutes) {
    Match match;
    match.start(PACKET_GAMEMODE_TC, 8, 11);
    match.run(MATCH);
    match.expect_everyone_got_about(8);
    EXPECT_GT(match.kills[0] + match.kills[1], 0);
    EXPECT_GE(match.territory_captures, 1);
}

} // namespace
