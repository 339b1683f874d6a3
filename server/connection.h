#pragma once
// The server's ENet host: accepts clients of protocol version 3 (refusing
// others), hands each one's packets to the game under its slot id, and ships
// what the game queues: a join sequence in the pass it was queued in, the
// rest of the game's traffic with the next world update, so that all a
// client gets between two shares as few datagrams as ENet packs it in. One
// host, one channel, every packet reliable but what the game marks otherwise
// (world updates), range coder on as the clients have it. Each client's
// window of unacknowledged data grows with its round trip, so a map download
// runs at about the same rate near and far. One thread (the server loop)
// owns it.
//
// Strangers are kept in bounds before they cost a slot. Every datagram passes
// the host's intercept first, which answers the browsers' pings and LAN
// queries (a few a second per source, and a ceiling for all sources) and
// drops connection attempts beyond a rate per source address, beyond
// CONNECTION_HANDSHAKES_PER_ADDRESS unfinished handshakes from it, and beyond
// CONNECTION_JOINING_PER_ADDRESS connections from it that have not completed
// their join (the client has acknowledged its state data). Until then a
// connection that goes silent for CONNECTION_JOIN_SILENCE_MS is dropped;
// after it, one silent for CONNECTION_PLAY_SILENCE_MS, and the game frees its
// slot either way. Refusals are logged within a budget.

#include "server/game.h"
#include "server/guard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetAddress;

constexpr uint32_t PROTOCOL_VERSION = 3;
constexpr uint16_t SERVER_DEFAULT_PORT = 32887;
// Events one connection_service call handles at most, so a flood of packets
// cannot starve the game's tick; the rest wait for the next call.
constexpr int CONNECTION_EVENTS_PER_SERVICE = 4096;

// Peers beyond the players: for refusing with a reason ("Server full") and
// for the handshakes of joiners while the game is full of strangers' ones.
constexpr int CONNECTION_SPARE_PEERS = 16;
constexpr int CONNECTION_HANDSHAKES_PER_ADDRESS = 2;
constexpr int CONNECTION_JOINING_PER_ADDRESS = 4;
constexpr double CONNECTION_ATTEMPTS_PER_SECOND = 16, CONNECTION_ATTEMPT_BURST = 32; // per source address
constexpr uint32_t CONNECTION_HANDSHAKE_MS = 3000;     // for a client to answer the transport's handshake
constexpr uint32_t CONNECTION_JOIN_SILENCE_MS = 5000;  // before the join completes
constexpr uint32_t CONNECTION_PLAY_SILENCE_MS = 8000;  // after it: a dead link is noticed within 10 s
// The browsers' datagrams: per source, and for all sources together (which
// bounds what forged sources can make this server send to a victim).
constexpr double DATAGRAM_ANSWERS_PER_SECOND = 4, DATAGRAM_ANSWER_BURST = 8;
constexpr double DATAGRAM_ANSWERS_ALL_PER_SECOND = 256, DATAGRAM_ANSWERS_ALL_BURST = 512;

// What the connection knows of each of the host's peers (by index).
struct PeerWatch {
    uint32_t connect_id = 0; // the connection it describes (ENet's, new with each)
    uint32_t since = 0;      // ENet milliseconds when first seen
    bool active = false;
    bool joined = false;     // the client acknowledged its state data
};

struct ServerConnection {
    _ENetHost* host = nullptr;
    _ENetPeer* peers[GAME_MAX_SLOTS] = {}; // by slot id
    uint16_t port = 0;                     // the bound port (the one chosen when 0 was asked)
    // Asked before a client of the right version takes a slot, with its
    // numeric IPv4 address: 0 admits it, any other value is the disconnect
    // code it is refused with, and `why` the reason, logged with the other
    // refusals within their budget. None admits everyone.
    std::function<uint32_t(const std::string& address, std::string* why)> gate;
    std::vector<PeerWatch> watch;          // by peer index
    SourceMeters attempts = guard_meters(CONNECTION_ATTEMPTS_PER_SECOND, CONNECTION_ATTEMPT_BURST);
    SourceMeters answers = guard_meters(DATAGRAM_ANSWERS_PER_SECOND, DATAGRAM_ANSWER_BURST);
    RateMeter all_answers{DATAGRAM_ANSWERS_ALL_BURST, 0};
    LogBudget refusals;
    uint64_t shipped_ticks = 0;            // Outbox::world_updates at the last ship
};

// Binds a numeric IPv4 address ("0.0.0.0" for every interface) and a port (0:
// any free one). Room for max_players and CONNECTION_SPARE_PEERS more, so a
// full game can still answer "Server full". False with a message in *error.
bool connection_open(ServerConnection* connection, const char* bind_address, uint16_t port, int max_players,
                     std::string* error);
// Drops every peer without a goodbye and frees the host.
void connection_close(ServerConnection* connection);

// Waits up to timeout_ms for the first event, then takes every waiting one:
// connections, packets and disconnections go to the game. What the game
// queues in answer stays in its outbox for connection_ship, but a kick is
// carried out before the next event (so a kicked peer's later packets can
// never reach a slot that someone else has taken). Then drops the unfinished
// handshakes and the silent connections. now: seconds, the caller's monotonic
// clock (the meters' time).
void connection_service(ServerConnection* connection, Game* game, uint32_t timeout_ms, double now);
// The numeric IPv4 address of the client in slot id; empty for none (a bot).
std::string connection_address(const ServerConnection* connection, int id);
// Its round-trip time in milliseconds as the transport measures it; -1 for none.
int connection_ping(const ServerConnection* connection, int id);

// Whether a datagram that reached the game port asks for a new connection:
// addressed to no peer, its first command a whole CONNECT (only such a
// datagram makes ENet take a peer), and its connect id. A compressed one is
// read with range_coder (an ENet range coder's context; null: none).
bool connection_datagram_attempt(const uint8_t* data, size_t length, void* range_coder, uint32_t* connect_id);
// Answers a browser's datagram from source address (network byte order) on
// the host's socket, within the answer limits. True when it was one (answered
// or, past the limits, dropped); false for anything else (the game's
// traffic). The LAN listener's datagrams come here too.
bool connection_answer_datagram(ServerConnection* connection, const Game* game, const uint8_t* data, size_t length,
                                const struct _ENetAddress& from, double now);
// Queues the game's outbox on the peers and sends it: once a pass, after the
// game's tick. What waits for a send tick (see OutMessage::at_once) stays in
// the outbox until a world update has been queued.
void connection_ship(ServerConnection* connection, Game* game);
// Disconnects every client with code and waits up to wait_ms for them to go.
void connection_shutdown(ServerConnection* connection, Game* game, uint32_t code, uint32_t wait_ms);
