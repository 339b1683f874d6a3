/*
 * Relays UDP datagrams from one thread: each arrival is either dropped or queued with a due time,
 * and the loop sends queued datagrams once they are due. A client's first datagram opens a socket
 * towards the server, and two maps tie that socket and the client together, so replies find their
 * way back. Only the relay thread touches the maps, queue and random generator once it runs;
 * settings and counters are shared under the mutex, and the running and killed flags are atomic.
 */
#include "link_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Above the largest UDP payload IPv4 can carry (65507 bytes), so no datagram is cut short on
// receipt.
constexpr size_t DATAGRAM_MAX = 65536;
// The longest the thread sleeps with nothing due, so stop() is seen soon.
constexpr auto IDLE_WAIT = std::chrono::milliseconds(5);

// Port 0 lets the system pick a free port. The socket must be non-blocking because run() reads
// each one until it has nothing left. Returns -1 on failure, with nothing left open.
int open_socket(const std::string& host) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    // Room for a window of map pieces arriving at once: a drop by a full
    // buffer would be loss nobody asked for. Past the system's cap where
    // that is allowed (as root).
    int size = 4 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return fd;
}

uint64_t key_of(const sockaddr_in& a) { return uint64_t(a.sin_addr.s_addr) << 16 | ntohs(a.sin_port); }

} // namespace

struct LinkRelay::Impl {
    struct Pending {
        Clock::time_point due;
        uint64_t order; // arrival order among equal due times
        int from_fd;
        sockaddr_in to;
        std::vector<uint8_t> data;
        bool up;
        // With std::greater this puts the earliest due datagram on top of the queue; equal due
        // times leave in arrival order.
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
    };

    int listen_fd = -1;
    std::string listen_host;
    sockaddr_in server{};
    std::map<uint64_t, int> upstream;   // client address -> its socket towards the server
    std::map<int, sockaddr_in> client_of; // that socket -> the client address
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> waiting;
    uint64_t order = 0;
    std::mt19937 rng;

    // Closes the upstream sockets through one map only; client_of holds the same descriptors.
    ~Impl() {
        if (listen_fd >= 0) close(listen_fd);
        for (const auto& entry : upstream) close(entry.second);
    }
};

LinkRelay::~LinkRelay() { stop(); }

bool LinkRelay::start(const std::string& server_host, uint16_t server_port, LinkSettings up, LinkSettings down,
                      uint32_t seed, const std::string& listen_host) {
    // Ends an earlier run first, so a relay can be started again, with a fresh port and client
    // list and the kill undone.
    stop();
    impl_ = new Impl;
    impl_->listen_host = listen_host;
    impl_->rng.seed(seed);
    impl_->server.sin_family = AF_INET;
    impl_->server.sin_port = htons(server_port);
    impl_->listen_fd = open_socket(listen_host);
    if (impl_->listen_fd < 0 || inet_pton(AF_INET, server_host.c_str(), &impl_->server.sin_addr) != 1) {
        delete impl_;
        impl_ = nullptr;
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    set(up, down);
    reset_counters();
    killed_ = false;
    // Set before the thread starts, since run() leaves its loop as soon as it reads false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The join must come before the delete, as run() works on impl_ until it returns. Harmless when
// never started or already stopped.
void LinkRelay::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    delete impl_;
    impl_ = nullptr;
}

void LinkRelay::set(LinkSettings up, LinkSettings down) {
    std::lock_guard<std::mutex> lock(mutex_);
    up_ = up;
    down_ = down;
}

void LinkRelay::kill() { killed_ = true; }

LinkCounters LinkRelay::up() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_count_;
}

LinkCounters LinkRelay::down() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return down_count_;
}

void LinkRelay::reset_counters() {
    std::lock_guard<std::mutex> lock(mutex_);
    up_count_ = {};
    down_count_ = {};
}

void LinkRelay::run() {
    Impl& m = *impl_;
    std::vector<uint8_t> buffer(DATAGRAM_MAX);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // A datagram that arrived now, to go from from_fd to `to` when its delay is over.
    auto admit = [&](bool up, int from_fd, const sockaddr_in& to, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        const LinkSettings& s = up ? up_ : down_;
        LinkCounters& c = up ? up_count_ : down_count_;
        // The loss draw comes first, and a dropped datagram takes no jitter draw, so the random
        // sequence depends on arrival order and settings as well as the seed.
        if (killed_ || unit(m.rng) < s.loss) {
            c.dropped++;
            return;
        }
        // Maps a draw from 0..1 to -1..1: delay 0.075, jitter 0.010 and draw 0.25 give 0.070 s.
        // Clamped at zero for jitter larger than the delay.
        double delay = std::max(0.0, s.delay + s.jitter * (2 * unit(m.rng) - 1));
        auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
        m.waiting.push({due, m.order++, from_fd, to, std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(length)),
                        up});
    };

    while (running_) {
        // Everything due goes out.
        while (!m.waiting.empty() && m.waiting.top().due <= Clock::now()) {
            const Impl::Pending& p = m.waiting.top();
            std::lock_guard<std::mutex> lock(mutex_);
            LinkCounters& c = p.up ? up_count_ : down_count_;
            // Datagrams already queued at kill() are counted as dropped here, when they fall due.
            if (killed_) {
                c.dropped++;
            } else if (sendto(p.from_fd, p.data.data(), p.data.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                              sizeof p.to) >= 0) {
                c.datagrams++;
                c.bytes += p.data.size();
            }
            m.waiting.pop();
        }

        std::vector<pollfd> fds;
        fds.push_back({m.listen_fd, POLLIN, 0});
        // Rebuilt each round, so a socket opened for a new client below is polled from the next
        // round on.
        for (const auto& entry : m.client_of) fds.push_back({entry.first, POLLIN, 0});
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(IDLE_WAIT);
        // Sleeps until the next due time, at most IDLE_WAIT: due in 2 ms waits 2 ms, due in 40 ms
        // waits 5.
        if (!m.waiting.empty())
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(m.waiting.top().due - Clock::now()));
        // The due time may have passed since the loop above, and ppoll rejects a negative timeout.
        if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
        timespec ts{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) continue;

        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN)) continue;
            // Empties the socket before moving on; an empty datagram (n of 0) is still relayed.
            for (;;) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n = recvfrom(p.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) break;
                if (p.fd == m.listen_fd) {
                    // From a client: through its own socket towards the server.
                    auto it = m.upstream.find(key_of(from));
                    if (it == m.upstream.end()) {
                        int fd = open_socket(m.listen_host);
                        if (fd < 0) continue;
                        it = m.upstream.emplace(key_of(from), fd).first;
                        m.client_of[fd] = from;
                    }
                    admit(true, it->second, m.server, size_t(n));
                } else {
                    // Replies leave through the listening socket, so the client sees them come
                    // from the port it sent to.
                    admit(false, m.listen_fd, m.client_of[p.fd], size_t(n));
                }
            }
        }
    }
}
