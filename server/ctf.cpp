// Capture the flag: each team has an intel and a base on its own side of the
// map. A player picks up the other team's intel by walking to it, drops it
// where it dies or leaves, and scores by bringing it to its own base; the
// first team to reach the capture limit wins: both scores start again, both
// intels go home and everyone starts a new life. A player who reaches its own
// team's dropped intel sends it home. Players refill at their own base.
// Each of these moments is announced to everyone in large letters.
#include "base/log.h"
#include "server/mode.h"
#include "server/outbox.h"
#include "server/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Where each side's intel and base stand: on its own quarter of the map.
struct SidePlaces {
    int intel_x, base_x, spawn_x0, spawn_x1;
};
constexpr SidePlaces SIDES[2] = {{48, 96, 16, 128}, {463, 415, 384, 496}};
constexpr int SIDE_Y = 256;
constexpr int SPAWN_Y0 = 160, SPAWN_Y1 = 352;

bool carried(const Game* game, int team) { return game->ctf.intel_flags & (1u << team); }

const char* name_of(const Game* game, int team) { return rules_team_name(game, team); }

// "Green intel taken!" and the like: the intel of `team`, and what befell it.
void announce_intel(Game* game, int team, const char* what, int good_team) {
    rules_announce(game, good_team, std::string(name_of(game, team)) + " intel " + what);
}

float* intel_point(Game* game, int team) { return &game->ctf.intel[team].x; }

void move_intel(Game* game, int team, const float at[3]) {
    StateDataIntel& intel = game->ctf.intel[team];
    intel.x = at[0];
    intel.y = at[1];
    intel.z = at[2];
    PacketMoveObject move{uint8_t(team), uint8_t(team), at[0], at[1], at[2]};
    outbox_put(game, game_in_game(game), move);
}

// The intel goes back to its stand (placed anew: the ground there may have changed).
void return_home(Game* game, int team) {
    game->ctf.intel_flags &= uint8_t(~(1u << team));
    game->ctf.intel[team].carrier = 0;
    float home[3];
    rules_place_on_land(game, SIDES[team].intel_x, SIDE_Y, home);
    move_intel(game, team, home);
}

bool at_home(const Game* game, int team) {
    if (carried(game, team)) return false;
    float home[3];
    rules_place_on_land(game, SIDES[team].intel_x, SIDE_Y, home);
    const StateDataIntel& intel = game->ctf.intel[team];
    return intel.x == home[0] && intel.y == home[1] && intel.z == home[2];
}

void ctf_init(Game* game) {
    StateDataCtf& ctf = game->ctf;
    ctf = StateDataCtf{};
    ctf.capture_limit = game->config.capture_limit;
    for (int team = 0; team < 2; team++) {
        float at[3];
        rules_place_on_land(game, SIDES[team].intel_x, SIDE_Y, at);
        ctf.intel[team] = {0, at[0], at[1], at[2]};
        rules_place_on_land(game, SIDES[team].base_x, SIDE_Y, at);
        ctf.base[team] = {at[0], at[1], at[2]};
    }
}

void ctf_fill_state(const Game* game, PacketStateData* state) { state->ctf = game->ctf; }

void ctf_spawn_point(Game* game, int8_t team, float out[3]) {
    const SidePlaces& side = SIDES[team == 1 ? 1 : 0];
    rules_place_in_area(game, side.spawn_x0, SPAWN_Y0, side.spawn_x1, SPAWN_Y1, out);
    out[2] -= PLAYER_FEET + 0.05f; // standing on the block, not in it
}

void capture(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    int team = s.team, enemy = 1 - team;
    StateDataCtf& ctf = game->ctf;
    ctf.score[team] = uint8_t(std::min(255, ctf.score[team] + 1));
    bool winning = ctf.score[team] >= ctf.capture_limit;
    s.kills += 10; // as every client counts a capture
    outbox_put(game, game_in_game(game), PacketIntelCapture{uint8_t(id), uint8_t(winning)});
    log_info("player #%d \"%s\" captured the %s intel (%d-%d)", id, s.name.c_str(), name_of(game, enemy),
             ctf.score[0], ctf.score[1]);
    return_home(game, enemy);
    if (!winning)
        rules_announce(game, team,
                       std::string(name_of(game, team)) + " scores! " + std::to_string(ctf.score[team]) + "-" +
                           std::to_string(ctf.score[enemy]));
    if (winning) {
        log_info("the %s team wins the round", name_of(game, team));
        rules_announce(game, team, std::string(name_of(game, team)) + " wins the round!");
        // Every client starts the scores again on a winning capture; so does the game.
        ctf.score[0] = ctf.score[1] = 0;
        rules_restart_round(game, now);
    }
}

