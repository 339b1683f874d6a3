// Link opening with the handler replaced by a script that records what it was
// given: one argument, exactly the address, and nothing in it ever run.
#include "ui/link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Points the opener variable at a shell script that writes its argument count and first argument
// to a file, which the tests then read back.
class LinkOpen : public ::testing::Test {
  protected:
    fs::path dir;
    fs::path record;

    void SetUp() override {
        // The process id keeps test programs running side by side apart; a leftover directory with
        // the same id is removed first.
        dir = fs::temp_directory_path() / ("pm_link_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        record = dir / "opened.txt";
        fs::path script = dir / "opener.sh";
        // The script writes to a .part file and then renames it, so the record is complete as soon
        // as it exists. The stream is a temporary, closed at the end of the statement, before
        // anything tries to run the script.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << record.string() << ".part\"\n"
                              << "mv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PITCHMOOR_URL_OPENER", script.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PITCHMOOR_URL_OPENER");
        fs::remove_all(dir);
    }

    // The script runs in its own process, so its record may come later than link_open's return.
    // After five seconds without one, the result is an empty string.
    std::string recorded() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(LinkOpen, HandsTheAddressOverAsOneArgumentAndRunsNothingInIt) {
    fs::path marker = dir / "ran";
    // A shell expands ${IFS} to whitespace, so these touch commands need no literal space, which
    // link_open would refuse. If a shell ever evaluated the address, the marker file would appear.
    std::string url = "http://127.0.0.1:32886/download?a=1&b=$(touch${IFS}" + marker.string() + ");touch${IFS}" +
                      marker.string() + "|`id`";
    ASSERT_TRUE(link_open(url.c_str()));
    EXPECT_EQ(recorded(), "1|" + url);
    EXPECT_FALSE(fs::exists(marker));
    link_reap();
}

TEST_F(LinkOpen, OnlyWebAddressesAreOpened) {
    for (const char* url : {"kro://127.0.0.1:32887", "file:///etc/passwd", "javascript:alert(1)", "-h", "",
                            "http://127.0.0.1/with space", "https://127.0.0.1/new\nline"})
        EXPECT_FALSE(link_open(url)) << url;
    EXPECT_FALSE(link_open(nullptr));
    EXPECT_TRUE(link_is_web("https://127.0.0.1/news"));
    // Gives a handler started by mistake time to leave its record; checking at once could pass too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(record)) << "the handler must not have been started";
}

// Children of this process that have ended and not been waited for.
int zombie_children() {
    int count = 0;
    const std::string me = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries that are not processes have no status file, so both strings stay empty and never
        // match.
        std::ifstream status(entry.path() / "status");
        std::string line, state, parent;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0) state = line;
            if (line.rfind("PPid:", 0) == 0) parent = line.substr(5);
        }
        // The line reads "PPid:", a tab and the number; the tab has to go before the comparison
        // with our own id.
        parent.erase(0, parent.find_first_not_of(" \t"));
        if (parent == me && state.find('Z') != std::string::npos) count++;
    }
    return count;
}

TEST_F(LinkOpen, EveryHandlerIsCollectedHoweverManyWereStarted) {
    fs::path script = dir / "quick.sh";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("PITCHMOOR_URL_OPENER", script.c_str(), 1);
    for (int i = 0; i < 24; i++) ASSERT_TRUE(link_open("http://127.0.0.1/news"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reaps at least once before counting, and repeats because some scripts may still be running
    // at the first pass.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link_reap();
    } while (zombie_children() > 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(LinkOpen, AHandlerThatCannotStartIsReported) {
    // The address itself is acceptable, so the false result can only come from the failed start.
    setenv("PITCHMOOR_URL_OPENER", (dir / "missing-program").c_str(), 1);
    EXPECT_FALSE(link_open("http://127.0.0.1/"));
}

} // namespace
