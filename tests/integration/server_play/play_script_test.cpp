// scripts/play.sh as a player runs it, with a stand-in for the game: the
// local server comes up with its bots on the shipped ports and is listed over
// HTTP while the game runs, and it is gone when the game exits or the script
// is interrupted. The ports are fixed, so the script runs from a run directory
// whose config.ini names a loopback address of the test's own, where nothing
// else (a real server on 127.0.0.1, another test run) holds them.
#include "support/own_loopback.h"

#include "server/map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr uint16_t GAME_PORT = 32887, LIST_PORT = 32886;

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A socket bound to host:port (UDP or TCP), or -1 when the port is taken.
// Connections of a server that has just stopped linger, and do not count.
int hold_port(const std::string& host, int type, uint16_t port) {
    int fd = socket(AF_INET, type, 0);
    int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = own_loopback::socket_address(host, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ports_free(const std::string& host) {
    return own_loopback::bindable(host, SOCK_DGRAM, GAME_PORT) && own_loopback::bindable(host, SOCK_STREAM, LIST_PORT);
}

std::string http_get(const std::string& host, uint16_t port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = own_loopback::socket_address(host, port);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        send(fd, request.data(), request.size(), 0);
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) got.append(buffer, size_t(n));
    }
    close(fd);
    size_t body = got.find("\r\n\r\n");
    return body == std::string::npos ? "" : got.substr(body + 4);
}

bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

class PlayScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = own_loopback::address({{SOCK_DGRAM, GAME_PORT}, {SOCK_STREAM, LIST_PORT}});
        ASSERT_FALSE(host.empty()) << "no loopback address with ports " << GAME_PORT << " and " << LIST_PORT << " free";
        std::string name = (fs::temp_directory_path() / "pm-play-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(name.data()));
        dir = name;
        // The run directory: the real server, and the shipped config.ini with
        // its addresses on the test's own loopback address.
        fs::create_directories(dir / "run");
        fs::create_symlink(fs::path(PM_RUN_DIR) / "pitchmoor-server", dir / "run" / "pitchmoor-server");
        std::ifstream shipped(fs::path(PM_SOURCE_DIR) / "data" / "config.ini", std::ios::binary);
        std::string config((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
        for (size_t at = config.find("127.0.0.1"); at != std::string::npos;
             at = config.find("127.0.0.1", at + host.size()))
            config.replace(at, 9, host);
        std::ofstream(dir / "run" / "config.ini", std::ios::binary) << config;
        // The stand-in game: says it runs, then waits to be told to quit.
        std::ofstream(dir / "game.sh") << "#!/bin/sh\n"
                                          "echo $$ > \"" << (dir / "game.pid").string() << "\"\n"
                                          "while [ ! -e \"" << (dir / "quit").string() << "\" ]; do sleep 0.05; done\n";
        fs::permissions(dir / "game.sh", fs::perms::owner_all);
        // A small map loads in a moment, where a terrain takes seconds to make.
        ServerMap map;
        ASSERT_TRUE(server_map_flat(&map, "flat"));
        std::vector<uint8_t> vxl;
        ASSERT_TRUE(map_image_inflate(*server_map_image(&map), &vxl));
        std::ofstream(dir / "flat.vxl", std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()),
                                                                long(vxl.size()));
    }
    void TearDown() override {
        if (script > 0) {
            kill(script, SIGKILL);
            waitpid(script, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (!dir.empty()) fs::remove_all(dir);
    }

    void start() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        script = fork();
        if (script == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            setenv("PITCHMOOR_PLAY_CLIENT", (dir / "game.sh").c_str(), 1);
            setenv("PITCHMOOR_PLAY_RUN_DIR", (dir / "run").c_str(), 1);
            // No LAN replies: the stand-in game does not look for them.
            setenv("PITCHMOOR_PLAY_SERVER_ARGS", ("--no-lan --map " + (dir / "flat.vxl").string()).c_str(), 1);
            execl("/bin/bash", "bash", PM_SOURCE_DIR "/scripts/play.sh", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        fcntl(out, F_SETFL, O_NONBLOCK);
    }
    void read_output() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out, buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    }
    // Waits for the script to end; its exit status, or -1 after the timeout.
    int finish(double timeout = 20) {
        double deadline = seconds() + timeout;
        int status = 0;
        while (waitpid(script, &status, WNOHANG) == 0) {
            if (seconds() > deadline) return -1;
            read_output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        script = -1;
        read_output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Once the game runs: the server's pid, and the game's.
    bool wait_for_game(pid_t* server, pid_t* game) {
        double deadline = seconds() + 60;
        while (!fs::exists(dir / "game.pid") || fs::file_size(dir / "game.pid") == 0) {
            read_output();
            if (seconds() > deadline || waitpid(script, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        read_output();
        std::ifstream(dir / "game.pid") >> *game;
        size_t at = output.find("pitchmoor-server (pid ");
        *server = at == std::string::npos ? -1 : pid_t(std::atoi(output.c_str() + at + 22));
        return *server > 0;
    }
    void expect_listed() {
        nlohmann::json list = nlohmann::json::parse(http_get(host, LIST_PORT, "/serverlist.json"), nullptr, false);
        ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump();
        EXPECT_EQ(list[0].value("identifier", ""), "kro://" + host + ":32887");
        EXPECT_EQ(list[0].value("players_current", 0), 6) << "its bots";
    }

    std::string host; // the test's own loopback address
    fs::path dir;
    pid_t script = -1;
    int out = -1;
    std::string output;
};

TEST_F(PlayScriptTest, TheServerIsListedWhileTheGameRunsAndStopsWithIt) {
    start();
    pid_t server = -1, game = -1;
    ASSERT_TRUE(wait_for_game(&server, &game)) << output;
    expect_listed();
    EXPECT_TRUE(alive(server));

    std::ofstream(dir / "quit") << "";
    EXPECT_EQ(finish(), 0) << output;
    EXPECT_FALSE(alive(server)) << "no server left behind";
    EXPECT_FALSE(alive(game));
    EXPECT_TRUE(ports_free(host));
    EXPECT_NE(output.find("the local server has stopped"), std::string::npos) << output;
}

TEST_F(PlayScriptTest, CtrlCStopsTheGameAndTheServer) {
    start();
    pid_t server = -1, game = -1;
    ASSERT_TRUE(wait_for_game(&server, &game)) << output;
    kill(script, SIGINT);
    EXPECT_EQ(finish(), 130) << output;
    EXPECT_FALSE(alive(server));
    EXPECT_FALSE(alive(game));
    EXPECT_TRUE(ports_free(host));
}

TEST_F(PlayScriptTest, ABusyPortIsReported) {
    int held = hold_port(host, SOCK_DGRAM, GAME_PORT);
    ASSERT_GE(held, 0);
    start();
    EXPECT_EQ(finish(), 1) << output;
    close(held);
    EXPECT_NE(output.find("port 32887 (UDP, the game) or 32886 (TCP, the server list) is in use"), std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(dir / "game.pid")) << "no game without its server";
}

} // namespace
