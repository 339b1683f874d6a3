#include "net/network.h"

#include "core/coords.h"
#include "base/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/player.h"
#include "net/address.h"
#include "net/demo.h"
#include "net/handlers.h"
#include "net/map_transfer.h"

#include <enet/enet.h>
#include <enet/time.h>
#include <sys/utsname.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#ifndef PM_BUILD_ID
#define PM_BUILD_ID "0000000"
#endif

NetworkStats traffic_history[NETWORK_HISTORY];
char disconnect_reason[DISCONNECT_REASON_MAX + 1];
NetworkHandler network_handlers[256];
void (*network_on_disconnect)() = nullptr;

namespace {

constexpr uint32_t CONNECT_WAIT_MS = 2500;
constexpr uint32_t DISCONNECT_WAIT_MS = 3000;
constexpr uint32_t SETTLE_MS = 1000; // a refused version is closed within it
constexpr uint32_t PROTOCOL_VERSIONS[2] = {3, 4};
constexpr int VERSION_COUNT = 2;
constexpr uint32_t RED = 255;
constexpr float POSITION_INTERVAL = 1.0f;
constexpr float POSITION_MIN_MOVE_SQ = 0.01f; // 0.1 blocks
constexpr float ORIENTATION_INTERVAL = 1.0f / 120.0f;
constexpr float ORIENTATION_MIN_ANGLE = 0.008726389f; // half a degree
// What one frame spends on received packets: a quarter of a 60 Hz frame,
// thousands of ordinary packets.
constexpr std::chrono::microseconds NETWORK_RECEIVE_BUDGET{4000};
// The transport's own ceiling (30 s) would leave a player staring at a frozen
// game; it only looks when a resend falls due, and resends space out, so the
// connection also ends after SILENCE_LIMIT_MS without a single datagram from
// the server (a live one acknowledges the ping sent every 0.5 s).
constexpr enet_uint32 PEER_TIMEOUT_MINIMUM_MS = 5000;
constexpr enet_uint32 PEER_TIMEOUT_MAXIMUM_MS = 8000;
constexpr enet_uint32 SILENCE_LIMIT_MS = 8000;
// A disconnection with code 0 after this much silence was the time-out, not
// the server saying goodbye.
constexpr enet_uint32 SILENCE_MEANS_TIMEOUT_MS = 4000;

enum ConnectPhase {
    CONNECT_IDLE,
    CONNECT_WAITING,  // asked, waiting for the server's answer
    CONNECT_SETTLING, // answered: a refusal of the version would come now
};

// What the server was last told of the local player.
struct SentState {
    uint8_t keys = 0;
    uint8_t buttons = 0;
    // Any tool other than 255 counts as a change after connecting, so it is sent at the first
    // chance. Keys and buttons start at 0 and go out only once they differ from that.
    uint8_t tool = 255;
    Vec3f position = {0, 0, 0};
    float position_time = 0;
    Vec3f direction = {0, 0, 0};
    float direction_time = 0;
};

struct NetworkState {
    bool initialised = false;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool joined = false;
    float last_rotation = 0;
    SentState sent;

