#include "server/connection.h"

#include "base/log.h"
#include "server/listing.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// A client's packets are tens of bytes and the largest the game sends is a
// map piece: nobody may make the host gather megabytes for one packet.
constexpr size_t MAX_PACKET = 2 * MAP_PIECE_SIZE;
constexpr double REFUSAL_LINES_PER_SECOND = 1, REFUSAL_LINE_BURST = 10;

// What the intercept and the packets' free callback need besides the host
// (ENet hands them nothing else): set while this thread services the host.
struct Servicing {
    ServerConnection* connection;
    Game* game;
    double now;
};
thread_local Servicing* servicing = nullptr;

struct ServicingScope {
    explicit ServicingScope(Servicing* s) : previous(servicing) { servicing = s; }
    ~ServicingScope() { servicing = previous; }
    Servicing* previous;
};

std::string address_text(const ENetAddress& a) {
    char host[64] = "?";
    enet_address_get_host_ip(&a, host, sizeof host);
    char text[80];
    std::snprintf(text, sizeof text, "%s:%u", host, unsigned(a.port));
    return text;
}

// A refusal's line, unless refusals have used up their share of the log.
void log_refusal(ServerConnection* c, double now, const char* why, const std::string& who) {
    if (!guard_log(&c->refusals, now)) return;
    uint64_t held = guard_held(&c->refusals);
    if (held > 0) log_info("%llu more refusals were not logged", static_cast<unsigned long long>(held));
    log_info("refused %s: %s", who.c_str(), why);
}

void log_refusal(ServerConnection* c, double now, const char* why, const ENetAddress& from) {
    log_refusal(c, now, why, address_text(from));
}

void set_timeouts(ENetPeer* peer, uint32_t ms) {
    if (peer->timeoutMaximum != ms) enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, ms, ms);
}

bool half_open(const ENetPeer& p) {
    return p.state >= ENET_PEER_STATE_CONNECTING && p.state <= ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

size_t index_of(const ServerConnection* c, const ENetPeer* peer) { return size_t(peer - c->host->peers); }

// Whether a connection attempt from `from` may have a peer. A repeat of an
// attempt that already has one passes (ENet knows it and ignores it).
bool admit_attempt(Servicing* s, ENetHost* host, const ENetAddress& from, uint32_t connect_id) {
    ServerConnection* c = s->connection;
    int handshakes = 0, joining = 0;
    for (size_t i = 0; i < host->peerCount; i++) {
        const ENetPeer& p = host->peers[i];
        if (p.state == ENET_PEER_STATE_DISCONNECTED || p.address.host != from.host) continue;
        if (p.address.port == from.port && p.connectID == connect_id) return true;
        handshakes += half_open(p);
        const PeerWatch& w = c->watch[i];
        joining += !(p.state == ENET_PEER_STATE_CONNECTED && w.active && w.connect_id == p.connectID && w.joined);
    }
    const char* why = nullptr;
    if (handshakes >= CONNECTION_HANDSHAKES_PER_ADDRESS) why = "too many handshakes from that address";
    else if (joining >= CONNECTION_JOINING_PER_ADDRESS) why = "too many joins from that address at once";
    else if (!guard_take(&c->attempts, from.host, s->now)) why = "too many connection attempts from that address";
    if (why) {
        log_refusal(c, s->now, why, from);
        return false;
    }
    // ENet gives the first free peer the timeouts it has; a peer it freed got
    // the library's long ones back.
    for (size_t i = 0; i < host->peerCount; i++) {
        ENetPeer* p = &host->peers[i];
        if (p->state == ENET_PEER_STATE_DISCONNECTED) set_timeouts(p, CONNECTION_JOIN_SILENCE_MS);
    }
    return true;
}

// Every datagram comes here before ENet reads it: the browsers' are answered
// (and never reach ENet), attempts beyond the limits are dropped before ENet
// takes a peer for them.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    Servicing* s = servicing;
    if (!s || s->connection->host != host) return 0;
    if (connection_answer_datagram(s->connection, s->game, host->receivedData, host->receivedDataLength,
                                   host->receivedAddress, s->now))
        return 1;
    uint32_t connect_id = 0;
    if (connection_datagram_attempt(host->receivedData, host->receivedDataLength, host->compressor.context,
                                    &connect_id) &&
        !admit_attempt(s, host, host->receivedAddress, connect_id))
        return 1;
    return 0;
}

