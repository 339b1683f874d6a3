#include "server/combat.h"

#include "base/log.h"
#include "server/mode.h"
#include "server/outbox.h"
#include "server/rules.h"
#include "server/sight.h"
#include "sim/grenade.h"

#include <algorithm>
#include <cmath>

namespace {

// The network may hold packets back and deliver them together: this much of
// a weapon's firing, and at least two shots, may arrive at once.
constexpr double BURST_SECONDS = 0.6;
constexpr double SWING_BURST = 3;

// The middle of a standing body, below its reference point (map z grows down).
constexpr float BODY_MIDDLE = 0.9f;
// How far from where the thrower was last seen a grenade may start: positions
// are reported at most once a second, and a sprinting, falling body covers ground.
constexpr float GRENADE_ORIGIN_SLACK = 24.0f;
// A thrown grenade moves with the view direction (length 1) plus the thrower's own velocity.
constexpr float GRENADE_MAX_SPEED = 6.0f;

// How far a hit may reach from the shooter's eye beyond the weapon's own
// reach (a gun's view ray tests the players it passes within its reach
// horizontally): room for what the bodies moved while the hit was on its way.
constexpr float GUN_REACH_SLACK = 4.0f;
constexpr float SPADE_REACH_SLACK = 2.0f;
constexpr float BODY_POINTS[3] = {SIGHT_HEAD, SIGHT_CHEST, SIGHT_LEGS};
// How old a view of a body a hit may have been aimed at (seconds).
constexpr double HIT_LATENCY = 0.5;

double shot_cap(const GunRules& w) {
    return w.pellets * std::max(2.0, std::ceil(BURST_SECONDS / w.delay));
}

bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The places a body had: now, and its trail of the last half second, oldest last.
int places(const Slot& s, double now, const float* out[SLOT_TRAIL + 1]) {
    int n = 0;
    out[n++] = s.position;
    for (int i = 1; i <= s.trail_count; i++) {
        int k = (s.trail_next + SLOT_TRAIL - i) % SLOT_TRAIL;
        if (now - s.trail_at[k] > HIT_LATENCY) break;
        out[n++] = s.trail[k];
    }
    return n;
}

// Whether the shooter could have seen the victim, for a hit it claims. The
// client judged it on its own view, which shows the victim where the world
// updates (every 0.1 s) and the network's delay left it, and the server knows
// the shooter's eye as well as the movement rules follow that client between
// its reports. So every place the victim had over the last half second
// counts, at its head, chest and legs, seen from where the shooter is and
// where it was half a second ago: one clear line within reach is enough.
bool plausible(const Game* game, const Slot& s, const Slot& v, bool melee, double now) {
    const float* eyes[SLOT_TRAIL + 1];
    const float* targets[SLOT_TRAIL + 1];
    int shooter_places = places(s, now, eyes), victim_places = places(v, now, targets);
    const float* from[2] = {eyes[0], eyes[shooter_places - 1]};
    bool crouched = s.body.keys & INPUT_CROUCH;
    float reach = melee ? SPADE_RULES.reach + SPADE_REACH_SLACK : sim_gun(s.weapon).reach + GUN_REACH_SLACK;
    for (int e = 0; e < (shooter_places > 1 ? 2 : 1); e++) {
        Vec3f eye = sight_eye(from[e], crouched);
        for (int t = 0; t < victim_places; t++) {
            const float* p = targets[t];
            float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = melee ? p[2] - eye.z : 0.0f;
            if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
            for (float above : BODY_POINTS)
                if (sight_clear(&game->map, eye, sight_point(p, above))) return true;
        }
    }
    return false;
}

void explode(Game* game, const ServerGrenade& g, double now) {
    const float* p = g.position;
    // The cube around a blast just outside the map still reaches into it.
    bool reaches = p[0] >= -1 && p[0] < SERVER_MAP_SIZE + 1 && p[1] >= -1 && p[1] < SERVER_MAP_SIZE + 1 &&
                   p[2] >= -1 && p[2] < SERVER_MAP_DEPTH + 1;
    if (reaches) {
        int bx = int(std::floor(p[0])), by = int(std::floor(p[1])), bz = int(std::floor(p[2]));
        if (server_map_block_action(&game->map, BLOCK_ACTION_GRENADE, bx, by, bz, {0, 0, 0}) > 0) {
            uint8_t thrower = g.owner >= 0 ? uint8_t(g.owner) : SYSTEM_PLAYER_ID;
            std::vector<uint8_t> bytes =
                packet_to_bytes(PacketBlockAction{thrower, BLOCK_ACTION_GRENADE, bx, by, bz});
            rules_send_edit(game, bytes.data(), bytes.size());
        }
    }
    if (g.owner < 0) return;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (!game_slot_fights(s) || (s.team == g.team && id != g.owner)) continue;
        if (id != g.owner && game_slot_protected(s, now)) continue;
        float dx = s.position[0] - g.position[0], dy = s.position[1] - g.position[1];
        float dz = s.position[2] + BODY_MIDDLE - g.position[2];
        int damage = combat_grenade_damage(std::sqrt(dx * dx + dy * dy + dz * dz));
        if (damage > 0)
            combat_hurt(game, id, damage, g.owner, KILL_GRENADE, DAMAGE_KIND_PLAYER, g.position[0], g.position[1], now);
    }
}

} // namespace

