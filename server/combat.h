#pragma once
// Fighting: what a hit does by weapon and body part, health and deaths, and
// grenades from the throw to the blast. The clients decide what they hit and
// say so (the hit packet); the server checks that such a hit could have been
// made now and applies it. Main thread (the server loop) only.
//
// What a hit does by weapon and body part, and a grenade's blast, are the
// shared rules of sim/weapons.h: the blast takes all of a body's health
// within GrenadeRules::full_radius of it, falling off linearly to nothing at
// radius; it hurts the thrower and the other team, never the thrower's team
// mates.

#include "server/game.h"
#include "sim/weapons.h"

// PacketSetHP's kind for damage that no player dealt (a fall).
constexpr uint8_t DAMAGE_KIND_OTHER = 0;
// The longest fuse a client may send: the longest it holds one, and some slack.
constexpr float GRENADE_MAX_FUSE = static_cast<float>(GRENADE_RULES.fuse) + 0.1f;

// The rules of weapon (0..2), which say how fast it may hit: one shot per
// delay, each shot up to `pellets` hits. All zeros for any other value.
const GunRules& combat_weapon(uint8_t weapon);

// Health a hit of hit_kind (0..4) takes from its victim when the shooter has
// `weapon`; 0 for kinds and weapons that do not exist.
int combat_damage(uint8_t weapon, uint8_t hit_kind);
// Health a grenade takes from a body whose middle is `distance` blocks from the blast.
int combat_grenade_damage(float distance);

// A fresh life may shoot and swing at once.
void combat_ready(Slot* slot, double now);

// A hit packet from slot `shooter`: ignored unless the shooter is alive on a
// team and holds the tool the hit kind needs (gun for 0..3, spade for 4), the
// victim is alive on the other team, neither is in its first
// SPAWN_PROTECTION_SECONDS (game_slot_protected), the shooter's weapon could have fired
// that often (combat_weapon; the spade at its swing delay), and the victim was
// in reach and in sight of the shooter's eye: within the weapon's reach and
// some slack (horizontally for a gun), with no block on a line from the eye
// (now or half a second ago) to its head, chest or legs (now or at any place
// of its last half second). The slack is for latency: the client saw the
// victim where the server had it a moment before.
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

// What the log calls a kill kind: "rifle", "SMG" or "shotgun" by the
// killer's weapon for a plain shot, else "headshot", "spade", "grenade",
// "fall", "team change", "weapon change".
const char* combat_kill_kind_name(uint8_t kill_kind, uint8_t weapon);
// Logs a kill as combat_kill does: who killed whom and how, and a death of
// the victim's own doing (its own grenade, a fall, a team or weapon change).
void combat_log_kill(const Game* game, int victim, int killer, uint8_t kill_kind);

// A grenade packet from slot id (alive on a team): accepted when it holds the
// grenade tool, has one left, is past its spawn protection, and the packet
// is sane (finite, a fuse of 0 to GRENADE_MAX_FUSE, thrown from near where
// the player was seen). Records the grenade to go off after its fuse; true
// when it should be relayed.
bool combat_throw(Game* game, int id, const PacketGrenade& grenade, double now);
// Grenades fly by the shared flight rules in their fixed steps; those whose
// fuse ran out go off: the 3 x 3 x 3 cube around the blast's block goes (a
// grenade block action to everyone) and the bodies near it are hurt, but
// for players in their spawn protection other than the thrower.
void combat_tick(Game* game, double now);
// Slot id leaves: its grenades still go off, but hurt nobody.
void combat_leave(Game* game, int id);
