// Two hosts: two network namespaces of this test's own joined by a virtual
// Ethernet link, pitchmoor-server --bind 0.0.0.0 in one, the program in the
// other (lan_client.cpp, the whole program driven as a player drives it)
// looking for servers on the link's broadcast address. The namespaces, the
// link and the firewall rules are made here and removed with the test; where
// this process may not make them (it needs CAP_NET_ADMIN and CAP_SYS_ADMIN)
// the test is skipped and says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int GAME_PORT = 32887;  // the default: each namespace has ports of its own
constexpr int LIST_PORT = 32886;

// Runs a command line (no shell), its output kept; its exit status.
int run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program running inside a network namespace, its output read as it runs.
class InNamespace {
public:
    ~InNamespace() { stop(); }
    bool start(const std::string& ns, const std::vector<std::string>& argv,
               const std::vector<std::string>& environment = {}) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
            std::vector<std::string> all = {"ip", "netns", "exec", ns};
            all.insert(all.end(), argv.begin(), argv.end());
            std::vector<char*> args;
            for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp("ip", args.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        return pid_ > 0;
    }
    // Reads until the output holds `text`; false after `seconds`.
    bool wait_for(const std::string& text, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) read_some(20);
        return output.find(text) != std::string::npos;
    }
    // Waits for the program to end; its exit status, or -1 after `seconds`.
    int wait_exit(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            read_some(20);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (read_some(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::string output;

private:
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output.append(buffer, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
};

class TwoHosts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the client machine's program needs a display (run under xvfb-run)";
        std::string why;
        // Whatever a killed earlier run of the same name left behind goes first.
        run({"ip", "netns", "del", client_ns}, &why);
        run({"ip", "netns", "del", server_ns}, &why);
        run({"ip", "link", "del", server_if}, &why);
        if (run({"ip", "netns", "add", server_ns}, &why) != 0)
            GTEST_SKIP() << "cannot make network namespaces here (needs CAP_SYS_ADMIN and CAP_NET_ADMIN): " << why;
        made_server_ns = true;
        ASSERT_EQ(run({"ip", "netns", "add", client_ns}, &why), 0) << why;
        made_client_ns = true;
        // The link: one end in each namespace, a /24 of the private range.
        ASSERT_EQ(run({"ip", "link", "add", server_if, "type", "veth", "peer", "name", client_if}, &why), 0) << why;
        ASSERT_EQ(run({"ip", "link", "set", server_if, "netns", server_ns}, &why), 0) << why;
        ASSERT_EQ(run({"ip", "link", "set", client_if, "netns", client_ns}, &why), 0) << why;
        for (auto [ns, dev, address] : {std::tuple{server_ns, server_if, server_ip}, std::tuple{client_ns, client_if, client_ip}}) {
            ASSERT_EQ(run({"ip", "-n", ns, "addr", "add", address + "/24", "broadcast", broadcast, "dev", dev}, &why), 0)
                << why;
            ASSERT_EQ(run({"ip", "-n", ns, "link", "set", dev, "up"}, &why), 0) << why;
            ASSERT_EQ(run({"ip", "-n", ns, "link", "set", "lo", "up"}, &why), 0) << why;
        }
        scratch = fs::temp_directory_path() / ("pitchmoor-two-hosts-" + std::to_string(getpid()));
        fs::create_directories(scratch);
    }
    void TearDown() override {
        server.stop();
        list.stop();
        // Removing a namespace removes its end of the link, and the link with it.
        if (made_client_ns) run({"ip", "netns", "del", client_ns});
        if (made_server_ns) run({"ip", "netns", "del", server_ns});
        std::error_code ignored;
        if (!scratch.empty()) fs::remove_all(scratch, ignored);
    }

    void start_server() {
        ASSERT_TRUE(server.start(server_ns, {PM_SERVER_BINARY, "--bind", "0.0.0.0", "--name", name, "--generate", "2",
                                             "--max-players", "4"}));
        ASSERT_TRUE(server.wait_for("listening on 0.0.0.0:", 30.0)) << server.output;
        ASSERT_NE(server.output.find("answering LAN discovery"), std::string::npos) << server.output;
    }
    // The game port closed both ways in the server's namespace, as a firewall closes it.
    void block_game_port() {
        std::string why;
        const std::string port = std::to_string(GAME_PORT);
        ASSERT_EQ(run({"ip", "netns", "exec", server_ns, "nft", "add", "table", "inet", "pmblock"}, &why), 0)
            << "nftables: " << why;
        for (auto [chain, hook, match] :
             {std::tuple{"in", "input", "dport"}, std::tuple{"out", "output", "sport"}}) {
            ASSERT_EQ(run({"ip", "netns", "exec", server_ns, "nft", "add", "chain", "inet", "pmblock", chain,
                           std::string("{ type filter hook ") + hook + " priority 0 ; }"},
                          &why),
                      0)
                << why;
            ASSERT_EQ(run({"ip", "netns", "exec", server_ns, "nft", "add", "rule", "inet", "pmblock", chain, "udp",
                           match, port, "drop"},
                          &why),
                      0)
                << why;
        }
    }
    // A server list naming the server at its address on the link, served
    // from the server's machine (its own HTTP listing would name the address
    // it is bound to, and 0.0.0.0 names none).
    void serve_list() {
        std::ofstream(scratch / "serverlist.json")
            << "[{\"players_current\": 0, \"players_max\": 4, \"name\": \"" << name << "\", \"map\": \"terrain-2\", "
            << "\"game_mode\": \"ctf\", \"identifier\": \"kro://" << server_ip << ":" << GAME_PORT
            << "\", \"country\": \"\"}]";
        ASSERT_TRUE(list.start(server_ns, {"python3", "-u", "-m", "http.server", std::to_string(LIST_PORT), "--bind", server_ip,
                                           "--directory", scratch.string()}));
        ASSERT_TRUE(list.wait_for("Serving HTTP", 10.0)) << list.output;
    }
    std::string list_url() const { return "http://" + server_ip + ":" + std::to_string(LIST_PORT) + "/serverlist.json"; }
    // The client machine's program with `test` of lan_client.cpp; its output.
    void run_client(const std::string& test, const std::string& list_url) {
        InNamespace client;
        ASSERT_TRUE(client.start(client_ns, {PM_LAN_CLIENT, "--gtest_filter=LanClient." + test},
                                 {"PM_LAN_BROADCAST=" + broadcast, "PM_LAN_NAME=" + name, "PM_LAN_LIST_URL=" + list_url}));
        int status = client.wait_exit(90.0);
        EXPECT_EQ(status, 0) << client.output << "\n--- server:\n" << server.output;
        size_t report = client.output.find("[ RUN");
        if (report != std::string::npos) std::printf("%s", client.output.c_str() + report);
    }

    const std::string tag = std::to_string(getpid() % 100000);
    const std::string server_ns = "pm-server-" + tag, client_ns = "pm-client-" + tag;
    const std::string server_if = "pms" + tag, client_if = "pmc" + tag; // at most 15 characters
    const std::string subnet = "10." + std::to_string(100 + getpid() % 100) + "." + std::to_string(getpid() / 100 % 250);
    const std::string server_ip = subnet + ".1", client_ip = subnet + ".2", broadcast = subnet + ".255";
    const std::string name = "Two hosts " + tag;
    fs::path scratch;
    bool made_server_ns = false, made_client_ns = false;
    InNamespace server, list;
};

TEST_F(TwoHosts, TheClientFindsTheServerByLanDiscoveryPingsItAndJoins) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(serve_list());
    ASSERT_NO_FATAL_FAILURE(run_client("FindsTheServerOnTheLinkAndJoins", list_url()));
    EXPECT_TRUE(server.wait_for("connected from " + client_ip, 5.0)) << server.output;
}

TEST_F(TwoHosts, WithTheGamePortBlockedThePingIsUnknownAndJoiningSaysNoResponse) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(block_game_port());
    ASSERT_NO_FATAL_FAILURE(serve_list());
    ASSERT_NO_FATAL_FAILURE(run_client("ABlockedPortShowsNoPingAndNoResponse", list_url()));
    EXPECT_EQ(server.output.find("connected from"), std::string::npos) << "nothing got through";
}

} // namespace
