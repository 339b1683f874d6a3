// The program started on a damaged install or killed outright: it says what
// is wrong, goes on where it can, and its log keeps what happened.
#include "app_process_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace app_process;

// main_init's last step logs this: the program is past start-up.
const char* const STARTED = "cores enabled for chunk generation";

// One launched process. A pid of 0 means there is nothing for TearDown to stop: either it is not
// spawned yet or the test has already reaped it. err() must name the same path that start() passes
// to spawn, or the failure messages would show an empty file.
struct Started {
    fs::path dir;
    pid_t pid = 0;
    fs::path err() const { return dir / "stderr.txt"; }
};

// Owns every process a test starts. TearDown also runs after a failed ASSERT, so an early return
// from a test leaves no client behind. The pid > 0 test matters because kill with 0 or -1 would
// signal a whole group of processes instead of one child.
class HostileStart : public ::testing::Test {
protected:
    std::vector<Started> runs;
    void TearDown() override {
        for (Started& r : runs)
            if (r.pid > 0 && wait_exit(r.pid, 0) == -1) {
                kill(r.pid, SIGKILL);
                // SIGKILL cannot be caught, so this blocking wait ends, and it removes the zombie
                // entry.
                waitpid(r.pid, nullptr, 0);
            }
    }
    // The returned reference points into the vector and is good only until the next start(), which
    // may move the elements. A test with several runs has to go through `runs` instead.
    Started& start(const fs::path& dir) {
        runs.push_back({dir, 0});
        runs.back().pid = spawn(dir, {}, dir / "stderr.txt");
        return runs.back();
    }
};

TEST_F(HostileStart, AKillThreeSecondsAfterStartLeavesTheLogOfTheStart) {
    Started& run = start(make_run_dir("killed"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(wait_exit(run.pid, 0), -1) << read_file(run.err());
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    // Already reaped: the system may give the number to another process, so TearDown must not
    // signal it.
    run.pid = 0;
    std::string log = read_file(day_log(run.dir));
    EXPECT_NE(log.find("Game started!"), std::string::npos) << log;
    EXPECT_NE(log.find(STARTED), std::string::npos) << log;
}

TEST_F(HostileStart, CutFontsAreRefusedAndTheGameStartsWithoutTheirText) {
    struct Cut {
        const char* font;
        size_t length;
    };
    // Started in this order, so runs[i] belongs to cuts[i] in the loops below.
    const Cut cuts[] = {{"Terminal.ttf", 5000}, {"Terminal.ttf", 20000}, {"Terminal.ttf", 50000},
                        {"Fixedsys.ttf", 20000}};
    for (const Cut& cut : cuts) {
        fs::path dir = make_run_dir(("font-" + std::to_string(cut.length) + "-" + cut.font).c_str());
        // make_run_dir made "fonts" a symbolic link. Removing it drops only the link; without this
        // step and the copies below, resize_file would cut the shared fonts of the real run
        // directory.
        fs::remove(dir / "fonts");
        fs::create_directories(dir / "fonts");
        for (const char* font : {"Fixedsys.ttf", "Terminal.ttf"})
            fs::copy_file(fs::path(PM_RUN_DIR) / "fonts" / font, dir / "fonts" / font);
        fs::resize_file(dir / "fonts" / cut.font, cut.length);
        start(dir);
    }
    // All four start side by side; a second after the last is up, frames have
    // been drawn with the other face and every one is still running.
    for (size_t i = 0; i < runs.size(); i++)
        ASSERT_TRUE(wait_for_text(runs[i].pid, runs[i].err(), STARTED, 60)) << cuts[i].font << " cut to "
                                                                             << cuts[i].length << "\n"
                                                                             << read_file(runs[i].err());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t i = 0; i < runs.size(); i++) {
        const Started& run = runs[i];
        const std::string what = std::string(cuts[i].font) + " cut to " + std::to_string(cuts[i].length);
        EXPECT_EQ(wait_exit(run.pid, 0), -1) << what << " ended:\n" << read_file(run.err());
        std::string refusal = "Font file 'fonts/" + std::string(cuts[i].font) +
                              "' is not a usable TrueType font; its texts are not drawn";
        EXPECT_NE(read_file(day_log(run.dir)).find(refusal), std::string::npos) << what;
    }
}

TEST_F(HostileStart, AWindowSizeTheWindowSystemCannotMakeFallsBackToTheDefault) {
    fs::path dir = make_run_dir("hugewindow");
    {
        std::string config = read_file(dir / "config.ini");
        fs::remove(dir / "config.ini");
        // The stream closes at the end of this block, so the whole file is written before the
        // program starts.
        std::ofstream out(dir / "config.ini", std::ios::binary);
        out << config << "\r\n[client]\r\nxres = 100000\r\nyres = 100000\r\n";
    }
    Started& run = start(dir);
    ASSERT_TRUE(wait_for_text(run.pid, run.err(), STARTED, 60)) << read_file(run.err());
    // Polls for a full second; -1 means the process did not end in that time.
    EXPECT_EQ(wait_exit(run.pid, 1.0), -1) << "ended:\n" << read_file(run.err());
    EXPECT_NE(read_file(day_log(dir)).find("Window size 100000x100000 from config.ini is unusable, using 800x600"),
              std::string::npos)
        << read_file(run.err());
}

} // namespace
