#include "server/connection.h"

#include "base/log.h"
#include "server/listing.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstdint>
#include <mutex>

namespace {

constexpr size_t REFUSAL_PEERS = 8;
// A client's packets are tens of bytes and the largest the game sends is a
// map piece: nobody may make the host gather megabytes for one packet.
constexpr size_t MAX_PACKET = 2 * MAP_PIECE_SIZE;

// The game whose host this thread is servicing, for the datagram intercept
// (ENet gives the callback the host alone).
thread_local const Game* answering = nullptr;

struct Answering {
    explicit Answering(const Game* game) : previous(answering) { answering = game; }
    ~Answering() { answering = previous; }
    const Game* previous;
};

// The browser's ping and LAN datagrams reach the game port too; they are
// answered here, before ENet would take them for its own protocol.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    std::string reply;
    if (!answering || !listing_datagram_reply(answering, host->receivedData, host->receivedDataLength, &reply))
        return 0;
    ENetBuffer out{reply.data(), reply.size()};
    enet_socket_send(host->socket, &host->receivedAddress, &out, 1);
    return 1;
}

// peer->data holds slot id + 1 while the peer speaks for a slot, else null.
int slot_of(const ServerConnection* c, ENetPeer* peer) {
    intptr_t v = reinterpret_cast<intptr_t>(peer->data);
    if (v <= 0 || v > GAME_MAX_SLOTS) return -1;
    int id = int(v - 1);
    return c->peers[id] == peer ? id : -1;
}

void detach(ServerConnection* c, int id) {
    if (c->peers[id]) c->peers[id]->data = nullptr;
    c->peers[id] = nullptr;
}

std::string address_text(const ENetAddress& a) {
    char host[64] = "?";
    enet_address_get_host_ip(&a, host, sizeof host);
    char text[80];
    std::snprintf(text, sizeof text, "%s:%u", host, unsigned(a.port));
    return text;
}

void on_connect(ServerConnection* c, Game* game, ENetPeer* peer, uint32_t version, double now) {
    peer->data = nullptr;
    std::string from = address_text(peer->address);
    if (version != PROTOCOL_VERSION) {
        log_info("refused %s: protocol version %u", from.c_str(), version);
        enet_peer_disconnect(peer, DISCONNECT_WRONG_PROTOCOL);
        return;
    }
    if (c->gate) {
        char host[64] = "";
        enet_address_get_host_ip(&peer->address, host, sizeof host);
        if (uint32_t code = c->gate(host)) {
            enet_peer_disconnect(peer, code);
            return;
        }
    }
    int id = game_connect(game, now);
    if (id < 0) {
        log_info("refused %s: the server is full", from.c_str());
        enet_peer_disconnect(peer, DISCONNECT_SERVER_FULL);
        return;
    }
    c->peers[id] = peer;
    peer->data = reinterpret_cast<void*>(intptr_t(id) + 1);
    log_info("player #%d connected from %s", id, from.c_str());
}

} // namespace

bool connection_open(ServerConnection* c, const char* bind_address, uint16_t port, int max_players,
                     std::string* error) {
    static std::once_flag once;
    static int init_result = 0;
    std::call_once(once, [] { init_result = enet_initialize(); });
    if (init_result != 0) {
        *error = "cannot initialise the network library";
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, bind_address) != 0) {
        *error = std::string("not a numeric IPv4 address: ") + bind_address;
        return false;
    }
    address.port = port;
    size_t peers = size_t(max_players < 1 ? 1 : max_players) + REFUSAL_PEERS;
    c->host = enet_host_create(&address, peers, 1, 0, 0);
    if (!c->host) {
        *error = std::string("cannot listen on ") + bind_address + ":" + std::to_string(port);
        return false;
    }
    enet_host_compress_with_range_coder(c->host);
    c->host->intercept = intercept;
    c->host->maximumPacketSize = MAX_PACKET;
    c->port = c->host->address.port;
    for (auto& p : c->peers) p = nullptr;
    return true;
}

void connection_close(ServerConnection* c) {
    if (!c->host) return;
    enet_host_destroy(c->host);
    c->host = nullptr;
    for (auto& p : c->peers) p = nullptr;
}

std::string connection_address(const ServerConnection* c, int id) {
    if (id < 0 || id >= GAME_MAX_SLOTS || !c->peers[id]) return {};
    char host[64] = "";
    enet_address_get_host_ip(&c->peers[id]->address, host, sizeof host);
    return host;
}

int connection_ping(const ServerConnection* c, int id) {
    if (id < 0 || id >= GAME_MAX_SLOTS || !c->peers[id]) return -1;
    return int(c->peers[id]->roundTripTime);
}

void connection_ship(ServerConnection* c, Game* game) {
    if (game->hooks.shipping) game->hooks.shipping(game->hooks.user, game);
    Outbox& out = game->outbox;
    for (const OutMessage& m : out.messages) {
        if (m.disconnect_code) {
            for (int id = 0; id < GAME_MAX_SLOTS; id++) {
                if (!m.to.test(size_t(id)) || !c->peers[id]) continue;
                // Later: what was queued before (the reason) goes out first.
                enet_peer_disconnect_later(c->peers[id], m.disconnect_code);
                detach(c, id);
            }
            continue;
        }
        ENetPacket* packet = enet_packet_create(out.bytes.data() + m.offset, m.length, ENET_PACKET_FLAG_RELIABLE);
        if (!packet) PM_OUT_OF_MEMORY();
        for (int id = 0; id < GAME_MAX_SLOTS; id++) {
            if (m.to.test(size_t(id)) && c->peers[id]) enet_peer_send(c->peers[id], 0, packet);
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    outbox_clear(&out);
    if (c->host) enet_host_flush(c->host);
}

void connection_service(ServerConnection* c, Game* game, uint32_t timeout_ms, double now) {
    if (!c->host) return;
    Answering answering_for(game);
    ENetEvent event;
    int got = enet_host_service(c->host, &event, timeout_ms);
    for (int handled = 0; got > 0;) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            on_connect(c, game, event.peer, event.data, now);
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            int id = slot_of(c, event.peer);
            if (id >= 0) game_receive(game, id, event.packet->data, event.packet->dataLength, now);
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            int id = slot_of(c, event.peer);
            if (id >= 0) {
                detach(c, id);
                game_disconnect(game, id, now);
            }
            event.peer->data = nullptr;
            break;
        }
        default:
            break;
        }
        connection_ship(c, game);
        // Stop before taking another: an event taken from the host is gone
        // from it, so one taken and left unhandled would be lost for good.
        if (++handled == CONNECTION_EVENTS_PER_SERVICE) break;
        got = enet_host_check_events(c->host, &event);
        if (got == 0) got = enet_host_service(c->host, &event, 0);
    }
    connection_ship(c, game);
}

void connection_shutdown(ServerConnection* c, Game* game, uint32_t code, uint32_t wait_ms) {
    if (!c->host) return;
    connection_ship(c, game);
    int waiting = 0;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        if (!c->peers[id]) continue;
        enet_peer_disconnect(c->peers[id], code);
        detach(c, id);
        waiting++;
    }
    ENetEvent event;
    enet_uint32 start = enet_time_get();
    while (waiting > 0) {
        enet_uint32 spent = enet_time_get() - start;
        if (spent >= wait_ms || enet_host_service(c->host, &event, wait_ms - spent) <= 0) break;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) waiting--;
    }
    connection_close(c);
}
