// Ends the program did not choose: the day's log file holds every line as
// soon as it is logged (nothing waits in a buffer for a crash or a kill to
// lose), and memory running out anywhere ends the program by its convention.
#include "base/log.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(CoreLogFile, EveryLineIsInTheFileWhenItHasBeenLogged) {
    core_test::TempDir dir;
    const std::string path = dir.file("today.log");
    log_set_file(std::fopen(path.c_str(), "a"));
    log_info("Game started!");
    // Read through another descriptor: only what has reached the file counts.
    EXPECT_NE(core_test::read_file(path).find("Game started!"), std::string::npos);
    log_warn("second line");
    EXPECT_NE(core_test::read_file(path).find("second line\n"), std::string::npos);
    log_close_file();
}

TEST(CoreLogFileDeathTest, MemoryRunningOutInAStandardContainerEndsByTheConvention) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports an impossible allocation itself";
#else
    EXPECT_EXIT(
        {
            std::vector<char> huge;
            huge.reserve(SIZE_MAX / 4);
        },
        ::testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(operator new:");
#endif
}

} // namespace
