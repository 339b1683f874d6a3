#pragma once
// Plain HTTP/1.0 GET downloads that never block the frame: http_get starts a
// non-blocking connection, http_poll advances it once per frame with zero-wait
// readiness checks. Main thread only (a request belongs to the thread that
// polls it).
//
//   std::unique_ptr<HttpRequest> list = http_get("http://127.0.0.1:32886/serverlist.json");
//   ... every frame:  if (list && http_poll(list.get()) == HTTP_DONE) use(list->body, list->body_length);
//
// Bounds (a URL or response outside them fails, never overflows):
//   host     1..255 bytes            port   1..15 bytes (default "80")
//   path     at most HTTP_MAX_PATH    no byte <= 0x20 or 0x7F in any of them
//   status   1..15 decimal digits     reason <= 1023 bytes, content type <= 255 (cut)
//   response at most the request's max_response bytes in all (a caller's
//            limit for its document, HTTP_MAX_RESPONSE at most)
//   silence  HTTP_IDLE_TIMEOUT seconds without progress: the next address the
//            host resolved to is tried, or the request fails
//   overall  HTTP_TOTAL_TIMEOUT seconds from the start fails the request, so a
//            server trickling a byte at a time cannot hold it open
//
// A host that resolves to several addresses is tried at each in turn until one
// accepts the connection.

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <vector>

enum HttpState { HTTP_PENDING = 0, HTTP_DONE = 1, HTTP_FAILED = 2 };

constexpr size_t HTTP_MAX_HOST = 255;
constexpr size_t HTTP_MAX_PORT = 15;
constexpr size_t HTTP_MAX_PATH = 2048;
constexpr size_t HTTP_MAX_STATUS_TOKEN = 15;
constexpr size_t HTTP_RECEIVE_START = 65536;
constexpr size_t HTTP_MAX_RESPONSE = 64u << 20;
constexpr double HTTP_IDLE_TIMEOUT = 10.0;
constexpr double HTTP_TOTAL_TIMEOUT = 30.0;

// One address a host resolved to.
struct HttpAddress {
    sockaddr_storage address;
    socklen_t length;
    int family;
};

struct HttpRequest {
    int state = HTTP_PENDING;
    int status = 0;         // the status code once parsed
    char reason[1024] = {}; // text after the status code
    char content_type[256] = {};
    const char* body = nullptr; // into the receive buffer, NUL-terminated
    size_t body_length = 0;
    bool connecting = true; // until the socket is writable
    bool sent = false;
    int socket = -1;

    // Receive buffer: always NUL-terminated after the data.
    std::unique_ptr<char[]> buffer;
    size_t length = 0;
    size_t capacity = 0;

    // The request text: inline when it fits, else on the heap.
    char request_inline[256] = {};
    std::unique_ptr<char[]> request_heap;
    const char* request = nullptr;
    size_t request_length = 0;
    size_t request_sent = 0;
    // An optional request body (no caller sends one).
    const char* request_body = nullptr;
    size_t request_body_length = 0;
    size_t request_body_sent = 0;

    // Where the host resolved to; the socket is connecting to or connected to
    // addresses[next_address - 1].
    std::vector<HttpAddress> addresses;
    size_t next_address = 0;

    size_t max_response = HTTP_MAX_RESPONSE;
    // Seconds of silence, and in all, after which the request gives up; tests shorten them.
    double idle_timeout = HTTP_IDLE_TIMEOUT;
    double total_timeout = HTTP_TOTAL_TIMEOUT;
    double started = 0;       // monotonic seconds
    double last_progress = 0; // monotonic seconds

    HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest(); // closes the socket
};

// Starts a download of at most `max_response` bytes (header and body; more
// fails the request); none when the URL is not "http://host[:port]/path"
// within the bounds above, the host does not resolve, or no address can be
// connected to. Resolution uses http_resolver: give numeric hosts to stay off
// the network's name service.
std::unique_ptr<HttpRequest> http_get(const char* url, size_t max_response = HTTP_MAX_RESPONSE);

// Resolves host and port (both texts) to the addresses to try, in order; empty
// when the host does not resolve. The system resolver by default; a test seam,
// not a hook: tests replace it to hand out addresses of their own.
using HttpResolver = std::vector<HttpAddress> (*)(const char* host, const char* port);
extern HttpResolver http_resolver;
std::vector<HttpAddress> http_resolve_system(const char* host, const char* port);

// Advances the request without blocking and returns its state. Once finished
// (HTTP_DONE for a status below 300, HTTP_FAILED otherwise) further calls
// return the same state at once.
int http_poll(HttpRequest* request);

// Parses a complete response held in request->buffer[0, length): status,
// reason, content type, body; sets the state. Called by http_poll at the end of
// the stream; exposed for the fuzz target.
void http_parse_response(HttpRequest* request);

// Seconds of a monotonic clock (for time-outs).
double http_clock();
