#pragma once
// The server's ENet host: accepts clients of protocol version 3 (refusing
// others), hands each one's packets to the game under its slot id, and ships
// what the game queues. One host, one channel, every packet reliable, range
// coder on as the clients have it. One thread (the server loop) owns it.

#include "server/game.h"

#include <cstdint>
#include <functional>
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
    // Asked before a client of the right version takes a slot, with its
    // numeric IPv4 address: 0 admits it, any other value is the disconnect
    // code it is refused with (the gate logs why). None admits everyone.
    std::function<uint32_t(const std::string& address)> gate;
};

// Binds a numeric IPv4 address ("0.0.0.0" for every interface) and a port (0:
// any free one). Room for max_players and a few more, so a full game can still
// answer "Server full". False with a message in *error.
bool connection_open(ServerConnection* connection, const char* bind_address, uint16_t port, int max_players,
                     std::string* error);
// Drops every peer without a goodbye and frees the host.
void connection_close(ServerConnection* connection);

// Waits up to timeout_ms for the first event, then takes every waiting one:
// connections, packets and disconnections go to the game, and what the game
// queues in answer is shipped before the next event (so a kicked peer's later
// packets can never reach a slot that someone else has taken).
void connection_service(ServerConnection* connection, Game* game, uint32_t timeout_ms, double now);
// The numeric IPv4 address of the client in slot id; empty for none (a bot).
std::string connection_address(const ServerConnection* connection, int id);
// Its round-trip time in milliseconds as the transport measures it; -1 for none.
int connection_ping(const ServerConnection* connection, int id);

// Queues the game's outbox on the peers and sends it.
void connection_ship(ServerConnection* connection, Game* game);
// Disconnects every client with code and waits up to wait_ms for them to go.
void connection_shutdown(ServerConnection* connection, Game* game, uint32_t code, uint32_t wait_ms);
