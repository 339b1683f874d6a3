/*
 * Binds a UDP socket for discovery datagrams and drains it a bounded number at a time. Each
 * datagram is handed with its sender's address to the connection, so this socket only receives.
 * Until lan_open succeeds, lan_service returns at once.
 */
#include "server/lan.h"

#include <enet/enet.h>

namespace {

constexpr int DATAGRAMS_PER_SERVICE = 64; // a flood cannot hold the loop
constexpr size_t DATAGRAM_MAX = 512;

} // namespace

// The listener must be closed on entry, since its socket is overwritten without being destroyed;
// on failure it is left untouched.
bool lan_open(LanListener* lan, const char* bind_address, uint16_t first, uint16_t last, std::string* error) {
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, bind_address) != 0) {
        *error = std::string("not a numeric IPv4 address: ") + bind_address;
        return false;
    }
    // The counter is wider than a port: with last = 65535 a uint16_t would wrap to 0 and the loop
    // would not end.
    for (uint32_t port = first; port <= last; port++) {
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (s == ENET_SOCKET_NULL) break;
        address.port = uint16_t(port);
        if (enet_socket_bind(s, &address) == 0 && enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1) == 0) {
            // Asks for the bound port, because binding port 0 lets the system choose one.
            ENetAddress bound{};
            enet_socket_get_address(s, &bound);
            lan->socket = int(s);
            lan->port = bound.port;
            return true;
        }
        enet_socket_destroy(s);
    }
    *error = "no free port for LAN discovery on " + std::string(bind_address) + " from " + std::to_string(first) +
             " to " + std::to_string(last);
    return false;
}

LanListener::~LanListener() { lan_close(this); }

void lan_close(LanListener* lan) {
    if (lan->socket >= 0) enet_socket_destroy(ENetSocket(lan->socket));
    // Makes a second close harmless, as when the destructor follows an explicit lan_close.
    lan->socket = -1;
    lan->port = 0;
}

void lan_service(LanListener* lan, ServerConnection* connection, const Game* game, double now) {
    if (lan->socket < 0) return;
    uint8_t data[DATAGRAM_MAX];
    for (int i = 0; i < DATAGRAMS_PER_SERVICE; i++) {
        ENetAddress from{};
        ENetBuffer buffer{data, sizeof data};
        int n = enet_socket_receive(ENetSocket(lan->socket), &from, &buffer, 1);
        if (n <= 0) return; // nothing waiting (0) or an error (-1) such as a refused earlier reply
        connection_answer_datagram(connection, game, data, size_t(n), from, now);
    }
}
