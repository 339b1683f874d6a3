#pragma once
// LAN discovery: browsers send "HELLOLAN" to every port of LAN_FIRST_PORT ..
// LAN_LAST_PORT of their LAN address, so the server listens on the first free
// one of them. The answer goes out from the game port (through the game host's
// socket), because the browser lists a discovered server under the address and
// port the answer came from. One thread (the server loop) owns a LanListener.

#include "server/connection.h"

#include <cstdint>
#include <string>

constexpr uint16_t LAN_FIRST_PORT = 32882;
constexpr uint16_t LAN_LAST_PORT = 32891;

struct LanListener {
    int socket = -1; // an ENet socket (a descriptor here), -1 when closed
    uint16_t port = 0;

    LanListener() = default;
    LanListener(const LanListener&) = delete;
    LanListener& operator=(const LanListener&) = delete;
    ~LanListener();
};

// Binds a UDP socket on the numeric IPv4 address and the first free port of
// first..last (first = last = 0: any free port, for tests). False with a
// message in *error when every port is taken.
bool lan_open(LanListener* lan, const char* bind_address, uint16_t first, uint16_t last, std::string* error);
void lan_close(LanListener* lan);
// Answers the waiting discovery datagrams from the game host's socket, within
// the connection's answer limits (shared with the game port's); never waits.
// now: seconds, the caller's monotonic clock.
void lan_service(LanListener* lan, ServerConnection* connection, const Game* game, double now);
