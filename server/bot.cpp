#include "server/bot.h"

#include "base/log.h"
#include "server/bot_aim.h"
#include "server/mode.h"
#include "server/rules.h"
#include "server/sight.h"
#include "sim/spread.h"
#include "sim/weapons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const NAMES[BOT_NAMES] = {
    "Amber", "Birch", "Cobalt", "Dune",   "Ember", "Flint", "Garnet",  "Heath", "Iris",   "Jade",    "Kestrel",
    "Loam",  "Moss",  "Nettle", "Onyx",   "Pike",  "Quill", "Rowan",   "Slate", "Thorn",  "Umber",   "Vale",
    "Wren",  "Yarrow", "Zinc",  "Alder",  "Bramble", "Cinder", "Drift", "Fern", "Gale",   "Hazel",
};

constexpr float PI = 3.14159265f;

// How far off a bot still opens fire with each gun.
constexpr float FIGHT_RANGE[3] = {70.0f, 40.0f, 16.0f};
constexpr float MELEE_RANGE = 3.2f;  // a bot swings when the enemy is this close

// The skills. A player's screen shows about 0.75 rad either side of the
// view (70 degrees high at 4:3) and fog from well before BOT_FOG_DISTANCE:
// every skill notices enemies only inside that, not at its edge.
constexpr BotSkillRules SKILLS[BOT_SKILLS] = {
    // name, reaction, turn around, aim error, settle, jitter, head, notice, hearing, turn rate
    {"easy", 0.8, 1.4, 0.8, 1.5f, 3.5f, 2.0, 0.45f, 0.0f, 40.0f, 4.0f, 3.0f},
    {"normal", 0.4, 0.8, 0.5, 0.8f, 2.0f, 0.9, 0.2f, 0.02f, 60.0f, 6.0f, 4.5f},
    {"hard", 0.25, 0.5, 0.25, 0.5f, 1.2f, 0.5, 0.12f, 0.25f, 90.0f, 8.0f, 6.5f},
};
static_assert(SKILLS[BOT_HARD].notice_range < BOT_FOG_DISTANCE * 0.75f);

// The senses and hands of a careful player.
constexpr double LOOK_INTERVAL = 0.2;    // how often it looks around for enemies
constexpr float VIEW_HALF_WIDTH = 0.6f;  // radians either side of the view it notices enemies in
constexpr float VIEW_HALF_HEIGHT = 0.45f; // and above and below it
constexpr float HEAD_ALONE_SEEN = 20.0f; // farther off, a head over a crest is too small to notice
constexpr double FORGET_AFTER = 1.5;     // an enemy out of sight this long is forgotten
constexpr float WALKING_AIM = 3.0f;      // on its way (not standing to fight) it aims this much worse
constexpr float STOP_FOR = 15.0f;       // an attacker on its way stops to fight enemies this close
constexpr float CARRIER_FIGHTS = 10.0f; // and the intel's carrier shoots at nothing farther

// Grenades: at two enemies or more within GROUP_RADIUS of each other.
constexpr float GROUP_RADIUS = 5.0f, GRENADE_NEAREST = 8.0f, GRENADE_FARTHEST = 35.0f;
constexpr float GRENADE_MISS = 4.0f;    // a throw that lands farther off is not made
constexpr double GRENADE_COOK = 0.7, GRENADE_PAUSE = 8.0;

constexpr double SWING_INTERVAL = 0.25; // a little slower than the spade allows
constexpr int DIG_TRIES = 6;

// Ways: path searches are the costly part, so a bot keeps its path for a
// while, a search looks at a bounded number of columns (a long way is found
// in parts), and one bot searches per tick.
constexpr int PLAN_NODES = 8000;
constexpr double REPLAN_EVERY = 20.0;   // the map changes: even a good path is searched again now and then
constexpr int PLANS_PER_TICK = 1;
constexpr float STEP_REACHED = 0.45f, OFF_PATH = 4.0f;
constexpr float JUMP_FROM = 1.6f;       // blocks from a ledge's column to jump at it
constexpr float DIG_FROM = 1.2f;        // and to dig into a wall
constexpr double STUCK_INTERVAL = 1.0;
constexpr float STUCK_DISTANCE = 0.5f;
constexpr double DETOUR_SECONDS = 4.0;
constexpr float WANDER_RADIUS = 8.0f, TERRITORY_WANDER = 2.5f;
constexpr float FLANK = 80.0f;          // blocks off the middle line the flanks run
constexpr float FLANK_UNTIL = 36.0f;    // how far short of the middle an attacker turns for the intel

constexpr double POSITION_INTERVAL = WORLD_UPDATE_INTERVAL; // every world update shows a bot where it is
constexpr float LOOK_SENT = 0.0087f;    // half a degree: a smaller turn is not sent
constexpr double OBJECTIVE_INTERVAL = 0.5;

float wrap(float a) {
    while (a > PI) a -= 2 * PI;
    while (a < -PI) a += 2 * PI;
    return a;
}

float uniform(Bots& bots, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(bots.rng); }

Vec3f look_of(const Bot& b) {
    return {std::cos(b.pitch) * std::cos(b.yaw), std::cos(b.pitch) * std::sin(b.yaw), -std::sin(b.pitch)};
}

float horizontal(const float a[2], float x, float y) { return std::hypot(a[0] - x, a[1] - y); }

// Everything a bot does reaches the game as a client's packet would.
template <class T> void send(Game* game, const Bot& b, const T& record, double now) {
    uint8_t bytes[1 + 64];
    size_t n = 0;
    bytes[0] = T::ID;
    if (!packet_encode(record, bytes + 1, sizeof bytes - 1, &n)) return;
    game_receive(game, b.slot, bytes, n + 1, now);
}

int column(float v) { return std::clamp(int(v), 0, SERVER_MAP_SIZE - 1); }

