#include "server/connection.h"

#include "base/log.h"
#include "server/listing.h"

#include <enet/enet.h>

#include <algorithm>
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

// ---- Pacing: how much the transport lets a client have in flight ----

// The map download runs at about this rate whatever the round trip: ENet
// holds reliable data back once a window's worth is unacknowledged, so the
// window is what this rate carries in one round trip. Its own default (64 KiB
// however far the client is) took 2.4 s for a 0.8 MiB map 150 ms away.
constexpr double TRANSFER_RATE = 2.0 * 1024 * 1024; // bytes per second
constexpr enet_uint32 WINDOW_MIN = 64 * 1024, WINDOW_MAX = 1024 * 1024;
// ENet sends a lost packet again after its mean round trip and four times the
// round trip's variance, and its first measure of the variance is half the
// round trip: a piece lost early in a download waited three round trips. A
// quarter of the round trip (and never less than this) leaves room for jitter.
constexpr enet_uint32 VARIANCE_FLOOR_MS = 10;

// A freshly accepted client. ENet's throttle takes a round trip longer than
// the last lowest for congestion: on a link with jitter it keeps falling,
// shrinking the window with it and dropping the unreliable world updates
// before they are sent. What the game sends in play is small and bounded, and
// the window bounds a download, so the throttle only ever goes up (ENet tells
// the client's end the same, for what it sends).
void pace_peer(ENetPeer* peer) {
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
    peer->windowSize = WINDOW_MIN;
}

// The window and the variance for the round trip measured so far. The lower
// of ENet's mean and its last epoch's lowest, so data queued at a slow link's
// bottleneck (which lengthens the mean) does not earn a larger window and
// queue more.
void pace_window(ENetPeer* peer) {
    enet_uint32 rtt = std::min(peer->roundTripTime, peer->lastRoundTripTime);
    double window = TRANSFER_RATE * double(rtt) / 1000.0;
    peer->windowSize = enet_uint32(std::clamp(window, double(WINDOW_MIN), double(WINDOW_MAX)));
    peer->roundTripTimeVariance = std::min(peer->roundTripTimeVariance, std::max(rtt / 4, VARIANCE_FLOOR_MS));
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
    int id = game_connect(game, now);
    if (id < 0) {
        log_info("refused %s: the server is full", from.c_str());
        enet_peer_disconnect(peer, DISCONNECT_SERVER_FULL);
        return;
    }
    c->peers[id] = peer;
    peer->data = reinterpret_cast<void*>(intptr_t(id) + 1);
    pace_peer(peer);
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

// ---- Sending: once a pass ----

namespace {

// Queues the outbox on the peers, in order, without sending anything yet:
// all of it, or (`all` false) what goes out at once, the rest kept for the
// next send tick. A client's join sequence (at once) never follows anything
// kept for it, since a joining client is sent nothing else but a kick (which
// ships everything).
void queue_outbox(ServerConnection* c, Game* game, bool all) {
    Outbox& out = game->outbox;
    size_t kept = 0;
    for (const OutMessage& m : out.messages) {
        if (!all && !m.at_once) {
            out.messages[kept++] = m;
            continue;
        }
        if (m.disconnect_code) {
            for (int id = 0; id < GAME_MAX_SLOTS; id++) {
                if (!m.to.test(size_t(id)) || !c->peers[id]) continue;
                // Later: what was queued before (the reason) goes out first.
                enet_peer_disconnect_later(c->peers[id], m.disconnect_code);
                detach(c, id);
            }
            continue;
        }
        ENetPacket* packet = enet_packet_create(out.bytes.data() + m.offset, m.length,
                                                m.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet) PM_OUT_OF_MEMORY();
        for (int id = 0; id < GAME_MAX_SLOTS; id++) {
            if (m.to.test(size_t(id)) && c->peers[id]) enet_peer_send(c->peers[id], 0, packet);
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    if (kept == 0) outbox_clear(&out);
    else out.messages.resize(kept);
}

bool queues_disconnect(const Outbox& out, size_t from) {
    for (size_t i = from; i < out.messages.size(); i++)
        if (out.messages[i].disconnect_code) return true;
    return false;
}

} // namespace

void connection_ship(ServerConnection* c, Game* game) {
    // A send tick ships everything, a kick too; otherwise only what cannot wait.
    bool tick = game->outbox.world_updates != c->shipped_ticks;
    c->shipped_ticks = game->outbox.world_updates;
    queue_outbox(c, game, tick || queues_disconnect(game->outbox, 0));
    if (!c->host) return;
    for (ENetPeer* peer : c->peers)
        if (peer) pace_window(peer);
    // One flush: all a client gets in a pass shares its datagrams.
    enet_host_flush(c->host);
}

void connection_service(ServerConnection* c, Game* game, uint32_t timeout_ms, double now) {
    if (!c->host) return;
    Answering answering_for(game);
    ENetEvent event;
    int got = enet_host_service(c->host, &event, timeout_ms);
    for (int handled = 0; got > 0;) {
        size_t queued = game->outbox.messages.size();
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
        // A kick is carried out before the next event (its peer must not
        // speak for a slot someone else may take); the rest waits for the
        // pass's one flush.
        if (queues_disconnect(game->outbox, queued)) queue_outbox(c, game, true);
        // Stop before taking another: an event taken from the host is gone
        // from it, so one taken and left unhandled would be lost for good.
        if (++handled == CONNECTION_EVENTS_PER_SERVICE) break;
        got = enet_host_check_events(c->host, &event);
        if (got == 0) got = enet_host_service(c->host, &event, 0);
    }
}

void connection_shutdown(ServerConnection* c, Game* game, uint32_t code, uint32_t wait_ms) {
    if (!c->host) return;
    queue_outbox(c, game, true); // what waits for the next send tick goes now: there is none
    enet_host_flush(c->host);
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
