#pragma once
// Bots: players the server plays itself. A bot takes a slot as a client does
// (connect, the map-cached reply, a join request with a team and a weapon)
// and has no peer, so nothing is sent to it. Every tick its brain turns what
// it sees into the packets a client's player sends: keys, view direction and
// position, tool, weapon buttons, reloads, hits, grenades and spade digs. They
// go through game_receive, so the rules check, apply and relay them exactly
// as a client's, and every client sees the bots move, shoot and die as
// players.
//
// What a bot does: it walks paths planned over the map (server/bot_nav.h:
// the step-ups the movement rules climb, jumps onto two-block ledges, water
// only when there is no dry way) and digs through what blocks its way; it
// sees enemies in front of it when the view ray reaches them (within what a
// player's screen shows: inside the fog, not at the edge of the view), reacts
// after a human delay (one who spawned less than SPAWN_PROTECTION_SECONDS ago
// it only watches until then), turns at a human pace and aims with an error
// that settles; its skill (BotSkill) sets how quick and how good all of that is;
// fires at its weapon's pace within its weapon's range, reloads, throws
// grenades at enemies bunched together; in capture the flag it takes the
// enemy intel home or guards its own, in territory control it stands on the
// territories its team does not hold.
//
// Deterministic for a seed and driven by the caller's clock: a test plays a
// five-minute match in seconds. Main thread, like the Game.

#include "server/bot_nav.h"
#include "server/game.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

constexpr int BOT_NAMES = 32;

// Past this many blocks a player's screen shows nothing but fog (the client's
// fixed view distance), so no bot notices anyone farther.
constexpr float BOT_FOG_DISTANCE = 128.0f;

// How well the bots play: quick and sure at hard, slow and wide of the mark
// at easy. One skill for all the bots of a server.
enum BotSkill : uint8_t { BOT_EASY, BOT_NORMAL, BOT_HARD };
constexpr int BOT_SKILLS = 3;

struct BotSkillRules {
    const char* name;                   // as --bot-skill takes it
    double reaction_min, reaction_max;  // seconds from noticing an enemy in view to the first shot
    double turn_around;                 // seconds more for one it noticed outside its view (heard behind it)
    float aim_error_min, aim_error_max; // blocks off the aimed point at first sight
    double aim_settle;                  // seconds for that error to fall to 1/e while it tracks the enemy
    float aim_jitter;                   // blocks the aim is thrown off by each shot
    float head_share;                   // how often it aims at the head rather than the chest
    float notice_range;                 // blocks: farther enemies go unnoticed (well inside the fog)
    float hearing;                      // blocks: closer enemies are noticed outside the view too
    float turn_rate;                    // radians a second
};
const BotSkillRules& bot_skill_rules(BotSkill skill);
// The skill --bot-skill names ("easy", "normal", "hard"); false for any other text.
bool bot_skill_named(const char* name, BotSkill* skill);

enum BotRole : uint8_t {
    BOT_ATTACK, // capture the flag: fetch the enemy intel; territory control: take territories
    BOT_DEFEND, // capture the flag: stay by the own intel
};

struct Bot {
    int slot = -1;
    BotSkill skill = BOT_NORMAL;
    uint8_t role = BOT_ATTACK;
    uint8_t weapon = WEAPON_RIFLE;
    float flank = 0;          // blocks off the middle line it attacks by (capture the flag)
    float preference[STATE_DATA_TERRITORIES] = {}; // blocks added to each territory's distance when choosing

    // This life.
    uint32_t life = 0;        // the slot's lives when it began
    bool alive = false;
    double spawned = 0;
    float yaw = 0, pitch = 0; // where it looks: map frame, radians; pitch up positive
    uint8_t tool = TOOL_GUN;
    double tool_ready = 0;    // a tool is lowered for a while after a change
    int magazine = 0, reserve = 0;
    bool reloading = false;
    double reload_done = 0, next_shot = 0, next_swing = 0;
    double restocked_seen = 0;
    uint32_t spread = 1;      // the spread generator's state

    // What it told the server last.
    uint8_t sent_keys = 0, sent_buttons = 0;
    Vec3f sent_look = {1, 0, 0};
    float sent_position[3] = {0, 0, 0};
    double position_sent = -1;

    // Who it fights.
    int target = -1;
    double react_at = 0, last_seen = 0, next_look = 0;
    bool noticed_behind = false; // the target was first noticed outside the view
    Vec3f aim_error = {0, 0, 0}; // blocks off the aimed point, settling as it tracks
    float aim_above = 0.4f;      // the part aimed at: blocks above the target's reference point
    bool engaged = false;        // in range and fighting rather than walking on

    // Grenades.
    bool cooking = false;     // a throw is on: the grenade comes out, the pin is pulled at cook_start
    double cook_start = 0, next_grenade = 0;
    Vec3f grenade_target = {0, 0, 0};
    float grenade_pitch = 0;

    // Where it goes.
    std::vector<NavStep> path;
    size_t step = 0;
    float goal[2] = {0, 0};
    float goal_near = 1.5f;
    bool has_goal = false;
    float planned_for[2] = {0, 0}; // the goal the path leads to
    double replan_at = 0;          // when the path is searched again even if it is good
    double plan_allowed = 0;       // no search before then: one that found nothing is not repeated at once
    double next_objective = 0;
    float wander[2] = {0, 0};
    double wander_until = 0;
    int strafe = 1;
    double strafe_until = 0;
    double jump_ready = 0;
    bool jump_now = false;

    // Getting stuck, and digging through: a dig, once begun, goes on until the
    // column (dig_x, dig_y) can be entered or DIG_TRIES digs did not open it.
    double stuck_check = 0;
    float stuck_from[2] = {0, 0};
    int stuck = 0;
    bool digging = false;
    int dig_x = 0, dig_y = 0;
    double next_dig = 0;
    int digs = 0;

    // How far it walked in all its lives (blocks, horizontally) and how many
    // paths it searched, for the record.
    double walked = 0;
    int plans = 0;
    float last_position[2] = {0, 0};
};

struct Bots {
    std::vector<Bot> bots;
    BotSkill skill = BOT_NORMAL; // set before bots_add
    std::mt19937 rng;
    NavScratch nav;
    double last_tick = -1;
    int plans_left = 0; // path searches still allowed this tick (they are the costly part)
};

// The name of bot number i ("Bot Amber", ...).
std::string bot_name(int i);

// Adds up to count bots to the game (as many as there are free slots), each
// joining the team with fewer players (team 0 on a tie) with a weapon of its
// own; seed makes their choices. Returns how many joined.
int bots_add(Bots* bots, Game* game, int count, uint32_t seed, double now);
// One tick of every bot at the game's time now, before game_tick: what they
// send is handled at once. A bot whose slot was freed (kicked) is forgotten.
void bots_tick(Bots* bots, Game* game, double now);
