#pragma once
// A link emulator for network tests and benchmarks: a UDP relay on loopback
// between clients and a server that holds each datagram back for a set delay
// plus uniform jitter, drops a set share of them, and so reorders them as the
// jitter falls. Each direction has its own settings and counters. Clients
// connect to the relay's port instead of the server's; every client address
// gets a socket of its own towards the server, so the server sees one peer
// per client as it would across a real network.
//
//     LinkRelay relay;
//     relay.start("127.0.0.1", server_port, {0.075, 0.010, 0.03}, {0.075, 0.010, 0.03});
//     client.connect(relay.port());   // 150 ms +- 20 ms round trip, 3 % loss each way
//     relay.kill();                   // the link dies: nothing more gets through
//
// The relay runs on a thread of its own from start() until stop() or its
// destruction. Settings, kill() and the counters may be used from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// One direction of the link.
struct LinkSettings {
    double delay = 0;  // seconds every datagram is held back
    double jitter = 0; // seconds: each datagram's delay is delay - jitter .. delay + jitter, uniform
    double loss = 0;   // share of datagrams dropped, 0 .. 1
};

// What one direction carried: UDP payloads, without the 28 bytes of IPv4 and
// UDP headers each datagram also costs on a wire.
struct LinkCounters {
    uint64_t datagrams = 0; // passed on
    uint64_t bytes = 0;     // of the datagrams passed on
    uint64_t dropped = 0;   // by the loss setting or after kill()
};

// IPv4 and UDP headers: what a datagram costs beyond its payload.
constexpr uint64_t LINK_IP_UDP_HEADER = 28;

inline uint64_t link_ip_bytes(const LinkCounters& c) { return c.bytes + c.datagrams * LINK_IP_UDP_HEADER; }

class LinkRelay {
public:
    LinkRelay() = default;
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    // Listens on an ephemeral port of listen_host and forwards to
    // server_host:server_port (numeric IPv4). up: client to server; down:
    // server to client. seed makes the drops and delays repeatable. False
    // when a socket cannot be made.
    bool start(const std::string& server_host, uint16_t server_port, LinkSettings up, LinkSettings down,
               uint32_t seed = 1, const std::string& listen_host = "127.0.0.1");
    void stop();
    uint16_t port() const { return port_; }

    // New settings for the datagrams that arrive from now on.
    void set(LinkSettings up, LinkSettings down);
    // Stops forwarding in both directions, for good: what is waiting is
    // dropped too, as when a cable is pulled.
    void kill();

    LinkCounters up() const;
    LinkCounters down() const;
    void reset_counters();

private:
    struct Impl;
    void run();

    Impl* impl_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> killed_{false};
    uint16_t port_ = 0;
    mutable std::mutex mutex_; // settings and counters
    LinkSettings up_, down_;
    LinkCounters up_count_, down_count_;
};
