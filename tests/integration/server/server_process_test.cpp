// pitchmoor-server as a user runs it: a separate process on an ephemeral port.
#include "scripted_client.h"

#include <gtest/gtest.h>

#include <blockmap/blockmap.h>
#include <libdeflate.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The server's standard output and error, read as it runs.
class ServerProcess {
public:
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool start(const std::vector<std::string>& args) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(PM_SERVER_BINARY));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PM_SERVER_BINARY, argv.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        fd_ = pipe_fds[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        return pid_ > 0;
    }
    // Reads until the output holds `text`; false after timeout seconds or at the end of the output.
    bool wait_for(const std::string& text, double timeout) {
        double deadline = seconds_now() + timeout;
        while (output.find(text) == std::string::npos) {
            if (seconds_now() > deadline || !read_some(20)) return output.find(text) != std::string::npos;
        }
        return true;
    }
    void terminate() { kill(pid_, SIGTERM); }
    // Waits for the process to end (after SIGTERM when terminate is set); its exit status, or -1.
    int finish(bool terminate, double timeout = 10.0) {
        if (terminate) kill(pid_, SIGTERM);
        double deadline = seconds_now() + timeout;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (seconds_now() > deadline) return -1;
            read_some(10);
        }
        pid_ = -1;
        while (read_some(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output;

private:
    // False at the end of the output.
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return n < 0;
        output.append(buffer, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
};

// The game port from the server's "listening on 127.0.0.1:PORT" line; 0 when missing.
uint16_t game_port(const std::string& output) {
    const char* line = "listening on 127.0.0.1:";
    size_t at = output.find(line);
    return at == std::string::npos ? 0 : uint16_t(std::atoi(output.c_str() + at + std::strlen(line)));
}

TEST(ServerProcess, GeneratedMapJoinAndShutdown) {
    ServerProcess server;
    ASSERT_TRUE(server.start(
        {"--port", "0", "--generate", "7", "--name", "Test box", "--max-players", "4", "--no-lan"}));
    ASSERT_TRUE(server.wait_for("for up to 4 players", 30.0)) << server.output;
    size_t at = server.output.find("listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << "bound to loopback unless told otherwise";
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
    int top = 64;
    blockmap_column_top(&map, int(intel.x), int(intel.y), nullptr, &top);
    EXPECT_EQ(float(top), intel.z);
    EXPECT_LT(top, 63) << "on land, not in the water";
    blockmap_free(&map);

    c.disconnect();
    EXPECT_TRUE(server.wait_for("\"visitor\" left", 5.0)) << server.output;
    EXPECT_NE(server.output.find("\"visitor\" joined the Green team"), std::string::npos);
    EXPECT_EQ(server.finish(true), 0);
    EXPECT_NE(server.output.find("server stopped"), std::string::npos);
}

TEST(ServerProcess, ShutdownTellsTheClients) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--port", "0", "--generate", "3", "--no-lan"}));
    ASSERT_TRUE(server.wait_for("players", 30.0)) << server.output;
    uint16_t port = game_port(server.output);
    ScriptedClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.wait_for(PacketMapStart::ID));
    // The client keeps servicing its end while the server says goodbye.
    server.terminate();
    ASSERT_TRUE(c.wait_disconnect(5.0));
    EXPECT_EQ(server.finish(false), 0);
    EXPECT_EQ(c.disconnect_code, 5u) << "Server shutdown";
}

TEST(ServerProcess, ServesTheBrowserWhenAskedTo) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--port", "0", "--generate", "5", "--http", "0", "--no-lan", "--country", "GB"}));
    ASSERT_TRUE(server.wait_for("players", 30.0)) << server.output;
    uint16_t port = game_port(server.output);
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
    send(fd, request, sizeof request - 1, 0);
    std::string reply;
    char buffer[4096];
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"identifier\":\"kro://127.0.0.1:" + std::to_string(port) + "\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"map\":\"terrain-5\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"country\":\"GB\""), std::string::npos) << reply;
    EXPECT_EQ(server.finish(true), 0);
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
        {{"--map", "/nonexistent/map.vxl"}, 1, "cannot read map file '/nonexistent/map.vxl'"},
        {{"--generate", "1", "--bind", "localhost"}, 1, "not a numeric IPv4 address"},
        {{"--http", "99999"}, 2, "--http needs a port from 0 to 65535"},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        ASSERT_TRUE(server.start(c.args));
        EXPECT_EQ(server.finish(false, 30.0), c.status) << c.args[0];
        EXPECT_NE(server.output.find(c.says), std::string::npos) << server.output;
    }
}

} // namespace
