// What strangers can do to a server over real sockets on loopback, and what
// the players see meanwhile: slow HTTP connections from many addresses, forged
// connection attempts, clients that connect and vanish over and over, the
// browsers' datagrams sent as a flood, and a player whose link dies. Every
// address in 127/8 is loopback, so the strangers come from addresses of their
// own (127.9x.*) and the honest clients from 127.0.0.1.
#include "link_relay.h"
#include "log_capture.h"
#include "server_fixture.h"

#include <enet/enet.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>

namespace {

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in address_of(const std::string& host, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return a;
}

// A socket of `type` bound to `from` (any port), non-blocking.
int socket_from(const std::string& from, int type) {
    int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
    sockaddr_in a = address_of(from, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class StrangersTest : public ServerNetTest {
protected:
    void SetUp() override {
        ServerNetTest::SetUp();
        server->game.config.max_players = capacity();
        std::string error;
        ASSERT_TRUE(server_open_browsing(server.get(), "127.0.0.1", 0, true, 0, 0, "", &error)) << error;
    }
    void TearDown() override {
        http_close(&server->http);
        lan_close(&server->lan);
        ServerNetTest::TearDown();
    }
    void step() { server_step(server.get(), 0, server_clock()); }

    // An honest GET from 127.0.0.1; the status (0: no answer), the server stepped meanwhile.
    int honest_get(std::string* body, const std::function<void()>& meanwhile) {
        int fd = socket_from("127.0.0.1", SOCK_STREAM);
        sockaddr_in to = address_of("127.0.0.1", server->http.port);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        const std::string request = "GET /serverlist.json HTTP/1.0\r\n\r\n";
        bool sent = false;
        std::string got;
        for (double deadline = seconds() + 3.0; seconds() < deadline;) {
            meanwhile();
            step();
            if (!sent) sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) got.append(buffer, size_t(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) break;
            else usleep(500);
        }
        close(fd);
        size_t head = got.find("\r\n\r\n");
        if (got.rfind("HTTP/1.0 ", 0) != 0 || head == std::string::npos) return 0;
        *body = got.substr(head + 4);
        return std::atoi(got.c_str() + 9);
    }

    // A datagram to a UDP port of the server from a socket of the caller's.
    void datagram(int fd, uint16_t port, const std::string& bytes) {
        sockaddr_in to = address_of("127.0.0.1", port);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The datagrams waiting on fd, the server stepped for `settle` seconds first.
    std::vector<std::string> answers(int fd, double settle) {
        for (double end = seconds() + settle; seconds() < end;) {
            step();
            usleep(1000);
        }
        std::vector<std::string> got;
        char buffer[2048];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) >= 0;) got.emplace_back(buffer, size_t(n));
        return got;
    }
};

// Connections that say a little of a request now and then and never finish
// it, reopened whenever the server closes them.
struct SlowHttpCrowd {
    struct Slow {
        std::string from;
        int fd = -1;
        size_t said = 0;
    };
    std::vector<Slow> crowd;
    uint16_t port;
    double next_word = 0;
    int reopened = 0;

    SlowHttpCrowd(uint16_t http_port, int addresses, int per_address) : port(http_port) {
        for (int a = 0; a < addresses; a++)
            for (int k = 0; k < per_address; k++) crowd.push_back({"127.91." + std::to_string(a + 1) + ".7"});
    }
    ~SlowHttpCrowd() {
        for (Slow& s : crowd)
            if (s.fd >= 0) close(s.fd);
    }
    void open(Slow& s) {
        if (s.fd >= 0) close(s.fd);
        s.fd = socket_from(s.from, SOCK_STREAM);
        sockaddr_in to = address_of("127.0.0.1", port);
        connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        s.said = 0;
    }
    void step() {
        static const std::string words = "GET /serverlist.json HTTP/1.0\r\nX-Slow: ";
        bool speak = seconds() >= next_word;
        if (speak) next_word = seconds() + 0.25;
        for (Slow& s : crowd) {
            char byte;
            ssize_t n = s.fd < 0 ? 0 : recv(s.fd, &byte, 1, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                reopened += s.fd >= 0;
                open(s);
                continue;
            }
            if (!speak) continue;
            char next = s.said < words.size() ? words[s.said] : 'a'; // the header never ends
            if (send(s.fd, &next, 1, MSG_NOSIGNAL) == 1) s.said++;
        }
    }
};

TEST_F(StrangersTest, SlowHttpConnectionsFromManyAddressesLeaveRoomForABrowser) {
    // 200 of them from 50 addresses: few enough per address that the limit per
    // address is not what lets the browser in.
    SlowHttpCrowd slow(server->http.port, 50, 4);
    for (double end = seconds() + 0.5; seconds() < end;) {
        slow.step();
        step();
        usleep(500);
    }
    // Honest requests now, and after the header deadline has cut the slow
    // ones and they came back.
    for (double after : {0.0, HTTP_HEADER_SECONDS + 0.5}) {
        for (double end = seconds() + after; seconds() < end;) {
            slow.step();
            step();
            usleep(500);
        }
        std::string body;
        EXPECT_EQ(honest_get(&body, [&] { slow.step(); }), 200) << "after " << after << " s";
        EXPECT_TRUE(nlohmann::json::parse(body, nullptr, false).is_array()) << body;
        EXPECT_LE(server->http.clients.size(), HTTP_MAX_CLIENTS);
    }
    EXPECT_GT(slow.reopened, 100) << "the slow ones were cut off and came back";
}

TEST_F(StrangersTest, OneAddressHoldsOnlyAFewHttpConnections) {
    SlowHttpCrowd one(server->http.port, 1, 20);
    for (double end = seconds() + 0.3; seconds() < end;) {
        one.step();
        step();
        usleep(500);
    }
    size_t held = 0;
    for (const HttpClient& c : server->http.clients) held += c.address == address_of("127.91.1.7", 0).sin_addr.s_addr;
    EXPECT_EQ(held, HTTP_CLIENTS_PER_ADDRESS);
    std::string body;
    EXPECT_EQ(honest_get(&body, [&] { one.step(); }), 200);
}

// A datagram shaped as the transport's request for a new connection.
std::vector<uint8_t> forged_connect(uint32_t connect_id) {
    std::vector<uint8_t> d(2 + sizeof(ENetProtocolConnect));
    d[0] = ENET_PROTOCOL_MAXIMUM_PEER_ID >> 8; // no peer yet, no flags
    d[1] = ENET_PROTOCOL_MAXIMUM_PEER_ID & 0xFF;
    ENetProtocolConnect c{};
    c.header.command = uint8_t(int(ENET_PROTOCOL_COMMAND_CONNECT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = htons(1);
    c.incomingSessionID = c.outgoingSessionID = 0xFF;
    c.mtu = htonl(1400);
    c.windowSize = htonl(32768);
    c.channelCount = htonl(1);
    c.packetThrottleInterval = htonl(5000);
    c.packetThrottleAcceleration = c.packetThrottleDeceleration = htonl(2);
    c.connectID = connect_id;
    c.data = htonl(PROTOCOL_VERSION);
    std::memcpy(d.data() + 2, &c, sizeof c);
    return d;
}

// Peers in the transport's handshake, by source address.
std::map<uint32_t, int> handshakes(const ENetHost* host) {
    std::map<uint32_t, int> n;
    for (size_t i = 0; i < host->peerCount; i++) {
        const ENetPeer& p = host->peers[i];
        bool shaking = p.state >= ENET_PEER_STATE_CONNECTING && p.state <= ENET_PEER_STATE_CONNECTION_SUCCEEDED;
        if (shaking) n[p.address.host]++;
    }
    return n;
}

TEST_F(StrangersTest, ForgedConnectionAttemptsDoNotLockPlayersOut) {
    // Six sources that never answer the handshake, 300 attempts a second in all.
    std::vector<int> sources;
    for (int k = 1; k <= 6; k++) sources.push_back(socket_from("127.93.0." + std::to_string(k), SOCK_DGRAM));
    std::mt19937 rng(5);
    double next = 0;
    bool flooding = true;
    auto flood = [&] {
        if (!flooding || seconds() < next) return;
        next = seconds() + 0.02;
        for (int fd : sources) {
            std::vector<uint8_t> d = forged_connect(uint32_t(rng()));
            sockaddr_in to = address_of("127.0.0.1", port);
            sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    };
    for (double end = seconds() + 0.5; seconds() < end;) {
        flood();
        step();
        usleep(500);
    }
    clients.push_back(std::make_unique<ScriptedClient>([&] {
        flood();
        pump();
    }));
    JoinTranscript t;
    EXPECT_TRUE(scripted_enter(*clients.back(), port, 0, 0, "honest", &t)) << "a player joins during the flood";
    for (auto [source, n] : handshakes(server->connection.host))
        EXPECT_LE(n, CONNECTION_HANDSHAKES_PER_ADDRESS) << "source " << std::hex << source;

    // Unanswered handshakes do not stay: the peers are free again soon after.
    flooding = false;
    EXPECT_TRUE(clients.back()->wait_until([&] { return handshakes(server->connection.host).empty(); },
                                           CONNECTION_HANDSHAKE_MS / 1000.0 + 1.0));
    for (int fd : sources) close(fd);
}

// Clients that connect from one address and vanish without a goodbye, over
// and over: each takes a slot the server must notice is dead.
struct Churners {
    std::vector<ENetHost*> hosts, owned;
    std::vector<ENetPeer*> peers;
    std::vector<double> started;
    uint16_t port;
    int connections = 0;

    Churners(uint16_t server_port, int count, const char* from) : port(server_port) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, from);
        for (int i = 0; i < count; i++) {
            hosts.push_back(enet_host_create(&a, 1, 1, 0, 0));
            enet_host_compress_with_range_coder(hosts.back());
            owned.push_back(hosts.back());
        }
        peers.assign(size_t(count), nullptr);
        started.assign(size_t(count), 0);
    }
    ~Churners() {
        for (ENetHost* h : owned) enet_host_destroy(h);
    }
    void step() {
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = port;
        for (size_t i = 0; i < hosts.size(); i++) {
            ENetEvent event;
            while (enet_host_service(hosts[i], &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    connections++;
                    enet_host_flush(hosts[i]); // the handshake's last word, so the server counts a connection
                }
                // Connected, refused or given up: vanish and start again.
                if (event.type != ENET_EVENT_TYPE_RECEIVE && peers[i]) {
                    enet_peer_reset(peers[i]);
                    peers[i] = nullptr;
                }
            }
            if (peers[i] && seconds() - started[i] > 0.3) { // no answer: try again
                enet_peer_reset(peers[i]);
                peers[i] = nullptr;
            }
            if (!peers[i]) {
                peers[i] = enet_host_connect(hosts[i], &to, 1, PROTOCOL_VERSION);
                started[i] = seconds();
                enet_host_flush(hosts[i]);
            }
        }
    }
};

TEST_F(StrangersTest, ChurnFromOneAddressLeavesSlotsForOthers) {
    LogCapture log;
    Churners churn(port, 20, "127.94.0.1");
    for (double end = seconds() + 1.0; seconds() < end;) {
        churn.step();
        step();
        usleep(500);
    }
    // The churners hold at most their share of the eight slots; the rest are
    // there for players from elsewhere, one after the other.
    const int others = server->game.config.max_players - CONNECTION_JOINING_PER_ADDRESS;
    for (int i = 0; i < others; i++) {
        clients.push_back(std::make_unique<ScriptedClient>([&] {
            churn.step();
            pump();
        }));
        JoinTranscript t;
        EXPECT_TRUE(scripted_enter(*clients.back(), port, int8_t(i % 2), 0, "p" + std::to_string(i), &t))
            << "player " << i;
    }
    EXPECT_GE(churn.connections, CONNECTION_JOINING_PER_ADDRESS) << "the churners did take their share";
    int held = 0;
    for (const ENetPeer* p : server->connection.peers)
        held += p && p->address.host == address_of("127.94.0.1", 0).sin_addr.s_addr;
    EXPECT_LE(held, CONNECTION_JOINING_PER_ADDRESS);
    // What they hold is theirs only until the server notices they are gone,
    // sooner than a player's connection would be given up.
    churn.hosts.clear(); // their sockets stay open, their transport silent
    EXPECT_TRUE(clients.back()->wait_until([&] { return game_player_count(&server->game) == others; },
                                           CONNECTION_JOIN_SILENCE_MS / 1000.0 + 0.5));
    // Their refusals are logged within a budget, with a count of the rest.
    std::string text = log.text();
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("refused 127.94.0.1", at)) != std::string::npos; at++) lines++;
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 40u) << "a line for every refusal";
    EXPECT_NE(text.find("more refusals were not logged"), std::string::npos);
}