void ctf_restart(Game* game, double) {
    for (int team = 0; team < 2; team++)
        if (!at_home(game, team)) return_home(game, team);
}

void ctf_tick(Game* game, double now) {
    StateDataCtf& ctf = game->ctf;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (s.phase != SLOT_JOINED || !s.alive || (s.team != 0 && s.team != 1)) continue;
        int enemy = 1 - s.team;
        if (!carried(game, enemy) && rules_near(s, intel_point(game, enemy), CTF_REACH)) {
            ctf.intel_flags |= uint8_t(1u << enemy);
            ctf.intel[enemy].carrier = uint8_t(id);
            outbox_put(game, game_in_game(game), PacketIntelPickup{uint8_t(id)});
            log_info("player #%d \"%s\" has the %s intel", id, s.name.c_str(), name_of(game, enemy));
            announce_intel(game, enemy, "taken!", s.team);
        }
        // Its own intel lying where a carrier dropped it goes home at its touch.
        if (!carried(game, s.team) && rules_near(s, intel_point(game, s.team), CTF_REACH) && !at_home(game, s.team)) {
            return_home(game, s.team);
            log_info("player #%d \"%s\" returned the %s intel", id, s.name.c_str(), name_of(game, s.team));
            announce_intel(game, s.team, "returned", s.team);
        }
        const float base[3] = {ctf.base[s.team].x, ctf.base[s.team].y, ctf.base[s.team].z};
        if (carried(game, enemy) && ctf.intel[enemy].carrier == id && rules_near(s, base, CTF_REACH))
            capture(game, id, now);
    }
    // An intel lying on ground that was dug or blown away falls to what is below.
    for (int team = 0; team < 2; team++) {
        if (carried(game, team)) continue;
        StateDataIntel& intel = ctf.intel[team];
        int z = int(intel.z);
        int x = int(intel.x), y = int(intel.y);
        if (!server_map_inside(x, y, z) || blockmap_is_solid(&game->map.blocks, x, y, z)) continue;
        float at[3] = {intel.x, intel.y, float(rules_ground_below(game, intel.x, intel.y, intel.z))};
        if (at[2] != intel.z) move_intel(game, team, at);
    }
}

bool ctf_at_supply(const Game* game, int id) {
    const Slot& s = game->slots[id];
    if (s.team != 0 && s.team != 1) return false;
    const StateDataBase& b = game->ctf.base[s.team];
    const float base[3] = {b.x, b.y, b.z};
    return rules_near(s, base, CTF_REACH);
}

void ctf_on_death(Game* game, int id, double) {
    const Slot& s = game->slots[id];
    if (s.team != 0 && s.team != 1) return;
    int enemy = 1 - s.team;
    if (!carried(game, enemy) || game->ctf.intel[enemy].carrier != id) return;
    game->ctf.intel_flags &= uint8_t(~(1u << enemy));
    float x = std::clamp(s.position[0], 0.0f, SERVER_MAP_SIZE - 0.01f);
    float y = std::clamp(s.position[1], 0.0f, SERVER_MAP_SIZE - 0.01f);
    // Start looking a block above the feet: a body sunk a little into the ground still drops on it.
    float z = float(rules_ground_below(game, x, y, s.position[2] + PLAYER_FEET - 1.0f));
    StateDataIntel& intel = game->ctf.intel[enemy];
    intel = {0, x, y, z};
    outbox_put(game, game_in_game(game), PacketIntelDrop{uint8_t(id), x, y, z});
    log_info("player #%d \"%s\" dropped the %s intel at %s", id, s.name.c_str(), name_of(game, enemy),
             rules_grid_square(x, y).c_str());
    announce_intel(game, enemy, "dropped", enemy);
}

} // namespace

const GameMode MODE_CTF = {
    "ctf", PACKET_GAMEMODE_CTF, ctf_init,      ctf_fill_state, ctf_spawn_point,
    ctf_tick, ctf_at_supply,      ctf_on_death, ctf_restart,
};

const GameMode* mode_find(uint8_t gamemode) { return gamemode == PACKET_GAMEMODE_TC ? &MODE_TC : &MODE_CTF; }

const GameMode* mode_named(const char* name) {
    for (const GameMode* mode : {&MODE_CTF, &MODE_TC})
        if (std::strcmp(mode->name, name) == 0) return mode;
    return nullptr;
}