int ground_of(const Game* game, const Slot& s) {
    int x = column(s.position[0]), y = column(s.position[1]);
    return nav_ground_below(&game->map, x, y, int(std::floor(s.position[2] + PLAYER_FEET + 0.5f)));
}

void begin_life(Bots& bots, Bot& b, const Slot& s, double now) {
    const GunRules& gun = sim_gun(b.weapon);
    b.life = s.lives;
    b.alive = true;
    b.spawned = now;
    b.tool = TOOL_GUN;
    b.tool_ready = now + TOOL_RAISE_SECONDS;
    b.magazine = gun.magazine;
    b.reserve = gun.reserve;
    b.reloading = false;
    b.next_shot = b.next_swing = now;
    b.restocked_seen = s.restocked_at;
    b.sent_keys = b.sent_buttons = 0;
    b.yaw = std::atan2(s.orientation[1], s.orientation[0]);
    b.pitch = 0;
    b.sent_look = look_of(b);
    b.position_sent = -1;
    b.target = -1;
    b.engaged = false;
    b.cooking = false;
    b.next_grenade = now + uniform(bots, 2, 6);
    b.path.clear();
    b.step = 0;
    b.has_goal = false;
    b.replan_at = b.plan_allowed = b.next_objective = 0;
    b.wander_until = 0;
    b.jump_now = false;
    b.stuck = 0;
    b.stuck_check = now + STUCK_INTERVAL;
    b.stuck_from[0] = b.last_position[0] = s.position[0];
    b.stuck_from[1] = b.last_position[1] = s.position[1];
    b.digs = 0;
    b.digging = false;
}

// ---- Seeing and aiming. ----

// Whether the enemy shows over what lies between: its chest, or from close
// by its head alone.
bool in_sight(const Game* game, Vec3f eye, const Slot& e, float distance) {
    return sight_clear(&game->map, eye, sight_point(e.position, SIGHT_CHEST)) ||
           (distance < HEAD_ALONE_SEEN && sight_clear(&game->map, eye, sight_point(e.position, SIGHT_HEAD)));
}

// Whether a point the offset (dx, dy, dz) from the eye (map frame) lies well
// inside the bot's view rather than at its edge or behind it.
bool in_view(const Bot& b, float dx, float dy, float dz) {
    float yaw = std::atan2(dy, dx), pitch = std::atan2(-dz, std::hypot(dx, dy));
    return std::fabs(wrap(yaw - b.yaw)) < VIEW_HALF_WIDTH && std::fabs(pitch - b.pitch) < VIEW_HALF_HEIGHT;
}

void look_around(Bots& bots, Bot& b, const Game* game, const Slot& s, double now) {
    const BotSkillRules& skill = bot_skill_rules(b.skill);
    Vec3f eye = sight_eye(s.position, s.body.keys & INPUT_CROUCH);
    int best = -1, seen[GAME_MAX_SLOTS], n_seen = 0;
    float best_d = 1e9f, kept_d = -1;
    bool best_in_view = false;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& e = game->slots[id];
        if (id == b.slot || !game_slot_fights(e) || e.team == s.team) continue;
        float dx = e.position[0] - eye.x, dy = e.position[1] - eye.y, dz = e.position[2] - eye.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > skill.notice_range) continue;
        // The one it fights it follows with its eyes; others it must see or hear.
        bool viewed = in_view(b, dx, dy, dz);
        bool noticed = id == b.target || viewed || d < skill.hearing;
        if (!noticed || !in_sight(game, eye, e, d)) continue;
        seen[n_seen++] = id;
        if (id == b.target) kept_d = d;
        if (d < best_d) {
            best_d = d;
            best = id;
            best_in_view = viewed;
        }
    }
    if (kept_d >= 0 && !(best_d < kept_d * 0.5f)) {
        b.last_seen = now;
    } else if (best >= 0) {
        // A new enemy: it takes a moment to react (more to turn to one
        // behind it), and the first aim is off.
        b.target = best;
        b.last_seen = now;
        b.noticed_behind = !best_in_view;
        // One who has just spawned it watches, but its reaction starts only
        // when the spawn protection ends.
        const double from = std::max(now, game->slots[best].spawned_at + SPAWN_PROTECTION_SECONDS);
        b.react_at = from + uniform(bots, float(skill.reaction_min), float(skill.reaction_max)) +
                     (best_in_view ? 0.0 : skill.turn_around);
        float off = uniform(bots, skill.aim_error_min, skill.aim_error_max), a = uniform(bots, -PI, PI);
        b.aim_above = uniform(bots, 0, 1) < skill.head_share ? SIGHT_HEAD : SIGHT_CHEST;
        // Aimed at the chest, the sight comes up from below (map z grows
        // down), so the shots while it settles go low rather than into the head.
        float low = b.aim_above == SIGHT_CHEST ? uniform(bots, 0.0f, 0.5f) : uniform(bots, -0.5f, 0.5f);
        b.aim_error = {off * std::cos(a), off * std::sin(a), low * off};
    } else if (b.target >= 0 && now - b.last_seen > FORGET_AFTER) {
        b.target = -1;
    }

    // Two or more seen close together are worth a grenade.
    if (b.cooking || now < b.next_grenade || s.grenades == 0 || b.tool == TOOL_GRENADE) return;
    if (game_slot_protected(s, now)) return; // the throw would be refused
    for (int i = 0; i < n_seen; i++) {
        const Slot& e = game->slots[seen[i]];
        float dx = e.position[0] - s.position[0], dy = e.position[1] - s.position[1];
        float d = std::hypot(dx, dy);
        if (d < GRENADE_NEAREST || d > GRENADE_FARTHEST) continue;
        for (int j = 0; j < GAME_MAX_SLOTS; j++) {
            const Slot& o = game->slots[j];
            if (j == seen[i] || !game_slot_fights(o) || o.team != e.team || game_slot_protected(o, now)) continue;
            float gx = o.position[0] - e.position[0], gy = o.position[1] - e.position[1];
            if (gx * gx + gy * gy > GROUP_RADIUS * GROUP_RADIUS) continue;
            b.grenade_target = {(e.position[0] + o.position[0]) / 2, (e.position[1] + o.position[1]) / 2,
                                std::max(e.position[2], o.position[2]) + PLAYER_FEET - 0.5f};
            float yaw = std::atan2(b.grenade_target.y - s.position[1], b.grenade_target.x - s.position[0]);
            Vec3f own = render_to_map_dir(s.body.velocity);
            float miss;
            b.grenade_pitch = bot_grenade_pitch(&game->map, {s.position[0], s.position[1], s.position[2]},
                                                b.grenade_target, yaw, own, float(GRENADE_RULES.fuse - GRENADE_COOK),
                                                &miss);
            if (miss > GRENADE_MISS) continue;
            b.cooking = true; // the tool comes out first; the pin is pulled when it is ready
            b.cook_start = -1;
            return;
        }
    }
}

