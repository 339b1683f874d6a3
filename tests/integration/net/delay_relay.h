/*
 * Passes datagrams between two peers over a single socket, telling the direction by the sender's
 * address. The constructor binds the socket and starts the thread; from then on run() alone
 * receives, queues and sends, and other threads reach it only through the two atomic flags. The
 * queue lives inside run(), so what is still held when the loop ends is dropped.
 */
#pragma once
// A UDP relay on 127.0.0.1 between the client and a server on 127.0.0.1: each
// datagram waits `delay` before it goes on, either way, so a round trip takes
// twice that; once cut, nothing goes on at all (a server gone silent). One
// thread of its own, stopped by the destructor.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

class DelayRelay {
  public:
    DelayRelay(uint16_t server_port, std::chrono::milliseconds delay) : delay_(delay) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back; port_ stays
        // 0 if either call fails.
        sockaddr_in any = loopback(0);
        socklen_t size = sizeof any;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &size) == 0)
            port_ = ntohs(any.sin_port);
        server_ = loopback(server_port);
        // Started last, because run() reads fd_ and server_ without a lock.
        thread_ = std::thread([this] { run(); });
    }
    ~DelayRelay() {
        // The join must come before the close, or the thread could poll a descriptor already
        // closed or reused.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "kro://127.0.0.1:" + std::to_string(port_); }
    void cut() { cut_ = true; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        sockaddr_in to;
        std::string bytes;
    };

    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static bool same(const sockaddr_in& a, const sockaddr_in& b) {
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }

    void run() {
        std::deque<Held> held;
        sockaddr_in client{};
        bool have_client = false;
        while (!stop_) {
            pollfd entry = {fd_, POLLIN, 0};
            // The 1 ms timeout keeps the loop turning with no traffic, so held datagrams go out on
            // time and stop_ is noticed.
            if (poll(&entry, 1, 1) > 0) {
                char data[4096];
                sockaddr_in from;
                socklen_t size = sizeof from;
                ssize_t n = recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n >= 0 && !cut_) {
                    const bool from_server = same(from, server_);
                    if (!from_server) {
                        // The latest sender other than the server becomes the client, so a
                        // reconnect from a new port is followed.
                        client = from;
                        have_client = true;
                    }
                    if (!from_server || have_client)
                        held.push_back({Clock::now() + delay_, from_server ? client : server_,
                                        std::string(data, static_cast<size_t>(n))});
                }
            }
            // Checking the front is enough: the delay is constant, so with 75 ms arrivals at 10
            // and 12 ms fall due at 85 and 87.
            while (!held.empty() && held.front().due <= Clock::now()) {
                // Tested again here so that a cut also discards datagrams queued before it.
                if (!cut_)
                    sendto(fd_, held.front().bytes.data(), held.front().bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&held.front().to), sizeof held.front().to);
                held.pop_front();
            }
        }
    }

    std::chrono::milliseconds delay_;
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in server_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};
