/*
 * Runs an ENet host on a service thread and lets the test talk to it through queues and records
 * behind one mutex. Calls from the test only add to the outbox or the disconnect requests, or copy
 * out what was recorded; run alone touches the host once the thread has started. On each pass it
 * takes the queued work under the lock, sends it unlocked, then services the host and records the
 * events.
 */
#include "scripted_server.h"

#include <enet/enet.h>

#include <string>

ScriptedServer::ScriptedServer(uint16_t port, const std::string& host) : host_name_(host) {
    static const bool initialised = enet_initialize() == 0;
    if (!initialised) return;
    ENetAddress address;
    if (enet_address_set_host_ip(&address, host.c_str()) != 0) return;
    address.port = port;
    host_ = enet_host_create(&address, 4, 1, 0, 0);
    if (!host_) return;
    enet_host_compress_with_range_coder(host_);
    // Read back from the host, since a requested port of 0 has been replaced by the one the system
    // chose.
    port_ = host_->address.port;
    // Started last: run uses the host at once, and port_ is not locked, so it must be final by
    // now.
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    if (!host_) return;
    {
        // Released before the join, because run needs the same lock to see stop_; holding it would
        // deadlock. The host is destroyed only after the thread has ended.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    thread_.join();
    enet_host_destroy(host_);
}

std::string ScriptedServer::address() const {
    return "kro://" + host_name_ + ":" + std::to_string(port_);
}

void ScriptedServer::refuse_version(uint32_t version, uint32_t code) {
    std::lock_guard<std::mutex> guard(lock_);
    // Looked up when a connection arrives, so it must be set before the client connects; a second
    // call for the same version replaces the code.
    refusals_[version] = code;
}

void ScriptedServer::send_bytes(std::vector<uint8_t> packet) {
    std::lock_guard<std::mutex> guard(lock_);
    outbox_.push_back(std::move(packet));
}

void ScriptedServer::disconnect(uint32_t code) {
    std::lock_guard<std::mutex> guard(lock_);
    disconnect_requests_.push_back(code);
}

std::vector<uint32_t> ScriptedServer::connect_versions() {
    std::lock_guard<std::mutex> guard(lock_);
    // Refused connections are listed too, though they never become the client.
    return versions_;
}

bool ScriptedServer::client_connected() {
    std::lock_guard<std::mutex> guard(lock_);
    return client_ != nullptr;
}

int ScriptedServer::client_disconnects() {
    std::lock_guard<std::mutex> guard(lock_);
    return disconnects_;
}

std::vector<std::vector<uint8_t>> ScriptedServer::received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

std::vector<std::vector<uint8_t>> ScriptedServer::received_with_id(uint8_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& packet : received_)
        if (!packet.empty() && packet[0] == id) out.push_back(packet);
    return out;
}

void ScriptedServer::clear_received() {
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
}

void ScriptedServer::run() {
    for (;;) {
        std::vector<std::vector<uint8_t>> outgoing;
        std::vector<uint32_t> closing;
        ENetPeer* client;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) return;
            // Taken even when no client is connected, in which case the queued packets and
            // requests are dropped; wait for client_connected before sending.
            outgoing.swap(outbox_);
            closing.swap(disconnect_requests_);
            client = client_;
        }
        if (client) {
            for (const auto& bytes : outgoing) {
                ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
                if (enet_peer_send(client, 0, packet) != 0) enet_packet_destroy(packet);
            }
            // After what was queued before it, as a server kicks after its reason.
            for (uint32_t code : closing) enet_peer_disconnect_later(client, code);
        }

        ENetEvent event;
        // Waits up to 1 ms without the lock, which is taken only to record an event, so calls from
        // the test are not held up by an idle host.
        while (enet_host_service(host_, &event, 1) > 0) {
            std::lock_guard<std::mutex> guard(lock_);
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                versions_.push_back(event.data);
                auto refusal = refusals_.find(event.data);
                if (refusal != refusals_.end()) {
                    enet_peer_disconnect(event.peer, refusal->second);
                } else {
                    client_ = event.peer;
                }
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE:
                // Packets from a refused peer, or from one that a newer connection replaced, are
                // destroyed unrecorded.
                if (event.peer == client_)
                    received_.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                // A refused peer was never client_, so its closing is not counted. A close asked
                // for through disconnect() is counted once it completes.
                if (event.peer == client_) {
                    client_ = nullptr;
                    disconnects_++;
                }
                break;
            default: break;
            }
        }
    }
}
