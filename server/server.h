#pragma once
// A whole server: the game on its map and the host it listens with. Tests run
// one in their own process (server_step between their own work, on an
// ephemeral port); the program runs server_run until a signal.

#include "server/connection.h"
#include "server/game.h"
#include "server/options.h"

#include <atomic>
#include <string>

struct Server {
    Game game;
    ServerConnection connection;
};

// Loads or generates the map, prepares the game and starts listening. False
// with a message in *error. A Server is large: keep it on the heap.
bool server_start(Server* server, const ServerOptions& options, std::string* error);
// One pass of the loop: network events for up to timeout_ms, then the tick,
// then whatever the tick queued goes out.
void server_step(Server* server, uint32_t timeout_ms, double now);
// Runs on the monotonic clock until stop becomes true, then disconnects every
// client with "Server shutdown" and closes.
void server_run(Server* server, const std::atomic<bool>& stop);
// Says goodbye to every client and closes the host (also done by server_run).
void server_shutdown(Server* server);

// Seconds on the monotonic clock.
double server_clock();