// The client has acknowledged its state data: its join is complete.
void ENET_CALLBACK state_data_delivered(ENetPacket* packet) {
    Servicing* s = servicing;
    if (!(packet->flags & ENET_PACKET_FLAG_SENT) || !s || !s->connection->host) return; // freed unacknowledged
    ServerConnection* c = s->connection;
    const ENetPeer* peer = static_cast<const ENetPeer*>(packet->userData);
    size_t i = index_of(c, peer);
    if (i >= c->watch.size() || peer->state != ENET_PEER_STATE_CONNECTED) return;
    // Acknowledged means by this connection: a reset frees its packets unacknowledged.
    PeerWatch& w = c->watch[i];
    if (!w.active || w.connect_id != peer->connectID) w = PeerWatch{peer->connectID, c->host->serviceTime, true, false};
    w.joined = true;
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
    // Both sides must agree: data of 5 means slot 4, but only if peers[4] is this very peer.
    return c->peers[id] == peer ? id : -1;
}

// From here on the peer's late packets and its disconnect event map to -1, so they cannot touch
// whoever takes the slot next. An empty slot is fine.
void detach(ServerConnection* c, int id) {
    if (c->peers[id]) c->peers[id]->data = nullptr;
    c->peers[id] = nullptr;
}

void on_connect(ServerConnection* c, Game* game, ENetPeer* peer, uint32_t version, double now) {
    peer->data = nullptr;
    if (version != PROTOCOL_VERSION) {
        char why[48];
        std::snprintf(why, sizeof why, "protocol version %u", version);
        log_refusal(c, now, why, peer->address);
        enet_peer_disconnect(peer, DISCONNECT_WRONG_PROTOCOL);
        return;
    }
    if (c->gate) {
        char host[64] = "";
        enet_address_get_host_ip(&peer->address, host, sizeof host);
        std::string why;
        if (uint32_t code = c->gate(host, &why)) {
            log_refusal(c, now, why.c_str(), std::string(host));
            enet_peer_disconnect(peer, code);
            return;
        }
    }
    int id = game_connect(game, now);
    if (id < 0) {
        log_refusal(c, now, "the server is full", peer->address);
        enet_peer_disconnect(peer, DISCONNECT_SERVER_FULL);
        return;
    }
    c->peers[id] = peer;
    peer->data = reinterpret_cast<void*>(intptr_t(id) + 1);
    pace_peer(peer);
    log_info("player #%d connected from %s", id, address_text(peer->address).c_str());
}

// Handshakes nobody finishes (a forged source never answers) and connections
// gone silent are dropped; the game frees a silent player's slot.
void watch_peers(ServerConnection* c, Game* game, double now) {
    ENetHost* host = c->host;
    const uint32_t time = host->serviceTime;
    for (size_t i = 0; i < host->peerCount; i++) {
        ENetPeer* p = &host->peers[i];
        PeerWatch& w = c->watch[i];
        if (p->state == ENET_PEER_STATE_DISCONNECTED) {
            w = PeerWatch{};
            continue;
        }
        if (!w.active || w.connect_id != p->connectID) w = PeerWatch{p->connectID, time, true, false};
        if (p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
            if (ENET_TIME_DIFFERENCE(time, w.since) >= CONNECTION_HANDSHAKE_MS) {
                log_refusal(c, now, "the handshake was not completed", p->address);
                enet_peer_reset(p);
                w = PeerWatch{};
            }
            continue;
        }
        if (half_open(*p) || p->state == ENET_PEER_STATE_ZOMBIE) continue; // on its way to an event
        uint32_t limit = w.joined ? CONNECTION_PLAY_SILENCE_MS : CONNECTION_JOIN_SILENCE_MS;
        set_timeouts(p, limit);
        uint32_t heard = w.since; // ENet's time of the last datagram, once there is one
        if (p->lastReceiveTime && ENET_TIME_LESS(w.since, p->lastReceiveTime)) heard = p->lastReceiveTime;
        if (ENET_TIME_DIFFERENCE(time, heard) < limit) continue;
        int id = slot_of(c, p);
        if (id >= 0) {
            log_info("player #%d went silent for %u s: dropped", id, unsigned(limit / 1000));
            detach(c, id);
            game_disconnect(game, id, now);
        }
        enet_peer_disconnect_now(p, 0);
        w = PeerWatch{};
    }
}

} // namespace

