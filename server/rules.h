#pragma once
// The rules of play, called by the game module: what each packet of a player
// who has the state data does, spawning, and what happens with time (respawns,
// world updates). Combat (hits, damage, kills), the intel and territories
// belong here too: rules_receive gets every packet a player sends once in the
// game, rules_tick runs on every game tick (on the caller's clock), so they
// can run faster than real time for bot tests.

#include "server/game.h"

// Places the mode's objects on the map (capture the flag: each side's intel
// and base on the surface of its quarter).
void rules_init(Game* game);
// One packet (its id, then the payload after it) from slot id, which has
// received the state data.
void rules_receive(Game* game, int id, uint8_t packet_id, const uint8_t* payload, size_t length, double now);
void rules_tick(Game* game, double now);