// ---- Where to go. ----

void ctf_objective(Bots& bots, Bot& b, const Game* game, const Slot& s, double now) {
    const StateDataCtf& ctf = game->ctf;
    int team = s.team, enemy = 1 - team;
    bool enemy_carried = ctf.intel_flags & (1u << enemy), own_carried = ctf.intel_flags & (1u << team);
    auto go = [&](float x, float y, float near) {
        b.goal[0] = x;
        b.goal[1] = y;
        b.goal_near = near;
        b.has_goal = true;
    };
    if (enemy_carried && ctf.intel[enemy].carrier == b.slot) return go(ctf.base[team].x, ctf.base[team].y, 1.0f);
    if (own_carried) {
        const Slot& carrier = game->slots[ctf.intel[team].carrier % GAME_MAX_SLOTS];
        if (game_slot_fights(carrier) && (b.role == BOT_DEFEND || horizontal(s.position, carrier.position[0],
                                                                   carrier.position[1]) < 80.0f))
            return go(carrier.position[0], carrier.position[1], 2.0f);
    }
    if (b.role == BOT_DEFEND) {
        if (now >= b.wander_until) {
            float a = uniform(bots, -PI, PI), r = uniform(bots, 2, WANDER_RADIUS);
            b.wander[0] = ctf.intel[team].x + r * std::cos(a);
            b.wander[1] = ctf.intel[team].y + r * std::sin(a);
            b.wander_until = now + uniform(bots, 6, 12);
        }
        return go(b.wander[0], b.wander[1], 2.0f);
    }
    if (enemy_carried) {
        const Slot& carrier = game->slots[ctf.intel[enemy].carrier % GAME_MAX_SLOTS];
        if (game_slot_fights(carrier)) return go(carrier.position[0], carrier.position[1], 5.0f);
    }
    // On its own half it goes by its flank, so the attackers do not all run
    // into the enemy on one line.
    float mid = SERVER_MAP_SIZE / 2.0f;
    bool own_half = team == 0 ? s.position[0] < mid - FLANK_UNTIL : s.position[0] > mid + FLANK_UNTIL;
    if (own_half && b.flank != 0) return go(mid, std::clamp(mid + b.flank, 16.0f, SERVER_MAP_SIZE - 16.0f), 12.0f);
    go(ctf.intel[enemy].x, ctf.intel[enemy].y, 1.0f);
}

void tc_objective(Bots& bots, Bot& b, const Game* game, const Slot& s, double now) {
    const StateDataTc& tc = game->tc;
    int best = -1;
    float best_cost = 1e9f;
    for (int pass = 0; pass < 2 && best < 0; pass++) {
        for (int i = 0; i < std::min<int>(tc.territory_count, STATE_DATA_TERRITORIES); i++) {
            const StateDataTerritory& t = tc.territory[i];
            const TerritoryCapture& c = game->captures[i];
            // Those to take or to save first; once the team holds them all, any.
            bool wanted = t.team != s.team || (c.team != t.team && c.progress > 0);
            if (pass == 0 && !wanted) continue;
            float cost = horizontal(s.position, t.x, t.y) + b.preference[i];
            if (cost < best_cost) {
                best_cost = cost;
                best = i;
            }
        }
    }
    if (best < 0) return;
    const StateDataTerritory& t = tc.territory[best];
    // On it: moves about a little instead of standing still.
    if (horizontal(s.position, t.x, t.y) < TC_REACH - 1.0f) {
        if (now >= b.wander_until) {
            float a = uniform(bots, -PI, PI), r = uniform(bots, 0, TERRITORY_WANDER);
            b.wander[0] = t.x + r * std::cos(a);
            b.wander[1] = t.y + r * std::sin(a);
            b.wander_until = now + uniform(bots, 2, 5);
        }
        b.goal[0] = b.wander[0];
        b.goal[1] = b.wander[1];
    } else {
        b.goal[0] = t.x;
        b.goal[1] = t.y;
    }
    b.goal_near = 1.0f;
    b.has_goal = true;
}

void plan(Bots& bots, Bot& b, const Game* game, const Slot& s, double now) {
    bots.plans_left--;
    b.plans++;
    int x = column(s.position[0]), y = column(s.position[1]);
    nav_find_path(&game->map, &bots.nav, x, y, ground_of(game, s), int(b.goal[0]), int(b.goal[1]), b.goal_near,
                  PLAN_NODES, &b.path);
    b.step = 0;
    b.planned_for[0] = b.goal[0];
    b.planned_for[1] = b.goal[1];
    b.replan_at = now + REPLAN_EVERY + uniform(bots, 0, 2);
    b.plan_allowed = now + (b.path.empty() ? 1.0 : 0.25);
}

