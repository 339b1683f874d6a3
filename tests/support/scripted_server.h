#pragma once
// A game server played by a test: a real ENet host on loopback (range coder
// on, like the client's), serviced on a thread of its own, that sends exactly
// the packets the test gives it and records everything the client sends. One
// client at a time; a new connection replaces the old one.
//
//     ScriptedServer server;                      // an ephemeral port
//     server.refuse_version(3, 3);                // "Wrong protocol" for v3
//     network_connect(("kro://127.0.0.1:" + std::to_string(server.port())).c_str());
//     server.send(PacketMapStart{...});
//     pump_until([&] { return map_loading == 1; });
//     auto joins = server.received_with_id(PacketExistingPlayer::ID);
//
// Every method may be called from the test's thread while the service thread
// runs; sends are queued and go out at the next service (within a millisecond).

#include "protocol/protocol.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

class ScriptedServer {
  public:
    // port 0: an ephemeral port; host a numeric loopback address (another than
    // 127.0.0.1 for a fixed port: support/own_loopback.h). ok() is false when
    // the port cannot be bound.
    explicit ScriptedServer(uint16_t port = 0, const std::string& host = "127.0.0.1");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool ok() const { return host_ != nullptr; }
    uint16_t port() const { return port_; }
    // "kro://<host>:<port>"
    std::string address() const;

    // A connection whose data (the client's protocol version) is `version` is
    // closed at once with `code`.
    void refuse_version(uint32_t version, uint32_t code);

    // Queues a whole packet (id byte first) for the connected client.
    void send_bytes(std::vector<uint8_t> packet);
    template <class T> void send(const T& record) { send_bytes(packet_to_bytes(record)); }
    // Closes the connection with a code once everything queued before is delivered.
    void disconnect(uint32_t code);

    // The connection data of every connection request, in order.
    std::vector<uint32_t> connect_versions();
    bool client_connected();
    // Disconnections seen from the client's side (its graceful goodbye or a timeout).
    int client_disconnects();
    // Every packet received from the client, id byte first, in order.
    std::vector<std::vector<uint8_t>> received();
    std::vector<std::vector<uint8_t>> received_with_id(uint8_t id);
    // The received packets of record type T, decoded; ones that do not decode are left out.
    template <class T> std::vector<T> records() {
        std::vector<T> out;
        for (const auto& bytes : received_with_id(T::ID)) {
            T record{};
            if (packet_from_bytes(bytes.data(), bytes.size(), &record)) out.push_back(record);
        }
        return out;
    }
    void clear_received();

  private:
    void run();

    _ENetHost* host_ = nullptr;
    uint16_t port_ = 0;
    std::string host_name_;
    std::thread thread_;
    std::mutex lock_;
    bool stop_ = false;
    _ENetPeer* client_ = nullptr;
    std::map<uint32_t, uint32_t> refusals_;
    std::vector<std::vector<uint8_t>> outbox_;
    std::vector<uint32_t> disconnect_requests_;
    std::vector<uint32_t> versions_;
    std::vector<std::vector<uint8_t>> received_;
    int disconnects_ = 0;
};
