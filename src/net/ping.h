#pragma once
// Server pings over UDP on a worker thread, which also runs the LAN
// discovery (net/lan.h).
//
// The browser (main thread) puts one PingEntry per listed server on the
// worker's queue and sends that server the first "HELLO" itself
// (ping_request). The worker keeps the entries pending by address, answers
// "HI" replies with result(none, seconds, identifier), resends "HELLO" to
// silent servers every 2 s up to three times ("Ping timeout on %s, retrying"),
// then gives up. At start (and on ping_discover) it runs lan_discover and
// reports every server's answer as a new row with country "LAN" through
// result(row, 0, identifier).
//
// Threads: the worker owns both sockets (the ping socket and the discovery's)
// after ping_worker_begin, except that ping_request sends on the ping socket
// from the main thread. The queue is a Channel with its own lock; result and
// the discovery flag are atomics. The result callback runs on the worker
// thread and takes its own locks.
//
// Tests drive an instance of their own: ping_worker_open with their clock and
// ports, ping_worker_begin, then ping_worker_step as often as they like.

#include "base/hashmap.h"
#include "base/list.h"
#include "net/lan.h"
#include "net/server_entry.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr float PING_RETRY_SECONDS = 2.0f;
constexpr int PING_RETRIES = 3;
constexpr float PING_DISCOVERY_SECONDS = 8.0f; // keep looping this long after discovery
constexpr int PING_QUEUE_MIN = 64;
constexpr int PING_BUCKETS = 64;
constexpr int PING_RECEIVE_SIZE = 512;

struct PingEntry {
    uint32_t host; // IPv4, network byte order
    uint16_t port; // host byte order
    char identifier[64];
    float time; // clock of the last send
    int retry;
};
static_assert(sizeof(PingEntry) == 80);

// Pending-map key: the 8-byte address, padding zeroed.
struct PingAddress {
    uint32_t host;
    uint16_t port;
    uint16_t zero;
};

// row: a server found on the local network (to be appended), or none with the
// identifier of a listed server that answered after `seconds`.
using PingResult = void (*)(const ServerEntry* row, float seconds, const char* identifier);

struct PingConfig {
    // Where LAN discovery asks (lan_open). Empty: no discovery.
    const char* lan_address = "";
    int lan_port_first = LAN_PORT_FIRST;
    int lan_port_last = LAN_PORT_LAST;
    float (*now)() = nullptr; // seconds; the same clock as PingEntry::time
};

struct PingWorker {
    int ping_socket = -1;
    LanDiscovery lan;
    Channel<PingEntry> queue;
    HashMap<PingAddress, PingEntry> pending; // worker thread only
    std::atomic<PingResult> result{nullptr};
    std::atomic<bool> rediscover{false};
    std::atomic<bool> stopping{false};
    std::mutex stepping; // held by the thread body for each step (ping_stop waits on it)
    float (*now)() = nullptr;

    PingWorker() = default;
    PingWorker(const PingWorker&) = delete;
    PingWorker& operator=(const PingWorker&) = delete;
    ~PingWorker(); // closes the sockets
};

// Creates the queue, the non-blocking ping socket (bound to any address, an
// ephemeral port) and the LAN discovery (lan_open). False (logged) when a
// socket cannot be made; an unresolvable LAN address only disables discovery.
bool ping_worker_open(PingWorker& worker, const PingConfig& config);
// The worker's start: the pending map (64 buckets), then discovery (which notes its time).
void ping_worker_begin(PingWorker& worker);
// One pass of the loop: discovery if asked for, queued entries into the map,
// every waiting "HI", time-outs and retries, one LAN reply. With may_wait, an
// idle worker (nothing queued or pending, discovery older than 8 s) sleeps on
// the queue until a request or ping_discover arrives.
void ping_worker_step(PingWorker& worker, bool may_wait);
// The thread body: begin, then step and sleep 1 ms until ping_stop.
void ping_worker(PingWorker* worker);

// The program's worker: opened and started once (detached) by start-up, then
// reached through ping_instance(). ping_start returns false when the sockets
// could not be made (the browser then lists servers without pings).
bool ping_start(const PingConfig& config);
PingWorker* ping_instance(); // null before ping_start or after it failed
// Process exit: the worker finishes its step and ends, so it reads no clock
// and no socket once the window system is gone; then the sockets shut.
void ping_stop();

// Main thread. Resolves the identifier ("kro://host[:port]"), queues its
// entry with the time `now` and sends the first "HELLO". False when the
// identifier does not name a reachable address.
bool ping_request(PingWorker& worker, const char* identifier, float now);
// Main thread. The same for an address resolved already (host in network byte
// order, port in host order).
void ping_request_at(PingWorker& worker, uint32_t host, uint16_t port, const char* identifier, float now);

// The address an identifier ("kro://host[:port]") names: host in network byte
// order, port in host order. ping_resolve asks the system resolver for a name
// (it may wait on the name service, so not on the frame's thread);
// ping_address_numeric reads numeric hosts alone and never waits. False when
// the identifier names no address.
bool ping_resolve(const char* identifier, uint32_t* host, uint16_t* port);
bool ping_address_numeric(const char* identifier, uint32_t* host, uint16_t* port);
// Drops every queued request and wakes the worker.
void ping_clear(PingWorker& worker);
void ping_set_result(PingWorker& worker, PingResult result);
// Asks the worker to run the LAN discovery again (the browser was refreshed).
void ping_discover(PingWorker& worker);
