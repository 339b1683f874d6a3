/*
 * Drives one ENet peer from the calling thread, so nothing is received until a wait, poll or
 * service call runs the host. service turns ENet events into the public flags, the disconnect code
 * and the inbox, and the waits look at those between polls. The functions at the end play the
 * joining sequence on top of this and share a JoinTranscript: scripted_download stores the player
 * id that scripted_join sends back, so they run in that order, as in scripted_enter.
 */
#include "scripted_client.h"

#include <enet/enet.h>
#include <libdeflate.h>

#include <chrono>
#include <mutex>

namespace {

// Taken from the steady clock, so a change of the wall clock cannot stretch or cut a timeout; the
// value means something only against another one from here.
double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ScriptedClient::ScriptedClient(Pump pump, const char* local_address) : pump_(std::move(pump)) {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
    // The zeroed port lets the system pick a free one, so several clients can share one local
    // address.
    ENetAddress local{};
    if (local_address) enet_address_set_host_ip(&local, local_address);
    host_ = enet_host_create(local_address ? &local : nullptr, 1, 1, 0, 0);
    // Both ends have to use the range coder, or compressed datagrams are lost; ScriptedServer
    // turns it on too.
    if (host_) enet_host_compress_with_range_coder(host_);
}

ScriptedClient::~ScriptedClient() {
    // Destroying the host resets a live peer without telling the server, which then notices by its
    // timeout. Call disconnect first when the server should see a goodbye.
    if (host_) enet_host_destroy(host_);
}

bool ScriptedClient::connect(uint16_t port, uint32_t version, double timeout) {
    if (!host_) return false;
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, host.c_str()) != 0) return false;
    address.port = port;
    peer_ = enet_host_connect(host_, &address, 1, version);
    if (!peer_) return false;
    // ENet reports a failed attempt as a disconnect event, so either flag ends the wait. The flags
    // are not cleared here: a client that has already been disconnected gets false at once.
    return wait_until([this] { return connected || disconnected; }, timeout) && connected;
}

void ScriptedClient::disconnect(double timeout) {
    if (!peer_ || !connected || disconnected) return;
    enet_peer_disconnect(peer_, 0);
    wait_until([this] { return disconnected; }, timeout);
    // With no answer in time the peer is reset, so the flags end up the same as after a goodbye.
    if (!disconnected) drop();
}

void ScriptedClient::drop() {
    if (!peer_) return;
    enet_peer_reset(peer_);
    enet_host_flush(host_);
    peer_ = nullptr;
    // A reset raises no event on this side, so the flags are set by hand.
    disconnected = true;
    connected = false;
}

bool ScriptedClient::send(const std::vector<uint8_t>& packet) {
    if (!peer_ || !connected || packet.empty()) return false;
    ENetPacket* p = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (!p || enet_peer_send(peer_, 0, p) != 0) {
        if (p) enet_packet_destroy(p);
        return false;
    }
    enet_host_flush(host_);
    return true;
}

bool ScriptedClient::send_together(const std::vector<std::vector<uint8_t>>& packets) {
    if (!peer_ || !connected) return false;
    for (const std::vector<uint8_t>& packet : packets) {
        ENetPacket* p = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
        if (!p || enet_peer_send(peer_, 0, p) != 0) {
            if (p) enet_packet_destroy(p);
            // Packets queued before the failing one stay queued and go out with the next flush or
            // service.
            return false;
        }
    }
    enet_host_flush(host_);
    return true;
}

void ScriptedClient::poll(int timeout_ms) {
    service(timeout_ms);
    if (pump_) pump_();
}

void ScriptedClient::service(int timeout_ms) {
    if (host_) {
        ENetEvent event;
        // Only this first call may wait; the later ones pass 0 and drain what is already there, so
        // a burst of packets lands in the inbox in one go.
        int got = enet_host_service(host_, &event, enet_uint32(timeout_ms));
        while (got > 0) {
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                connected = true;
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                inbox.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                disconnected = true;
                connected = false;
                disconnect_code = event.data;
                // ENet has reset the peer by the time it reports this, so the pointer is dropped
                // and later sends return false.
                peer_ = nullptr;
                break;
            default:
                break;
            }
            got = enet_host_service(host_, &event, 0);
        }
    }
}

bool ScriptedClient::wait_until(const std::function<bool()>& pred, double timeout) {
    double deadline = seconds_now() + timeout;
    for (;;) {
        // Tested before the clock, so a condition that already holds succeeds even with a timeout
        // of 0, and what the last poll brought in still counts.
        if (pred()) return true;
        if (seconds_now() > deadline) return false;
        poll(1);
    }
}

