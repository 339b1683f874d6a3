#pragma once
// Votes to kick a player: one at a time, started by a player against another,
// answered by the other human players with /y or /n. It passes when
// votekick_percent of the human players other than the starter and the
// target say yes within the vote's time; the target is then kicked and its
// address banned for votekick_ban_minutes (also when it left during the
// vote). It fails when time runs out or the answers left cannot make it pass.
// Its start and its end reach everyone as a big message. Server loop only.

#include "server/game.h"

#include <bitset>
#include <string>

struct Server;

struct Vote {
    bool running = false;
    int starter = -1, target = -1;          // slots, valid while their serials match
    uint32_t starter_serial = 0, target_serial = 0;
    std::string starter_name, target_name, target_address, reason;
    double ends = 0;                        // on the server loop's clock
    std::bitset<GAME_MAX_SLOTS> yes, no;    // answers, by slot ...
    uint32_t voter_serial[GAME_MAX_SLOTS] = {}; // ... of these connections (one who left no longer counts)
};

// /votekick from slot id against slot target; replies to id when it cannot start.
void votes_start(Server* server, int id, int target, const std::string& reason, double now);
// /y (yes true) or /n from slot id.
void votes_answer(Server* server, int id, bool yes, double now);
// /cancel from slot id (the starter or an admin).
void votes_cancel(Server* server, int id, double now);
// Ends the vote when it has passed, cannot pass, ran out of time or lost its target.
void votes_tick(Server* server, double now);

// Human players who may answer the running vote, and the yes answers it needs.
int votes_eligible(const Server* server);
int votes_needed(const Server* server);
