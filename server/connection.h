#pragma once
// The server's ENet host: accepts clients of protocol version 3 (refusing
// others), hands each one's packets to the game under its slot id, and ships
// what the game queues: a join sequence in the pass it was queued in, the
// rest of the game's traffic with the next world update, so that all a
// client gets between two shares as few datagrams as ENet packs it in. One host, one
// channel, every packet reliable but what the game marks otherwise (world
// updates), range coder on as the clients have it. Each client's window of
// unacknowledged data grows with its round trip, so a map download runs at
// about the same rate near and far. One thread (the server loop) owns it.

#include "server/game.h"

#include <cstdint>
#include <string>

struct _ENetHost;
struct _ENetPeer;

constexpr uint32_t PROTOCOL_VERSION = 3;
constexpr uint16_t SERVER_DEFAULT_PORT = 32887;
// Events one connection_service call handles at most, so a flood of packets
// cannot starve the game's tick; the rest wait for the next call.
constexpr int CONNECTION_EVENTS_PER_SERVICE = 4096;

struct ServerConnection {
    _ENetHost* host = nullptr;
    _ENetPeer* peers[GAME_MAX_SLOTS] = {}; // by slot id
    uint16_t port = 0;                     // the bound port (the one chosen when 0 was asked)
    uint64_t shipped_ticks = 0;            // Outbox::world_updates at the last ship
};

// Binds a numeric IPv4 address ("0.0.0.0" for every interface) and a port (0:
// any free one). Room for max_players and a few more, so a full game can still
// answer "Server full". False with a message in *error.
bool connection_open(ServerConnection* connection, const char* bind_address, uint16_t port, int max_players,
                     std::string* error);
// Drops every peer without a goodbye and frees the host.
void connection_close(ServerConnection* connection);

// Waits up to timeout_ms for the first event, then takes every waiting one:
// connections, packets and disconnections go to the game. What the game
// queues in answer stays in its outbox for connection_ship, but a kick is
// carried out before the next event (so a kicked peer's later packets can
// never reach a slot that someone else has taken).
void connection_service(ServerConnection* connection, Game* game, uint32_t timeout_ms, double now);
// Queues the game's outbox on the peers and sends it: once a pass, after the
// game's tick. What waits for a send tick (see OutMessage::at_once) stays in
// the outbox until a world update has been queued.
void connection_ship(ServerConnection* connection, Game* game);
// Disconnects every client with code and waits up to wait_ms for them to go.
void connection_shutdown(ServerConnection* connection, Game* game, uint32_t code, uint32_t wait_ms);
