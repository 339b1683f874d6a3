/*
 * Times how long listed servers take to answer a small UDP datagram and passes on LAN discovery
 * answers, both from one worker loop. A request enters through the queue while the caller's thread
 * sends the first datagram; the worker moves it to the pending map, where it stays until a
 * matching reply or its last retry. Opening must succeed before begin, and begin must precede the
 * first step, which uses the map created there. The stepping mutex keeps shutdown from closing
 * sockets under a running step.
 */
#include "net/ping.h"

#include "base/log.h"
#include "net/address.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr char HELLO[] = "HELLO"; // sent without its NUL
// A receive loop stops after this many datagrams so a flood cannot hold the worker.
constexpr int MAX_DATAGRAMS_PER_STEP = 256;

// Never destroyed, because the detached thread may still be using it while the process exits.
Immortal<PingWorker> program_worker;
std::atomic<bool> program_worker_started{false};

// The send result is ignored: a lost datagram looks like a silent server, and handle_timeouts
// sends again. A closed socket (-1) sends nothing.
void send_datagram(int socket, uint32_t host, uint16_t port, const char* data, size_t length) {
    if (socket < 0) return;
    ENetAddress address;
    address.host = host;
    address.port = port;
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(data);
    buffer.dataLength = length;
    enet_socket_send(static_cast<ENetSocket>(socket), &address, &buffer, 1);
}

int open_socket() {
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL) return -1;
    ENetAddress any;
    any.host = ENET_HOST_ANY;
    any.port = 0;
    // receive_replies reads until nothing waits, so a blocking socket would hang the step there,
    // with stepping held.
    if (enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1) != 0 || enet_socket_bind(socket, &any) != 0) {
        enet_socket_destroy(socket);
        return -1;
    }
    return static_cast<int>(socket);
}

// Resetting to -1 makes a second close do nothing and turns later sends into no-ops.
void close_socket(int& socket) {
    if (socket >= 0) enet_socket_destroy(static_cast<ENetSocket>(socket));
    socket = -1;
}

PingAddress key_of(uint32_t host, uint16_t port) {
    PingAddress key;
    // Clears the unused field too, so that two keys for one address are equal byte for byte.
    std::memset(&key, 0, sizeof key);
    key.host = host;
    key.port = port;
    return key;
}

void discover(PingWorker& worker) {
    lan_discover(worker.lan, worker.now());
}

void take_queued(PingWorker& worker, bool may_wait) {
    Channel<PingEntry>& queue = worker.queue;
    // The wait happens with stepping held, so ping_stop has to wake the worker before it can take
    // that mutex.
    if (may_wait && worker.pending.count == 0 && worker.now() - worker.lan.sent_at >= PING_DISCOVERY_SECONDS) {
        // Nothing to do until the browser asks: sleep on the queue.
        std::unique_lock<std::mutex> guard(queue.lock);
        queue.signal.wait(guard,
                          [&] { return queue.count > 0 || worker.rediscover.load() || worker.stopping.load(); });
    }
    // The browser may clear the queue at any moment: never block on a take.
    unsigned k = channel_size(queue);
    PingEntry entry;
    for (unsigned i = 0; i < k && channel_try_take(queue, &entry); i++)
        hashmap_put(worker.pending, key_of(entry.host, entry.port), entry);
}

void receive_replies(PingWorker& worker) {
    char data[PING_RECEIVE_SIZE];
    for (int i = 0; i < MAX_DATAGRAMS_PER_STEP; i++) {
        ENetAddress from;
        ENetBuffer buffer;
        buffer.data = data;
        buffer.dataLength = sizeof data;
        int length = enet_socket_receive(static_cast<ENetSocket>(worker.ping_socket), &from, &buffer, 1);
        if (length == 0) break;
        if (length < 0) continue; // a truncated or failed datagram is dropped
        PingAddress key = key_of(from.host, from.port);
        PingEntry* entry = hashmap_get(worker.pending, key);
        if (!entry) continue; // only servers we asked may answer
        // "HI", with or without its NUL.
        size_t n = static_cast<size_t>(length) < 3 ? static_cast<size_t>(length) : 3;
        if (length >= 2 && std::memcmp(data, "HI", n) == 0) {
            // Loaded once, so the pointer tested is the pointer called even if ping_set_result
            // stores another meanwhile.
            PingResult report = worker.result.load();
            if (report) report(nullptr, worker.now() - entry->time, entry->identifier);
            hashmap_remove(worker.pending, key);
        } else {
            // Any other answer uses up one retry without a resend; the entry keeps its send time.
            entry->retry++;
        }
    }
}

void handle_timeouts(PingWorker& worker) {
    if (worker.pending.count == 0) return;
    float now = worker.now();
    bool dropped = false;
    // With no answer at all, an entry sent at 0 s is resent just after 2, 4 and 6 s, then dropped
    // just after 8 s. Each resend restarts the clock, so a reported time counts from the latest
    // send.
    hashmap_remove_if(worker.pending, [&](const PingAddress&, PingEntry& entry) {
        if (now - entry.time <= PING_RETRY_SECONDS) return false;
        if (entry.retry >= PING_RETRIES) {
            dropped = true;
            return true;
        }
        entry.retry++;
        entry.time = now;
        send_datagram(worker.ping_socket, entry.host, entry.port, HELLO, sizeof HELLO - 1);
        log_warn("Ping timeout on %s, retrying", entry.identifier);
        return false;
    });
    if (dropped && worker.pending.count == 0) hashmap_reset(worker.pending, PING_BUCKETS);
}

