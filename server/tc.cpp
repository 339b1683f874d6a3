// Territory control: seven territories across the map, the two at each end
// held by the team of that side and the three between by neither. Players
// who stand on a territory (within TC_REACH of its point) while none
// of the other team does take it over, faster the more of them there are;
// the owner's players push a capture back, and a capture nobody stands on
// falls back slowly. The team that holds every territory wins the round.
// Each territory that changes hands, and the round's end, is announced to
// everyone in large letters, the territory by its square of the map's grid.
// Players spawn near their own territories and refill there.
#include "base/log.h"
#include "server/mode.h"
#include "server/outbox.h"
#include "server/rules.h"

#include <algorithm>
#include <cmath>

namespace {

struct Place {
    int x, y;
    uint8_t owner;
};
constexpr int TERRITORIES = 7;
constexpr Place PLACES[TERRITORIES] = {
    {48, 256, 0},  {120, 184, 0}, {184, 320, TEAM_NEUTRAL}, {256, 256, TEAM_NEUTRAL}, {328, 192, TEAM_NEUTRAL},
    {392, 328, 1}, {464, 256, 1},
};
static_assert(TERRITORIES <= STATE_DATA_TERRITORIES);

// Clients draw the capture of a territory within 20 blocks of it; they keep
// one capture at a time, so each player hears only of the nearest one.
constexpr float PROGRESS_SHOWN = 22.0f;
constexpr int MAX_RATE = 3;                 // players beyond three speed nothing up
constexpr float PROGRESS_PER_RATE = 0.05f;  // a second, as every client extrapolates it: 20 s alone
constexpr double LONGEST_STEP = 1.0;        // a stalled clock advances no capture by more
constexpr int SPAWN_SPREAD = 10;            // blocks around an own territory to spawn in
// Where a team that holds no territory starts: its own end of the map.
constexpr int SIDE_X[2][2] = {{16, 128}, {384, 496}};
constexpr int SIDE_Y0 = 160, SIDE_Y1 = 352;

float* point(Game* game, int i) { return &game->tc.territory[i].x; }

bool under_attack(const Game* game, int i) {
    const TerritoryCapture& c = game->captures[i];
    return c.team != game->tc.territory[i].team && c.progress > 0;
}

void move_territory(Game* game, int i) {
    const StateDataTerritory& t = game->tc.territory[i];
    outbox_put(game, game_in_game(game), PacketMoveObject{uint8_t(i), t.team, t.x, t.y, t.z});
}

void tc_init(Game* game) {
    game->tc = StateDataTc{};
    game->tc.territory_count = TERRITORIES;
    for (int i = 0; i < TERRITORIES; i++) {
        float at[3];
        rules_place_on_land(game, PLACES[i].x, PLACES[i].y, at);
        game->tc.territory[i] = {at[0], at[1], at[2], PLACES[i].owner};
        game->captures[i] = TerritoryCapture{};
        game->captures[i].team = game->captures[i].first_owner = PLACES[i].owner;
    }
    game->mode_time = 0;
}

void tc_fill_state(const Game* game, PacketStateData* state) { state->tc = game->tc; }

void tc_spawn_point(Game* game, int8_t team, float out[3]) {
    int side = team == 1 ? 1 : 0;
    // An own territory nobody is taking, else any own one, else the own end of the map.
    int choices[STATE_DATA_TERRITORIES], n = 0;
    for (int pass = 0; pass < 2 && n == 0; pass++)
        for (int i = 0; i < game->tc.territory_count; i++)
            if (game->tc.territory[i].team == side && (pass == 1 || !under_attack(game, i))) choices[n++] = i;
    if (n > 0) {
        int i = choices[std::uniform_int_distribution<int>(0, n - 1)(game->rng)];
        const int tx = int(game->tc.territory[i].x), ty = int(game->tc.territory[i].y);
        rules_place_in_area(game, std::max(tx - SPAWN_SPREAD, 0), std::max(ty - SPAWN_SPREAD, 0),
                            std::min(tx + SPAWN_SPREAD + 1, SERVER_MAP_SIZE),
                            std::min(ty + SPAWN_SPREAD + 1, SERVER_MAP_SIZE), out);
    } else {
        rules_place_in_area(game, SIDE_X[side][0], SIDE_Y0, SIDE_X[side][1], SIDE_Y1, out);
    }
    out[2] -= PLAYER_FEET + 0.05f; // standing on the block, not in it
}

// Who stands on territory i decides where its capture goes next.
void steer(Game* game, int i) {
    int count[2] = {0, 0};
    for (const Slot& s : game->slots)
        if (game_slot_fights(s) && rules_near(s, point(game, i), TC_REACH)) count[s.team]++;
    const uint8_t owner = game->tc.territory[i].team;
    TerritoryCapture& c = game->captures[i];
    uint8_t team = c.team;
    int rate;
    if (count[0] > 0 && count[1] > 0) {
        rate = 0; // contested: held where it is
    } else if (count[0] == 0 && count[1] == 0) {
        rate = c.progress > 0 ? -1 : 0;
    } else {
        int t = count[0] > 0 ? 0 : 1;
        int n = std::min(count[t], MAX_RATE);
        if (t == owner) rate = -n;
        else if (c.progress > 0 && c.team != t) rate = -n; // the other team's capture comes undone first
        else {
            team = uint8_t(t);
            rate = n;
        }
    }
    if (c.progress <= 0 && rate <= 0) {
        team = owner;
        rate = 0;
    }
    if (team != c.team || rate != c.rate) {
        c.team = team;
        c.rate = int8_t(rate);
        c.serial++;
    }
}

bool holds_all(const Game* game, uint8_t team) {
    for (int i = 0; i < game->tc.territory_count; i++)
        if (game->tc.territory[i].team != team) return false;
    return true;
}

// Moves territory i's capture on by dt at the rate the players were told;
// true when the capture won the round (which has then restarted).
bool advance(Game* game, int i, double dt, double now) {
    TerritoryCapture& c = game->captures[i];
    if (c.rate == 0) return false;
    c.progress = std::clamp(c.progress + PROGRESS_PER_RATE * float(c.rate) * float(dt), 0.0f, 1.0f);
    StateDataTerritory& t = game->tc.territory[i];
    if (c.progress <= 0) {
        c.team = t.team;
        c.rate = 0;
        c.serial++;
        return false;
    }
    if (c.progress < 1) return false;
    t.team = c.team;
    c.progress = 0;
    c.rate = 0;
    c.serial++;
    bool winning = holds_all(game, t.team);
    outbox_put(game, game_in_game(game), PacketTerritoryCapture{uint8_t(i), uint8_t(winning), t.team});
    const std::string square = rules_grid_square(t.x, t.y);
    const char* team = rules_team_name(game, t.team);
    log_info("the %s team captured territory %s", team, square.c_str());
    if (!winning) {
        rules_announce(game, t.team, std::string(team) + " took " + square);
        return false;
    }
    log_info("the %s team wins the round", team);
    rules_announce(game, t.team, std::string(team) + " wins the round!");
    rules_restart_round(game, now);
    return true;
}

// Each player hears of the capture at the territory nearest to it, when it
// comes near one under way or the capture it heard of changes course.
void tell_progress(Game* game) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase != SLOT_JOINED || !s.alive) continue;
        int nearest = -1;
        float best = PROGRESS_SHOWN * PROGRESS_SHOWN;
        for (int i = 0; i < game->tc.territory_count; i++) {
            const StateDataTerritory& t = game->tc.territory[i];
            float dx = s.position[0] - t.x, dy = s.position[1] - t.y, dz = s.position[2] - t.z;
            float d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        if (nearest < 0) {
            s.bar_territory = -1;
            continue;
        }
        const TerritoryCapture& c = game->captures[nearest];
        if (s.bar_territory == nearest && s.bar_serial == c.serial) continue;
        bool shown = s.bar_territory == nearest; // this player's client has a capture of it to update
        s.bar_territory = nearest;
        s.bar_serial = c.serial;
        if (!shown && c.team == game->tc.territory[nearest].team) continue; // nothing under way, nothing to draw
        outbox_put(game, outbox_one(id), PacketProgressBar{uint8_t(nearest), c.team, c.rate, c.progress});
    }
}