// How the bot gets into the step's column from where it stands now (the
// map may have changed since the path was planned, or a dig opened more than
// it had to): false when it cannot, or when the step is not next to it.
bool entry_now(const Game* game, const Slot& s, const NavStep& st, uint8_t* move) {
    int x = int(s.position[0]), y = int(s.position[1]);
    if (std::abs(x - st.x) + std::abs(y - st.y) != 1 && !(std::abs(x - st.x) == 1 && std::abs(y - st.y) == 1))
        return false;
    int ground;
    return nav_enter(&game->map, x, y, ground_of(game, s), st.x, st.y, true, move, &ground);
}

// What the bot's legs do this tick.
struct Motion {
    float x = 0, y = 0; // wanted direction of travel, map frame (zero: stand)
    bool sprint = false;
    bool dig = false;   // at a wall to dig through: dig_cell holds the middle of the dig
    Vec3f dig_cell = {0, 0, 0};
};

Motion follow_path(Bots& bots, Bot& b, const Game* game, const Slot& s, double now) {
    Motion m;
    if (!b.has_goal) return m;
    float gd = horizontal(s.position, b.goal[0], b.goal[1]);
    if (gd <= b.goal_near) {
        b.path.clear();
        return m;
    }
    bool moved = horizontal(b.planned_for, b.goal[0], b.goal[1]) > 4.0f;
    bool needed = b.path.empty() || b.step >= b.path.size() || moved || now >= b.replan_at;
    if (needed && now >= b.plan_allowed && bots.plans_left > 0) plan(bots, b, game, s, now);
    if (b.path.empty()) {
        // No way found (or no search yet): straight at it.
        m.x = (b.goal[0] - s.position[0]) / gd;
        m.y = (b.goal[1] - s.position[1]) / gd;
        return m;
    }
    while (b.step < b.path.size()) {
        const NavStep& st = b.path[b.step];
        float d = horizontal(s.position, st.x + 0.5f, st.y + 0.5f);
        if (d < STEP_REACHED) {
            b.step++;
            continue;
        }
        // Along plain walking the next column is aimed at once the body is in
        // this one (and only then: from elsewhere it may lie past a corner).
        bool inside = int(s.position[0]) == st.x && int(s.position[1]) == st.y;
        if (inside && b.step + 1 < b.path.size() && st.move == NAV_WALK && b.path[b.step + 1].move == NAV_WALK) {
            b.step++;
            continue;
        }
        break;
    }
    if (b.step >= b.path.size()) {
        // At the end of a partial path: the search goes on from here.
        m.x = (b.goal[0] - s.position[0]) / gd;
        m.y = (b.goal[1] - s.position[1]) / gd;
        return m;
    }
    const NavStep& st = b.path[b.step];
    float cx = st.x + 0.5f, cy = st.y + 0.5f;
    float d = horizontal(s.position, cx, cy);
    if (d > 1e-3f) {
        m.x = (cx - s.position[0]) / d;
        m.y = (cy - s.position[1]) / d;
    }
    if (d > OFF_PATH) {
        b.path.clear(); // thrown off its way: a new one
        return m;
    }
    uint8_t move = NAV_WALK;
    int x = int(s.position[0]), y = int(s.position[1]);
    bool beside = std::max(std::abs(x - st.x), std::abs(y - st.y)) == 1;
    if (beside && !entry_now(game, s, st, &move)) {
        b.path.clear(); // the way planned is not there any more
        return m;
    }
    if ((move == NAV_DIG || move == NAV_DIG_UP) && d < DIG_FROM) {
        b.digging = true;
        b.dig_x = st.x;
        b.dig_y = st.y;
        b.digs = 0;
        return m;
    }
    if (move == NAV_JUMP && d < JUMP_FROM && !s.body.in_air && now >= b.jump_ready) {
        b.jump_now = true;
        b.jump_ready = now + 0.8;
    }
    // Sprinting climbs nothing: only along a level stretch.
    bool level = b.path.size() - b.step > 3 && move == NAV_WALK && ground_of(game, s) <= st.ground;
    for (size_t i = b.step; level && i < b.step + 3; i++)
        level = b.path[i].move == NAV_WALK && b.path[i].ground >= st.ground && b.path[i].ground < NAV_WATER_GROUND;
    m.sprint = level && gd > 8.0f;
    return m;
}

// At a wall it digs through: it stands and digs until the column opens.
Motion dig_through(Bot& b, const Game* game, const Slot& s) {
    Motion m;
    int x = int(s.position[0]), y = int(s.position[1]), ground = ground_of(game, s);
    uint8_t move;
    int next;
    bool beside = std::abs(x - b.dig_x) + std::abs(y - b.dig_y) == 1;
    if (beside && nav_enter(&game->map, x, y, ground, b.dig_x, b.dig_y, false, &move, &next)) {
        b.digging = false; // open: the path goes on, looking ahead again (no step-up while looking down)
        b.pitch = 0;
        return m;
    }
    if (!beside || !nav_enter(&game->map, x, y, ground, b.dig_x, b.dig_y, true, &move, &next) || b.digs >= DIG_TRIES) {
        b.digging = false; // pushed away, or the wall does not give way: another path
        b.path.clear();
        return m;
    }
    // The near face of the cell to dig, so the spade's ray meets that cell
    // first. The view ray counts a point at map height z into block ceil(z)
    // (as every client's does), the movement rules into floor(z): half a
    // block above the block's index is its middle for the ray.
    // Of the three cells to open the middle one when it is solid, else a
    // solid one beside it (the spade takes the cell hit and the two around it).
    int middle = nav_dig_z(ground, move), aim = middle;
    for (int z : {middle, middle - 1, middle + 1})
        if (nav_solid(&game->map, b.dig_x, b.dig_y, z)) {
            aim = z;
            break;
        }
    float fx = float(b.dig_x - x), fy = float(b.dig_y - y);
    m.dig = true;
    m.dig_cell = {b.dig_x + 0.5f - fx * 0.45f, b.dig_y + 0.5f - fy * 0.45f, float(aim) - 0.5f};
    return m;
}

