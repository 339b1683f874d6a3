#pragma once
// Fighting: what a hit does by weapon and body part, health and deaths, and
// grenades from the throw to the blast. The clients decide what they hit and
// say so (the hit packet); the server checks that such a hit could have been
// made now and applies it. Main thread (the server loop) only.
//
// Damage per hit (health 100):
//
//     hit kind     head   torso   arms   legs
//     rifle         100      49     33     33   a head shot kills, two body shots do not
//     SMG            75      29     18     18
//     shotgun        37      27     16     16   per pellet: 8 pellets a shot
//     spade          80 whatever part it meets
//
// A grenade deals 100 to a body whose middle is within GRENADE_FULL_RADIUS of
// the blast, falling off linearly to nothing at GRENADE_RADIUS; it hurts the
// thrower and the other team, never the thrower's team mates.

#include "server/game.h"

constexpr int SPADE_DAMAGE = 80;
// PacketSetHP's kind for damage that no player dealt (a fall).
constexpr uint8_t DAMAGE_KIND_OTHER = 0;
constexpr float GRENADE_FULL_RADIUS = 1.5f; // blocks
constexpr float GRENADE_RADIUS = 6.0f;
constexpr float GRENADE_MAX_FUSE = 3.1f;    // seconds: the longest a client holds one, and some slack

// How fast a weapon may hit: one shot per delay, each shot up to `pellets` hits.
struct WeaponRules {
    double delay; // seconds between shots
    int pellets;
};
// The rules of weapon (0..2); a zero record for any other value.
WeaponRules combat_weapon(uint8_t weapon);

// Health a hit of hit_kind (0..4) takes from its victim when the shooter has
// `weapon`; 0 for kinds and weapons that do not exist.
int combat_damage(uint8_t weapon, uint8_t hit_kind);
// Health a grenade takes from a body whose middle is `distance` blocks from the blast.
int combat_grenade_damage(float distance);

// A fresh life may shoot and swing at once.
void combat_ready(Slot* slot, double now);

// A hit packet from slot `shooter`: ignored unless the shooter is alive on a
// team and holds the tool the hit kind needs (gun for 0..3, spade for 4), the
// victim is alive on the other team, the shooter's weapon could have fired
// that often (combat_weapon; spade swings every 0.2 s), and the victim was in
// reach and in sight of the shooter's eye: within 132 blocks horizontally
// for a gun, 6 for the spade, with no block on a line from the eye (now or
// half a second ago) to its head, chest or legs (now or at any place of its
// last half second). The slack is for latency: the client saw the victim
// where the server had it a moment before.
void combat_hit(Game* game, int shooter, uint8_t victim, uint8_t hit_kind, double now);

// Takes `amount` health from a live player: the new health goes to the victim
// with the damage's kind (DAMAGE_KIND_PLAYER or _OTHER) and map position (x,
// y); at 0 the victim is killed by `killer` with kill_kind.
void combat_hurt(Game* game, int victim, int amount, int killer, uint8_t kill_kind, uint8_t damage_kind,
                 float source_x, float source_y, double now);
// Kills a live player: the kill action to everyone, the killer's kill count,
// what the mode does with the dead (dropping the intel), and the respawn after
// GameConfig::respawn_seconds.
void combat_kill(Game* game, int victim, int killer, uint8_t kill_kind, double now);

// A grenade packet from slot id (alive on a team): accepted when it holds the
// grenade tool, has one left, and the packet is sane (finite, a fuse of 0 to
// GRENADE_MAX_FUSE, thrown from near where the player was seen). Records the
// grenade to go off after its fuse; true when it should be relayed.
bool combat_throw(Game* game, int id, const PacketGrenade& grenade, double now);
// Grenades fly by the shared flight rules in 1/60 s steps; those whose fuse
// ran out go off: the 3 x 3 x 3 cube around the blast's block goes (a grenade
// block action to everyone) and the bodies near it are hurt.
void combat_tick(Game* game, double now);
// Slot id leaves: its grenades still go off, but hurt nobody.
void combat_leave(Game* game, int id);
