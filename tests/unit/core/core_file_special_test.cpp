// Loading a whole file refuses what is no regular file, at once: a FIFO with
// no writer would block, a device would never end.
#include "base/file.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

TEST(CoreFileSpecial, FifosDevicesAndFoldersAreRefusedWithoutBlocking) {
    core_test::TempDir dir;
    const std::string fifo = dir.file("config.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom"), dir.path.string()}) {
        FileBuffer buffer;
        EXPECT_FALSE(file_try_load(path.c_str(), buffer)) << path;
        EXPECT_EQ(buffer.data, nullptr) << path;
    }
}

} // namespace
