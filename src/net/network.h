#pragma once
// The game server connection: one ENet client host with one peer and one
// channel, the per-second traffic figures, the dispatch of received packets by
// their id byte through network_handlers, and the local player's state sent at
// its rates. Everything here runs on the main thread: in the frame loop
// (network_update), in network_connect (the command line, the server browser)
// and at exit (network_disconnect).
//
// Packets are whole ENet packets: one id byte, then the payload that the
// protocol library's records describe (protocol/protocol.h). Handlers get the
// payload without the id.

#include "protocol/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One second of traffic: bytes sent and received (id bytes included) and the
// transport's round-trip estimate in milliseconds at the start of the second.
struct NetworkStats {
    int sent;
    int received;
    int ping;
};
constexpr int NETWORK_HISTORY = 40;
// Newest first; entry 0 is the second in progress. Cleared by every connection
// attempt. The in-game screen draws it.
extern NetworkStats traffic_history[NETWORK_HISTORY];

// The reason a server gave before closing the connection (a system chat
// message from player 255), at most 16 characters; empty after every
// connection attempt.
constexpr size_t DISCONNECT_REASON_MAX = 16;
extern char disconnect_reason[DISCONNECT_REASON_MAX + 1];

// A received packet's handler: payload (after the id byte) and its length. A
// handler must not read past payload + length.
using NetworkHandler = void (*)(const uint8_t* payload, size_t length);
extern NetworkHandler network_handlers[256];

// The host part of an address is copied into a buffer of this size; a longer
// one is refused (address_parse, net/address.h).
constexpr size_t NETWORK_HOST_SIZE = 32;

// Start-up: the transport library, the client host (1 peer, 1 channel, no
// bandwidth limits, range-coder compression) and the handler table. A host
// that cannot be created is logged; every connection attempt then fails.
void network_init();

// Starts connecting to "kro://<host>[:<port>]" (anything before "kro://" is
// ignored): a dotted host or a name as it stands, a dotless host as one
// decimal number whose lowest byte is the address's first. Ends a current
// connection gracefully first. The attempt then runs in network_update, frame
// by frame, so the window keeps drawing: protocol version 3, then 4 if the
// server refuses or closes within a second. Each version waits up to 2.5 s
// for the server's answer ("No response" notification when none comes); once
// answered, the connection is settled as soon as the server sends a packet
// (it accepted the version), or after a second without a refusal. False, with
// nothing started, when the address is not usable (nothing is logged when
// "kro://" is missing) or the host does not resolve.
bool network_connect_start(const char* address);
// True from network_connect_start until the attempt has ended: connected
// (network_connected) or failed (the reason is in the notification).
bool network_connecting();
// Gives the attempt up at once (the player pressed Escape): a goodbye without
// waiting when the server had answered, nothing shown. Nothing when no
// attempt is running.
void network_connect_cancel();
// Where the attempt (or the connection) goes: host text and port, for the
// "Connecting to" screen. Empty before the first attempt.
const char* network_connect_host();
int network_connect_port();

// network_connect_start, then network_update until the attempt has ended (up
// to 2 x 2.5 s, plus a second of settling): for callers without a window
// to keep drawing (tests, tools). True when connected.
bool network_connect(const char* address);

bool network_connected();
// The server has spawned the local player (create-player packet); cleared by
// a map start, a new connection and a disconnection.
bool network_joined();
void network_set_joined(bool joined);

// Once per frame: advances a connection attempt, rotates the traffic figures
// every second, handles the waiting transport events (packets through
// network_dispatch; a disconnection during play switches to the server browser
// through network_on_disconnect and shows the reason for 10 s; a time-out
// reads "Connection lost"), gives up a map download that has received nothing
// for MAP_STALL_SECONDS ("Map download stalled", back to the browser), then
// sends the local player's changed state. Events are handled for at most 4 ms
// of a frame, and none while a received map is being decompressed
// (net/map_transfer.h); the rest wait, in order, for the next frames. Returns 0
// in the frame that handled a disconnection (the rest of the frame's network
// work waits), else 1, also while not connected.
int network_update();

// One received packet, id byte first, through the handler table; an id without
// a handler is logged and dropped. network_update uses it for every packet;
// tests and the fuzz target feed it directly.
void network_dispatch(const uint8_t* packet, size_t length);

// Queues id + payload as one reliable packet on channel 0 (sent at the next
// service) and counts it; nothing while not connected.
void network_send(uint8_t id, const void* payload, size_t length);

// Encodes a record of the protocol library and sends it; false when not
// connected or the record cannot be encoded.
template <class T> bool network_send_record(const T& record) {
    if (!network_connected()) return false;
    std::vector<uint8_t> payload(packet_size(record));
    size_t length = 0;
    if (!packet_encode(record, payload.data(), payload.size(), &length)) return false;
    network_send(T::ID, payload.data(), length);
    return true;
}

// Ends the connection gracefully: a disconnect request (data 0), then waits
// of up to 3 s each for its confirmation, dropping packets that still arrive;
// a wait without any event resets the peer. An attempt still waiting for the
// server's answer is given up at once. Nothing while not connected.
// network_connect_start and the process exit use it.
void network_disconnect();

// "kro://HOST:PORT" of the server connected to (or being connected to); "" when none.
std::string network_server_address();

// The transport's round-trip estimate in milliseconds; 0 while not connected.
int network_ping();

// Called when a connection in play ends without the player leaving (the server
// closed it, it timed out, the map download stalled), after the connection is
// marked gone and before the reason is shown: app switches to the server
// browser. May stay empty.
extern void (*network_on_disconnect)();

// What the client answers a version request with: letter 'P', version 0.1.5,
// "Pitchmoor (<operating system>) <seven hex digits of the build>".
PacketVersionResponse network_version_response();
// What the client answers a server's extension list with.
PacketExtInfo network_ext_info_reply();
