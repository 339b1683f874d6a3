#pragma once
// pitchmoor-server as a separate process, its standard output and error read
// as it runs: started on an ephemeral port of loopback, stopped with SIGTERM
// (or killed with the test, however it ends). PM_SERVER_BINARY names the program.
// Its database is a file of its own in a scratch folder that goes with the
// object, unless the arguments name one (--database, --config).

#include <chrono>
#include <filesystem>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ServerProcess {
  public:
    ServerProcess() {
        char folder[] = "/tmp/pm-server-XXXXXX";
        if (mkdtemp(folder)) scratch = folder;
        database = scratch + "/test.sqlite";
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        std::error_code ignored;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A folder of this object's own, removed with it, and the database in it
    // that launch passes unless the arguments name one.
    std::string scratch;
    std::string database;
    // Runs in the child just before the program starts (limits, another user).
    std::function<void()> in_child;

    // Answer LAN discovery. Off unless a test needs it: the discovery ports
    // are shared by every test running at the same time, and a browser test
    // would list this server. A test that turns it on binds an address of its
    // own (`bind`, from support/own_loopback.h).
    bool lan = false;
    // The numeric address the server listens on (--bind).
    std::string bind = "127.0.0.1";

    // Starts the server with `args` after "--port 0 --bind <bind>" (and
    // "--no-lan" unless `lan`) and waits until it listens; false (output kept)
    // when it does not within `timeout` seconds.
    bool start(const std::vector<std::string>& args, double timeout = 30.0) {
        std::vector<std::string> all = {"--port", "0", "--bind", bind};
        if (!lan) all.push_back("--no-lan");
        all.insert(all.end(), args.begin(), args.end());
        const std::string listening = "listening on " + bind + ":";
        if (!launch(all) || !wait_for(listening, timeout)) return false;
        port = static_cast<uint16_t>(std::atoi(output.c_str() + output.find(listening) + listening.size()));
        return port != 0;
    }

    // Runs the server with exactly `args`, without waiting for anything.
    bool launch(std::vector<std::string> args) {
        bool named = false;
        for (const std::string& a : args) named |= a == "--database" || a == "--config";
        if (!named) args.insert(args.begin(), {"--database", database});
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes or times out takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            if (in_child) in_child();
            std::vector<char*> argv = {const_cast<char*>(PM_SERVER_BINARY)};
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

    // Reads until the output holds `text`; false after `timeout` seconds or at its end.
    bool wait_for(const std::string& text, double timeout) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(20)) break;
        }
        return output.find(text) != std::string::npos;
    }
    // Whatever the server wrote since the last look, without waiting.
    void read_available() {
        while (read_some(0) && poll_ready()) {
        }
    }

    // SIGTERM, then waits for the exit; its status, or -1.
    int stop(double timeout = 10.0) {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        return wait_exit(timeout);
    }
    // SIGTERM without waiting, for a test that services a client meanwhile.
    void terminate() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    // Waits for the server to end by itself; its exit status, or -1 when it
    // is still running after `timeout` seconds or ended by a signal.
    int wait_exit(double timeout = 10.0) {
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            read_some(10);
        }
        pid_ = -1;
        while (read_some(0) && poll_ready()) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    uint16_t port = 0;
    std::string output;

  private:
    bool poll_ready() {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    // False at the end of the output.
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return n < 0;
        output.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};
