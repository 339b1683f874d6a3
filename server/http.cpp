#include "server/http.h"


#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int LISTEN_BACKLOG = 128;
constexpr size_t RECEIVE_PIECE = 1024;
// Work per service call, so a flood of data or connections cannot hold the loop.
constexpr int RECEIVES_PER_SERVICE = 16;
constexpr int ACCEPTS_PER_SERVICE = 128;

const char* reason_of(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

bool make_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Filling response is what settles a request: receive stops storing bytes and serve stops parsing
// once it is non-empty.
void respond(HttpClient& c, int status, const char* text) {
    HttpResponse r;
    r.status = status;
    r.body = std::string(text) + "\n";
    c.response = http_format_response(r);
}

// Reads what is there; false when the connection is gone.
bool receive(HttpClient& c) {
    // One call takes at most 16 pieces of 1024 bytes, 16 KiB; the rest waits in the socket for the
    // next turn.
    char buffer[RECEIVE_PIECE];
    for (int turn = 0; turn < RECEIVES_PER_SERVICE; turn++) {
        ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Past the end of the request only the client's close matters.
            if (c.response.empty() && c.request.size() < HTTP_REQUEST_MAX + 1)
                c.request.append(buffer, std::min(size_t(n), HTTP_REQUEST_MAX + 1 - c.request.size()));
            // The stored request may reach 4097 bytes, one over the limit, because
            // http_parse_request reports an unfinished header as too large just when the size
            // exceeds 4096. Capped at 4096, it would ask for more until the time ran out.
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    return true;
}

// Sends what the socket takes now; false when the connection is gone.
bool send_some(HttpClient& c) {
    while (c.sent < c.response.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE could end the whole server.
        ssize_t n = send(c.fd, c.response.data() + c.sent, c.response.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += size_t(n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// One client's turn; false when it is done with and can be closed. ready:
// what poll said of its socket (0: nothing, so only its time is looked at).
bool serve(HttpClient& c, const HttpHandler& handler, double now, short ready) {
    bool open = (ready & (POLLIN | POLLHUP | POLLERR)) ? receive(c) : true;
    if (c.finished) return open && now - c.finished_at < HTTP_LINGER_SECONDS;
    if (c.response.empty()) {
        std::string path;
        switch (http_parse_request(c.request, &path)) {
        case HTTP_PARSE_MORE:
            if (!open) return false;
            if (now - c.opened >= HTTP_HEADER_SECONDS) return false; // too slow to say anything
            return true;
        case HTTP_PARSE_GET: c.response = http_format_response(handler(path)); break;
        case HTTP_PARSE_BAD: respond(c, 400, "Bad Request"); break;
        case HTTP_PARSE_METHOD: respond(c, 405, "Method Not Allowed"); break;
        case HTTP_PARSE_TOO_LARGE: respond(c, 431, "Request Header Fields Too Large"); break;
        }
    }
    if (!send_some(c)) return false;
    if (c.sent < c.response.size()) return now - c.opened < HTTP_HEADER_SECONDS + HTTP_LINGER_SECONDS;
    // Shut our side and wait for the client's close: closing with its bytes
    // unread would reset the connection and could lose the response.
    shutdown(c.fd, SHUT_WR);
    c.finished = true;
    c.finished_at = now;
    return open;
}

} // namespace

HttpParse http_parse_request(std::string_view text, std::string* path) {
    // Nothing is judged before the blank line that ends the header has arrived; bare newlines are
    // accepted as well as CRLF.
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) end = text.find("\n\n");
    if (end == std::string_view::npos) return text.size() > HTTP_REQUEST_MAX ? HTTP_PARSE_TOO_LARGE : HTTP_PARSE_MORE;
    if (end > HTTP_REQUEST_MAX) return HTTP_PARSE_TOO_LARGE;
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // For "GET /a?x=1 HTTP/1.0" the spaces are at 3 and 10, so the target is "/a?x=1" and the path
    // handed out is "/a". A doubled space leaves an empty target and is refused below.
    size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return HTTP_PARSE_BAD;
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return HTTP_PARSE_BAD;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (version.substr(0, 5) != "HTTP/" || version.find(' ') != std::string_view::npos) return HTTP_PARSE_BAD;
    if (target.empty() || target[0] != '/') return HTTP_PARSE_BAD;
    for (char ch : target)
        if (static_cast<unsigned char>(ch) <= 32 || static_cast<unsigned char>(ch) >= 127) return HTTP_PARSE_BAD;
    // The form of the method is checked before its value: "get" is a bad request, while "POST" is
    // well formed and gets the 405. *path is written just for an accepted GET.
    for (char ch : method)
        if (ch < 'A' || ch > 'Z') return HTTP_PARSE_BAD;
    if (method != "GET") return HTTP_PARSE_METHOD;
    *path = std::string(target.substr(0, target.find_first_of("?#")));
    return HTTP_PARSE_GET;
}

std::string http_format_response(const HttpResponse& r) {
    std::string text = "HTTP/1.0 " + std::to_string(r.status) + " " + reason_of(r.status) + "\r\n";
    text += "Content-Type: " + r.content_type + "\r\n";
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += r.body;
    return text;
}

bool http_open(HttpServer* server, const char* bind_address, uint16_t port, std::string* error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, bind_address, &address.sin_addr) != 1) {
        *error = std::string("not a numeric IPv4 address: ") + bind_address;
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot create the HTTP socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, LISTEN_BACKLOG) != 0 ||
        !make_nonblocking(fd)) {
        *error = std::string("cannot serve HTTP on ") + bind_address + ":" + std::to_string(port) + ": " +
                 std::strerror(errno);
        // The message is built before this close, which could overwrite errno.
        close(fd);
        return false;
    }
    // Asks the system for the bound port, since with port 0 the number is chosen during bind.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    server->listen_fd = fd;
    server->port = ntohs(address.sin_port);
    server->clients.clear();
    return true;
}

HttpServer::~HttpServer() { http_close(this); }

void http_close(HttpServer* server) {
    for (HttpClient& c : server->clients) close(c.fd);
    server->clients.clear();
    if (server->listen_fd >= 0) close(server->listen_fd);
    // With -1 here and the list empty, a second call, such as the destructor's after an explicit
    // close, does nothing.
    server->listen_fd = -1;
}

void http_service(HttpServer* server, const HttpHandler& handler, double now) {
    if (server->listen_fd < 0) return;
    std::vector<HttpClient>& clients = server->clients;
    for (int turn = 0; turn < ACCEPTS_PER_SERVICE; turn++) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        int fd = accept4(server->listen_fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        uint32_t address = from.sin_addr.s_addr;
        size_t same = 0;
        for (const HttpClient& c : clients) same += c.address == address;
        if (same >= HTTP_CLIENTS_PER_ADDRESS) {
            close(fd); // its own earlier ones are still being served
            continue;
        }
        if (clients.size() >= HTTP_MAX_CLIENTS) {
            // The oldest one still waiting for its request makes room: an
            // honest request arrives at once, so the one pushed out is the
            // slowest, and a crowd of slow ones cannot keep the door shut.
            auto oldest = clients.end();
            for (auto it = clients.begin(); it != clients.end(); ++it)
                if (it->response.empty() && (oldest == clients.end() || it->opened < oldest->opened)) oldest = it;
            if (oldest == clients.end()) {
                close(fd); // every one is being answered: the browser tries again on its next refresh
                continue;
            }
            close(oldest->fd);
            *oldest = std::move(clients.back());
            clients.pop_back();
        }
        HttpClient c;
        c.fd = fd;
        c.address = address;
        c.opened = now;
        clients.push_back(std::move(c));
    }
    // One poll for all, so only the sockets with something to do cost a call.
    server->polls.resize(clients.size());
    for (size_t i = 0; i < clients.size(); i++) {
        const HttpClient& c = clients[i];
        bool sending = !c.response.empty() && c.sent < c.response.size();
        server->polls[i] = pollfd{c.fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
    }
    if (!clients.empty() && poll(server->polls.data(), nfds_t(clients.size()), 0) < 0) return;
    for (size_t i = clients.size(); i-- > 0;) {
        HttpClient& c = clients[i];
        if (serve(c, handler, now, server->polls[i].revents)) continue;
        close(c.fd);
        c = std::move(clients.back());
        clients.pop_back();
    }
}
