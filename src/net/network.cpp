#include "net/network.h"

#include "core/coords.h"
#include "base/log.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/player.h"
#include "net/address.h"
#include "net/demo.h"
#include "net/handlers.h"

#include <enet/enet.h>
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
constexpr uint32_t RED = 255;
constexpr float POSITION_INTERVAL = 1.0f;
constexpr float POSITION_MIN_MOVE_SQ = 0.01f; // 0.1 blocks
constexpr float ORIENTATION_INTERVAL = 1.0f / 120.0f;
constexpr float ORIENTATION_MIN_ANGLE = 0.008726389f; // half a degree

// What the server was last told of the local player.
struct SentState {
    uint8_t keys = 0;
    uint8_t buttons = 0;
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
};

NetworkState& state() {
    static NetworkState s;
    return s;
}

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

void rotate_statistics() {
    NetworkState& s = state();
    const float now = window_time();
    if (now - s.last_rotation < 1.0f) return;
    s.last_rotation = now;
    std::memmove(&traffic_history[1], &traffic_history[0], sizeof(NetworkStats) * (NETWORK_HISTORY - 1));
    traffic_history[0] = {0, 0, s.peer ? static_cast<int>(s.peer->roundTripTime) : 0};
}

void handle_disconnect(uint32_t code) {
    NetworkState& s = state();
    if (network_on_disconnect) network_on_disconnect();
    const char* reason = disconnect_reason[0] ? disconnect_reason : reason_text(code);
    notification_show(reason, RED, 10.0f);
    log_error("server disconnected! reason: %s", reason);
    s.connected = false;
    s.joined = false;
    s.peer = nullptr;
}

float distance_sq(Vec3f a, Vec3f b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float angle_between(Vec3f a, Vec3f b) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    // Rounding can push the dot product of two unit vectors past 1.
    if (dot > 1.0f) dot = 1.0f;
    if (dot < -1.0f) dot = -1.0f;
    return std::acos(dot);
}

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
        network_send_record(PacketWeaponInput{id, static_cast<uint8_t>(p.buttons & 3)});
        last.buttons = p.buttons;
    }
    if (p.tool != last.tool) {
        network_send_record(PacketSetTool{id, p.tool});
        last.tool = p.tool;
    }
    const float now = window_time();
    if (now - last.position_time > POSITION_INTERVAL && distance_sq(p.position, last.position) > POSITION_MIN_MOVE_SQ) {
        last.position_time = now;
        last.position = p.position;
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

// One attempt with one protocol version; the peer is gone again on failure.
bool connect_attempt(const char* host_text, int port, uint32_t version) {
    NetworkState& s = state();
    ENetAddress address;
    if (enet_address_set_host(&address, host_text) != 0) {
        log_error("Could not resolve %s", host_text);
        return false;
    }
    address.port = static_cast<enet_uint16>(port);
    s.peer = enet_host_connect(s.host, &address, 1, version);
    s.joined = false;
    clear_connection_records();
    if (!s.peer) return false;

    ENetEvent event{};
    if (enet_host_service(s.host, &event, CONNECT_WAIT_MS) <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        notification_show("No response", RED, 3.0f);
        enet_peer_reset(s.peer);
        s.peer = nullptr;
        return false;
    }

    s.connected = true;
    s.sent = SentState{};
    // A server that speaks the other version says so by closing at once.
    const enet_uint32 start = enet_time_get();
    while (enet_time_get() - start < SETTLE_MS) {
        if (!network_update()) return false; // the peer is forgotten already
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
    s.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!s.host) {
        log_error("Could not create the network host");
        return;
    }
    enet_host_compress_with_range_coder(s.host);
}

bool network_connect(const char* address) {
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

    // A first attempt refused for its version leaves its reason in the
    // notification; the user sees nothing of it when the next one succeeds.
    const Notification before = notification;
    for (uint32_t version : PROTOCOL_VERSIONS) {
        if (connect_attempt(host, port, version)) {
            notification = before;
            return true;
        }
    }
    s.connected = false;
    s.joined = false;
    return false;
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
    if (!s.connected || !s.host) return 1;
    rotate_statistics();

    ENetEvent event;
    while (s.connected && enet_host_service(s.host, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_DISCONNECT: handle_disconnect(event.data); return 0;
        case ENET_EVENT_TYPE_RECEIVE:
            traffic_history[0].received += static_cast<int>(event.packet->dataLength);
            demo_record_packet(event.packet->data, event.packet->dataLength);
            network_dispatch(event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        default: break;
        }
    }
    send_local_state();
    return 1;
}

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
    if (enet_peer_send(s.peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void network_disconnect() {
    NetworkState& s = state();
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

PacketExtInfo network_ext_info_reply() {
    return {{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}};
}
