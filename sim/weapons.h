#pragma once
// The figures of the guns and tools, written once for everyone who plays by
// them: the client's firing, reloading, digging and grenade cooking, the
// server's check of the hits it is told about and the damage they do, and the
// bots, which handle their guns as a client does. What a weapon looks and
// sounds like (names, recoil, the view model's kick, models) is the client's.
// Constants only; any thread.
//
// Seconds are doubles, the server's clock; the client converts them to its
// float clock before comparing. Reaches are in blocks from the eye along the
// view ray.

#include "sim/player_types.h"

#include <cstdint>

// Health a hit takes, by the body part it names (a player has 100).
struct BodyDamage {
    int head, torso, arms, legs;
};

// One gun, indexed by Weapon.
struct GunRules {
    int magazine;          // rounds a full magazine holds
    int reserve;           // spare rounds at spawn and at a refill
    double delay;          // seconds between shots, also with the trigger held
    int pellets;           // rays a shot casts, each a hit of its own
    float spread;          // how far each ray scatters (sim_spread_apply)
    double reload_time;    // seconds: the whole magazine, or one shell when reload_per_shell
    bool reload_per_shell; // shells go in one at a time, and a shot cuts the reload short
    float reach;           // how far a ray reaches, for bodies and blocks alike
    int block_damage;      // per ray, of a block's 100
    BodyDamage damage;     // per ray
};

inline constexpr GunRules GUN_RULES[3] = {
    // magazine, reserve, delay, pellets, spread, reload, per shell, reach, block, head/torso/arms/legs
    {10, 50, 0.5, 1, 0.006f, 2.5, false, 128.0f, 50, {100, 49, 33, 33}}, // WEAPON_RIFLE
    {30, 120, 0.1, 1, 0.012f, 2.5, false, 128.0f, 34, {75, 29, 18, 18}}, // WEAPON_SMG
    {6, 48, 1.0, 8, 0.024f, 0.5, true, 128.0f, 20, {37, 27, 16, 16}},    // WEAPON_SHOTGUN
};
inline constexpr GunRules NO_GUN = {};

// The rules of weapon 0..2; all zeros (no shots, no damage) for any other value.
constexpr const GunRules& sim_gun(int weapon) {
    return weapon >= 0 && weapon <= WEAPON_SHOTGUN ? GUN_RULES[weapon] : NO_GUN;
}

// The spade: a swing with the primary button (at bodies and blocks), a dig
// with the secondary (the block and the ones above and below it).
struct SpadeRules {
    double swing_delay; // seconds between swings while the button is held
    double dig_delay;   // seconds between digs; the first comes this long after the press
    float reach;        // for swings and digs alike
    int block_damage;   // per swing, of a block's 100
    int player_damage;  // per swing that meets a body, whatever part
};
inline constexpr SpadeRules SPADE_RULES = {0.2, 1.0, 4.0f, 50, 80};

// A grenade: cooked from the press, it goes off when its fuse runs out, in the
// hand if it is held that long.
struct GrenadeRules {
    double fuse;       // seconds from pulling the pin
    float full_radius; // blocks from the blast within which a body takes all its health
    float radius;      // beyond this nothing; linearly less in between
};
inline constexpr GrenadeRules GRENADE_RULES = {3.0, 1.5f, 6.0f};

// A tool just taken out, or a gun after a reload step, is lowered this long
// before it fires.
constexpr double TOOL_RAISE_SECONDS = 0.5;

// Health a hit of hit_kind (HitKind: 0..3 a gun's ray by body part, 4 the
// spade) takes when the hitter has `weapon`; 0 for values that do not exist.
constexpr int sim_hit_damage(int weapon, uint8_t hit_kind) {
    if (hit_kind == HIT_MELEE) return SPADE_RULES.player_damage;
    const BodyDamage& d = sim_gun(weapon).damage;
    switch (hit_kind) {
    case HIT_HEAD: return d.head;
    case HIT_TORSO: return d.torso;
    case HIT_ARMS: return d.arms;
    case HIT_LEGS: return d.legs;
    default: return 0;
    }
}