    // The connection attempt.
    ConnectPhase phase = CONNECT_IDLE;
    int version = 0; // index into PROTOCOL_VERSIONS
    ENetAddress address = {};
    char host_text[NETWORK_HOST_SIZE] = {};
    int port = 0;
    enet_uint32 phase_start = 0;
    // The notification before the attempt: a refusal of version 3 shows its
    // reason only if version 4 fails too.
    Notification before = {};
    // The peer's last receive (transport clock), noted every service.
    enet_uint32 last_heard = 0;
};

NetworkState& state() {
    static NetworkState s;
    return s;
}

// Fallback wording for the data value of a disconnect event, used when the server sent no text of
// its own.
const char* reason_text(uint32_t code) {
    switch (code) {
    case 1: return "Banned";
    case 2: return "Connection limit";
    case 3: return "Wrong protocol";
    case 4: return "Server full";
    case 5: return "Server shutdown";
    case 10: return "Kicked";
    case 20: return "Invalid name";
    default: return "Unknown";
    }
}

void clear_connection_records() {
    std::memset(traffic_history, 0, sizeof traffic_history);
    disconnect_reason[0] = 0;
}

// Shifts at most once per call and restarts the second from now, so a stall yields one longer
// entry rather than several empty ones. With rotations due from 10.0, a call at 11.3 shifts once
// and the next shift comes at 12.3 or later.
void rotate_statistics() {
    NetworkState& s = state();
    const float now = window_time();
    if (now - s.last_rotation < 1.0f) return;
    s.last_rotation = now;
    // The ranges overlap, hence memmove; the oldest entry falls off the end.
    std::memmove(&traffic_history[1], &traffic_history[0], sizeof(NetworkStats) * (NETWORK_HISTORY - 1));
    traffic_history[0] = {0, 0, s.peer ? static_cast<int>(s.peer->roundTripTime) : 0};
}

const char* disconnect_text(uint32_t code) {
    if (disconnect_reason[0]) return disconnect_reason;
    NetworkState& s = state();
    if (code == 0 && ENET_TIME_DIFFERENCE(enet_time_get(), s.last_heard) >= SILENCE_MEANS_TIMEOUT_MS)
        return "Connection lost";
    return reason_text(code);
}

void forget_connection() {
    NetworkState& s = state();
    s.connected = false;
    s.joined = false;
    s.peer = nullptr;
    s.phase = CONNECT_IDLE;
}

// The connection is marked gone before the browser is asked for: its start
// ends any connection, and must not wait 3 s on a peer the transport dropped.
void end_in_play(const char* reason) {
    forget_connection();
    if (network_on_disconnect) network_on_disconnect();
    notification_show(reason, RED, 10.0f);
    log_error("server disconnected! reason: %s", reason);
}

void handle_disconnect(uint32_t code) {
    end_in_play(disconnect_text(code));
}

float distance_sq(Vec3f a, Vec3f b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Angle in radians, meant for unit vectors. The all-zero direction of a fresh SentState gives a
// dot product of 0 and so about 1.57, which is above the sending threshold; the first look
// direction therefore goes out even if the player has not turned.
float angle_between(Vec3f a, Vec3f b) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    // Rounding can push the dot product of two unit vectors past 1.
    if (dot > 1.0f) dot = 1.0f;
    if (dot < -1.0f) dot = -1.0f;
    return std::acos(dot);
}

// Compares the player with what was last sent and sends only differences. Nothing is recorded
// while the player is dead, spectating or not joined, so a change made meanwhile is still seen as
// one afterwards.
void send_local_state() {
    NetworkState& s = state();
    if (!s.joined) return;
    const uint8_t id = local_player_id;
    const Player& p = players[id];
    if (p.team == TEAM_SPECTATOR || !p.alive) return;
    SentState& last = s.sent;
    if (p.keys != last.keys) {
        network_send_record(PacketInputData{id, p.keys});
        last.keys = p.keys;
    }
    if (p.buttons != last.buttons) {
        // Only the two lowest bits are sent: a value of 7 goes out as 3. The full value is
        // remembered for the comparison.
        network_send_record(PacketWeaponInput{id, static_cast<uint8_t>(p.buttons & 3)});
        last.buttons = p.buttons;
    }
    if (p.tool != last.tool) {
        network_send_record(PacketSetTool{id, p.tool});
        last.tool = p.tool;
    }
    const float now = window_time();
    // Distance is measured from the last position sent, not from the last frame, so slow movement
    // adds up until it passes 0.1 blocks. A move of 0.2 blocks gives 0.04, above 0.01, but still
    // waits for the interval.
    if (now - last.position_time > POSITION_INTERVAL && distance_sq(p.position, last.position) > POSITION_MIN_MOVE_SQ) {
        last.position_time = now;
        last.position = p.position;
        // Comparisons and the remembered value stay in render coordinates; only the packet carries
        // map coordinates.
        const Vec3f m = render_to_map_point(p.position);
        network_send_record(PacketPositionData{m.x, m.y, m.z});
    }
    if (now - last.direction_time > ORIENTATION_INTERVAL &&
        angle_between(p.look_dir, last.direction) > ORIENTATION_MIN_ANGLE) {
        last.direction_time = now;
        last.direction = p.look_dir;
        const Vec3f m = render_to_map_dir(p.look_dir);
        network_send_record(PacketOrientationData{m.x, m.y, m.z});
    }
}

// The client host's transport settings, in one place.
ENetHost* create_host() {
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (host) enet_host_compress_with_range_coder(host);
    return host;
}

// Each connection's own: how long a silent server is waited for.
void configure_peer(ENetPeer* peer) {
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, PEER_TIMEOUT_MINIMUM_MS, PEER_TIMEOUT_MAXIMUM_MS);
}

