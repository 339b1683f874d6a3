#pragma once
// A scripted game client for network tests: a real ENet peer on loopback that
// sends exactly the packets a test hands it and keeps every packet it receives
// (whole, id byte first) in arrival order. It knows no game rules; the join
// helpers below walk the usual sequence with the records of protocol/.
//
// Waiting: every wait polls the peer in short slices and calls the pump between
// them, so a test can step a server running in its own thread of control (or
// leave the pump empty for a server in another process). Waits give up after
// their timeout and report false; nothing here sleeps longer than a slice.

#include "protocol/protocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

class ScriptedClient {
public:
    using Pump = std::function<void()>;

    // local_address: the loopback address the client sends from (127.0.0.2,
    // ...: every address of 127/8 reaches a server on 127.0.0.1), so a server
    // tells clients apart by address; null for any.
    explicit ScriptedClient(Pump pump = {}, const char* local_address = nullptr);
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    // Connects to host:port with version as the connection data; true once
    // the transport reports the connection (a server may still refuse it
    // right after).
    bool connect(uint16_t port, uint32_t version = 3, double timeout = 5.0);
    std::string host = "127.0.0.1"; // numeric, the server's --bind
    // A graceful goodbye (waits up to timeout for it), or a reset without one.
    void disconnect(double timeout = 2.0);
    void drop();

    bool send(const std::vector<uint8_t>& packet);
    template <class T> bool send(const T& record) { return send(packet_to_bytes(record)); }
    // Queues every packet and flushes once, so they travel packed in a few
    // datagrams and reach the server together.
    bool send_together(const std::vector<std::vector<uint8_t>>& packets);

    // Services the peer once, waiting up to timeout_ms, then runs the pump.
    void poll(int timeout_ms = 1);
    // The same without the pump (for a pump that keeps other clients serviced).
    void service(int timeout_ms = 0);
    // Polls until pred() holds; false after timeout seconds.
    bool wait_until(const std::function<bool()>& pred, double timeout = 5.0);
    // Removes and returns the first received packet with this id, waiting for
    // one; packets of other ids stay queued in order.
    bool wait_for(uint8_t id, std::vector<uint8_t>* packet = nullptr, double timeout = 5.0);
    template <class T> bool expect(T* out, double timeout = 5.0) {
        std::vector<uint8_t> bytes;
        return wait_for(T::ID, &bytes, timeout) && packet_from_bytes(bytes.data(), bytes.size(), out);
    }
    // Removes every queued packet with this id (after polling for `settle` seconds).
    std::vector<std::vector<uint8_t>> take_all(uint8_t id, double settle = 0.0);
    size_t count(uint8_t id) const;
    // True once the server disconnected us; its code in disconnect_code.
    bool wait_disconnect(double timeout = 5.0);

    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_code = 0;
    std::deque<std::vector<uint8_t>> inbox;

private:
    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    Pump pump_;
};

// What a client learns while joining.
struct JoinTranscript {
    PacketMapStart map_start{};
    std::vector<uint8_t> zlib;     // the pieces, concatenated
    size_t pieces = 0;
    PacketStateData state{};
    std::vector<PacketExistingPlayer> existing;
    PacketCreatePlayer created{};  // of this client (after the join request)
};

// The server's greeting up to the state data, answering as a client would:
// the version response, the extension reply, the map-cached reply (`cached`).
bool scripted_download(ScriptedClient& client, bool cached, JoinTranscript* out, double timeout = 20.0);
// The join request and the server's create-player for our slot.
bool scripted_join(ScriptedClient& client, int8_t team, uint8_t weapon, const std::string& name,
                   JoinTranscript* out, double timeout = 5.0);
// Connect, download and join in one.
bool scripted_enter(ScriptedClient& client, uint16_t port, int8_t team, uint8_t weapon, const std::string& name,
                    JoinTranscript* out);

// Decompresses a downloaded zlib stream; false on bad data.
bool scripted_inflate(const std::vector<uint8_t>& zlib, std::vector<uint8_t>* out);