// Keys that move along direction (mx, my) while looking along yaw.
uint8_t keys_toward(float yaw, float mx, float my) {
    float fx = std::cos(yaw), fy = std::sin(yaw);
    float forward = mx * fx + my * fy, right = mx * -fy + my * fx;
    uint8_t keys = 0;
    if (forward > 0.38f) keys |= INPUT_FORWARD;
    if (forward < -0.38f) keys |= INPUT_BACKWARD;
    if (right > 0.38f) keys |= INPUT_RIGHT;
    if (right < -0.38f) keys |= INPUT_LEFT;
    return keys;
}

void turn_towards(Bot& b, float yaw, float pitch, double dt) {
    float most = bot_skill_rules(b.skill).turn_rate * float(dt);
    b.yaw = wrap(b.yaw + std::clamp(wrap(yaw - b.yaw), -most, most));
    b.pitch = std::clamp(b.pitch + std::clamp(pitch - b.pitch, -most, most), -1.4f, 1.4f);
}

void look_at(Bot& b, const Slot& s, Vec3f at, double dt) {
    Vec3f eye = sight_eye(s.position, s.body.keys & INPUT_CROUCH);
    float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    turn_towards(b, std::atan2(dy, dx), std::atan2(-dz, std::hypot(dx, dy)), dt);
}

// The angle between where the bot looks and the point.
float aim_off(const Bot& b, const Slot& s, Vec3f at) {
    Vec3f eye = sight_eye(s.position, s.body.keys & INPUT_CROUCH);
    Vec3f d = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 1e-4f)) return 0;
    Vec3f l = look_of(b);
    float c = (d.x * l.x + d.y * l.y + d.z * l.z) / len;
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

// ---- One tick of one bot. ----

void fire(Bots& bots, Bot& b, Game* game, const Slot& s, uint8_t keys, uint8_t buttons, double now) {
    const float aim_jitter = bot_skill_rules(b.skill).aim_jitter;
    float jitter = b.engaged ? aim_jitter : aim_jitter * WALKING_AIM;
    const GunRules& gun = sim_gun(b.weapon);
    Vec3f eye = bot_eye(s), look = map_to_render_dir(look_of(b));
    for (int i = 0; i < gun.pellets; i++) {
        Vec3f dir = look;
        sim_spread_apply(&b.spread, &dir, gun.spread, b.weapon, keys, buttons);
        BotShot shot = bot_shot(game, b.slot, eye, dir, gun.reach);
        if (shot.victim >= 0 && game->slots[shot.victim].team != s.team)
            send(game, b, PacketHit{uint8_t(shot.victim), shot.part}, now);
    }
    b.magazine--;
    b.next_shot = now + gun.delay;
    b.aim_error.x += uniform(bots, -jitter, jitter);
    b.aim_error.y += uniform(bots, -jitter, jitter);
    // Thrown off by the shot, but a chest aim is brought back low.
    b.aim_error.z = b.aim_above == SIGHT_CHEST ? std::fabs(b.aim_error.z + uniform(bots, -jitter, jitter))
                                               : b.aim_error.z + uniform(bots, -jitter, jitter);
}

void reload_progress(Bot& b, Game* game, double now) {
    const GunRules& gun = sim_gun(b.weapon);
    if (!b.reloading) {
        bool empty = b.magazine == 0, low = !b.engaged && b.magazine * 3 < gun.magazine;
        if ((empty || low) && b.reserve > 0 && b.tool == TOOL_GUN && b.magazine < gun.magazine) {
            b.reloading = true;
            b.reload_done = now + gun.reload_time;
            send(game, b, PacketWeaponReload{uint8_t(b.slot), uint8_t(b.magazine), uint8_t(b.reserve)}, now);
        }
        return;
    }
    if (now < b.reload_done) return;
    if (gun.reload_per_shell) {
        b.magazine++;
        b.reserve--;
        if (b.magazine < gun.magazine && b.reserve > 0) b.reload_done = now + gun.reload_time;
        else b.reloading = false;
        return;
    }
    int n = std::min(gun.magazine - b.magazine, b.reserve);
    b.magazine += n;
    b.reserve -= n;
    b.reloading = false;
}

// What the bot makes of this tick's fight: the enemy in view, if any, and
// whether to shoot at it.
struct Fight {
    const Slot* enemy = nullptr;
    float enemy_d = 1e9f;        // blocks, horizontally
    Vec3f aim_point = {0, 0, 0}; // where it aims, with its error
    bool gun_empty = false;      // no bullets left at all
    bool carrying = false;       // it carries the enemy intel
    bool fighting = false;       // it shoots (or swings) at the enemy
};

// What the bot's hands do this tick.
struct Hands {
    uint8_t buttons = 0;
    bool shoot = false, swing = false, dig = false, throw_now = false;
};

// The start of a tick: a new life, the walk's record, a refill, looking
// around and the objective.
void take_stock(Bots& bots, Bot& b, Game* game, const Slot& s, double now) {
    if (!b.alive || b.life != s.lives) begin_life(bots, b, s, now);
    const GunRules& gun = sim_gun(b.weapon);

    float moved = horizontal(b.last_position, s.position[0], s.position[1]);
    if (moved < 5.0f) b.walked += moved; // more is a respawn or a correction, not a walk
    b.last_position[0] = s.position[0];
    b.last_position[1] = s.position[1];
    if (s.restocked_at != b.restocked_seen) {
        b.restocked_seen = s.restocked_at;
        b.magazine = gun.magazine;
        b.reserve = gun.reserve;
        b.reloading = false;
    }

    if (now >= b.next_look) {
        b.next_look = now + LOOK_INTERVAL;
        look_around(bots, b, game, s, now);
    }
    if (b.target >= 0 && !game_slot_fights(game->slots[b.target])) b.target = -1;
    if (now >= b.next_objective) {
        b.next_objective = now + OBJECTIVE_INTERVAL;
        if (game->mode->gamemode == PACKET_GAMEMODE_TC) tc_objective(bots, b, game, s, now);
        else ctf_objective(bots, b, game, s, now);
    }
}