TEST_F(StrangersTest, BrowserDatagramsAreAnsweredAFewTimesASecondPerSource) {
    int flooder = socket_from("127.95.0.1", SOCK_DGRAM), other = socket_from("127.95.0.2", SOCK_DGRAM);
    ASSERT_GE(flooder, 0);
    double start = seconds();
    for (int i = 0; i < 40; i++) {
        datagram(flooder, port, "HELLOLAN");
        datagram(flooder, server->lan.port, "HELLOLAN");
        datagram(flooder, port, "HELLO");
    }
    datagram(other, server->lan.port, "HELLOLAN");
    std::vector<std::string> got = answers(flooder, 0.5);
    double spent = seconds() - start;
    EXPECT_GE(got.size(), size_t(DATAGRAM_ANSWER_BURST));
    EXPECT_LE(double(got.size()), DATAGRAM_ANSWER_BURST + DATAGRAM_ANSWERS_PER_SECOND * spent + 1) << "of 120";
    EXPECT_EQ(answers(other, 0).size(), 1u) << "another source is answered";

    // However long the server's name, the answer fits the browser's fields.
    server->game.config.server_name = std::string(40, '"') + "\xE2\x82\xAC" + std::string(100, 'n');
    server->game.map.name = std::string(30, '\\');
    int third = socket_from("127.95.0.3", SOCK_DGRAM);
    datagram(third, port, "HELLOLAN");
    got = answers(third, 0.2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(got[0].size(), LISTING_DATAGRAM_MAX);
    nlohmann::json reply = nlohmann::json::parse(got[0], nullptr, false);
    ASSERT_TRUE(reply.is_object()) << got[0];
    EXPECT_EQ(reply["name"], std::string(31, '"'));
    EXPECT_EQ(reply["map"], std::string(20, '\\'));
    for (int fd : {flooder, other, third}) close(fd);
}

TEST_F(StrangersTest, APlayerWhoseLinkDiesIsDroppedWithinTenSeconds) {
    // The runner plays from 150 ms away: the transport's own patience grows
    // with the round trip, the server's must not.
    LinkRelay relay;
    ASSERT_TRUE(relay.start("127.0.0.1", port, {0.075, 0, 0}, {0.075, 0, 0}));
    ScriptedClient& runner = client();
    ScriptedClient& guard = client();
    JoinTranscript ta, tb;
    ASSERT_TRUE(scripted_enter(runner, relay.port(), 0, 0, "runner", &ta));
    ASSERT_TRUE(scripted_enter(guard, port, 1, 0, "guard", &tb));
    const uint8_t id = ta.state.player_id;
    const StateDataIntel& intel = ta.state.ctf.intel[1];
    ASSERT_TRUE(runner.send(PacketPositionData{intel.x + 1, intel.y, intel.z - 2.25f}));
    PacketIntelPickup pickup;
    ASSERT_TRUE(guard.expect(&pickup));
    // Playing on for a while, so the transport has measured the round trip.
    for (int i = 0; i < 10; i++) {
        runner.send(PacketOrientationData{1, 0.01f * float(i), 0});
        guard.wait_until([] { return false; }, 0.1);
    }

    relay.kill();
    double went = seconds();
    ASSERT_TRUE(guard.wait_until([&] { return server->game.slots[id].phase == SLOT_FREE; }, 20.0));
    EXPECT_LT(seconds() - went, 10.0);
    PacketIntelDrop drop;
    ASSERT_TRUE(guard.expect(&drop, 0.5)) << "the intel it carried is dropped";
    EXPECT_EQ(drop.player_id, id);
    PacketPlayerLeft left;
    ASSERT_TRUE(guard.expect(&left, 0.5));
    EXPECT_EQ(left.player_id, id);

    // Its slot is taken by the next one to join.
    ScriptedClient& next = client();
    JoinTranscript tn;
    ASSERT_TRUE(scripted_enter(next, port, 0, 0, "next", &tn));
    EXPECT_EQ(tn.state.player_id, id);
}

} // namespace
