#pragma once
// A game mode: the objectives and where players start, behind one table of
// hooks so the rules module and the join sequence never ask which mode runs.
// Capture the flag is server/ctf.cpp, territory control server/tc.cpp.
// Main thread (the server loop) only, like the Game it works on.

#include "server/game.h"

struct GameMode {
    const char* name;  // as the server list names it: "ctf", "tc"
    uint8_t gamemode;  // PacketStateData's gamemode value
    // Places the objectives on game->map (at game_init).
    void (*init)(Game* game);
    // Writes the mode data of the state data a joining player receives.
    void (*fill_state)(const Game* game, PacketStateData* state);
    // A spawn point of team 0 or 1 (map frame, the reference point of a standing body).
    void (*spawn_point)(Game* game, int8_t team, float out[3]);
    // Objectives that follow from where the players are: pickups, captures, a win.
    void (*tick)(Game* game, double now);
    // Where slot id may refill health, blocks, grenades and ammunition now.
    bool (*at_supply)(const Game* game, int id);
    // Slot id dies (still alive in the slot) or leaves (before the others hear of it):
    // what it carried goes back into play.
    void (*on_death)(Game* game, int id, double now);
    // A round was won: the objectives go back to where a round starts, and
    // every player hears where they are (rules_restart_round then respawns the players).
    void (*restart)(Game* game, double now);
};

// The owner of a territory that neither team holds.
constexpr uint8_t TEAM_NEUTRAL = 2;
// Blocks from an intel or base that count as touching it, and from a
// territory's point that count as standing on it (rules_near).
constexpr float CTF_REACH = 3.0f;
constexpr float TC_REACH = 5.0f;

extern const GameMode MODE_CTF;
extern const GameMode MODE_TC;

// The mode of a PacketStateData gamemode value; capture the flag for unknown ones.
const GameMode* mode_find(uint8_t gamemode);
// The mode a server list names ("ctf", "tc"), or null.
const GameMode* mode_named(const char* name);
