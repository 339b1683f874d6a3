// pitchmoor-server as a user runs it: a separate process on an ephemeral port.
#include "scripted_client.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <blockmap/blockmap.h>
#include <libdeflate.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Follows one run from launch to exit. The server steps itself in its own process, so the client
// needs no pump, and the log text is the only view of the server's side.
TEST(ServerProcess, GeneratedMapJoinAndShutdown) {
    ServerProcess server;
    ASSERT_TRUE(server.launch(
        {"--port", "0", "--generate", "7", "--name", "Test box", "--max-players", "4", "--no-lan"}));
    // Port 0 lets the system choose, so the real port has to be read from the output, and only
    // once this line has been printed.
    ASSERT_TRUE(server.wait_for("for up to 4 players", 30.0)) << server.output;
    size_t at = server.output.find("listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << "bound to loopback unless told otherwise";
    // atoi stops at the first character that is no digit, so text after the port does no harm.
    uint16_t port = uint16_t(std::atoi(server.output.c_str() + at + std::strlen("listening on 127.0.0.1:")));
    ASSERT_NE(port, 0);

    ScriptedClient c;
    JoinTranscript t;
    ASSERT_TRUE(scripted_enter(c, port, 1, 0, "visitor", &t));
    EXPECT_EQ(t.map_start.name, "terrain-7");
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(scripted_inflate(t.zlib, &vxl));
    EXPECT_EQ(libdeflate_crc32(0, vxl.data(), vxl.size()), t.map_start.crc32);
    BlockMap map{};
    EXPECT_EQ(blockmap_create(&map, 512, 512, 64, vxl.data(), vxl.size()), 1);
    // Team B's intel stands on the terrain's surface.
    const StateDataIntel& intel = t.state.ctf.intel[1];
    // Valid z values end at 63, so if no top is written, the 64 stays and fails the check for land
    // below.
    int top = 64;
    blockmap_column_top(&map, int(intel.x), int(intel.y), nullptr, &top);
    EXPECT_EQ(float(top), intel.z);
    EXPECT_LT(top, 63) << "on land, not in the water";
    blockmap_free(&map);

    c.disconnect();
    EXPECT_TRUE(server.wait_for("\"visitor\" left", 5.0)) << server.output;
    // The output is kept from the start, so a line printed well before the leave can still be
    // found here.
    EXPECT_NE(server.output.find("\"visitor\" joined the Green team"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.output.find("server stopped"), std::string::npos);
}

TEST(ServerProcess, ShutdownTellsTheClients) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--generate", "3"})) << server.output;
    ScriptedClient c;
    ASSERT_TRUE(c.connect(server.port));
    // Once the map is announced the server knows this client, so it has somebody to say goodbye
    // to.
    ASSERT_TRUE(c.wait_for(PacketMapStart::ID));
    // The client keeps servicing its end while the server says goodbye.
    server.terminate();
    // This wait has to come before wait_exit, since it is what keeps the client answering while
    // the server shuts down.
    ASSERT_TRUE(c.wait_disconnect(5.0));
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_EQ(c.disconnect_code, 5u) << "Server shutdown";
}

TEST(ServerProcess, ServesTheBrowserWhenAskedTo) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--generate", "5", "--http", "0", "--country", "GB"})) << server.output;
    ASSERT_TRUE(server.wait_for("players", 30.0)) << server.output;
    // The game port and the HTTP port are two different ones; the server list must name the game
    // port.
    const uint16_t port = server.port;
    const char* line = "news on http://127.0.0.1:";
    size_t at = server.output.find(line);
    ASSERT_NE(at, std::string::npos) << server.output;
    uint16_t http = uint16_t(std::atoi(server.output.c_str() + at + std::strlen(line)));

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(http);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char request[] = "GET /serverlist.json HTTP/1.0\r\n\r\n";
    // The size without one leaves out the string's closing zero byte, which is no part of the
    // request.
    send(fd, request, sizeof request - 1, 0);
    std::string reply;
    char buffer[4096];
    // If the server never closes the connection, recv fails after five seconds and the loop ends
    // instead of hanging the test.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The reply may come in several pieces, and it is complete when the server closes the
    // connection and recv returns 0.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    close(fd);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"identifier\":\"kro://127.0.0.1:" + std::to_string(port) + "\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"map\":\"terrain-5\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"country\":\"GB\""), std::string::npos) << reply;
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerProcess, CommandLineMistakes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: pitchmoor-server"},
        {{"--port", "70000"}, 2, "--port needs a number from 0 to 65535"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--max-players", "0"}, 2, "--max-players needs a number from 1 to 32"},
        {{"--generate", "-1"}, 2, "--generate needs a seed"},
        {{"--map", "a.vxl", "--generate", "1"}, 2, "exclude each other"},
        {{"--frobnicate"}, 2, "unknown option '--frobnicate'"},
        // Past the options: on a free port, whatever holds the default one.
        {{"--map", "/nonexistent/map.vxl", "--port", "0"}, 1, "cannot read map file '/nonexistent/map.vxl'"},
        {{"--generate", "1", "--bind", "localhost", "--port", "0"}, 1, "not a numeric IPv4 address"},
        {{"--http", "99999"}, 2, "--http needs a port from 0 to 65535"},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        ASSERT_TRUE(server.launch(c.args));
        EXPECT_EQ(server.wait_exit(30.0), c.status) << c.args[0];
        EXPECT_NE(server.output.find(c.says), std::string::npos) << server.output;
    }
}

} // namespace
