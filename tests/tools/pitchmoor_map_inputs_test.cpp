// pitchmoor-map given what is not a map file, or a place it cannot write: it
// always ends, soon, with a message and a failure status.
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

struct ToolRun {
    int status; // exit status; -1 when it had to be killed
    double seconds;
    std::string out, err;
};

class MapToolInputs : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testing::TempDir() + "pitchmoor_map_inputs_" + std::to_string(getpid());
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
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(path("folder"));
    std::filesystem::create_symlink("/dev/zero", path("zero-link"));
    // Sparse: one byte more than the largest 512 x 512 x 64 map.
    {
        int fd = open(path("huge.vxl").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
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
            EXPECT_LT(r.seconds, 5.0) << command << " " << c.file;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.png")));
}

TEST_F(MapToolInputs, AFullDiskOrUnwritableOutputIsAFailureWithAMessage) {
    const std::string map = flat_map();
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
    EXPECT_EQ(run({"info", map}).status, 0);
}

TEST_F(MapToolInputs, RunningOutOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
    // Ever less address space: the tool either does its work or says it ran
    // out of memory, never ends on an uncaught exception or a signal.
    const std::string map = flat_map();
    int refused = 0;
    for (int mib : {64, 32, 24, 16, 12, 8, 6}) {
        ToolRun r = run({"topdown", map, path("out.png")}, "ulimit -v " + std::to_string(mib * 1024) + "; ");
        if (r.status == 0) continue;
        EXPECT_EQ(r.status, 1) << mib << " MiB: " << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << mib << " MiB: " << r.err;
        refused++;
    }
    EXPECT_GT(refused, 0);
#endif
}

} // namespace
