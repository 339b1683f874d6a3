// What a game browser gets from the server over real sockets on loopback: the
// three HTTP documents, the ping answer and the LAN discovery answer.
#include "loopback_servers.h"
#include "server_fixture.h"

#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// A steady clock, so a change of the system time can neither stretch nor cut the deadlines built
// on it.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A status of 0 means that the text was no HTTP/1.0 response with a complete head.
struct Reply {
    int status = 0;
    std::string content_type;
    std::string body;
};

// Here the server runs inside the test's own thread and moves only when it is stepped. Every wait
// for an answer therefore has to be a loop of step() and a read that does not block; a plain
// blocking read would wait for ever.
class ServerBrowseTest : public ServerNetTest {
protected:
    void SetUp() override {
        ServerNetTest::SetUp();
        std::string error;
        // Port 0 takes a free port, and the real one is read back from the server below. "DE" is
        // the country the server list must show later.
        ASSERT_TRUE(server_open_browsing(server.get(), "127.0.0.1", 0, true, 0, 0, "DE", &error)) << error;
        http_port = server->http.port;
        ASSERT_NE(http_port, 0);
    }
    void TearDown() override {
        // The listeners belong to the server object, so they are closed before the base class
        // takes the rest down.
        http_close(&server->http);
        lan_close(&server->lan);
        ServerNetTest::TearDown();
    }
    void step() { server_step(server.get(), 0, server_clock()); }

    // A connection to the HTTP port, not yet sending anything.
    int open_http() {
        // connect succeeds without a step of the server, because the kernel completes connections
        // to a listening socket by itself. The caller closes the descriptor.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback::address(http_port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    // Reads to the end of the stream, stepping the server meanwhile; empty after timeout.
    std::string read_all(int fd, double timeout = 5.0) {
        std::string got;
        double deadline = seconds() + timeout;
        while (seconds() < deadline) {
            step();
            char buffer[4096];
            // MSG_DONTWAIT returns at once when nothing has come. 0 means that the server closed
            // the connection, which is how an HTTP/1.0 response ends; otherwise the loop sleeps a
            // millisecond and steps again.
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) got.append(buffer, size_t(n));
            else if (n == 0) return got;
            else usleep(1000);
        }
        // Marks the test as failed but lets it run on with the bytes that came.
        ADD_FAILURE() << "no end of the response";
        return got;
    }
    Reply get(const std::string& request) {
        int fd = open_http();
        // The server is not stepped during this send, so the request has to fit into the socket
        // buffers.
        send(fd, request.data(), request.size(), 0);
        std::string text = read_all(fd);
        close(fd);
        return parse(text);
    }
    // Splits a response at its first blank line. For "HTTP/1.0 404 Not Found" the status is read
    // from offset 9, the length of "HTTP/1.0 ", and atoi stops after 404.
    static Reply parse(const std::string& text) {
        Reply r;
        size_t head = text.find("\r\n\r\n");
        if (text.rfind("HTTP/1.0 ", 0) != 0 || head == std::string::npos) return r;
        r.status = std::atoi(text.c_str() + 9);
        size_t type = text.find("Content-Type: ");
        // "Content-Type: " is 14 characters long. The comparison with head also covers a missing
        // header, since npos is the largest value there is, and keeps a match inside the body from
        // counting.
        if (type < head) r.content_type = text.substr(type + 14, text.find("\r\n", type) - type - 14);
        r.body = text.substr(head + 4);
        return r;
    }

    // One datagram to a UDP port and the answer with the port it came from; empty when none comes.
    std::string datagram(uint16_t to, const std::string& bytes, uint16_t* from_port = nullptr, double timeout = 2.0) {
        // The socket is left unconnected on purpose: a connected one would drop an answer from
        // another port than the one asked, and the discovery test needs just that answer.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback::address(to);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        std::string got;
        double deadline = seconds() + timeout;
        while (seconds() < deadline) {
            step();
            char buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            // An empty datagram counts as an answer as well and ends the wait, though the caller
            // cannot tell it from silence.
            if (n >= 0) {
                got.assign(buffer, size_t(n));
                if (from_port) *from_port = ntohs(from.sin_port);
                break;
            }
            usleep(1000);
        }
        close(fd);
        return got;
    }

    uint16_t http_port = 0;
};