void receive_lan_reply(PingWorker& worker) {
    ServerEntry row;
    if (!lan_receive(worker.lan, worker.now(), &row)) return;
    PingResult report = worker.result.load();
    // The row lives on this stack frame, so the callback must copy what it wants to keep.
    if (report) report(&row, 0, row.identifier);
}

} // namespace

PingWorker::~PingWorker() {
    close_socket(ping_socket);
    lan_close(lan);
}

bool ping_worker_open(PingWorker& worker, const PingConfig& config) {
    // Discovery, time-outs and the idle test all call the clock, so a worker cannot run without
    // one.
    if (!config.now) return false;
    enet_initialize();
    if (!channel_init(worker.queue, PING_QUEUE_MIN)) return false;
    worker.now = config.now;
    worker.ping_socket = open_socket();
    if (worker.ping_socket < 0 ||
        !lan_open(worker.lan, config.lan_address, config.lan_port_first, config.lan_port_last)) {
        log_error("Could not create the ping sockets");
        close_socket(worker.ping_socket);
        lan_close(worker.lan);
        return false;
    }
    return true;
}

void ping_worker_begin(PingWorker& worker) {
    hashmap_create(worker.pending, PING_BUCKETS);
    discover(worker);
}

void ping_worker_step(PingWorker& worker, bool may_wait) {
    // The exchange reads and clears the flag in one operation, so a request raised just afterwards
    // survives. The second test below serves a ping_discover that ended the sleep in take_queued.
    if (worker.rediscover.exchange(false)) discover(worker);
    take_queued(worker, may_wait);
    if (worker.rediscover.exchange(false)) discover(worker);
    receive_replies(worker);
    handle_timeouts(worker);
    receive_lan_reply(worker);
}

void ping_worker(PingWorker* worker) {
    {
        std::lock_guard<std::mutex> guard(worker->stepping);
        // Tested under stepping: once ping_stop has had the mutex, no further step can touch the
        // closed sockets.
        if (worker->stopping) return;
        ping_worker_begin(*worker);
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(worker->stepping);
            if (worker->stopping) return;
            ping_worker_step(*worker, true);
        }
        // Sleeps with stepping released, which gives ping_stop a chance to take it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ping_start(const PingConfig& config) {
    if (program_worker_started.load()) return true;
    if (!ping_worker_open(*program_worker, config)) return false;
    // Set only after a successful open, so ping_instance never hands out a worker without sockets.
    // Later calls return true and ignore their config.
    program_worker_started = true;
    std::thread(ping_worker, &*program_worker).detach();
    return true;
}

PingWorker* ping_instance() {
    return program_worker_started.load() ? &*program_worker : nullptr;
}

void ping_stop() {
    if (!program_worker_started.load()) return;
    PingWorker& worker = *program_worker;
    // The flag comes first, then the queue's lock, then the wake-up: a worker between its check
    // and its sleep holds that lock, so it cannot miss the notification.
    worker.stopping = true;
    { std::lock_guard<std::mutex> guard(worker.queue.lock); }
    worker.queue.signal.notify_all(); // out of an idle wait
    std::lock_guard<std::mutex> guard(worker.stepping); // the step in progress ends
    close_socket(worker.ping_socket);
    lan_close(worker.lan);
}

bool ping_request(PingWorker& worker, const char* identifier, float now) {
    uint32_t host = 0;
    uint16_t port = 0;
    if (!ping_resolve(identifier, &host, &port)) return false;
    ping_request_at(worker, host, port, identifier, now);
    return true;
}

// An identifier longer than 63 characters is cut, and the callback receives the cut text.
void ping_request_at(PingWorker& worker, uint32_t host, uint16_t port, const char* identifier, float now) {
    PingEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.host = host;
    entry.port = port;
    std::snprintf(entry.identifier, sizeof entry.identifier, "%s", identifier);
    entry.time = now;
    entry.retry = 0;
    // Queued before the send, because a reply that finds no pending entry is dropped.
    channel_put(worker.queue, entry);
    send_datagram(worker.ping_socket, entry.host, entry.port, HELLO, sizeof HELLO - 1);
}

// The outputs are written only on success.
bool ping_resolve(const char* identifier, uint32_t* host, uint16_t* port) {
    char text[64];
    int number = 0;
    if (!address_parse(identifier, text, sizeof text, &number)) return false;
    ENetAddress address;
    if (enet_address_set_host(&address, text) != 0) return false;
    *host = address.host;
    *port = static_cast<uint16_t>(number);
    return true;
}

bool ping_address_numeric(const char* identifier, uint32_t* host, uint16_t* port) {
    char text[64];
    int number = 0;
    if (!address_parse(identifier, text, sizeof text, &number)) return false;
    ENetAddress address;
    if (enet_address_set_host_ip(&address, text) != 0) return false;
    *host = address.host;
    *port = static_cast<uint16_t>(number);
    return true;
}

// Entries already moved to the pending map stay there, so the callback can still report servers
// requested before the clear.
void ping_clear(PingWorker& worker) {
    channel_clear(worker.queue);
}

// Null turns reporting off, though a callback already loaded by the worker may still run after
// this returns.
void ping_set_result(PingWorker& worker, PingResult result) {
    worker.result.store(result);
}

// Several calls before the worker looks at the flag lead to a single discovery.
void ping_discover(PingWorker& worker) {
    worker.rediscover.store(true);
    // Taking the queue's lock orders the flag before a sleeping worker's check.
    { std::lock_guard<std::mutex> guard(worker.queue.lock); }
    worker.queue.signal.notify_all();
}