const GunRules& combat_weapon(uint8_t weapon) { return sim_gun(weapon); }

int combat_damage(uint8_t weapon, uint8_t hit_kind) { return sim_hit_damage(weapon, hit_kind); }

int combat_grenade_damage(float distance) {
    const GrenadeRules& g = GRENADE_RULES;
    if (!(distance < g.radius)) return 0;
    if (distance <= g.full_radius) return PLAYER_HEALTH;
    float share = (g.radius - distance) / (g.radius - g.full_radius);
    return int(std::lround(PLAYER_HEALTH * share));
}

void combat_ready(Slot* s, double now) {
    const GunRules& w = combat_weapon(s->weapon);
    meter_fill(&s->shots, w.pellets ? shot_cap(w) : 0, now);
    meter_fill(&s->swings, SWING_BURST, now);
}

void combat_hit(Game* game, int shooter, uint8_t victim, uint8_t hit_kind, double now) {
    Slot& s = game->slots[shooter];
    if (!game_slot_fights(s) || victim >= GAME_MAX_SLOTS || victim == shooter || hit_kind > HIT_MELEE) return;
    const Slot& v = game->slots[victim];
    if (!game_slot_fights(v) || v.team == s.team) return;
    if (game_slot_protected(s, now) || game_slot_protected(v, now)) return;
    uint8_t kind = KILL_WEAPON;
    if (hit_kind == HIT_MELEE) {
        if (s.tool != TOOL_SPADE || !meter_take(&s.swings, 1.0 / SPADE_RULES.swing_delay, SWING_BURST, now))
            return;
        kind = KILL_SPADE;
    } else {
        const GunRules& w = combat_weapon(s.weapon);
        if (s.tool != TOOL_GUN || w.pellets == 0 || !meter_take(&s.shots, w.pellets / w.delay, shot_cap(w), now))
            return;
        if (hit_kind == HIT_HEAD) kind = KILL_HEADSHOT;
    }
    // After the pace: a flood of claims is cut short before the sight lines are walked.
    if (!plausible(game, s, v, hit_kind == HIT_MELEE, now)) {
        log_debug("player #%d claimed a hit on player #%d it could not have made", shooter, int(victim));
        return;
    }
    combat_hurt(game, victim, combat_damage(s.weapon, hit_kind), shooter, kind, DAMAGE_KIND_PLAYER, s.position[0],
                s.position[1], now);
}

void combat_hurt(Game* game, int victim, int amount, int killer, uint8_t kill_kind, uint8_t damage_kind,
                 float source_x, float source_y, double now) {
    Slot& v = game->slots[victim];
    if (!v.alive || amount <= 0) return;
    v.health = uint8_t(std::max(0, int(v.health) - amount));
    v.used_supplies = true;
    PacketSetHP hp{v.health, damage_kind, source_x, source_y};
    outbox_put(game, outbox_one(victim), hp);
    if (v.health == 0) combat_kill(game, victim, killer, kill_kind, now);
}

void combat_kill(Game* game, int victim, int killer, uint8_t kill_kind, double now) {
    Slot& v = game->slots[victim];
    if (!v.alive) return;
    double delay = std::clamp(game->config.respawn_seconds, 0.0, 255.0);
    PacketKillAction kill{uint8_t(victim), uint8_t(killer), kill_kind, uint8_t(std::ceil(delay))};
    outbox_put(game, game_in_game(game), kill);
    if (killer != victim && killer >= 0 && killer < GAME_MAX_SLOTS) game->slots[killer].kills++;
    game->mode->on_death(game, victim, now);
    v.alive = false;
    v.health = 0;
    v.keys = v.buttons = 0;
    v.respawn_at = now + delay;
    combat_log_kill(game, victim, killer, kill_kind);
}

