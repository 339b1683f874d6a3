#pragma once
// A display of the test's own: an Xvfb server on a free display number, made
// the DISPLAY of this process (and of the programs it starts), removed with
// the value. A test that moves and captures the pointer on it need not run
// alone: nothing else draws there.

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class OwnDisplay {
  public:
    OwnDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number it took once it is ready.
        char buffer[32] = {};
        ssize_t n = 0, got;
        while (n < static_cast<ssize_t>(sizeof buffer) - 1 && (got = read(fds[0], buffer + n, 1)) == 1 &&
               buffer[n] != '\n')
            n++;
        close(fds[0]);
        if (n == 0) return;
        buffer[n] = 0;
        name_ = std::string(":") + buffer;
        setenv("DISPLAY", name_.c_str(), 1);
    }
    ~OwnDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":N", or empty when no display could be started.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};