// One client joins first, so that the list has a player to count.
TEST_F(ServerBrowseTest, ServerListNamesThisServer) {
    ScriptedClient& c = client();
    JoinTranscript t;
    ASSERT_TRUE(scripted_enter(c, port, 0, 0, "one", &t));
    Reply r = get("GET /serverlist.json HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/json");
    json list = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(list.is_array()) << r.body;
    ASSERT_EQ(list.size(), 1u);
    const json& e = list[0];
    // The types are checked apart from the values because the JSON library takes 1 and 1.0 as
    // equal, so the comparison below would let a floating-point number pass.
    ASSERT_TRUE(e["players_current"].is_number_integer());
    ASSERT_TRUE(e["players_max"].is_number_integer());
    for (const char* key : {"name", "map", "game_mode", "identifier", "country"})
        ASSERT_TRUE(e[key].is_string()) << key;
    EXPECT_EQ(e["players_current"], 1);
    EXPECT_EQ(e["players_max"], server->game.config.max_players);
    EXPECT_EQ(e["name"], "Pitchmoor server");
    EXPECT_EQ(e["map"], "testmap");
    EXPECT_EQ(e["game_mode"], "ctf");
    // The identifier carries the game's port, not that of the HTTP listener that sent the list.
    EXPECT_EQ(e["identifier"], "kro://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(e["country"], "DE");
}

TEST_F(ServerBrowseTest, VersionAndNews) {
    Reply version = get("GET /pm/version/ HTTP/1.0\r\n\r\n");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, "v0.1.5") << "exactly: anything after it reads as another version";

    // Asked with HTTP/1.1, the server must still answer as HTTP/1.0 and close the connection:
    // parse() accepts no other version and read_all() waits for the end of the stream.
    Reply news = get("GET /pm/news/ HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(news.status, 200);
    json items = json::parse(news.body, nullptr, false);
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), 1u);
    const json& tile = items[0];
    ASSERT_TRUE(tile["caption"].is_string());
    ASSERT_TRUE(tile["url"].is_string());
    ASSERT_TRUE(tile["tilesize"].is_number());
    ASSERT_TRUE(tile["color"].is_number_integer());
    ASSERT_TRUE(tile["image"].is_string());
    EXPECT_EQ(tile["url"], "kro://127.0.0.1:" + std::to_string(port));
    EXPECT_LE(tile["caption"].get<std::string>().size(), 64u);

    // The picture: standard Base64 of a PNG as wide as the tile says.
    std::string text = tile["image"];
    // Base64 is undone by hand. Each character adds six bits, and four of them make 24 bits or
    // three bytes: "TWFu" has the values 19, 22, 5 and 46, together 0x4D616E, which is "Man".
    std::vector<uint8_t> png;
    uint32_t bits = 0;
    int count = 0;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char ch : text) {
        // Padding ends the data; the rest is handled by the number of characters read so far.
        if (ch == '=') break;
        size_t v = alphabet.find(ch);
        ASSERT_NE(v, std::string::npos) << "not Base64: " << ch;
        bits = bits << 6 | uint32_t(v);
        if (++count % 4 == 0) {
            png.push_back(uint8_t(bits >> 16));
            png.push_back(uint8_t(bits >> 8));
            png.push_back(uint8_t(bits));
            bits = 0;
        }
    }
    // Two characters left hold 12 bits, one byte and four filler bits: "TQ==" gives 1232, and 1232
    // >> 4 is 77, "M". Three left hold 18 bits, so two bytes sit above two filler bits.
    if (count % 4 == 2) png.push_back(uint8_t(bits >> 4));
    if (count % 4 == 3) {
        png.push_back(uint8_t(bits >> 10));
        png.push_back(uint8_t(bits >> 2));
    }
    // Standard Base64 is padded to a multiple of four; the loop above would also have taken text
    // without its padding.
    EXPECT_EQ(text.size() % 4, 0u);
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    // lodepng returns 0 for success and by default delivers four bytes a pixel, so the comparison
    // at the end is between the first pixel and the last.
    ASSERT_EQ(lodepng::decode(rgba, w, h, png), 0u);
    // tilesize is the picture's width divided by its height.
    EXPECT_FLOAT_EQ(float(w) / float(h), tile["tilesize"].get<float>());
    // Not a blank picture: sky above, blocks below.
    EXPECT_NE(std::vector<unsigned char>(rgba.begin(), rgba.begin() + 4),
              std::vector<unsigned char>(rgba.end() - 4, rgba.end()));
}

TEST_F(ServerBrowseTest, WrongRequestsGetTheirStatus) {
    // Paths must match as a whole, but a query after them is ignored, and a missing final slash or
    // bare line feeds are accepted. A known path with another method gives 405, and a request line
    // that cannot be read or a path without its leading slash gives 400.
    struct Case {
        const char* request;
        int status;
    } cases[] = {
        {"GET /nothing HTTP/1.0\r\n\r\n", 404},
        {"GET /serverlist.json.bak HTTP/1.0\r\n\r\n", 404},
        {"GET /serverlist.json?x=1 HTTP/1.0\r\n\r\n", 200},
        {"GET /pm/version HTTP/1.0\n\n", 200},
        {"POST /serverlist.json HTTP/1.0\r\n\r\n", 405},
        {"hello there\r\n\r\n", 400},
        {"GET serverlist.json HTTP/1.0\r\n\r\n", 400},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.request).status, c.status) << c.request;
    // There is no line end at all, so only the size limit can finish this request.
    std::string huge = "GET /" + std::string(HTTP_REQUEST_MAX + 10, 'a');
    EXPECT_EQ(get(huge).status, 431) << "a request without end is cut off";
}