bool connection_datagram_attempt(const uint8_t* data, size_t length, void* range_coder, uint32_t* connect_id) {
    if (length < 2) return false;
    uint16_t header = uint16_t(data[0] << 8 | data[1]);
    if ((header & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
    size_t skip = header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2; // the host keeps no checksums
    if (length < skip) return false;
    const uint8_t* commands = data + skip;
    size_t size = length - skip;
    uint8_t inflated[ENET_PROTOCOL_MAXIMUM_MTU];
    if (header & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) {
        if (!range_coder) return false;
        size = enet_range_coder_decompress(range_coder, commands, size, inflated, sizeof inflated);
        commands = inflated;
    }
    if (size < sizeof(ENetProtocolConnect)) return false;
    if ((commands[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
    ENetProtocolConnect connect;
    std::memcpy(&connect, commands, sizeof connect);
    *connect_id = connect.connectID;
    return true;
}

bool connection_answer_datagram(ServerConnection* c, const Game* game, const uint8_t* data, size_t length,
                                const ENetAddress& from, double now) {
    if (!listing_datagram_query(data, length)) return false;
    // Within the source's share and the ceiling for everyone, or not at all:
    // a forged source would turn the answers into a flood at someone else.
    std::string reply;
    if (!c->host || !guard_take(&c->answers, from.host, now) ||
        !meter_take(&c->all_answers, DATAGRAM_ANSWERS_ALL_PER_SECOND, DATAGRAM_ANSWERS_ALL_BURST, now) ||
        !listing_datagram_reply(game, data, length, &reply))
        return true;
    ENetBuffer out{reply.data(), reply.size()};
    enet_socket_send(c->host->socket, &from, &out, 1);
    return true;
}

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
    size_t peers = size_t(max_players < 1 ? 1 : max_players) + CONNECTION_SPARE_PEERS;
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
    c->watch.assign(peers, PeerWatch{});
    for (size_t i = 0; i < peers; i++) set_timeouts(&c->host->peers[i], CONNECTION_JOIN_SILENCE_MS);
    c->refusals.per_second = REFUSAL_LINES_PER_SECOND;
    c->refusals.cap = REFUSAL_LINE_BURST;
    return true;
}

void connection_close(ServerConnection* c) {
    if (!c->host) return;
    enet_host_destroy(c->host);
    c->host = nullptr;
    for (auto& p : c->peers) p = nullptr;
    c->watch.clear();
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

// ---- Sending: once a pass ----

namespace {

// Queues the outbox on the peers, in order, without sending anything yet:
// all of it, or (`all` false) what goes out at once, the rest kept for the
// next send tick. A client's join sequence (at once) never follows anything
// kept for it, since a joining client is sent nothing else but a kick (which
// ships everything).
void queue_outbox(ServerConnection* c, Game* game, bool all) {
    // The host reads what happened from what goes out: each message once, when
    // it is sent, however many passes it waited for its send tick.
    if (all && game->hooks.shipping) game->hooks.shipping(game->hooks.user, game);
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
        int receiver = -1;
        for (int id = 0; id < GAME_MAX_SLOTS; id++) {
            if (!m.to.test(size_t(id)) || !c->peers[id]) continue;
            enet_peer_send(c->peers[id], 0, packet);
            receiver = id;
        }
        // Its acknowledgement is what completes a join.
        if (out.bytes[m.offset] == PacketStateData::ID && m.to.count() == 1 && receiver >= 0) {
            packet->freeCallback = state_data_delivered;
            packet->userData = c->peers[receiver];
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
    Servicing context{c, game, now};
    ServicingScope scope(&context);
    ENetEvent event;
    int got = enet_host_service(c->host, &event, timeout_ms);
    bool drained = true;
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
        if (++handled == CONNECTION_EVENTS_PER_SERVICE) {
            drained = false;
            break;
        }
        got = enet_host_check_events(c->host, &event);
        if (got == 0) got = enet_host_service(c->host, &event, 0);
    }
    // Silence is judged only once every waiting datagram has been read.
    if (drained) watch_peers(c, game, now);
    if (uint64_t held = guard_held_due(&c->refusals, now))
        log_info("%llu more refusals were not logged", static_cast<unsigned long long>(held));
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
