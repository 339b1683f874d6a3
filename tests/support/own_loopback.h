#pragma once
// A loopback address of the test's own, for tests bound to the program's fixed
// ports (the game port 32887, the list port 32886, the LAN ports 32882 to
// 32891). All of 127.0.0.0/8 is loopback, so a test that binds 127.a.b.c and
// points the program there meets neither a real server on 127.0.0.1 nor
// another test run on this machine doing the same.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace own_loopback {

// SOCK_DGRAM or SOCK_STREAM, and the port a test will bind of that kind.
using Need = std::pair<int, uint16_t>;

inline sockaddr_in socket_address(const std::string& host, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return a;
}

// Whether a socket of `type` binds host:port now (as a server's would: TCP
// with SO_REUSEADDR, so connections of a server that just stopped do not count).
inline bool bindable(const std::string& host, int type, uint16_t port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return false;
    int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = socket_address(host, port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// 127.a.b.c picked from the process id (and `salt`, for a second address in
// one process), never 127.0.0.x, moving on until every port of `needs` binds
// there; "" when none of 64 addresses will do.
inline std::string address(const std::vector<Need>& needs, unsigned salt = 0) {
    uint32_t h = static_cast<uint32_t>(getpid()) * 2654435761u + salt * 40503u;
    for (int attempt = 0; attempt < 64; attempt++, h = h * 1664525u + 1013904223u) {
        const std::string host = "127." + std::to_string(1 + h % 254) + "." + std::to_string((h >> 8) & 255) + "." +
                                 std::to_string(1 + (h >> 16) % 254);
        bool free = true;
        for (const Need& n : needs) free = free && bindable(host, n.first, n.second);
        if (free) return host;
    }
    return "";
}

// The address as the browser writes a host it found by LAN discovery: its
// four bytes, the first the lowest, as one decimal number.
inline std::string as_number(const std::string& dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    const uint32_t n = b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return std::to_string(n);
}

} // namespace own_loopback
