// pitchmoor-map given what is not a map file, or a place it cannot write: it
// always ends, soon, with a message and a failure status.
#include "map_tool_fixture.h"
#include "unit/blockmap/blockmap_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class MapToolInputs : public MapToolTest {
protected:
    // Writes a valid full-size map of identical columns, so a failure in a test using it comes
    // from the output or the memory limit and not from the input.
    std::string flat_map() const {
        std::vector<uint8_t> data;
        for (int i = 0; i < 512 * 512; i++) bmtest::put_floor_column(data, 64, 0x7F674028);
        std::string p = path("flat.vxl");
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
        return p;
    }
};

TEST_F(MapToolInputs, WhatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so the
    // tool has to check the file type first.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(path("folder"));
    // The link checks that the type tested is that of the target, an endless device, and not of
    // the link itself.
    std::filesystem::create_symlink("/dev/zero", path("zero-link"));
    // Sparse: one byte more than the largest 512 x 512 x 64 map.
    {
        int fd = open(path("huge.vxl").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 512 * 512 columns of 516 bytes are 135266304 bytes; the file is set to 135266305 without
        // any data being written.
        ASSERT_EQ(ftruncate(fd, 512LL * 512 * (8 * 64 + 4) + 1), 0);
        close(fd);
    }
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {path("fifo"), "not a regular file"},      {path("folder"), "not a regular file"},
        {"/dev/zero", "not a regular file"},       {"/dev/urandom", "not a regular file"},
        {path("zero-link"), "not a regular file"}, {path("huge.vxl"), "larger than any 512 x 512 x 64 map"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "topdown"}) {
            std::vector<std::string> args = {command, c.file};
            if (std::string(command) == "topdown") args.push_back(path("out.png"));
            ToolRun r = run(args);
            EXPECT_EQ(r.status, 1) << command << " " << c.file << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << command << " " << c.file << ": " << r.err;
            // Well under the fixture's 20 second kill, so a tool that blocks or reads endlessly
            // fails here too.
            EXPECT_LT(r.seconds, 5.0) << command << " " << c.file;
        }
    }
    // A refused input must not leave a picture behind.
    EXPECT_FALSE(std::filesystem::exists(path("out.png")));
}

TEST_F(MapToolInputs, AFullDiskOrUnwritableOutputIsAFailureWithAMessage) {
    const std::string map = flat_map();
    // /dev/full opens normally and fails writes with ENOSPC, so these commands get past opening
    // their output and must notice the later error.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"topdown", map, "/dev/full"}, {"roundtrip", map, "/dev/full"}, {"generate", "flat", "1", "/dev/full"}}) {
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write '/dev/full': No space left on device"), std::string::npos)
            << args[0] << ": " << r.err;
    }
    // What info prints cannot be written either.
    ToolRun info = run({"info", map}, "", "/dev/full");
    EXPECT_EQ(info.status, 1) << info.err;
    EXPECT_NE(info.err.find("cannot write the output"), std::string::npos) << info.err;
    // The same command with an ordinary output succeeds, which pins the failure above on the
    // output and not on the map.
    EXPECT_EQ(run({"info", map}).status, 0);
}

TEST_F(MapToolInputs, RunningOutOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space for its shadow memory than these limits allow.
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
    // Ever less address space: the tool either does its work or says it ran
    // out of memory, never ends on an uncaught exception or a signal.
    const std::string map = flat_map();
    int refused = 0;
    for (int mib : {64, 32, 24, 16, 12, 8, 6}) {
        // ulimit -v counts in KiB, so 64 MiB becomes 65536. The limit is set in the shell and
        // survives exec, so it binds the tool as well.
        ToolRun r = run({"topdown", map, path("out.png")}, "ulimit -v " + std::to_string(mib * 1024) + "; ");
        // Success is fine at any size, since how much memory the tool needs depends on the system.
        if (r.status == 0) continue;
        // A death by signal, such as the abort after an uncaught exception, does not give status
        // 1.
        EXPECT_EQ(r.status, 1) << mib << " MiB: " << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << mib << " MiB: " << r.err;
        refused++;
    }
    // If no limit was tight enough, the loop never exercised the out-of-memory path.
    EXPECT_GT(refused, 0);
#endif
}

} // namespace
