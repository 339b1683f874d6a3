// Saving config.ini so that nothing is lost: two programs saving at once, the
// file's mode and symbolic links, and text values that must read back as
// written (or be refused before they are saved).
#include "core/config.h"
#include "base/file.h"
#include "core/keys.h"

#include "unit/core/config_file_fixture.h"
#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using core_test::read_file;
using core_test::TempDir;
using core_test::write_file;

const char* const BASE_FILE = "\r\n[client]\r\nname = Start\r\nxres = 800\r\n[controls]\r\njump = 32\r\n";

class ConfigSave : public core_test::ConfigFileTest {
protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        load(BASE_FILE);
    }
    // The whole file config_save writes for the current state with this name.
    std::string saved_with_name(const char* name) {
        std::strcpy(settings.name, name);
        EXPECT_TRUE(config_save());
        return read_file(path);
    }
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(ConfigSave, TwoProgramsSavingAtOnceAlwaysLeaveOneWholeFile) {
    const std::string file_a = saved_with_name("WriterA");
    const std::string file_b = saved_with_name("WriterB");
    ASSERT_NE(file_a, file_b);

    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            std::strcpy(settings.name, w == 0 ? "WriterA" : "WriterB");
            for (int i = 0; i < 1000; i++)
                if (!config_save()) _exit(1);
            _exit(0);
        }
    }

    // Read the file over and over while both write; every read must be one
    // of the two whole files.
    int reads = 0, bad = 0, running = 2;
    std::string first_bad;
    int status[2] = {-1, -1};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        std::string now = read_file(path);
        reads++;
        if (now != file_a && now != file_b && bad++ == 0) first_bad = now;
        for (int w = 0; w < 2; w++)
            if (status[w] < 0 && waitpid(writers[w], &status[w], WNOHANG) == writers[w]) running--;
    }
    for (int w = 0; w < 2; w++) {
        if (status[w] < 0) {
            kill(writers[w], SIGKILL);
            waitpid(writers[w], &status[w], 0);
        }
        EXPECT_TRUE(WIFEXITED(status[w]) && WEXITSTATUS(status[w]) == 0) << "writer " << w;
    }
    EXPECT_EQ(bad, 0) << "of " << reads << " reads; the first:\n" << first_bad;
    EXPECT_GT(reads, 10);
    std::string last = read_file(path);
    EXPECT_TRUE(last == file_a || last == file_b);
    EXPECT_EQ(folder(), std::vector<std::string>{"config.ini"}) << "temporary files left behind";
}

// What a save killed half way leaves (its hidden copy, never renamed) goes at
// the next start; a fresh copy may be another program's save under way, and
// files of other names are the user's.
TEST_F(ConfigSave, HiddenCopiesLeftByAKilledSaveGoAtTheNextStart) {
    const std::string stale = dir.file(".config.ini.Ab12Cd"), fresh = dir.file(".config.ini.Zz99yy");
    const std::vector<std::string> kept = {dir.file(".config.ini.bak"), dir.file("config.ini.Ab12Cd"),
                                           dir.file(".other.ini.Ab12Cd")};
    for (const std::string& name : kept) write_file(name, "keep");
    write_file(stale, "\r\n[client]\r\nname = Half");
    write_file(fresh, "\r\n[client]\r\nname = Busy");
    const struct timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& name : kept) ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), hour_ago, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), hour_ago, 0), 0);

    config_reload();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_STREQ(settings.name, "Start") << "the file itself is read as ever";
}