// The enemy in view, and whether to stand and fight it (b.engaged).
Fight size_up(Bot& b, const Game* game, const Slot& s, double now, double dt) {
    Fight f;
    f.enemy = b.target >= 0 && now - b.last_seen <= LOOK_INTERVAL * 1.5 ? &game->slots[b.target] : nullptr;
    if (f.enemy) {
        f.enemy_d = std::hypot(f.enemy->position[0] - s.position[0], f.enemy->position[1] - s.position[1]);
        Vec3f p = sight_point(f.enemy->position, b.aim_above);
        f.aim_point = {p.x + b.aim_error.x, p.y + b.aim_error.y, p.z + b.aim_error.z};
        const double aim_settle = bot_skill_rules(b.skill).aim_settle;
        float settle = float(std::exp(-dt / (b.engaged ? aim_settle : aim_settle * WALKING_AIM)));
        if (now >= b.react_at) b.aim_error = {b.aim_error.x * settle, b.aim_error.y * settle, b.aim_error.z * settle};
    }
    f.gun_empty = b.magazine == 0 && b.reserve == 0;
    f.carrying = game->mode->gamemode == PACKET_GAMEMODE_CTF && (game->ctf.intel_flags & (1u << (1 - s.team))) &&
                 game->ctf.intel[1 - s.team].carrier == b.slot;
    // In range it fights. An attacker stops for enemies close by only and
    // shoots the others on its way; the intel's carrier never stops.
    f.fighting = f.enemy && (f.gun_empty ? f.enemy_d < MELEE_RANGE * 2 : f.enemy_d < FIGHT_RANGE[b.weapon]);
    bool ctf = game->mode->gamemode == PACKET_GAMEMODE_CTF;
    bool escorting = ctf && (game->ctf.intel_flags & (1u << (1 - s.team))) && !f.carrying;
    float stop_within = b.role == BOT_DEFEND || !ctf || escorting ? FIGHT_RANGE[b.weapon] : STOP_FOR;
    b.engaged = f.fighting && !f.carrying && f.enemy_d < stop_within;
    // The carrier keeps its eyes on its way (looking down, the rules climb
    // nothing) and fires only at what is in its face.
    if (f.carrying && f.enemy_d > CARRIER_FIGHTS) f.fighting = false;
    return f;
}

// Legs: sideways around the enemy it fights, else along its path or into
// the wall it digs through.
Motion legs(Bots& bots, Bot& b, const Game* game, const Slot& s, const Fight& f, double now) {
    Motion m;
    if (b.engaged) {
        if (now >= b.strafe_until) {
            b.strafe = uniform(bots, 0, 1) < 0.5f ? -1 : 1;
            b.strafe_until = now + uniform(bots, 0.6f, 1.6f);
        }
        float tx = f.enemy->position[0] - s.position[0], ty = f.enemy->position[1] - s.position[1];
        float td = std::max(1e-3f, std::hypot(tx, ty));
        tx /= td;
        ty /= td;
        // Sideways, closing in when its weapon wants it closer.
        float in = (b.weapon == WEAPON_SHOTGUN || f.gun_empty) ? 1.0f
                                                               : (td > FIGHT_RANGE[b.weapon] * 0.7f ? 0.6f : 0.0f);
        m.x = -ty * float(b.strafe) + tx * in;
        m.y = tx * float(b.strafe) + ty * in;
        float len = std::hypot(m.x, m.y);
        m.x /= len;
        m.y /= len;
    } else {
        if (!b.digging) m = follow_path(bots, b, game, s, now);
        if (b.digging) m = dig_through(b, game, s);
    }
    return m;
}

// Stuck: jump, step aside, then take another way.
void unstick(Bots& bots, Bot& b, const Slot& s, const Motion& m, double now) {
    if (now < b.stuck_check) return;
    bool wants_to_move = m.x != 0 || m.y != 0;
    float progress = horizontal(b.stuck_from, s.position[0], s.position[1]);
    if (wants_to_move && !m.dig && !b.engaged && progress < STUCK_DISTANCE) {
        b.stuck++;
        if (b.stuck == 1 || b.stuck == 3) b.jump_now = !s.body.in_air;
        if (b.stuck >= 4) {
            float a = uniform(bots, -PI, PI);
            b.goal[0] = std::clamp(s.position[0] + 10.0f * std::cos(a), 1.0f, SERVER_MAP_SIZE - 2.0f);
            b.goal[1] = std::clamp(s.position[1] + 10.0f * std::sin(a), 1.0f, SERVER_MAP_SIZE - 2.0f);
            b.goal_near = 2.0f;
            b.next_objective = now + DETOUR_SECONDS;
            b.path.clear();
            b.stuck = 0;
        }
    } else {
        b.stuck = 0;
    }
    b.stuck_from[0] = s.position[0];
    b.stuck_from[1] = s.position[1];
    b.stuck_check = now + STUCK_INTERVAL;
}

