#pragma once
// The rules of play, called by the game module: what each packet of a player
// who has the state data does, spawning, and what happens with time
// (respawns, grenades, objectives, restocking, world updates). Fighting is
// server/combat.h, the objectives of the running mode server/mode.h; this
// module checks and relays everything else. rules_receive gets every packet a
// player sends once in the game, rules_tick runs on every game tick (on the
// caller's clock), so they can run faster than real time for bot tests.

#include "server/game.h"

// What a player starts a life with, and the most a restock brings.
constexpr uint8_t PLAYER_HEALTH = 100;
constexpr uint8_t PLAYER_BLOCKS = 50;
constexpr uint8_t PLAYER_GRENADES = 3;
// A standing body reaches this far below its reference point (its feet).
constexpr float PLAYER_FEET = MOVE_FEET;
// Map z from which blocks are ground: never removed, never built on.
constexpr int GROUND_LAYER_Z = SERVER_MAP_DEPTH - 2;

// Prepares the running mode's objects on the map.
void rules_init(Game* game);
// One packet from slot id, which has received the state data, decoded and
// admitted by the game module (its size, sender and rate checked). Each
// applies what the slot's state allows and ignores the rest; those passed on
// go to the other players as the record stands after the call.
void rules_receive(Game* game, int id, const PacketPositionData& record, double now);
void rules_receive(Game* game, int id, const PacketOrientationData& record, double now);
void rules_receive(Game* game, int id, const PacketInputData& record, double now);
void rules_receive(Game* game, int id, PacketWeaponInput& record, double now); // keeps the two known buttons
void rules_receive(Game* game, int id, const PacketHit& record, double now);
void rules_receive(Game* game, int id, const PacketGrenade& record, double now);
void rules_receive(Game* game, int id, const PacketSetTool& record, double now);
void rules_receive(Game* game, int id, const PacketSetColor& record, double now);
void rules_receive(Game* game, int id, const PacketExistingPlayer& record, double now);
void rules_receive(Game* game, int id, const PacketBlockAction& record, double now);
void rules_receive(Game* game, int id, const PacketBlockLine& record, double now);
void rules_receive(Game* game, int id, const PacketChatMessage& record, double now);
void rules_receive(Game* game, int id, const PacketWeaponReload& record, double now);
void rules_receive(Game* game, int id, const PacketChangeTeam& record, double now);
void rules_receive(Game* game, int id, const PacketChangeWeapon& record, double now);
void rules_tick(Game* game, double now);
// Slot id is about to be freed (it has joined): what it carried is dropped
// and its grenades in flight lose their thrower.
void rules_leave(Game* game, int id, double now);

// Slot id, which had joined before a map change and now has the new map's
// state data, is in the game again with its name, team and weapon, and spawns.
void rules_rejoin(Game* game, int id, double now);

// A round was won: the mode puts its objectives back (GameMode::restart) and
// every player on a team starts a new life on its own side at once.
void rules_restart_round(Game* game, double now);

// Helpers the modes and combat share.
// Dry ground near map column (x, y): the column's centre and its top block's z.
void rules_place_on_ground(const Game* game, int x, int y, float out[3]);
// A spawn point in the map area [x0, x1) x [y0, y1): dry ground near a random
// column of it, or, when that column is further than the search from any (a
// wide lake), a random dry column of the area; water only when the area has no
// dry land. The centre of the column and its top block's z.
void rules_place_in_area(Game* game, int x0, int y0, int x1, int y1, float out[3]);
// The same, preferring solid land (the top and LAND_DEPTH blocks below it
// solid) over a ledge, a bridge or a floating island; falls back to
// rules_place_on_ground when there is none within the search.
void rules_place_on_land(const Game* game, int x, int y, float out[3]);
// z of the first solid block at or below map z `from` in the column under (x, y)
// (SERVER_MAP_DEPTH - 1 when there is none).
int rules_ground_below(const Game* game, float x, float y, float from);
// Whether a live player stands within `reach` blocks (horizontally, and as far
// between its feet and the point's z) of a map point.
bool rules_near(const Slot& slot, const float point[3], float reach);
// A big moment told to everyone in the game as a big message across the
// screen: good news (yellow, with the first beep) to the players of
// good_team, bad news (red, with the second beep) to those of the other team,
// plain (white) to spectators and to everyone when good_team is neither 0 nor
// 1. Keep the text short: it is drawn large.
void rules_announce(Game* game, int good_team, const std::string& text);
// The square of the map's letter-and-digit grid (eight by eight squares of
// 64 blocks, as the map view labels them) holding the map column (x, y): "A1" to "H8".
std::string rules_grid_square(float x, float y);
// A team's name for messages and the log ("Spectator" for neither team).
const char* rules_team_name(const Game* game, int team);
// A block edit (whole packet) to everyone in the game, and kept for the
// players whose map download has not reached the state data. A build or a
// line of `builder` (a slot id) is kept with the colour it had then: the
// player may have picked another by the time the kept edits go out.
void rules_send_edit(Game* game, const uint8_t* bytes, size_t length, int builder = -1);