// Asks the server with the current version; false when no peer could be made.
bool attempt_start() {
    NetworkState& s = state();
    s.peer = enet_host_connect(s.host, &s.address, 1, PROTOCOL_VERSIONS[s.version]);
    s.joined = false;
    clear_connection_records();
    map_transfer_abandon();
    if (!s.peer) {
        s.phase = CONNECT_IDLE;
        return false;
    }
    configure_peer(s.peer);
    s.phase = CONNECT_WAITING;
    s.phase_start = enet_time_get();
    return true;
}

// This version did not work out (the peer is gone): the next one, or the end.
void attempt_failed() {
    NetworkState& s = state();
    s.connected = false;
    s.joined = false;
    s.peer = nullptr;
    s.phase = CONNECT_IDLE;
    if (++s.version < VERSION_COUNT) {
        // The next version from a socket of its own: what the server still
        // sends the refused connection (its goodbye, sent again while it is
        // not acknowledged) must not reach the new one and end it too.
        if (ENetHost* fresh = create_host()) {
            enet_host_destroy(s.host);
            s.host = fresh;
        }
        attempt_start();
    }
}

void attempt_unanswered() {
    NetworkState& s = state();
    notification_show("No response", RED, 3.0f);
    enet_peer_reset(s.peer);
    attempt_failed();
}

void attempt_answered() {
    NetworkState& s = state();
    s.connected = true;
    s.sent = SentState{};
    s.phase = CONNECT_SETTLING;
    s.phase_start = enet_time_get();
    s.last_heard = s.phase_start;
}

// The last time anything came from the server (acknowledgements included).
void note_heard() {
    NetworkState& s = state();
    if (ENET_TIME_GREATER(s.peer->lastReceiveTime, s.last_heard)) s.last_heard = s.peer->lastReceiveTime;
}

// The server kept the connection: the version is accepted.
void attempt_settled() {
    NetworkState& s = state();
    s.phase = CONNECT_IDLE;
    notification = s.before;
}

// A server that speaks the other version says so by closing at once.
void attempt_refused(uint32_t code) {
    const char* reason = disconnect_text(code);
    notification_show(reason, RED, 10.0f);
    log_error("server disconnected! reason: %s", reason);
    attempt_failed();
}

// Waiting for the server's answer, without ever blocking the frame.
void advance_waiting() {
    NetworkState& s = state();
    ENetEvent event;
    while (s.phase == CONNECT_WAITING && enet_host_service(s.host, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: attempt_answered(); break;
        case ENET_EVENT_TYPE_RECEIVE: enet_packet_destroy(event.packet); break;
        // Anything but the answer first is no answer.
        case ENET_EVENT_TYPE_DISCONNECT: attempt_unanswered(); break;
        default: break;
        }
    }
    if (s.phase == CONNECT_WAITING && enet_time_get() - s.phase_start >= CONNECT_WAIT_MS) attempt_unanswered();
}