TEST_F(ServerBrowseTest, SlowClientsDoNotHoldTheGame) {
    ScriptedClient &a = client(), &b = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(a, port, 0, 0, "a", &ta));
    ASSERT_TRUE(scripted_enter(b, port, 1, 0, "b", &tb));

    // One says half a request and stops; another sends its request a byte at a time.
    int stalled = open_http();
    // The request line is complete but the blank line that ends the head is missing, so the server
    // has to keep waiting for more.
    const char half[] = "GET /serverlist.json HTTP/1.0\r\n";
    // One less than the array, to leave out the terminating zero byte.
    send(stalled, half, sizeof half - 1, 0);
    int trickle = open_http();
    std::string request = "GET /pm/version/ HTTP/1.0\r\n\r\n";
    double slowest = 0;
    for (char ch : request) {
        send(trickle, &ch, 1, 0);
        double start = seconds();
        step();
        // Only the step is timed, not the send. The longest step is kept, because a single one
        // that waits for a socket would already stop the game for everybody.
        slowest = std::max(slowest, seconds() - start);
    }
    EXPECT_EQ(parse(read_all(trickle)).body, "v0.1.5");
    close(trickle);
    EXPECT_LT(slowest, 1.0) << "a step waited on a socket";

    // The game goes on meanwhile.
    ASSERT_TRUE(a.send(PacketChatMessage{ta.state.player_id, CHAT_KIND_GLOBAL, "still playing"}));
    // The message goes from one team to the other while the stalled connection is still open.
    PacketChatMessage chat;
    ASSERT_TRUE(b.expect(&chat));
    EXPECT_EQ(chat.text, "still playing");

    // Past its time the silent one is let go.
    EXPECT_EQ(server->http.clients.size(), 1u);
    // Hands in a time past the limit instead of sleeping until then. The handler is only a filler,
    // since the half request never becomes complete enough to be answered.
    http_service(&server->http, [](std::string_view) { return HttpResponse{}; },
                 server_clock() + HTTP_HEADER_SECONDS + 1);
    EXPECT_TRUE(server->http.clients.empty());
    char byte;
    // A recv of 0 is an orderly end of the stream with no byte before it.
    EXPECT_EQ(recv(stalled, &byte, 1, 0), 0) << "closed without an answer";
    close(stalled);
}

// Sends the same kinds of datagram to the game port and the discovery port, and checks what is
// answered, from which port, and what is met with silence.
TEST_F(ServerBrowseTest, PingAndLanDiscoveryDatagrams) {
    EXPECT_EQ(datagram(port, "HELLO"), "HI");

    uint16_t from = 0;
    std::string reply = datagram(port, "HELLOLAN", &from);
    json lan = json::parse(reply, nullptr, false);
    ASSERT_TRUE(lan.is_object()) << reply;
    EXPECT_EQ(lan["name"], "Pitchmoor server");
    EXPECT_EQ(lan["game_mode"], "ctf");
    EXPECT_EQ(lan["map"], "testmap");
    EXPECT_TRUE(lan["players_current"].is_number_integer());
    EXPECT_TRUE(lan["players_max"].is_number_integer());

    // On the discovery port the answer comes from the game port: the browser
    // lists the server under the address the answer came from.
    ASSERT_NE(server->lan.port, 0);
    // from still holds the port of the previous answer and is overwritten by this one.
    reply = datagram(server->lan.port, "HELLOLAN", &from);
    EXPECT_TRUE(json::parse(reply, nullptr, false).is_object()) << reply;
    EXPECT_EQ(from, port);

    // Silence is the expected result, so the full wait is always spent here; hence the short 0.3
    // seconds.
    EXPECT_EQ(datagram(port, "HELLX", nullptr, 0.3), "") << "anything else is the game's traffic";
    // As long as HELLOLAN and beginning like the ping, so neither the length nor the first five
    // letters are enough for an answer.
    EXPECT_EQ(datagram(server->lan.port, "HELLO!!!", nullptr, 0.3), "");
    // A real client still joins after all that.
    ScriptedClient& c = client();
    JoinTranscript t;
    EXPECT_TRUE(scripted_enter(c, port, 0, 0, "after", &t));
}

TEST(LanListen, TakesTheFirstFreePortOfItsRange) {
    LanListener first, second;
    std::string error;
    ASSERT_TRUE(lan_open(&first, "127.0.0.1", 0, 0, &error)) << error;
    uint16_t taken = first.port;
    // A range of one port, already held by the first listener, leaves nothing to try, so opening
    // must fail and say why.
    EXPECT_FALSE(lan_open(&second, "127.0.0.1", taken, taken, &error));
    EXPECT_NE(error.find("no free port"), std::string::npos) << error;
    lan_close(&first);
    // The same listener is opened again after its failure, now that the port has been given back.
    ASSERT_TRUE(lan_open(&second, "127.0.0.1", taken, taken, &error)) << error;
    EXPECT_EQ(second.port, taken);
    lan_close(&second);
}

} // namespace