// The tool for what it is doing, taken out as a client would; true once it
// is raised.
bool take_tool(Bot& b, Game* game, const Slot& s, const Motion& m, const Fight& f, double now) {
    uint8_t want = TOOL_GUN;
    // The spade stays out between digs close together.
    bool digs_ahead = false;
    for (size_t i = b.step; !b.engaged && i < b.path.size() && i < b.step + 3; i++)
        digs_ahead |= b.path[i].move == NAV_DIG || b.path[i].move == NAV_DIG_UP;
    if (m.dig || (digs_ahead && b.tool == TOOL_SPADE)) want = TOOL_SPADE;
    else if (b.cooking) want = TOOL_GRENADE;
    else if (f.gun_empty) want = TOOL_SPADE;
    if (want == TOOL_GRENADE && s.grenades == 0) {
        b.cooking = false;
        want = TOOL_GUN;
    }
    if (want != b.tool) {
        b.tool = want;
        b.tool_ready = now + TOOL_RAISE_SECONDS;
        b.reloading = false;
        send(game, b, PacketSetTool{uint8_t(b.slot), want}, now);
    }
    return now >= b.tool_ready;
}

// Eyes: on the wall it digs, where the grenade goes, the enemy, or the way.
void eyes(Bot& b, const Slot& s, const Motion& m, const Fight& f, double now, double dt) {
    bool wants_to_move = m.x != 0 || m.y != 0;
    if (m.dig) look_at(b, s, m.dig_cell, dt);
    else if (b.cooking)
        turn_towards(b, std::atan2(b.grenade_target.y - s.position[1], b.grenade_target.x - s.position[0]),
                     b.grenade_pitch, dt);
    else if (f.enemy && now >= b.react_at && (f.fighting || !f.carrying)) look_at(b, s, f.aim_point, dt);
    else if (wants_to_move) turn_towards(b, std::atan2(m.y, m.x), 0, dt);
}

// The movement keys for the legs' direction as the eyes now look.
uint8_t keys_for(Bot& b, const Motion& m) {
    bool wants_to_move = m.x != 0 || m.y != 0;
    uint8_t keys = wants_to_move ? keys_toward(b.yaw, m.x, m.y) : 0;
    if (m.sprint && !b.engaged && !b.cooking) keys |= INPUT_SPRINT;
    if (b.jump_now) {
        keys |= INPUT_JUMP;
        b.jump_now = false;
    }
    return keys;
}

// Hands: the buttons of the tool in hand, and whether a shot, a swing, a
// dig or a throw happens now.
Hands hands(Bot& b, Game* game, const Slot& s, const Motion& m, const Fight& f, bool ready, double now) {
    Hands h;
    // In its first seconds the server takes no hit or throw from it: it holds its fire.
    if (game_slot_protected(s, now)) ready = false;
    if (b.tool == TOOL_GUN) {
        reload_progress(b, game, now);
        float tolerance = std::max(0.015f, std::atan2(0.35f, std::max(f.enemy_d, 1.0f)));
        if (f.fighting && ready && !b.reloading && b.magazine > 0 && now >= b.react_at &&
            aim_off(b, s, f.aim_point) < tolerance) {
            h.buttons |= BUTTON_PRIMARY;
            h.shoot = now >= b.next_shot;
        }
        if (b.engaged && b.weapon == WEAPON_RIFLE) h.buttons |= BUTTON_SECONDARY; // down the sights
    } else if (b.tool == TOOL_SPADE && ready) {
        if (m.dig) {
            h.buttons |= BUTTON_SECONDARY;
            if (b.next_dig < b.tool_ready) b.next_dig = now + SPADE_RULES.dig_delay; // the first pass arms the dig
            h.dig = now >= b.next_dig;
        } else if (f.enemy && f.enemy_d < MELEE_RANGE && now >= b.react_at) {
            h.buttons |= BUTTON_PRIMARY;
            h.swing = now >= b.next_swing;
        }
    } else if (b.tool == TOOL_GRENADE && ready && b.cooking) {
        if (b.cook_start < 0) b.cook_start = now; // the pin
        h.buttons |= BUTTON_PRIMARY;
        float yaw = std::atan2(b.grenade_target.y - s.position[1], b.grenade_target.x - s.position[0]);
        bool aimed = std::fabs(wrap(yaw - b.yaw)) < 0.1f && std::fabs(b.grenade_pitch - b.pitch) < 0.1f;
        h.throw_now = (aimed && now - b.cook_start >= GRENADE_COOK) || now - b.cook_start >= 2.0;
    }
    return h;
}

// What a client would send, in the order it would.
void send_as_client(Bots& bots, Bot& b, Game* game, const Slot& s, uint8_t keys, Hands h, double now) {
    Vec3f look = look_of(b);
    float turned = std::acos(std::clamp(look.x * b.sent_look.x + look.y * b.sent_look.y + look.z * b.sent_look.z,
                                        -1.0f, 1.0f));
    if (turned > LOOK_SENT) {
        send(game, b, PacketOrientationData{look.x, look.y, look.z}, now);
        b.sent_look = look;
    }
    if (keys != b.sent_keys) {
        send(game, b, PacketInputData{uint8_t(b.slot), keys}, now);
        b.sent_keys = keys;
    }
    if (h.throw_now) h.buttons &= uint8_t(~BUTTON_PRIMARY); // a grenade leaves the hand on the release
    if (h.buttons != b.sent_buttons) {
        send(game, b, PacketWeaponInput{uint8_t(b.slot), h.buttons}, now);
        b.sent_buttons = h.buttons;
    }
    if (h.shoot) fire(bots, b, game, s, keys, h.buttons, now);
    if (h.swing) {
        b.next_swing = now + SWING_INTERVAL;
        BotShot shot = bot_shot(game, b.slot, bot_eye(s), map_to_render_dir(look), SPADE_RULES.reach);
        if (shot.victim >= 0 && game->slots[shot.victim].team != s.team)
            send(game, b, PacketHit{uint8_t(shot.victim), HIT_MELEE}, now);
    }
    if (h.dig) {
        b.next_dig = now + SPADE_RULES.dig_delay;
        SimMap view = sim_map_of<blockmap_is_solid>(&game->map.blocks);
        BlockRay ray = sim_ray_block(view, bot_eye(s), map_to_render_dir(look), SPADE_RULES.reach);
        if (ray.hit && ray.cell.y > 1)
            send(game, b,
                 PacketBlockAction{uint8_t(b.slot), BLOCK_ACTION_SPADE, ray.cell.x, ray.cell.z,
                                   map_z_from_height(ray.cell.y)},
                 now);
        b.digs++;
    }
    if (h.throw_now) {
        float fuse = float(std::max(0.0, GRENADE_RULES.fuse - (now - b.cook_start)));
        Vec3f v = render_to_map_dir(s.body.velocity);
        send(game, b,
             PacketGrenade{uint8_t(b.slot), fuse, s.position[0], s.position[1], s.position[2], look.x + v.x,
                           look.y + v.y, look.z + v.z},
             now);
        b.cooking = false;
        b.next_grenade = now + GRENADE_PAUSE;
    }
    if (!s.alive) return; // its own grenade or a fall
    float dx = s.position[0] - b.sent_position[0], dy = s.position[1] - b.sent_position[1],
          dz = s.position[2] - b.sent_position[2];
    if (now - b.position_sent >= POSITION_INTERVAL && (dx * dx + dy * dy + dz * dz > 0.01f || turned > LOOK_SENT)) {
        send(game, b, PacketPositionData{s.position[0], s.position[1], s.position[2]}, now);
        std::copy(s.position, s.position + 3, b.sent_position);
        b.position_sent = now;
    }
}