// A server that has gone silent: it is not coming back.
void give_up_silent_server() {
    NetworkState& s = state();
    enet_peer_reset(s.peer);
    end_in_play("Connection lost");
}

// A map download that stopped arriving: the server is not coming back with it.
void give_up_stalled_map() {
    NetworkState& s = state();
    log_error("map download stalled: nothing for %i s", static_cast<int>(MAP_STALL_SECONDS));
    // The server is alive but stuck; a goodbye that waits would freeze the window.
    enet_peer_disconnect_now(s.peer, 0);
    end_in_play("Map download stalled");
}

} // namespace

void network_init() {
    NetworkState& s = state();
    handlers_install(network_handlers);
    if (s.initialised) return;
    s.initialised = true;
    if (enet_initialize() != 0) {
        log_error("Could not initialise the network library");
        return;
    }
    s.host = create_host();
    if (!s.host) log_error("Could not create the network host");
}

bool network_connect_start(const char* address) {
    NetworkState& s = state();
    char host[NETWORK_HOST_SIZE];
    int port = 0;
    if (!address || !std::strstr(address, "kro://")) return false;
    if (!address_parse(address, host, sizeof host, &port)) {
        log_error("Server address %s is not usable (host longer than %i characters or bad port)", address,
                  static_cast<int>(NETWORK_HOST_SIZE - 1));
        return false;
    }
    log_info("Connecting to %s at port %i", host, port);
    if (!s.host) return false;
    network_disconnect();

    if (enet_address_set_host(&s.address, host) != 0) {
        log_error("Could not resolve %s", host);
        return false;
    }
    s.address.port = static_cast<enet_uint16>(port);
    std::snprintf(s.host_text, sizeof s.host_text, "%s", host);
    s.port = port;
    s.before = notification;
    s.version = 0;
    return attempt_start();
}

bool network_connecting() {
    return state().phase != CONNECT_IDLE;
}

void network_connect_cancel() {
    NetworkState& s = state();
    if (s.phase == CONNECT_IDLE) return;
    log_info("Connecting to %s given up", s.host_text);
    if (s.peer) {
        if (s.phase == CONNECT_SETTLING)
            enet_peer_disconnect_now(s.peer, 0);
        else
            enet_peer_reset(s.peer);
    }
    forget_connection();
}

const char* network_connect_host() {
    return state().host_text;
}

int network_connect_port() {
    return state().port;
}

bool network_connect(const char* address) {
    if (!network_connect_start(address)) return false;
    while (network_connecting()) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return network_connected();
}

bool network_connected() {
    return state().connected;
}

bool network_joined() {
    return state().joined;
}

void network_set_joined(bool joined) {
    state().joined = joined;
}

