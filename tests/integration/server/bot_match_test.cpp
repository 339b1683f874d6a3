// Five-minute matches of eight bots on a generated terrain, played by the
// game alone and faster than real time: every bot gets about the map, both
// sides kill, and the objectives of each mode change hands; at each skill the
// bots kill only what a player could have seen and nobody who just spawned,
// few of their kills are headshots at normal, and the better skill kills more.
#include "base/log.h"
#include "server/bot.h"
#include "server/mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Match owns a game and its bots and drives both from a simulated clock, so a whole match needs
// neither sockets nor waiting. start has to come first, since it generates the map, sets up the
// game and adds the bots; run then advances bots, game and event counts in that order. Kills and
// captures are tallied from the packets the game leaves in its outbox, while the distance walked
// is read from the bots themselves.
constexpr uint32_t MAP_SEED = 20240611u;
constexpr double STEP = 1.0 / 60.0;
constexpr double MATCH = 300.0;

struct Match {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    Bots bots;
    double now = 1000.0;
    int kills[2] = {0, 0}; // by the killer's team
    int intel_captures = 0, territory_captures = 0;
    // The bots' kills of others, by what a player would ask of them.
    int bot_kills = 0, headshots = 0, spawn_kills = 0;
    float farthest = 0; // blocks between killer and victim
    double spawned[GAME_MAX_SLOTS] = {};

    void start(uint8_t mode, int count, uint32_t seed, BotSkill skill = BOT_NORMAL) {
        bots.skill = skill;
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
            PacketCreatePlayer create;
            if (packet_from_bytes(p, m.length, &create) && create.player_id < GAME_MAX_SLOTS)
                spawned[create.player_id] = now;
            if (packet_from_bytes(p, m.length, &kill) && kill.killer_id != kill.victim_id &&
                kill.killer_id < GAME_MAX_SLOTS) {
                kills[game->slots[kill.killer_id].team == 1]++;
                if (game->slots[kill.killer_id].bot) count_bot_kill(kill);
            }
            intel_captures += p[0] == PacketIntelCapture::ID;
            territory_captures += p[0] == PacketTerritoryCapture::ID;
        }
        outbox_clear(&out);
    }
    void count_bot_kill(const PacketKillAction& kill) {
        bot_kills++;
        headshots += kill.kind == KILL_HEADSHOT;
        const float* a = game->slots[kill.killer_id].position;
        const float* b = game->slots[kill.victim_id].position;
        farthest = std::max(farthest, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
        spawn_kills += now - spawned[kill.victim_id] < 3.0;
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
    // One side's kills are enough here, unlike in the capture the flag match.
    EXPECT_GT(match.kills[0] + match.kills[1], 0);
    EXPECT_GE(match.territory_captures, 1);
}

// Eight bots at each skill, in the same matches (terrain and seeds): a
// match's kills vary with where the fights happen to be, so the skills are
// compared over a few of them.
TEST(BotMatch, EachSkillKillsOnlyWhatAPlayerCouldSeeAndTheBetterSkillKillsMore) {
    constexpr uint32_t SEEDS[] = {8, 9, 10, 11};
    int kills[BOT_SKILLS] = {};
    for (int skill = 0; skill < BOT_SKILLS; skill++) {
        const char* name = bot_skill_rules(BotSkill(skill)).name;
        int headshots = 0;
        for (uint32_t seed : SEEDS) {
            SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));
            Match match;
            match.start(PACKET_GAMEMODE_CTF, 8, seed, BotSkill(skill));
            match.run(MATCH);
            std::printf("%s seed %u: %d kills, %d headshots, farthest %.1f blocks\n", name, seed, match.bot_kills,
                        match.headshots, double(match.farthest));
            EXPECT_LE(match.farthest, BOT_FOG_DISTANCE) << "a kill from beyond the fog";
            EXPECT_EQ(match.spawn_kills, 0) << "kills within 3 s of the victim's spawn";
            kills[skill] += match.bot_kills;
            headshots += match.headshots;
        }
        SCOPED_TRACE(name);
        EXPECT_GT(kills[skill], 20);
        if (skill == BOT_NORMAL) {
            EXPECT_LE(headshots * 100, kills[skill] * 15) << headshots << " headshots: above 15 %";
        }
    }
    EXPECT_LT(kills[BOT_EASY], kills[BOT_NORMAL]);
    EXPECT_LT(kills[BOT_NORMAL], kills[BOT_HARD]);
}

} // namespace
