// Downloads against real servers on 127.0.0.1: what each kind of answer turns
// into, how the request reads on the wire, and that polling never waits.
#include "net/http.h"
#include "support/loopback_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using loopback::TcpServer;

// Polls about once a millisecond until the state leaves HTTP_PENDING or the real-time deadline
// passes. Running out of time returns HTTP_PENDING, so a stuck request shows up as a failed
// comparison in the caller instead of a hung test.
int poll_until_done(HttpRequest* request, double seconds = 3.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int state = HTTP_PENDING;
    // The poll comes before the deadline check, so the request is polled at least once and the
    // returned state is from the last poll made.
    while ((state = http_poll(request)) == HTTP_PENDING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return state;
}

TcpServer::Handler answer(const std::string& bytes) {
    // The bytes are captured by value because the server calls the handler after answer() has
    // returned and its argument may be gone.
    return [bytes](int fd, const std::string&) {
        loopback::write_all(fd, bytes);
        return true;
    };
}

// One answer and the result it must lead to. The expected status is the server's number once the
// status line could be read, and 0 when the answer was unusable.
struct ResponseCase {
    const char* what;
    std::string response;
    int state;
    int status;
};

TEST(HttpGet, EachKindOfAnswerEndsInItsState) {
    // The status token has 16 digits. It must be refused for its length, not cut down to a number
    // that happens to start with 2.
    const std::string long_token = "HTTP/1.0 2000000000000000 OK\r\n\r\nbody";
    const ResponseCase cases[] = {
        {"200 with a content type", loopback::http_response(200, "OK", "[1,2]", "application/json"), HTTP_DONE, 200},
        {"200 without one", loopback::http_response(200, "OK", "v0.1.5"), HTTP_DONE, 200},
        {"404", loopback::http_response(404, "Not Found", "gone"), HTTP_FAILED, 404},
        {"301", loopback::http_response(301, "Moved Permanently", ""), HTTP_FAILED, 301},
        {"no blank line after the header", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", HTTP_FAILED, 0},
        {"a status line with one space", "HTTP/1.0 200\r\n\r\nbody", HTTP_FAILED, 0},
        {"a status token over the bound", long_token, HTTP_FAILED, 0},
        {"a status that is not a number", "HTTP/1.0 2x0 OK\r\n\r\nbody", HTTP_FAILED, 0},
        {"nothing at all", "", HTTP_FAILED, 0},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, declared before the request so that the request is
        // destroyed first and the server outlives it.
        TcpServer server(answer(c.response));
        std::unique_ptr<HttpRequest> request = http_get(server.url("/serverlist.json").c_str());
        ASSERT_TRUE(request);
        EXPECT_EQ(poll_until_done(request.get()), c.state);
        // A 404 or a 301 fails but still leaves its number for the caller, while a malformed
        // header leaves 0.
        EXPECT_EQ(request->status, c.status);
        EXPECT_EQ(http_poll(request.get()), c.state) << "a finished request keeps its state";
    }
}

TEST(HttpGet, ReadsReasonContentTypeAndBodyWithinTheirBounds) {
    // Both texts are longer than what is kept: of 2000 characters the reason keeps 1023, and of
    // 400 the content type keeps 255. The excess must be dropped without failing the download or
    // disturbing the body that follows.
    std::string reason(2000, 'r');
    std::string type(400, 't');
    // The lower-case field name checks that header names match in any case, and the Server line
    // that the content type is found when it isn't the first field.
    TcpServer server(answer("HTTP/1.0 200 " + reason + "\r\nServer: test\r\ncontent-type: " + type +
                            "\r\n\r\n[\"body\"]"));
    std::unique_ptr<HttpRequest> request = http_get(server.url("/").c_str());
    ASSERT_TRUE(request);
    ASSERT_EQ(poll_until_done(request.get()), HTTP_DONE);
    EXPECT_EQ(std::string(request->reason), reason.substr(0, 1023));
    EXPECT_EQ(std::string(request->content_type), type.substr(0, 255));
    EXPECT_EQ(std::string(request->body, request->body_length), "[\"body\"]");
    // The terminator sits just past body_length and is not counted in it, so the body can also be
    // read as a C string.
    EXPECT_EQ(request->body[request->body_length], '\0');
}

TEST(HttpGet, SendsOneHttp10RequestNamingHostAndPort) {
    TcpServer server(answer(loopback::http_response(200, "OK", "x")));
    std::string path = "/pm/news/" + std::string(400, 'p'); // too long for the inline request buffer
    std::unique_ptr<HttpRequest> request = http_get(server.url(path).c_str());
    ASSERT_TRUE(request);
    ASSERT_EQ(poll_until_done(request.get()), HTTP_DONE);
    ASSERT_EQ(server.requests().size(), 1u);
    // The whole request is compared, so an added header, a missing port or a cut path would fail
    // here. The path is 9 + 400 = 409 characters.
    EXPECT_EQ(server.requests()[0],
              "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
}

TEST(HttpGet, AssemblesABodyFromOneByteReceives) {
    std::string body = "[{\"name\":\"split\",\"players_current\":3}]";
    std::string response = loopback::http_response(200, "OK", body, "application/json");
    // Writing the answer byte by byte lets header and body boundaries fall between any two
    // receives, so the parser has to carry on from partial data.
    TcpServer server([response](int fd, const std::string&) {
        loopback::write_bytewise(fd, response);
        return true;
    });
    std::unique_ptr<HttpRequest> request = http_get(server.url("/serverlist.json").c_str());
    ASSERT_TRUE(request);
    int polls = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This loop stands in for poll_until_done because it must count the polls that found the
    // answer incomplete; the final poll, which ends the loop, is not counted.
    while (http_poll(request.get()) == HTTP_PENDING && std::chrono::steady_clock::now() < deadline) {
        polls++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(request->state, HTTP_DONE);
    EXPECT_GT(polls, 20) << "the answer should have arrived over many polls";
    EXPECT_EQ(std::string(request->body, request->body_length), body);
}

TEST(HttpGet, GrowsTheBufferForABodyBeyond64KiB) {
    std::string body;
    // Running numbers make the content differ along its length, so a block lost or misplaced while
    // the buffer grows shows in the comparison. The loop stops at the first size of 300000 or
    // more, over four times 64 KiB.
    for (int i = 0; body.size() < 300000; i++) body += std::to_string(i) + ",";
    TcpServer server(answer(loopback::http_response(200, "OK", body)));
    std::unique_ptr<HttpRequest> request = http_get(server.url("/big").c_str());
    ASSERT_TRUE(request);
    ASSERT_EQ(poll_until_done(request.get()), HTTP_DONE);
    ASSERT_EQ(request->body_length, body.size());
    EXPECT_EQ(std::string(request->body, request->body_length), body);
    EXPECT_EQ(request->body[request->body_length], '\0');
    // length covers everything received, header included, so the buffer needs one byte more than
    // that for the terminator.
    EXPECT_GE(request->capacity, request->length + 1);
}

TEST(HttpGet, ASilentServerNeverHoldsUpAPollAndTimesOut) {
    TcpServer server([](int, const std::string&) { return false; }); // accepts, reads, never answers
    std::unique_ptr<HttpRequest> request = http_get(server.url("/serverlist.json").c_str());
    ASSERT_TRUE(request);
    std::vector<double> took;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        double before = http_clock();
        EXPECT_EQ(http_poll(request.get()), HTTP_PENDING);
        // Only the poll itself is timed; the sleep that follows stays outside the measurement.
        took.push_back(http_clock() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A poll that waited for the answer would wait every time; a busy machine
    // may still hold up the odd one.
    std::sort(took.begin(), took.end());
    // At one poll per millisecond, 300 ms allow up to about 300 samples. More than 50 are required
    // so that the median and the 90% mark mean something: with 200 samples they are entries 100
    // and 180.
    ASSERT_GT(took.size(), 50u);
    EXPECT_LT(took[took.size() / 2], 0.001);
    EXPECT_LT(took[took.size() * 9 / 10], 0.001);
    EXPECT_LT(took.back(), 0.25);
    EXPECT_EQ(server.requests().size(), 1u) << "the request was sent";

    // The limit is lowered on the running request. The server has by now been silent for about 300
    // ms, well over 0.05 s, so the request fails without the test waiting out the normal timeout.
    request->idle_timeout = 0.05;
    EXPECT_EQ(poll_until_done(request.get()), HTTP_FAILED);
}

TEST(HttpGet, ARefusedConnectionFails) {
    // Binding to port 0 makes the system pick a free port, and closing the socket again leaves a
    // port number where a connection is refused.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback::address(0);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    uint16_t port = loopback::bound_port(probe);
    close(probe); // nothing listens there now
    std::unique_ptr<HttpRequest> request = http_get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    // The request object is still created: a refused connection is reported by polling, not by
    // http_get.
    ASSERT_TRUE(request);
    EXPECT_EQ(poll_until_done(request.get(), 1.0), HTTP_FAILED);
}

// The addresses a name resolves to, as a test hands them out.
std::vector<HttpAddress>& handed_out() {
    static std::vector<HttpAddress> addresses;
    return addresses;
}

HttpAddress loopback_address(uint16_t port) {
    HttpAddress a;
    std::memset(&a, 0, sizeof a);
    sockaddr_in in = loopback::address(port);
    std::memcpy(&a.address, &in, sizeof in);
    a.length = sizeof in;
    a.family = AF_INET;
    return a;
}

uint16_t closed_port() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback::address(0);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    uint16_t port = loopback::bound_port(probe);
    close(probe); // nothing listens there now
    return port;
}

TEST(HttpGet, EachAddressANameResolvesToIsTriedInTurn) {
    TcpServer server(answer(loopback::http_response(200, "OK", "here")));
    http_resolver = [](const char*, const char*) { return handed_out(); };
    struct {
        const char* what;
        std::vector<uint16_t> ports; // 0: the server's
        int state;
    } cases[] = {
        {"the first refuses, the second answers", {closed_port(), 0}, HTTP_DONE},
        {"two refuse, the third answers", {closed_port(), closed_port(), 0}, HTTP_DONE},
        {"every one refuses", {closed_port(), closed_port()}, HTTP_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handed_out().clear();
        for (uint16_t port : c.ports) handed_out().push_back(loopback_address(port ? port : server.port()));
        std::unique_ptr<HttpRequest> request = http_get("http://several.test:1/pm/version/");
        ASSERT_TRUE(request);
        EXPECT_EQ(poll_until_done(request.get()), c.state);
        if (c.state == HTTP_DONE) {
            EXPECT_EQ(std::string(request->body, request->body_length), "here");
        }
    }
    handed_out().clear();
    EXPECT_FALSE(http_get("http://nowhere.test/")) << "a name that resolves to nothing";
    http_resolver = http_resolve_system;
}

// A server that trickles its answer makes progress all the time; the overall
// deadline ends it anyway. An answer past the caller's limit is refused.
TEST(HttpGet, ADownloadEndsAtItsDeadlineAndAtItsSizeLimit) {
    std::atomic<bool> stop{false};
    TcpServer trickle([&](int fd, const std::string&) {
        const std::string response = loopback::http_response(200, "OK", std::string(1000, 'x'));
        for (size_t i = 0; i < response.size() && !stop; i++) {
            if (send(fd, &response[i], 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    });
    std::unique_ptr<HttpRequest> request = http_get(trickle.url("/news").c_str());
    ASSERT_TRUE(request);
    request->idle_timeout = 0.2;
    request->total_timeout = 0.4;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(poll_until_done(request.get()), HTTP_FAILED);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    stop = true;

    const std::string body(5000, 'b');
    TcpServer big(answer(loopback::http_response(200, "OK", body)));
    std::unique_ptr<HttpRequest> limited = http_get(big.url("/list").c_str(), 4096);
    ASSERT_TRUE(limited);
    EXPECT_EQ(poll_until_done(limited.get()), HTTP_FAILED);
    std::unique_ptr<HttpRequest> roomy = http_get(big.url("/list").c_str(), 8192);
    ASSERT_TRUE(roomy);
    EXPECT_EQ(poll_until_done(roomy.get()), HTTP_DONE);
    EXPECT_EQ(roomy->body_length, body.size());
}

TEST(HttpGet, RefusesUrlsItCannotRequest) {
    // Every host here fails without asking a name server: numeric, or not a
    // possible name (a label over 63 bytes is refused by the resolver itself).
    const std::string long_label(64, 'a');
    // The cases cover a wrong or missing scheme, an empty host or port, a host, port or path over
    // its bound, an unknown service name, and a space or line break that would split the request
    // line. The last path is HTTP_MAX_PATH characters plus its leading slash.
    const std::string cases[] = {
        "https://127.0.0.1/serverlist.json",
        "ftp://127.0.0.1/",
        "127.0.0.1/serverlist.json",
        "",
        "http://",
        "http://:80/",
        "http://127.0.0.1:/",
        "http://" + std::string(256, '1') + "/",
        "http://127.0.0.1:" + std::string(16, '8') + "/",
        "http://127.0.0.1:nosuchservice/",
        "http://" + long_label + ".invalid/",
        "http://127.0.0.1/a path",
        "http://127.0.0.1/a\r\nX: y",
        "http://127.0.0.1/" + std::string(HTTP_MAX_PATH, 'p'),
    };
    // A refused URL gives a null pointer straight away, unlike a failed download, which gives a
    // request that ends in HTTP_FAILED.
    for (const std::string& url : cases) EXPECT_FALSE(http_get(url.c_str())) << url;
    EXPECT_FALSE(http_get(nullptr));
}

} // namespace