bool ScriptedClient::wait_for(uint8_t id, std::vector<uint8_t>* packet, double timeout) {
    auto find = [this, id] {
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
            if ((*it)[0] == id) return it;
        }
        return inbox.end();
    };
    if (!wait_until([&] { return find() != inbox.end(); }, timeout)) return false;
    // Searched again because an iterator from inside the wait would not outlive the packets that
    // later polls append.
    auto it = find();
    if (packet) *packet = std::move(*it);
    inbox.erase(it);
    return true;
}

// Without a settle time it polls once without waiting and takes what has arrived so far; packets
// with other ids keep their order.
std::vector<std::vector<uint8_t>> ScriptedClient::take_all(uint8_t id, double settle) {
    if (settle > 0) {
        double deadline = seconds_now() + settle;
        while (seconds_now() < deadline) poll(1);
    } else {
        poll(0);
    }
    std::vector<std::vector<uint8_t>> out;
    for (auto it = inbox.begin(); it != inbox.end();) {
        if ((*it)[0] == id) {
            out.push_back(std::move(*it));
            it = inbox.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

size_t ScriptedClient::count(uint8_t id) const {
    size_t n = 0;
    for (const auto& p : inbox) n += p[0] == id;
    return n;
}

bool ScriptedClient::wait_disconnect(double timeout) {
    return wait_until([this] { return disconnected; }, timeout);
}

// Each wait gets the whole timeout, so with the default of 20 s a server that answers slowly can
// hold this for about 4 x 20 = 80 s.
bool scripted_download(ScriptedClient& client, bool cached, JoinTranscript* out, double timeout) {
    PacketExtInfo ext;
    if (!client.expect(&ext, timeout)) return false;
    client.send(PacketExtInfo{{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}});
    PacketVersionRequest request;
    if (!client.expect(&request, timeout)) return false;
    client.send(PacketVersionResponse{'t', 0, 1, 5, "scripted test client"});
    if (!client.expect(&out->map_start, timeout)) return false;
    client.send(PacketMapCached{uint8_t(cached ? 1 : 0)});
    // Pieces come before the state data on the one ordered channel.
    if (!client.wait_until([&] { return client.count(PacketStateData::ID) > 0; }, timeout)) return false;
    out->zlib.clear();
    out->pieces = 0;
    // Empties the inbox up to the state data: map pieces are joined without their id byte, and
    // other packets that came before it are discarded.
    while (!client.inbox.empty() && client.inbox.front()[0] != PacketStateData::ID) {
        std::vector<uint8_t> p = std::move(client.inbox.front());
        client.inbox.pop_front();
        if (p[0] == PacketMapChunk::ID) {
            out->zlib.insert(out->zlib.end(), p.begin() + 1, p.end());
            out->pieces++;
        }
    }
    if (!client.expect(&out->state, timeout)) return false;
    out->existing.clear();
    for (const auto& bytes : client.take_all(PacketExistingPlayer::ID)) {
        PacketExistingPlayer e;
        if (packet_from_bytes(bytes.data(), bytes.size(), &e)) out->existing.push_back(e);
    }
    return true;
}

bool scripted_join(ScriptedClient& client, int8_t team, uint8_t weapon, const std::string& name,
                   JoinTranscript* out, double timeout) {
    PacketExistingPlayer join{};
    // The server gave out this id in the state data, so scripted_download must have filled `out`
    // first.
    join.player_id = out->state.player_id;
    join.team = team;
    join.weapon = weapon;
    join.tool = 2;
    join.color = {10, 20, 30};
    join.name = name;
    if (!client.send(join)) return false;
    double deadline = seconds_now() + timeout;
    while (seconds_now() < deadline) {
        // Create-player packets of other players are consumed and overwritten on the way to ours,
        // all within one shared deadline.
        if (!client.expect(&out->created, deadline - seconds_now())) return false;
        if (out->created.player_id == out->state.player_id) return true;
    }
    return false;
}

bool scripted_enter(ScriptedClient& client, uint16_t port, int8_t team, uint8_t weapon, const std::string& name,
                    JoinTranscript* out) {
    return client.connect(port) && scripted_download(client, false, out) &&
           scripted_join(client, team, weapon, name, out);
}

bool scripted_inflate(const std::vector<uint8_t>& zlib, std::vector<uint8_t>* out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    // The stream's unpacked size is not known here, so the buffer doubles until the data fits: 3
    // MiB of output fails at 1 and 2 MiB, succeeds at 4, and is then cut to `actual`. The last
    // size tried is 512 MiB, because the doubled capacity then reaches the limit of 1 GiB.
    size_t capacity = 1 << 20;
    libdeflate_result r;
    size_t actual = 0;
    do {
        out->resize(capacity);
        r = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), out->data(), out->size(), &actual);
        capacity *= 2;
    } while (r == LIBDEFLATE_INSUFFICIENT_SPACE && capacity < (size_t(1) << 30));
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS) return false;
    out->resize(actual);
    return true;
}