TEST_F(ConfigSave, KeepsTheModeAndWritesThroughSymbolicLinks) {
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string expected = saved_with_name("Private");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A link to a file elsewhere (relative, through a second link): the link
    // stays, the file it leads to gets the new contents and keeps its mode.
    std::filesystem::create_directories(dir.path / "real");
    std::filesystem::rename(path, dir.path / "real" / "settings.ini");
    std::filesystem::create_symlink("real/settings.ini", dir.path / "hop.ini");
    std::filesystem::create_symlink("hop.ini", path);
    std::string linked = saved_with_name("Linked");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "hop.ini"));
    EXPECT_EQ(read_file((dir.path / "real" / "settings.ini").string()), linked);
    EXPECT_NE(linked.find("Linked"), std::string::npos);
    ASSERT_EQ(stat((dir.path / "real" / "settings.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path / "real")->path().filename(), "settings.ini");

    // A link whose file does not exist yet: the file is made where it points.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("later.ini", path);
    saved_with_name("Later");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_NE(read_file(dir.file("later.ini")).find("Later"), std::string::npos);

    // A loop of links cannot be written; nothing is made.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("config.ini", path);
    EXPECT_FALSE(config_save());
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(ConfigSave, AFailedWriteReportsItAndLeavesTheOldFileWhole) {
    const std::string before = read_file(path);
    // A file size limit makes the write of the temporary file fail, also for
    // a privileged user; run it in a child so the limit stays there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::strcpy(settings.name, "Lost");
        bool saved = config_save();
        _exit(!saved && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(folder(), std::vector<std::string>{"config.ini"});
}

TEST_F(ConfigSave, AChangedSettingReadsBackWhereverTheFileHoldsItsKey) {
    // Twice in its section (the reader takes the last), first in another
    // section, or only in another section.
    load("[other]\nxres = 1\nvol = 2\n[client]\nxres = 640\nyres = 480\nyres = 500\n");
    settings.xres = 1024;
    settings.yres = 768;
    settings.volume = 3;
    ASSERT_TRUE(config_save());
    config_defaults(settings);
    config_reload();
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_EQ(settings.yres, 768);
    EXPECT_EQ(settings.volume, 3);
}

TEST_F(ConfigSave, HostileTextValuesReadBackExactlyOrAreRefusedWithAReason) {
    const std::string long_address = "http://127.0.0.1:1/" + std::string(255 - 19, 'x');
    struct Case {
        std::string text;
        bool storable;
    };
    const std::vector<Case> cases = {
        {"Bob ;)", false},
        {"Bob\t;)", false},
        {"a\f;b", false},
        {" lead", false},
        {"trail ", false},
        {"tab\t", false},
        {"\fform", false},
        {"two\nlines", false},
        {"Bob;)", true},
        {";starts", true},
        {";", true},
        {"in\tside", true},
        {"form\ffeed", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xFF\xFE\x80", true},
        {"#hash", true},
        {"[not a section]", true},
        {"= : =", true},
        {"a\rb", true},
        {long_address, true},
        {long_address.substr(0, 250) + " ;x", false},
    };
    for (const Case& c : cases) {
        const char* problem = config_text_problem(c.text.c_str());
        EXPECT_EQ(problem == nullptr, c.storable) << "[" << c.text << "]";
        if (problem) {
            EXPECT_GT(std::strlen(problem), 10u);
        }

        // Through a save and a reload, as an address (up to 255 bytes) and,
        // when it fits, as the name; a refused text must really be one that
        // would not come back.
        std::snprintf(settings.server_list_url, sizeof settings.server_list_url, "%s", c.text.c_str());
        bool name_fits = c.text.size() <= 15;
        if (name_fits) std::snprintf(settings.name, sizeof settings.name, "%s", c.text.c_str());
        ASSERT_TRUE(config_save());
        config_defaults(settings);
        config_reload();
        EXPECT_EQ(settings.server_list_url == c.text, c.storable) << "[" << c.text << "] read back as ["
                                                                   << settings.server_list_url << "]";
        if (name_fits) {
            EXPECT_EQ(settings.name == c.text, c.storable) << "[" << c.text << "]";
        }
        load(BASE_FILE);
    }

    // Files written by other programs read as they always did, and a blank
    // and ';' start a comment on a continuation line as on any other.
    load("[client]\nname=;wink\nserver_list_url = http://127.0.0.1/a ;comment\n"
         "download_url = x\n  http://127.0.0.1/b ;comment\n");
    EXPECT_STREQ(settings.name, ";wink");
    EXPECT_STREQ(settings.server_list_url, "http://127.0.0.1/a");
    EXPECT_STREQ(settings.download_url, "http://127.0.0.1/b");
    ASSERT_TRUE(config_save());
    EXPECT_NE(read_file(path).find("name                           =;wink\r\n"), std::string::npos);
    config_defaults(settings);
    config_reload();
    EXPECT_STREQ(settings.name, ";wink");
    EXPECT_STREQ(settings.download_url, "http://127.0.0.1/b");
}

} // namespace
