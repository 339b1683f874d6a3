#pragma once
// pitchmoor-map run as a user runs it, from a scratch folder of the test's own.
// PITCHMOOR_MAP names the program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ToolRun {
    int status; // exit status; -1 when it had to be killed
    double seconds;
    std::string out, err;
};

class MapToolTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testing::TempDir() + "pitchmoor_map_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Runs the tool through the shell (arguments single-quoted; none of ours
    // holds a quote), killed after 20 s whatever happens. `prefix` runs first
    // in the same shell (limits); `out` takes standard output.
    ToolRun run(const std::vector<std::string>& args, const std::string& prefix = "",
                const std::string& out = "") const {
        std::string command = prefix + "exec timeout -s KILL 20 '" PITCHMOOR_MAP "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >'" + (out.empty() ? path("stdout") : out) + "' 2>'" + path("stderr") + "' </dev/null";
        auto start = std::chrono::steady_clock::now();
        int raw = std::system(command.c_str());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (status == 137 || status == 124) status = -1; // killed by the timeout
        return ToolRun{status, seconds, slurp(path("stdout")), slurp(path("stderr"))};
    }
};