void tc_tick(Game* game, double now) {
    double dt = game->mode_time > 0 ? std::clamp(now - game->mode_time, 0.0, LONGEST_STEP) : 0.0;
    game->mode_time = now;
    for (int i = 0; i < game->tc.territory_count; i++) {
        if (advance(game, i, dt, now)) break;
        steer(game, i);
    }
    // A territory whose ground was dug or blown away falls to what is below.
    for (int i = 0; i < game->tc.territory_count; i++) {
        StateDataTerritory& t = game->tc.territory[i];
        int x = int(t.x), y = int(t.y), z = int(t.z);
        if (!server_map_inside(x, y, z) || blockmap_is_solid(&game->map.blocks, x, y, z)) continue;
        float below = float(rules_ground_below(game, t.x, t.y, t.z));
        if (below == t.z) continue;
        t.z = below;
        move_territory(game, i);
    }
    tell_progress(game);
}

bool tc_at_supply(const Game* game, int id) {
    const Slot& s = game->slots[id];
    for (int i = 0; i < game->tc.territory_count; i++) {
        const StateDataTerritory& t = game->tc.territory[i];
        const float at[3] = {t.x, t.y, t.z};
        if (t.team == s.team && rules_near(s, at, TC_REACH)) return true;
    }
    return false;
}

void tc_on_death(Game*, int, double) {} // nothing is carried

void tc_restart(Game* game, double) {
    for (int i = 0; i < game->tc.territory_count; i++) {
        TerritoryCapture& c = game->captures[i];
        game->tc.territory[i].team = c.first_owner;
        c.team = c.first_owner;
        c.rate = 0;
        c.progress = 0;
        c.serial++;
        move_territory(game, i);
    }
}

} // namespace

const GameMode MODE_TC = {
    "tc",    PACKET_GAMEMODE_TC, tc_init,     tc_fill_state, tc_spawn_point,
    tc_tick, tc_at_supply,       tc_on_death, tc_restart,
};
