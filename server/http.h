#pragma once
// A small HTTP/1.0 server for the browser's documents: GET requests only,
// one response per connection, then the connection closes. Every socket is
// non-blocking and http_service only does what is ready, so the server loop
// polls it between game ticks and a slow or silent client never holds the
// game up. Requests are bounded (HTTP_REQUEST_MAX bytes, HTTP_HEADER_SECONDS
// for the whole header to arrive); one that breaks a bound gets an error
// status or is dropped. Connections are bounded too: HTTP_CLIENTS_PER_ADDRESS
// from one address, HTTP_MAX_CLIENTS in all, and when all are taken a new one
// pushes out the oldest that is still waiting for its request, so slow
// connections from many addresses cannot keep a browser's request out.
// One thread (the server loop) owns an HttpServer.

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t HTTP_DEFAULT_PORT = 32886;
constexpr size_t HTTP_REQUEST_MAX = 4096;
constexpr size_t HTTP_MAX_CLIENTS = 256;
constexpr size_t HTTP_CLIENTS_PER_ADDRESS = 8; // a browser asks for three documents at once
constexpr double HTTP_HEADER_SECONDS = 2.0;    // a browser sends its request as soon as it is connected
constexpr double HTTP_LINGER_SECONDS = 2.0;    // after the response, for the client to read it and close

struct HttpResponse {
    int status = 404;
    std::string content_type = "text/plain";
    std::string body;
};
// Answers a GET of path (the request target without its query).
using HttpHandler = std::function<HttpResponse(std::string_view path)>;

struct HttpClient {
    int fd = -1;
    uint32_t address = 0;  // IPv4 of the other end, network byte order
    double opened = 0;     // seconds, the caller's clock
    std::string request;   // what has arrived so far
    std::string response;  // once the request is complete
    size_t sent = 0;
    bool finished = false; // response sent and our side shut: reading to the client's close
    double finished_at = 0;
};

struct HttpServer {
    int listen_fd = -1;
    uint16_t port = 0; // bound (the one chosen when 0 was asked)
    std::vector<HttpClient> clients;
    std::vector<pollfd> polls; // scratch, one per client

    HttpServer() = default;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();
};

// Listens on a numeric IPv4 address and port (0: any free one). False with a
// message in *error.
bool http_open(HttpServer* server, const char* bind_address, uint16_t port, std::string* error);
// Closes the listener and every connection.
void http_close(HttpServer* server);
// Accepts, reads, answers and closes what is ready now; never waits.
void http_service(HttpServer* server, const HttpHandler& handler, double now);

// Reading one request from what has arrived so far.
enum HttpParse {
    HTTP_PARSE_MORE,      // the header is not complete yet
    HTTP_PARSE_GET,       // a GET; *path is its target without the query
    HTTP_PARSE_BAD,       // not a request line we understand: 400
    HTTP_PARSE_METHOD,    // another method: 405
    HTTP_PARSE_TOO_LARGE, // no end of the header within HTTP_REQUEST_MAX bytes: 431
};
HttpParse http_parse_request(std::string_view text, std::string* path);
// The whole response text: status line, Content-Type, Content-Length, Connection: close, body.
std::string http_format_response(const HttpResponse& response);
