#pragma once
// LAN discovery for the server browser: "HELLOLAN" goes to every discovery
// port of the configured LAN address, and each JSON answer becomes a row with
// country "LAN", listed under the address and port the answer came from.
//
// Threads: the ping worker (net/ping.h) owns a LanDiscovery once started and
// is the only caller; nothing here locks. lan_read_reply is pure (any thread).

#include "net/server_entry.h"

#include <cstddef>
#include <cstdint>

constexpr int LAN_PORT_FIRST = 32882;
constexpr int LAN_PORT_LAST = 32891;
constexpr int LAN_RECEIVE_SIZE = 2048;

struct LanDiscovery {
    int socket = -1;      // an ENet socket (may broadcast), -1 when closed
    bool enabled = false; // an address was configured and resolves
    uint32_t host = 0;    // where "HELLOLAN" goes, network byte order
    int port_first = LAN_PORT_FIRST;
    int port_last = LAN_PORT_LAST;
    float sent_at = 0; // clock of the last lan_discover: a reply's ping counts from it
};

// Makes the non-blocking socket (any address, an ephemeral port, broadcast
// allowed) and resolves `address`: a loopback or unicast address, or the
// LAN's broadcast address when the user configured one; empty or null means
// no discovery, and one that does not resolve only disables it (logged).
// False when the socket cannot be made.
bool lan_open(LanDiscovery& lan, const char* address, int port_first, int port_last);
void lan_close(LanDiscovery& lan);

// Notes `now` as the discovery's time and, when enabled, sends "HELLOLAN" to
// each port of port_first .. port_last.
void lan_discover(LanDiscovery& lan, float now);

// Reads at most one waiting datagram; true with *row filled when it was a
// server's answer (lan_read_reply with now - sent_at). Never waits.
bool lan_receive(LanDiscovery& lan, float now, ServerEntry* row);

// An answer from (host, port): a JSON object (after an optional byte-order
// mark) with name, game_mode, map, players_current, players_max. Fills row
// with those, ping = ceil(seconds * 1000), identifier "kro://%u:%u" (host as
// one unsigned number) and country "LAN". False when it is not an object.
bool lan_read_reply(const char* data, size_t length, uint32_t host, uint16_t port, float seconds,
                    ServerEntry* row);
