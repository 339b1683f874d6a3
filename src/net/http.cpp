/*
 * Carries one HTTP GET over a non-blocking socket as a state machine that its caller drives by
 * polling. http_get checks the URL, resolves the host, starts the first connection attempt and
 * formats the request text. http_poll then takes the same HttpRequest through connecting, sending
 * and receiving, and gives the collected bytes to http_parse_response when the peer closes the
 * stream. That close is what ends a response; a Content-Length header is not consulted. The system
 * resolver runs inside http_get and can block there, unlike the polling that follows.
 */
#include "net/http.h"

#include "base/log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr size_t RECEIVE_CHUNK = 4096;
constexpr char SCHEME[] = "http://";

// Bytes that would end or split the request line or a header.
bool clean_text(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
        // test below; with it, UTF-8 bytes pass.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Final for the request: http_poll returns the failed state at once from here on. Setting the
// socket to -1 keeps the destructor from closing a descriptor number that may by then belong to
// something else.
void fail(HttpRequest* request) {
    request->state = HTTP_FAILED;
    if (request->socket >= 0) {
        close(request->socket);
        request->socket = -1;
    }
}

// Zero-wait readiness check; true when any of `events` (or an error) is pending.
bool ready(int socket, short events) {
    struct pollfd entry = {socket, events, 0};
    int n;
    do {
        // A signal can interrupt even a zero-wait poll; repeating it costs no waiting.
        n = poll(&entry, 1, 0);
    } while (n < 0 && errno == EINTR);
    // Errors and hang-ups count as ready so that the caller goes on to getsockopt or recv and
    // learns the outcome now, not at the time-out.
    return n > 0 && (entry.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Appends to the receive buffer, growing it to max(2 x capacity, needed).
bool append(HttpRequest* request, const char* data, size_t size) {
    // The extra byte is for the terminating NUL, which does not count against max_response. With a
    // capacity of 65536, 65535 bytes of data still fit; one more grows the buffer to 131072.
    size_t needed = request->length + size + 1;
    if (needed > request->max_response + 1) {
        log_warn("HTTP response larger than %zu bytes, dropped", request->max_response);
        return false;
    }
    if (needed > request->capacity) {
        size_t grown = std::max(request->capacity * 2, needed);
        std::unique_ptr<char[]> fresh(new (std::nothrow) char[grown]);
        if (!fresh) return false;
        // The old NUL is not copied, since a new one is written after the appended data below.
        std::memcpy(fresh.get(), request->buffer.get(), request->length);
        request->buffer = std::move(fresh);
        request->capacity = grown;
    }
    std::memcpy(request->buffer.get() + request->length, data, size);
    request->length += size;
    request->buffer[request->length] = 0;
    return true;
}

// Sends what is left of one part of the request; false on a socket error.
bool send_part(HttpRequest* request, const char* data, size_t length, size_t* done) {
    while (*done < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the process.
        ssize_t n = send(request->socket, data + *done, length - *done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full send buffer is no failure: *done keeps the count so far, and the next poll
            // resumes from that byte.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        *done += static_cast<size_t>(n);
        request->last_progress = http_clock();
    }
    return true;
}

// First place where the needle lies wholly inside [begin, end), or null. The range needs no NUL,
// so searches can stop at the end of the header.
const char* find(const char* begin, const char* end, const char* needle) {
    size_t n = std::strlen(needle);
    const char* at = std::search(begin, end, needle, needle + n);
    return at == end ? nullptr : at;
}

// Copies [begin, end) cut to size - 1 bytes.
void copy_cut(char* dst, size_t size, const char* begin, const char* end) {
    // size must be at least 1, or the subtraction wraps around.
    size_t n = std::min(static_cast<size_t>(end - begin), size - 1);
    std::memcpy(dst, begin, n);
    dst[n] = 0;
}

// Only the line is folded to lower case, so name must be given in lower case, with its colon if
// that is to match too.
bool header_name_is(const char* line, const char* end, const char* name) {
    size_t n = std::strlen(name);
    if (static_cast<size_t>(end - line) < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// Unlike fail, this leaves the state alone, so the request can go on with another address.
void close_socket(HttpRequest* request) {
    if (request->socket >= 0) close(request->socket);
    request->socket = -1;
}

// Starts connecting to the next address that takes a connection attempt;
// false when none is left.
bool connect_next(HttpRequest* request) {
    close_socket(request);
    while (request->next_address < request->addresses.size()) {
        // The index moves on before the attempt, so an address that fails is not tried again and
        // the loop must end.
        const HttpAddress& to = request->addresses[request->next_address++];
        int fd = ::socket(to.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) continue;
        // EINPROGRESS is the usual answer of a non-blocking connect. An immediate success takes
        // the same path, as the socket then polls writable at once.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) == 0 || errno == EINPROGRESS) {
            request->socket = fd;
            request->connecting = true;
            // Gives each address its own idle period, while the total time-out spans them all:
            // with 10 and 30 seconds, at most three silent addresses get a turn.
            request->last_progress = http_clock();
            return true;
        }
        close(fd);
    }
    return false;
}

} // namespace

HttpResolver http_resolver = http_resolve_system;

std::vector<HttpAddress> http_resolve_system(const char* host, const char* port) {
    std::vector<HttpAddress> out;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_PASSIVE;
    // Accepts IPv4 and IPv6 results alike; each entry keeps its family so that connect_next can
    // open a matching socket.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0) return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        HttpAddress entry;
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(&entry.address, a->ai_addr, a->ai_addrlen);
        entry.length = a->ai_addrlen;
        entry.family = a->ai_family;
        out.push_back(entry);
    }
    // The entries hold copies of the addresses, so the system's list can go.
    freeaddrinfo(found);
    return out;
}

HttpRequest::~HttpRequest() {
    if (socket >= 0) close(socket);
}

// A steady clock, so setting the system time can neither trigger nor delay a time-out.
double http_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<HttpRequest> http_get(const char* url, size_t max_response) {
    if (!url || std::strncmp(url, SCHEME, sizeof SCHEME - 1) != 0) return nullptr;
    const char* host = url + sizeof SCHEME - 1;
    // The host ends at the first colon or slash, or at the end of the URL.
    size_t host_length = std::strcspn(host, ":/");
    if (host_length == 0 || host_length > HTTP_MAX_HOST || !clean_text(host, host_length)) return nullptr;

    const char* rest = host + host_length;
    char port[HTTP_MAX_PORT + 1] = "80";
    if (*rest == ':') {
        rest++;
        size_t port_length = std::strcspn(rest, "/");
        if (port_length == 0 || port_length > HTTP_MAX_PORT || !clean_text(rest, port_length)) return nullptr;
        std::memcpy(port, rest, port_length);
        port[port_length] = 0;
        rest += port_length;
    }
    // The path is everything from the first "/" on; a bare host asks for "/".
    const char* path = *rest ? rest : "/";
    size_t path_length = std::strlen(path);
    if (path_length > HTTP_MAX_PATH || !clean_text(path, path_length)) return nullptr;

    char host_text[HTTP_MAX_HOST + 1];
    std::memcpy(host_text, host, host_length);
    host_text[host_length] = 0;

    std::unique_ptr<HttpRequest> request(new (std::nothrow) HttpRequest);
    if (!request) return nullptr;
    request->addresses = http_resolver(host_text, port);
    if (request->addresses.empty()) {
        log_warn("Could not resolve %s", host_text);
        return nullptr;
    }
    request->buffer.reset(new (std::nothrow) char[HTTP_RECEIVE_START]);
    if (!request->buffer || !connect_next(request.get())) return nullptr;
    request->max_response = std::min(max_response, HTTP_MAX_RESPONSE);

    request->capacity = HTTP_RECEIVE_START;
    request->buffer[0] = 0;
    // This call only measures. Path "/", host "a" and port "80" give 30 characters without the
    // NUL; up to 255 fit the inline array. Asking for HTTP/1.0 without keep-alive has the server
    // close after its response, which http_poll relies on.
    int length = std::snprintf(nullptr, 0, "GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n", path, host_text, port);
    if (length < 0) return nullptr;
    char* text = request->request_inline;
    if (static_cast<size_t>(length) >= sizeof request->request_inline) {
        request->request_heap.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (!request->request_heap) return nullptr;
        text = request->request_heap.get();
    }
    std::snprintf(text, static_cast<size_t>(length) + 1, "GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n", path, host_text,
                  port);
    request->request = text;
    request->request_length = static_cast<size_t>(length);
    // Both clocks start after resolution, so a slow name lookup does not use up the time-outs.
    request->started = request->last_progress = http_clock();
    return request;
}

int http_poll(HttpRequest* request) {
    if (request->state != HTTP_PENDING) return request->state;
    // Checked ahead of the phases so that it covers connecting, sending and receiving alike.
    if (http_clock() - request->started > request->total_timeout) {
        log_warn("HTTP download not done after %.0f s, given up", request->total_timeout);
        fail(request);
        return request->state;
    }

    if (request->connecting) {
        if (!ready(request->socket, POLLOUT)) {
            // An address that never answers: the next one may.
            if (http_clock() - request->last_progress > request->idle_timeout && !connect_next(request)) fail(request);
            return request->state;
        }
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(request->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            // Refused or unreachable there: waiting longer would never finish.
            if (!connect_next(request)) fail(request);
            return request->state;
        }
        request->connecting = false;
        request->last_progress = http_clock();
    }

    if (!request->sent) {
        // The body waits until the request text is fully out. Without a body both of its counts
        // are 0, so the test for sent below rests on the text alone.
        if (!send_part(request, request->request, request->request_length, &request->request_sent) ||
            (request->request_sent == request->request_length && request->request_body &&
             !send_part(request, request->request_body, request->request_body_length,
                        &request->request_body_sent))) {
            fail(request);
            return request->state;
        }
        request->sent = request->request_sent == request->request_length &&
                        request->request_body_sent == request->request_body_length;
        if (!request->sent) return request->state;
    }

    char chunk[RECEIVE_CHUNK];
    // Takes everything that has already arrived, in chunks, then returns to the caller.
    while (ready(request->socket, POLLIN)) {
        ssize_t n = recv(request->socket, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fail(request);
            return request->state;
        }
        // Zero bytes means the peer has closed its side, so the response is complete and the
        // parser sets the final state.
        if (n == 0) {
            close(request->socket);
            request->socket = -1;
            http_parse_response(request);
            return request->state;
        }
        if (!append(request, chunk, static_cast<size_t>(n))) {
            fail(request);
            return request->state;
        }
        request->last_progress = http_clock();
    }
    if (http_clock() - request->last_progress > request->idle_timeout) fail(request);
    return request->state;
}

void http_parse_response(HttpRequest* request) {
    // Every early return below thus leaves the request failed.
    request->state = HTTP_FAILED;
    const char* data = request->buffer.get();
    if (!data) return;
    const char* end = data + request->length;
    const char* header_end = find(data, end, "\r\n\r\n");
    if (!header_end) return;
    // The range includes the line break that starts the blank line, so this is found even when
    // there are no headers. For "HTTP/1.0 200 OK" and a blank line, status_end equals header_end,
    // the reason is "OK", the header loop does not run and the body is empty.
    const char* status_end = find(data, header_end + 2, "\r\n");

    const char* first = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(status_end - data)));
    if (!first) return;
    const char* second =
        static_cast<const char*>(std::memchr(first + 1, ' ', static_cast<size_t>(status_end - first - 1)));
    // The space after the code is required, even if no reason follows it.
    if (!second) return;
    size_t token = static_cast<size_t>(second - first - 1);
    if (token == 0 || token > HTTP_MAX_STATUS_TOKEN) return;
    int status = 0;
    for (const char* c = first + 1; c < second; c++) {
        if (*c < '0' || *c > '9') return;
        // Fifteen digits overflow an int: saturate, it is a failure either way.
        status = status > 99999999 ? 999999999 : status * 10 + (*c - '0');
    }
    request->status = status;
    copy_cut(request->reason, sizeof request->reason, second + 1, status_end);

    request->content_type[0] = 0;
    for (const char* line = status_end + 2; line < header_end + 2;) {
        const char* line_end = find(line, header_end + 2, "\r\n");
        if (!line_end) break;
        if (header_name_is(line, line_end, "content-type:")) {
            const char* value = line + std::strlen("content-type:");
            while (value < line_end && (*value == ' ' || *value == '\t')) value++;
            copy_cut(request->content_type, sizeof request->content_type, value, line_end);
            // The first content type wins; later ones are not read.
            break;
        }
        line = line_end + 2;
    }

    // Points into the receive buffer, so it is valid only while the request lives.
    request->body = header_end + 4;
    request->body_length = static_cast<size_t>(end - request->body);
    // Redirects are not followed: a 301 ends as failed, with status and reason still filled in.
    request->state = status < 300 ? HTTP_DONE : HTTP_FAILED;
}
