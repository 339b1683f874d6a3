/*
 * Checks what the logger writes to standard error and to an attached file, and how whole files are
 * loaded, probed and replaced. The open log file and the threshold belong to the whole process, so
 * the logger fixture resets both after each test. A logger test attaches a file, sets the
 * threshold, captures standard error around its log calls and flushes before it reads the file
 * back. The file tests share no state and work in a scratch folder of their own.
 */
#include "core/file.h"
#include "core/log.h"

#include "unit/client/core_test_util.h"

#include <gtest/gtest.h>

#include <regex>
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
        // TearDown runs before the members are destroyed, so the log file is closed while its
        // folder still exists.
        log_close_file();
        log_set_threshold(LOG_INFO);
    }
};

TEST_F(CoreLog, ConsoleAndFileLayouts) {
    std::string path = dir.file("day.log");
    log_set_file(std::fopen(path.c_str(), "a"));
    log_set_threshold(LOG_TRACE);
    std::string console = capture_stderr(dir.file("stderr.txt"), [] {
        log_message(LOG_INFO, "src/core/some_module.cpp", 42, "hello %d", 7);
        log_message(LOG_ERROR, "plain.cpp", 3, "%s", "broken");
        log_message(LOG_WARN, "w.cpp", 1, "careful");
        log_debug("from the macro");
        log_trace("t");
        log_fatal("f");
    });
    // The file is read back through its path, so lines still waiting in the stream's buffer would
    // be missing without this flush.
    log_flush();

    // Standard error is a file here, so no colour codes: time, the level padded
    // to six columns, the base name of the source and the line.
    const char* console_expected =
        R"(\d\d:\d\d:\d\d INFO  some_module\.cpp:42: hello 7
\d\d:\d\d:\d\d ERROR plain\.cpp:3: broken
\d\d:\d\d:\d\d WARN  w\.cpp:1: careful
\d\d:\d\d:\d\d DEBUG core_log_file_test\.cpp:\d+: from the macro
\d\d:\d\d:\d\d TRACE core_log_file_test\.cpp:\d+: t
\d\d:\d\d:\d\d FATAL core_log_file_test\.cpp:\d+: f
)";
    // regex_match has to consume the whole text, so a missing, extra or reordered line fails too.
    EXPECT_TRUE(std::regex_match(console, std::regex(console_expected))) << console;

    // The same lines as on the console, with the date in front of the time.
    const char* file_expected =
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  some_module\.cpp:42: hello 7
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ERROR plain\.cpp:3: broken
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WARN  w\.cpp:1: careful
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d DEBUG core_log_file_test\.cpp:\d+: from the macro
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d TRACE core_log_file_test\.cpp:\d+: t
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d FATAL core_log_file_test\.cpp:\d+: f
)";
    std::string file = read_file(path);
    EXPECT_TRUE(std::regex_match(file, std::regex(file_expected))) << file;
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

    // With the file closed, the next message must still reach the console while the file stays
    // empty.
    log_close_file();
    console = capture_stderr(dir.file("stderr2.txt"), [] { log_info("still shown"); });
    EXPECT_TRUE(std::regex_match(console, std::regex(R"(\d\d:\d\d:\d\d INFO  \S+:\d+: still shown
)"))) << console;
    EXPECT_EQ(read_file(path), "");
}

TEST(CoreFile, LoadsBytesWithATerminatorAndAnEmptyFileAsOneNul) {
    TempDir dir;
    std::string empty = dir.file("empty.bin");
    write_file(empty, "");
    FileBuffer buffer = file_load(empty.c_str());
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.data[0], 0);

    // The explicit length keeps the zero byte inside: four bytes, where the literal alone would
    // give just "a".
    std::string bytes("a\0b\xff", 4);
    std::string full = dir.file("full.bin");
    write_file(full, bytes);
    buffer = file_load(full.c_str());
    ASSERT_EQ(buffer.size, 4u);
    EXPECT_EQ(std::string(buffer.c_str(), buffer.size), bytes);
    // The terminator sits one past the size and is not counted in it.
    EXPECT_EQ(buffer.data[4], 0);
}

TEST(CoreFileDeathTest, MissingFileEndsTheProcess) {
    TempDir dir;
    std::string missing = dir.file("missing.ini");
    // The call runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(file_load(missing.c_str()), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '" + missing + "', exiting");
}

TEST(CoreFile, AtomicWriteReplacesOrLeavesTheTargetWhole) {
    TempDir dir;
    std::string target = dir.file("config.ini");
    write_file(target, "old contents");
    ASSERT_TRUE(file_write_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(file_exists((target + ".tmp").c_str()));

    // The temporary file cannot be created (a directory stands in its place):
    // the write fails and the target is untouched.
    ASSERT_EQ(mkdir((target + ".tmp").c_str(), 0755), 0);
    EXPECT_FALSE(file_write_atomic(target.c_str(), "lost", 4));
    EXPECT_EQ(read_file(target), "new");

    EXPECT_FALSE(file_write_atomic(dir.file("no/such/dir/x").c_str(), "x", 1));
    EXPECT_TRUE(file_dir_exists(dir.path.c_str()));
    // A folder does not count as a file, although the path exists.
    EXPECT_FALSE(file_exists(dir.path.c_str()));
    EXPECT_TRUE(file_exists(target.c_str()));
}

} // namespace
