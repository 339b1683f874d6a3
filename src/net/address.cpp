/*
 * Turns the text of a server address into a host text and a port; the port is written before the
 * host is checked, so a false return can still leave both outputs changed.
 */
#include "net/address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool address_parse(const char* text, char* host, size_t host_size, int* port) {
    const char* start = text ? std::strstr(text, "kro://") : nullptr;
    if (!start || host_size == 0) return false;
    start += 6;
    const char* colon = std::strchr(start, ':');
    size_t length = colon ? static_cast<size_t>(colon - start) : std::strlen(start);

    *port = ADDRESS_DEFAULT_PORT;
    if (colon) {
        char* end = nullptr;
        // Reading stops at the first character that is no digit, so ":4000/x" gives 4000; end
        // still at colon + 1 means there was no number.
        long value = std::strtol(colon + 1, &end, 10);
        if (end == colon + 1 || value < 1 || value > 65535) return false;
        *port = static_cast<int>(value);
    }

    if (std::memchr(start, '.', length)) {
        // Equal length is refused too, since the terminating zero needs a byte.
        if (length >= host_size) return false;
        std::memcpy(host, start, length);
        host[length] = 0;
        return true;
    }
    // Leading digits only: strtoul would turn "-1" into 255.255.255.255.
    unsigned long n = 0;
    for (size_t i = 0; i < length && start[i] >= '0' && start[i] <= '9'; i++)
        n = (n * 10 + static_cast<unsigned long>(start[i] - '0')) & 0xFFFFFFFFul;
    int written = std::snprintf(host, host_size, "%lu.%lu.%lu.%lu", n & 255, (n >> 8) & 255, (n >> 16) & 255, n >> 24);
    return written > 0 && static_cast<size_t>(written) < host_size;
}