void live(Bots& bots, Bot& b, Game* game, double now, double dt) {
    const Slot& s = game->slots[b.slot];
    take_stock(bots, b, game, s, now);
    Fight f = size_up(b, game, s, now, dt);
    Motion m = legs(bots, b, game, s, f, now);
    unstick(bots, b, s, m, now);
    bool ready = take_tool(b, game, s, m, f, now);
    eyes(b, s, m, f, now, dt);
    uint8_t keys = keys_for(b, m);
    Hands h = hands(b, game, s, m, f, ready, now);
    send_as_client(bots, b, game, s, keys, h, now);
}

} // namespace

const BotSkillRules& bot_skill_rules(BotSkill skill) { return SKILLS[skill < BOT_SKILLS ? skill : BOT_NORMAL]; }

bool bot_skill_named(const char* name, BotSkill* skill) {
    for (int i = 0; i < BOT_SKILLS; i++)
        if (std::strcmp(SKILLS[i].name, name) == 0) {
            *skill = BotSkill(i);
            return true;
        }
    return false;
}

std::string bot_name(int i) { return std::string("Bot ") + NAMES[((i % BOT_NAMES) + BOT_NAMES) % BOT_NAMES]; }

int bots_add(Bots* bots, Game* game, int count, uint32_t seed, double now) {
    bots->rng.seed(seed);
    int added = 0;
    for (int i = 0; i < count; i++) {
        int id = game_connect(game, now);
        if (id < 0) break;
        game->slots[id].bot = true;
        Bot b;
        b.slot = id;
        b.skill = bots->skill;
        std::vector<uint8_t> cached = packet_to_bytes(PacketMapCached{1});
        game_receive(game, id, cached.data(), cached.size(), now);

        int members[2] = {0, 0};
        for (const Slot& s : game->slots)
            if (s.phase == SLOT_JOINED && (s.team == 0 || s.team == 1)) members[s.team]++;
        int8_t team = members[1] < members[0] ? 1 : 0;
        float pick = uniform(*bots, 0, 1);
        b.weapon = pick < 0.4f ? WEAPON_RIFLE : pick < 0.75f ? WEAPON_SMG : WEAPON_SHOTGUN;
        for (float& p : b.preference) p = uniform(*bots, 0, 80);
        b.spread = std::uniform_int_distribution<uint32_t>(1, 0x7FFFFFFF)(bots->rng);
        PacketExistingPlayer join{};
        join.player_id = uint8_t(id);
        join.team = team;
        join.weapon = b.weapon;
        join.tool = TOOL_GUN;
        join.color = game->config.teams[team].color;
        join.name = bot_name(int(bots->bots.size()));
        send(game, b, join, now);
        if (game->slots[id].phase != SLOT_JOINED) {
            game_disconnect(game, id, now);
            break;
        }
        bots->bots.push_back(b);
        added++;
    }
    // The first bot of a team of five or more guards its intel; the others
    // attack by the middle and by both flanks in turn.
    int seen[2] = {0, 0}, total[2] = {0, 0};
    for (const Bot& b : bots->bots) total[game->slots[b.slot].team == 1]++;
    for (Bot& b : bots->bots) {
        int team = game->slots[b.slot].team == 1;
        int n = seen[team]++;
        bool guard = n == 0 && total[team] >= 5;
        b.role = guard ? BOT_DEFEND : BOT_ATTACK;
        int attacker = guard || total[team] < 5 ? n : n - 1;
        static constexpr float FLANKS[3] = {FLANK, -FLANK, 0.0f};
        b.flank = FLANKS[attacker % 3];
    }
    if (added) log_info("%d bots joined", added);
    return added;
}

void bots_tick(Bots* bots, Game* game, double now) {
    double dt = bots->last_tick < 0 ? 0.0 : std::clamp(now - bots->last_tick, 0.0, 0.25);
    bots->last_tick = now;
    bots->plans_left = PLANS_PER_TICK;
    for (size_t i = 0; i < bots->bots.size();) {
        Bot& b = bots->bots[i];
        const Slot& s = game->slots[b.slot];
        if (s.phase != SLOT_JOINED || !s.bot) {
            bots->bots.erase(bots->bots.begin() + long(i));
            continue;
        }
        if (s.alive && (s.team == 0 || s.team == 1)) live(*bots, b, game, now, dt);
        else b.alive = false;
        i++;
    }
}
