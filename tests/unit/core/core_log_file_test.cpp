#include "base/file.h"
#include "base/log.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>
#include <string>
#include <sys/stat.h>

namespace {

using core_test::capture_stderr;
using core_test::read_file;
using core_test::TempDir;
using core_test::write_file;

class CoreLog : public ::testing::Test {
protected:
    TempDir dir;
    void TearDown() override {
        log_close_file();
        log_set_threshold(LOG_INFO);
    }
};

// Splits text into lines (without the line feeds); a missing final line feed
// shows as a last line that is not empty.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// "#" in the layout stands for one digit; everything else must match exactly.
bool matches(const std::string& text, const std::string& layout) {
    if (text.size() != layout.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        if (layout[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != layout[i])
            return false;
    }
    return true;
}

TEST_F(CoreLog, ConsoleAndFileLayouts) {
    std::string path = dir.file("day.log");
    log_set_file(std::fopen(path.c_str(), "a"));
    log_set_threshold(LOG_TRACE);
    int debug_line = 0, trace_line = 0, fatal_line = 0;
    std::string console = capture_stderr(dir.file("stderr.txt"), [&] {
        log_message(LOG_INFO, "src/core/some_module.cpp", 42, "hello %d", 7);
        log_message(LOG_ERROR, "plain.cpp", 3, "%s", "broken");
        log_message(LOG_WARN, "w.cpp", 1, "careful");
        debug_line = __LINE__; log_debug("from the macro");
        trace_line = __LINE__; log_trace("t");
        fatal_line = __LINE__; log_fatal("f");
    });
    log_flush();

    const std::string self = "core_log_file_test.cpp:";
    // Messages after the time: the level padded to six columns on the console,
    // to five plus a blank in the file, the base name of the source, the line.
    const std::vector<std::string> tails = {
        "INFO  some_module.cpp:42: hello 7",
        "ERROR plain.cpp:3: broken",
        "WARN  w.cpp:1: careful",
        "DEBUG " + self + std::to_string(debug_line) + ": from the macro",
        "TRACE " + self + std::to_string(trace_line) + ": t",
        "FATAL " + self + std::to_string(fatal_line) + ": f",
    };
    // Standard error is a file here, so no colour codes.
    std::vector<std::string> got = lines_of(console);
    ASSERT_EQ(got.size(), tails.size()) << console;
    EXPECT_EQ(console.back(), '\n');
    for (size_t i = 0; i < tails.size(); i++) EXPECT_TRUE(matches(got[i], "##:##:## " + tails[i])) << got[i];

    std::string file = read_file(path);
    got = lines_of(file);
    ASSERT_EQ(got.size(), tails.size()) << file;
    for (size_t i = 0; i < tails.size(); i++)
        EXPECT_TRUE(matches(got[i], "####-##-## ##:##:## " + tails[i])) << got[i];
}

TEST_F(CoreLog, NothingBelowTheThresholdAndConsoleOnlyWithoutAFile) {
    std::string path = dir.file("day.log");
    log_set_file(std::fopen(path.c_str(), "a"));
    log_set_threshold(LOG_INFO);
    std::string console = capture_stderr(dir.file("stderr.txt"), [] {
        log_debug("hidden");
        log_trace("hidden too");
    });
    log_flush();
    EXPECT_EQ(console, "");
    EXPECT_EQ(read_file(path), "");

    log_close_file();
    console = capture_stderr(dir.file("stderr2.txt"), [] { log_message(LOG_INFO, "x.cpp", 9, "still shown"); });
    EXPECT_TRUE(matches(console, "##:##:## INFO  x.cpp:9: still shown\n")) << console;
    EXPECT_EQ(read_file(path), "");
}

// A flood of messages stops at the day's file limit, counting what earlier
// runs of the day left there; the console keeps getting everything.
TEST_F(CoreLog, TheFileStopsAtItsLimitWithOneLineSayingSo) {
    constexpr size_t LIMIT = 8192;
    log_set_file_limit(LIMIT);
    const std::string path = dir.file("day.log");
    const std::string earlier(3000, 'e');
    write_file(path, earlier + "\n");
    log_set_file(std::fopen(path.c_str(), "a"));
    const std::string line(100, 'x');
    const std::string console = capture_stderr(dir.file("stderr.txt"), [&] {
        for (int i = 0; i < 1000; i++) log_info("%d %s", i, line.c_str());
    });
    log_close_file();
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1000);

    const std::string text = read_file(path);
    EXPECT_LE(text.size(), LIMIT);
    EXPECT_GT(text.size(), LIMIT - 512) << "filled up to the limit";
    EXPECT_EQ(text.compare(0, earlier.size(), earlier), 0) << "earlier runs' lines stay";
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_NE(lines.back().find("WARN  log.cpp:"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("The log file has reached its limit of 8192 bytes"), std::string::npos);
    EXPECT_EQ(text.find("limit of"), text.rfind("limit of")) << "said once";

    // The next run of the day adds nothing to a full file.
    log_set_file(std::fopen(path.c_str(), "a"));
    log_info("after the limit");
    log_close_file();
    EXPECT_EQ(read_file(path), text);
    log_set_file_limit(LOG_FILE_LIMIT);
}

TEST(CoreFile, LoadsBytesWithATerminatorAndAnEmptyFileAsOneNul) {
    TempDir dir;
    std::string empty = dir.file("empty.bin");
    write_file(empty, "");
    FileBuffer buffer = file_load(empty.c_str());
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.data[0], 0);

    std::string bytes("a\0b\xff", 4);
    std::string full = dir.file("full.bin");
    write_file(full, bytes);
    buffer = file_load(full.c_str());
    ASSERT_EQ(buffer.size, 4u);
    EXPECT_EQ(std::string(buffer.c_str(), buffer.size), bytes);
    EXPECT_EQ(buffer.data[4], 0);
}

TEST(CoreFileDeathTest, MissingFileOrADirectoryEndsTheProcess) {
    TempDir dir;
    std::string missing = dir.file("missing.ini");
    EXPECT_EXIT(file_load(missing.c_str()), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '" + missing + "', exiting");
    // A directory opens as a stream but is no file to load.
    std::string folder = dir.file("config.ini");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    FileBuffer buffer;
    EXPECT_FALSE(file_try_load(folder.c_str(), buffer));
    EXPECT_EXIT(file_load(folder.c_str()), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '" + folder + "', exiting");
}

TEST(CoreFile, AtomicWriteReplacesOrLeavesTheTargetWhole) {
    TempDir dir;
    std::string target = dir.file("config.ini");
    write_file(target, "old contents");
    ASSERT_TRUE(file_write_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(file_exists((target + ".tmp").c_str()));

    // The rename cannot replace a directory: the write fails, the directory
    // stays as it was and no temporary file is left beside it.
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_FALSE(file_write_atomic(folder.c_str(), "lost", 4));
    EXPECT_TRUE(file_dir_exists(folder.c_str()));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);

    EXPECT_FALSE(file_write_atomic(dir.file("no/such/dir/x").c_str(), "x", 1));
    EXPECT_TRUE(file_dir_exists(dir.path.c_str()));
    EXPECT_FALSE(file_exists(dir.path.c_str()));
    EXPECT_TRUE(file_exists(target.c_str()));
}

} // namespace