const char* combat_kill_kind_name(uint8_t kind, uint8_t weapon) {
    switch (kind) {
    case KILL_WEAPON: return weapon == WEAPON_SMG ? "SMG" : weapon == WEAPON_SHOTGUN ? "shotgun" : "rifle";
    case KILL_HEADSHOT: return "headshot";
    case KILL_SPADE: return "spade";
    case KILL_GRENADE: return "grenade";
    case KILL_FALL: return "fall";
    case KILL_TEAM_CHANGE: return "team change";
    case KILL_WEAPON_CHANGE: return "weapon change";
    default: return "unknown";
    }
}

void combat_log_kill(const Game* game, int victim, int killer, uint8_t kill_kind) {
    const Slot& v = game->slots[victim];
    const bool other = killer != victim && killer >= 0 && killer < GAME_MAX_SLOTS;
    const uint8_t weapon = other ? game->slots[killer].weapon : v.weapon;
    const char* kind = combat_kill_kind_name(kill_kind, weapon);
    if (other) {
        const Slot& k = game->slots[killer];
        if (kill_kind == KILL_HEADSHOT)
            log_info("player #%d \"%s\" killed player #%d \"%s\" (headshot, %s)", killer, k.name.c_str(), victim,
                     v.name.c_str(), combat_kill_kind_name(KILL_WEAPON, weapon));
        else
            log_info("player #%d \"%s\" killed player #%d \"%s\" (%s)", killer, k.name.c_str(), victim, v.name.c_str(),
                     kind);
    } else if (kill_kind == KILL_TEAM_CHANGE || kill_kind == KILL_WEAPON_CHANGE) {
        log_info("player #%d \"%s\" respawns (%s)", victim, v.name.c_str(), kind);
    } else {
        log_info("player #%d \"%s\" killed itself (%s)", victim, v.name.c_str(), kind);
    }
}

bool combat_throw(Game* game, int id, const PacketGrenade& r, double now) {
    Slot& s = game->slots[id];
    if (!game_slot_fights(s) || s.tool != TOOL_GRENADE || s.grenades == 0 || game_slot_protected(s, now)) return false;
    if (!finite3(r.x, r.y, r.z) || !finite3(r.vx, r.vy, r.vz) || !std::isfinite(r.fuse)) return false;
    if (r.fuse < 0 || r.fuse > GRENADE_MAX_FUSE) return false;
    if (r.vx * r.vx + r.vy * r.vy + r.vz * r.vz > GRENADE_MAX_SPEED * GRENADE_MAX_SPEED) return false;
    float dx = r.x - s.position[0], dy = r.y - s.position[1], dz = r.z - s.position[2];
    if (dx * dx + dy * dy + dz * dz > GRENADE_ORIGIN_SLACK * GRENADE_ORIGIN_SLACK) return false;
    s.grenades--;
    s.used_supplies = true;
    game->grenades.push_back({id, s.team, now + r.fuse, now, {r.x, r.y, r.z}, {r.vx, r.vy, r.vz}});
    return true;
}

void combat_tick(Game* game, double now) {
    SimMap map = sim_map_of<blockmap_is_solid>(&game->map.blocks);
    // A blast never throws a grenade, so the list only shrinks in here.
    for (size_t i = 0; i < game->grenades.size();) {
        ServerGrenade& g = game->grenades[i];
        double until = std::min(now, g.explode_at);
        if (g.flown_to + GRENADE_STEP_SECONDS <= until) {
            Vec3f pos = map_to_render_point({g.position[0], g.position[1], g.position[2]});
            Vec3f vel = map_to_render_dir({g.velocity[0], g.velocity[1], g.velocity[2]});
            while (g.flown_to + GRENADE_STEP_SECONDS <= until) {
                g.flown_to += GRENADE_STEP_SECONDS;
                sim_grenade_step(map, &pos, &vel);
            }
            Vec3f p = render_to_map_point(pos), v = render_to_map_dir(vel);
            g = {g.owner, g.team, g.explode_at, g.flown_to, {p.x, p.y, p.z}, {v.x, v.y, v.z}};
        }
        if (now >= g.explode_at) {
            ServerGrenade blast = g;
            game->grenades.erase(game->grenades.begin() + long(i));
            explode(game, blast, now);
        } else {
            i++;
        }
    }
}

void combat_leave(Game* game, int id) {
    for (ServerGrenade& g : game->grenades)
        if (g.owner == id) g.owner = -1;
}
