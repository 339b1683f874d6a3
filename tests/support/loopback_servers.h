#pragma once
// Real servers on 127.0.0.1 (ephemeral ports) for the browser's tests: a TCP
// server whose handler writes each connection's answer, and a UDP responder
// that records datagrams and may answer them (on another loopback address
// when a test binds a fixed port: support/own_loopback.h). Each runs one thread of its own
// and stops in its destructor. Nothing here ever binds or sends beyond loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

inline sockaddr_in address(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline uint16_t bound_port(int fd) {
    sockaddr_in a;
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// Writes all of it (blocking); false when the peer went away.
inline bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One byte per send, with a pause between, so the reader sees many receives.
inline bool write_bytewise(int fd, const std::string& bytes) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (char c : bytes) {
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

inline std::string http_response(int status, const std::string& reason, const std::string& body,
                                 const std::string& content_type = "") {
    std::string out = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    if (!content_type.empty()) out += "Content-Type: " + content_type + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return out + body;
}

class TcpServer {
  public:
    // Called on the server thread with each connection and its request text
    // (up to the blank line). Return true to close the connection, false to
    // keep it open, silent, until the server stops.
    using Handler = std::function<bool(int fd, const std::string& request)>;

    explicit TcpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = address(0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 16) == 0)
            port_ = bound_port(listener_);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpServer() {
        stop_ = true;
        thread_.join();
        for (int fd : held_) close(fd);
        close(listener_);
    }
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

  private:
    void run() {
        while (!stop_) {
            pollfd entry = {listener_, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request = read_request(fd);
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(request);
            }
            if (handler_(fd, request))
                close(fd);
            else
                held_.push_back(fd);
        }
    }

    std::string read_request(int fd) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (text.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd entry = {fd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            char chunk[1024];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> held_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

// Serves fixed bodies by path with status 200; anything else is a 404.
struct Route {
    std::string path;
    std::string body;
    std::string content_type;
};
inline TcpServer::Handler serve(std::vector<Route> routes) {
    return [routes](int fd, const std::string& request) {
        for (const Route& route : routes) {
            if (request.rfind("GET " + route.path + " ", 0) == 0) {
                write_all(fd, http_response(200, "OK", route.body, route.content_type));
                return true;
            }
        }
        write_all(fd, http_response(404, "Not Found", "no such page"));
        return true;
    };
}

class UdpResponder {
  public:
    struct Datagram {
        std::string bytes;
        uint16_t from_port;
    };
    // Called with each datagram; returns the answer (empty: none). `delay`
    // is waited before answering.
    using Answer = std::function<std::string(const std::string& bytes)>;

    // Binds host:port (127.0.0.1 unless given; port 0: an ephemeral one);
    // port() is 0 when that failed.
    explicit UdpResponder(Answer answer, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                          uint16_t port = 0, const char* host = "127.0.0.1")
        : answer_(std::move(answer)), delay_(delay) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(port);
        inet_pton(AF_INET, host, &a.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port_ = bound_port(fd_);
        thread_ = std::thread([this] { run(); });
    }
    ~UdpResponder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    uint16_t port() const { return port_; }
    std::vector<Datagram> received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    // Waits (up to `seconds`) until at least n datagrams have arrived.
    bool wait_for(size_t n, double seconds = 2.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (received().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return received().size() >= n;
    }

  private:
    void run() {
        while (!stop_) {
            pollfd entry = {fd_, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            char data[4096];
            sockaddr_in from;
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) continue;
            std::string bytes(data, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> guard(lock_);
                received_.push_back({bytes, ntohs(from.sin_port)});
            }
            std::string reply = answer_ ? answer_(bytes) : std::string();
            if (reply.empty()) continue;
            if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
    }

    Answer answer_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Datagram> received_;
};

// Standard Base64 with '=' padding (news pictures travel so).
inline std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// The game server's answer to a ping.
inline UdpResponder::Answer answer_hi() {
    return [](const std::string& bytes) { return bytes == "HELLO" ? std::string("HI") : std::string(); };
}

} // namespace loopback
