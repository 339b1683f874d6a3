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
//   response at most HTTP_MAX_RESPONSE bytes in all
//   silence  HTTP_IDLE_TIMEOUT seconds without progress fails the request

#include <cstddef>
#include <memory>

enum HttpState { HTTP_PENDING = 0, HTTP_DONE = 1, HTTP_FAILED = 2 };

constexpr size_t HTTP_MAX_HOST = 255;
constexpr size_t HTTP_MAX_PORT = 15;
constexpr size_t HTTP_MAX_PATH = 2048;
constexpr size_t HTTP_MAX_STATUS_TOKEN = 15;
constexpr size_t HTTP_RECEIVE_START = 65536;
constexpr size_t HTTP_MAX_RESPONSE = 64u << 20;
constexpr double HTTP_IDLE_TIMEOUT = 30.0;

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

    // Seconds of silence after which the request fails; tests shorten it.
    double idle_timeout = HTTP_IDLE_TIMEOUT;
    double last_progress = 0; // monotonic seconds

    HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest(); // closes the socket
};

// Starts a download; none when the URL is not "http://host[:port]/path" within
// the bounds above, the host does not resolve, or a socket call fails.
// Resolution uses the system resolver: give numeric hosts to stay off the
// network's name service.
std::unique_ptr<HttpRequest> http_get(const char* url);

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
