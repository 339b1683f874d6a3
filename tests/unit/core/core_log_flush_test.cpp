// The day's log file holds every line as soon as it is logged: nothing waits
// in a buffer for a crash or a kill to lose.
#include "core/log.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

} // namespace