int network_update() {
    NetworkState& s = state();
    // A demo playing feeds the handlers instead of a server; a recording
    // takes its view and keyframes once a frame.
    if (demo_playing()) {
        demo_play_update();
        return 1;
    }
    demo_record_frame();
    if (!s.host) return 1;
    if (s.phase == CONNECT_WAITING) advance_waiting();
    if (!s.connected) return 1;
    rotate_statistics();

    // A frame handles what arrives within its budget; the rest stays queued in
    // the transport, in order (a disconnection too), for the next frames, so a
    // flood slows the game down instead of stopping it. While a map inflates
    // nothing is handled: what follows its state data is about the new map.
    const auto receive_start = std::chrono::steady_clock::now();
    bool backlog = false;
    ENetEvent event;
    note_heard();
    while (s.connected && map_transfer_update() && enet_host_service(s.host, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_DISCONNECT:
            if (s.phase == CONNECT_SETTLING)
                attempt_refused(event.data);
            else
                handle_disconnect(event.data);
            return 0;
        case ENET_EVENT_TYPE_RECEIVE:
            // Any packet means the server took the version.
            if (s.phase == CONNECT_SETTLING) attempt_settled();
            note_heard();
            traffic_history[0].received += static_cast<int>(event.packet->dataLength);
            demo_record_packet(event.packet->data, event.packet->dataLength);
            network_dispatch(event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        default: break;
        }
        if (std::chrono::steady_clock::now() - receive_start >= NETWORK_RECEIVE_BUDGET) {
            backlog = true;
            break;
        }
    }
    if (!s.connected) return 1;
    note_heard();
    if (s.phase == CONNECT_SETTLING && enet_time_get() - s.phase_start >= SETTLE_MS) attempt_settled();
    if (s.phase == CONNECT_IDLE && ENET_TIME_DIFFERENCE(enet_time_get(), s.last_heard) >= SILENCE_LIMIT_MS) {
        give_up_silent_server();
        return 0;
    }
    if (s.phase == CONNECT_IDLE && map_transfer_stalled(window_time())) {
        give_up_stalled_map();
        return 0;
    }
    send_local_state();
    // The transport sends nothing while it hands out queued packets: the
    // acknowledgements of what arrived, and this frame's state, go now, so a
    // long backlog neither times the connection out nor holds our input back.
    if (backlog) enet_host_flush(s.host);
    return 1;
}

// The empty check comes first because length - 1 would wrap to a huge size. The id is one byte and
// the table has 256 entries, so no range check is needed.
void network_dispatch(const uint8_t* packet, size_t length) {
    if (length == 0) {
        log_error("Empty packet");
        return;
    }
    const uint8_t id = packet[0];
    if (NetworkHandler handler = network_handlers[id]) {
        log_debug("Packet id %i", id);
        handler(packet + 1, length - 1);
    } else {
        log_error("Invalid packet id %i, length: %i", id, static_cast<int>(length - 1));
    }
}

void network_send(uint8_t id, const void* payload, size_t length) {
    NetworkState& s = state();
    if (!s.connected || !s.peer) return;
    // The transport's own packet is the send buffer: id, then the payload.
    ENetPacket* packet = enet_packet_create(nullptr, 1 + length, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) PM_OUT_OF_MEMORY();
    packet->data[0] = id;
    if (length) std::memcpy(packet->data + 1, payload, length);
    traffic_history[0].sent += static_cast<int>(1 + length);
    // ENet owns the packet once it is queued; only after a failed send must it be freed here.
    if (enet_peer_send(s.peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void network_disconnect() {
    NetworkState& s = state();
    if (s.phase == CONNECT_WAITING) {
        network_connect_cancel();
        return;
    }
    s.phase = CONNECT_IDLE;
    if (!s.connected || !s.peer) return;
    enet_peer_disconnect(s.peer, 0);
    s.connected = false;
    s.joined = false;
    ENetEvent event;
    for (;;) {
        if (enet_host_service(s.host, &event, DISCONNECT_WAIT_MS) <= 0) {
            enet_peer_reset(s.peer);
            break;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    s.peer = nullptr;
}

std::string network_server_address() {
    NetworkState& s = state();
    if (!s.peer) return {};
    char host[64] = "";
    enet_address_get_host_ip(&s.peer->address, host, sizeof host);
    return "kro://" + std::string(host) + ":" + std::to_string(s.peer->address.port);
}

int network_ping() {
    NetworkState& s = state();
    return s.connected && s.peer ? static_cast<int>(s.peer->roundTripTime) : 0;
}

PacketVersionResponse network_version_response() {
    struct utsname system;
    const char* os = uname(&system) == 0 ? system.sysname : "unknown";
    char text[128];
    std::snprintf(text, sizeof text, "Pitchmoor (%s) %s", os, PM_BUILD_ID);
    return {'P', 0, 1, 5, text};
}

// The list is fixed and does not depend on what the server offered.
PacketExtInfo network_ext_info_reply() {
    return {{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}};
}
