/*
 * Finds servers on the local network by sending a short greeting to a range of UDP ports at one
 * host and turning the JSON replies into server rows. lan_open prepares the one non-blocking
 * socket kept in LanDiscovery, lan_discover sends a round and stamps its time, and lan_receive
 * takes at most one reply per call. lan_read_reply fills the row, with the ping counted from that
 * stamp.
 */
#include "net/lan.h"

#include "base/log.h"

#include <enet/enet.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr char HELLOLAN[] = "HELLOLAN"; // sent without its NUL

} // namespace

bool lan_open(LanDiscovery& lan, const char* address, int port_first, int port_last) {
    lan_close(lan);
    enet_initialize();
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL) return false;
    ENetAddress any;
    any.host = ENET_HOST_ANY;
    // Port 0 lets the system choose a free port; replies arrive on this same socket.
    any.port = 0;
    // The broadcast option: a user may point discovery at the LAN's broadcast address.
    if (enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1) != 0 || enet_socket_bind(socket, &any) != 0 ||
        enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1) != 0) {
        enet_socket_destroy(socket);
        return false;
    }
    lan.socket = static_cast<int>(socket);
    lan.port_first = port_first;
    lan.port_last = port_last;
    // Stays false for an empty or unresolved address: opening still succeeds, but lan_discover
    // then sends nothing.
    lan.enabled = false;
    if (address && address[0]) {
        ENetAddress resolved;
        if (enet_address_set_host(&resolved, address) == 0) {
            lan.host = resolved.host;
            lan.enabled = true;
        } else {
            log_warn("LAN address %s does not resolve; no LAN discovery", address);
        }
    }
    return true;
}

void lan_close(LanDiscovery& lan) {
    if (lan.socket >= 0) enet_socket_destroy(static_cast<ENetSocket>(lan.socket));
    lan.socket = -1;
}

void lan_discover(LanDiscovery& lan, float now) {
    lan.sent_at = now;
    if (!lan.enabled || lan.socket < 0) return;
    // Both ends of the range are included.
    for (int port = lan.port_first; port <= lan.port_last; port++) {
        ENetAddress to;
        to.host = lan.host;
        to.port = static_cast<uint16_t>(port);
        ENetBuffer buffer;
        buffer.data = const_cast<char*>(HELLOLAN);
        buffer.dataLength = sizeof HELLOLAN - 1;
        enet_socket_send(static_cast<ENetSocket>(lan.socket), &to, &buffer, 1);
    }
}

bool lan_receive(LanDiscovery& lan, float now, ServerEntry* row) {
    if (lan.socket < 0) return false;
    char data[LAN_RECEIVE_SIZE];
    ENetAddress from;
    ENetBuffer buffer;
    buffer.data = data;
    buffer.dataLength = sizeof data;
    int length = enet_socket_receive(static_cast<ENetSocket>(lan.socket), &from, &buffer, 1);
    // Zero means nothing is waiting, a negative value an error.
    if (length <= 0) return false;
    return lan_read_reply(data, static_cast<size_t>(length), from.host, from.port, now - lan.sent_at, row);
}

bool lan_read_reply(const char* data, size_t length, uint32_t host, uint16_t port, float seconds,
                    ServerEntry* row) {
    nlohmann::json reply = json_parse_document(data, length);
    if (!reply.is_object()) return false;
    // Clears what an earlier use left in the row before the reply is read into it.
    std::memset(row, 0, sizeof *row);
    server_entry_read(row, reply);
    // Rounds up, so 0.0123 s becomes 13 ms; the limits below keep the conversion to int32_t in
    // range.
    double ms = std::ceil(static_cast<double>(seconds) * 1000.0);
    row->ping = ms < 0 ? 0 : (ms > 1e9 ? 1000000000 : static_cast<int32_t>(ms));
    // The host is printed as one decimal number, not in dotted form. Being written after
    // server_entry_read, the identifier, ping and country here replace whatever the reply
    // supplied.
    std::snprintf(row->identifier, sizeof row->identifier, "kro://%u:%u", static_cast<unsigned>(host),
                  static_cast<unsigned>(port));
    std::memcpy(row->country, "LAN", 4);
    return true;
}
