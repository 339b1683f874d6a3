#pragma once
// Recording a game from the server's side: what every client in the game was
// sent, as a demo the client plays (demo/demo.h, docs/demo-format.md). The
// packets that go to everyone in the game (or to everyone but the player they
// speak for) are written as they are queued; those meant for one player alone
// are not. A keyframe of the map and the players starts the file and follows
// every 10 s of game time; its recording player is 255, an id no player has,
// so a viewer watches from outside. One thread (the server loop) owns it.

#include "demo/demo.h"
#include "server/game.h"

#include <string>

struct ServerDemo {
    DemoWriter writer;
    bool open = false;
    double start = 0;         // game time of the demo's time 0
    double now = 0;           // game time of what is being queued (the loop sets it)
    double last_keyframe = 0;
    std::string dir, address; // as started, for the next map's demo
    bool failure_told = false;  // the writer's failure is logged once, when it happens
};

// The recording player's id in a server's demos.
constexpr uint8_t SERVER_DEMO_OBSERVER = 255;

// Starts a demo of the game's map in `dir` (made when missing), named
// "YYYY-MM-DD_HH-MM_<server>_<map>.demo", with a keyframe at time 0, and taps
// the game's outbox. False with the reason.
bool server_demo_start(ServerDemo* demo, Game* game, const std::string& dir, const std::string& address,
                       double now, std::string* error);
// Once a loop pass: a keyframe when 10 s have passed, then the file flushed.
// A write that failed (a full disk) is logged when it happens; nothing more
// is written to that demo.
void server_demo_tick(ServerDemo* demo, Game* game, double now);
// A new map is in play: while recording, the demo of the last one is finished
// and the new map's begins (in the same folder); a new one that cannot be
// made is logged, and the recording stops.
void server_demo_next_map(ServerDemo* demo, Game* game, double now);
// Writes the index and closes; the game's outbox is no longer tapped.
void server_demo_finish(ServerDemo* demo, Game* game, double now);
// The keyframe of the game as it is now (for tests).
DemoKeyframe server_demo_state(const Game* game);
