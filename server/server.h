#pragma once
// A whole server: the game on its map and the host it listens with. Tests run
// one in their own process (server_step between their own work, on an
// ephemeral port); the program runs server_run until a signal.

#include "server/bot.h"
#include "server/connection.h"
#include "server/demo_record.h"
#include "server/game.h"
#include "server/hosting.h"
#include "server/http.h"
#include "server/lan.h"
#include "server/listing.h"
#include "server/options.h"

#include <atomic>
#include <string>

struct Server {
    Game game;
    Bots bots;
    ServerConnection connection;
    Listing listing;
    HttpServer http; // listening only with --http
    LanListener lan;
    Hosting hosting; // commands, votes, bans, statistics, rotation: started by server_start
    ServerDemo demo; // recording only with --record
};

// Serves the browser's documents for this server: the handler behind its HTTP port.
HttpResponse server_http_answer(Server* server, std::string_view path);
// Starts the browser's endpoints of a server whose connection and game are
// ready: the listing, HTTP on http_port (-1: none), LAN discovery on
// lan_first..lan_last (0..0: any free port; no LAN when lan is false).
bool server_open_browsing(Server* server, const char* bind_address, int http_port, bool lan, uint16_t lan_first,
                          uint16_t lan_last, const std::string& country, std::string* error);

// Loads or generates the map (the first of the rotation when options name no
// other), prepares the game, opens the database and starts listening. False
// with a message in *error. command_line is the program's arguments, applied
// again over the configuration file on /reload. A Server is large: keep it on
// the heap.
bool server_start(Server* server, const ServerOptions& options, std::string* error,
                  const std::vector<std::string>& command_line = {});
// One pass of the loop: network events for up to timeout_ms, then the bots
// and the tick, then what they queued goes out (a join sequence at once, the
// rest of the game's traffic with the next world update), then the browsers'
// requests.
void server_step(Server* server, uint32_t timeout_ms, double now);
// Runs on the monotonic clock until stop becomes true, then disconnects every
// client with "Server shutdown" and closes.
void server_run(Server* server, const std::atomic<bool>& stop);
// Says goodbye to every client, closes the host and finishes the database's
// writing (also done by server_run).
void server_shutdown(Server* server);

// Seconds on the monotonic clock.
double server_clock();
