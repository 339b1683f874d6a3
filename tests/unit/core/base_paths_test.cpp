// Which folders the programs use: portable beside their data, installed with
// the XDG base directories, the server as a user's program or as the service.
#include "base/paths.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch tree: run/ (a build's run folder: data and the program), prefix/
// (an install: bin/ and share/pitchmoor/ with the data), home/ and elsewhere/.
struct Tree {
    // Members are initialised in the order they are declared, so tmp has to stay first: root is
    // read from it, and the other paths are built from root.
    core_test::TempDir tmp;
    std::string root = tmp.path.string();
    std::string run = root + "/run";
    std::string bin = root + "/prefix/bin";
    std::string share = root + "/prefix/share/pitchmoor";
    std::string home = root + "/home";
    std::string elsewhere = root + "/elsewhere";

    // Both run and share get the same four data folders, so either can pass for a folder with the
    // data. Neither gets a config.ini; a test that needs one writes it. bin, home and elsewhere
    // stay empty.
    Tree() {
        for (const std::string& data : {run, share})
            for (const char* folder : {"png/ui", "fonts", "kv6", "wav"}) fs::create_directories(data + "/" + folder);
        for (const std::string& folder : {bin, home, elsewhere}) fs::create_directories(folder);
    }
    // Sets only what every case needs and leaves the XDG and state directory fields as PathsProbe
    // starts them. The configured install points to a path outside the tree, so a case that is
    // meant to find its data there has to set install_data_dir itself.
    PathsProbe probe(const std::string& program_dir, const std::string& working_dir) const {
        PathsProbe p;
        p.program_dir = program_dir;
        p.working_dir = working_dir;
        p.home = home;
        p.install_data_dir = "/nowhere/share/pitchmoor";
        return p;
    }
};

TEST(BasePaths, ClientLayouts) {
    Tree t;
    // One row per layout: the probe to ask about and the paths expected from it. An empty data
    // path means names relative to the working directory.
    struct Case {
        const char* why;
        PathsProbe probe;
        bool installed;
        std::string data, config, logs, cache, vxl;
    };
    PathsProbe xdg = t.probe(t.bin, t.elsewhere);
    // The trailing slash is deliberate: the expected path is root/cfg/pitchmoor/config.ini with a
    // single slash, so joining must not double it.
    xdg.xdg_config_home = t.root + "/cfg/";
    xdg.xdg_cache_home = t.root + "/cch";
    xdg.xdg_data_home = t.root + "/dat";
    // The XDG specification has relative values ignored, so this probe must give the same paths as
    // one with no XDG variables set.
    PathsProbe relative_xdg = t.probe(t.bin, t.elsewhere);
    relative_xdg.xdg_config_home = "cfg";
    relative_xdg.xdg_data_home = "dat";
    // bare/ is never created, so there is no share/pitchmoor next to this program's bin/ and only
    // install_data_dir can lead to the data.
    PathsProbe moved = t.probe(t.root + "/bare/bin", t.elsewhere);
    moved.install_data_dir = t.share;
    const std::string h = t.home;
    const Case cases[] = {
        {"started in its run folder: relative names, as always", t.probe(t.run, t.run), false, "", "config.ini",
         "logs", "cache", "vxl"},
        {"a program elsewhere started in a folder with the data (the in-process tests)", t.probe(t.bin, t.run),
         false, "", "config.ini", "logs", "cache", "vxl"},
        {"started by its path from elsewhere: everything beside the program", t.probe(t.run, t.elsewhere), false,
         t.run + "/", t.run + "/config.ini", t.run + "/logs", t.run + "/cache", t.run + "/vxl"},
        {"installed: the prefix's share and the XDG defaults", t.probe(t.bin, t.elsewhere), true, t.share + "/",
         h + "/.config/pitchmoor/config.ini", h + "/.local/share/pitchmoor/logs", h + "/.cache/pitchmoor",
         h + "/.local/share/pitchmoor/vxl"},
        {"started inside the install's own data folder: still installed, never writing there",
         t.probe(t.bin, t.share), true, t.share + "/", h + "/.config/pitchmoor/config.ini",
         h + "/.local/share/pitchmoor/logs", h + "/.cache/pitchmoor", h + "/.local/share/pitchmoor/vxl"},
        {"absolute XDG variables win", xdg, true, t.share + "/", t.root + "/cfg/pitchmoor/config.ini",
         t.root + "/dat/pitchmoor/logs", t.root + "/cch/pitchmoor", t.root + "/dat/pitchmoor/vxl"},
        {"relative XDG variables are ignored", relative_xdg, true, t.share + "/", h + "/.config/pitchmoor/config.ini",
         h + "/.local/share/pitchmoor/logs", h + "/.cache/pitchmoor", h + "/.local/share/pitchmoor/vxl"},
        {"no data beside the prefix: the configured install's", moved, true, t.share + "/",
         h + "/.config/pitchmoor/config.ini", h + "/.local/share/pitchmoor/logs", h + "/.cache/pitchmoor",
         h + "/.local/share/pitchmoor/vxl"},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure message, since the checks below are the same
        // lines for each row.
        SCOPED_TRACE(c.why);
        const Paths p = paths_client(c.probe);
        EXPECT_EQ(p.installed, c.installed);
        EXPECT_EQ(p.data, c.data);
        EXPECT_EQ(p.config, c.config);
        EXPECT_EQ(p.folders[USER_LOGS], c.logs);
        EXPECT_EQ(p.folders[USER_CACHE], c.cache);
        EXPECT_EQ(p.folders[USER_VXL], c.vxl);
        // Only an installed layout names a shipped config to copy from. data already ends in a
        // slash there, so the file name is appended directly.
        EXPECT_EQ(p.default_config, c.installed ? c.data + "config.ini" : "");
    }
}

TEST(BasePaths, ServerLayouts) {
    Tree t;
    PathsProbe service = t.probe(t.bin, "/");
    // systemd passes several state directories as one colon-separated list. The first entry alone
    // must be used, which gives /var/lib/pitchmoor/ in the last row.
    service.state_directory = "/var/lib/pitchmoor:/var/lib/other";
    PathsProbe user_state = t.probe(t.bin, t.elsewhere);
    user_state.xdg_state_home = t.root + "/st";
    // The service row has both flags set, while a user running the installed server has installed
    // without is_service. state ends in a slash except in the run folder, where it is empty and
    // logs is a plain relative name.
    struct Case {
        const char* why;
        PathsProbe probe;
        bool installed, is_service;
        std::string state, logs;
    } cases[] = {
        {"in its run folder", t.probe(t.run, t.run), false, false, "", "logs"},
        {"beside its data, started from elsewhere", t.probe(t.run, t.elsewhere), false, false, t.run + "/",
         t.run + "/logs"},
        {"installed, run by a user", t.probe(t.bin, t.elsewhere), true, false, t.home + "/.local/state/pitchmoor/",
         t.home + "/.local/state/pitchmoor/logs"},
        {"installed, the user's XDG_STATE_HOME", user_state, true, false, t.root + "/st/pitchmoor/",
         t.root + "/st/pitchmoor/logs"},
        {"the service: systemd's first state directory", service, true, true, "/var/lib/pitchmoor/",
         "/var/lib/pitchmoor/logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ServerPaths p = paths_server(c.probe);
        EXPECT_EQ(p.installed, c.installed);
        EXPECT_EQ(p.service, c.is_service);
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.logs, c.logs);
    }
}

TEST(BasePaths, FirstStartCopiesTheShippedConfigOnceAndKeepsTheUsersAfterwards) {
    Tree t;
    // The text differs from what the user's file gets later, so reading p.config back tells which
    // of the two it holds.
    core_test::write_file(t.share + "/config.ini", "[client]\nname = shipped\n");
    const Paths p = paths_client(t.probe(t.bin, t.elsewhere));
    std::string error;
    // The tree has an empty home/, so this call has to create .config and .config/pitchmoor before
    // it can copy the file.
    ASSERT_TRUE(paths_install_default_config(p, &error)) << error;
    EXPECT_EQ(core_test::read_file(p.config), "[client]\nname = shipped\n");
    struct stat info;
    ASSERT_EQ(stat((t.home + "/.config/pitchmoor").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions to compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the user's own folder";

    // The second call finds a file already in place. It must still report success, and it must not
    // copy the shipped text over it.
    core_test::write_file(p.config, "[client]\nname = mine\n");
    ASSERT_TRUE(paths_install_default_config(p, &error)) << error;
    EXPECT_EQ(core_test::read_file(p.config), "[client]\nname = mine\n");

    // A config home that cannot be made: said why, nothing pretended.
    PathsProbe blocked = t.probe(t.bin, t.elsewhere);
    // a-file is written as a regular file, so no folder can be made below it and the copy has to
    // fail. The message must contain the path that could not be made.
    blocked.xdg_config_home = t.root + "/a-file";
    core_test::write_file(blocked.xdg_config_home, "");
    EXPECT_FALSE(paths_install_default_config(paths_client(blocked), &error));
    EXPECT_NE(error.find(t.root + "/a-file/pitchmoor"), std::string::npos) << error;

    // The portable layout never copies: its config.ini is the one beside the data.
    EXPECT_TRUE(paths_install_default_config(paths_client(t.probe(t.run, t.elsewhere)), &error));
    // run/ had no config.ini to begin with, so its absence shows that the successful call above
    // wrote nothing.
    EXPECT_FALSE(fs::exists(t.run + "/config.ini"));
}

TEST(BasePaths, DescribeNamesEveryFolderAbsolutely) {
    Tree t;
    // This layout's paths are relative, so the folder given as second argument is what makes them
    // absolute: logs becomes run/logs under the root.
    const std::vector<std::string> portable = paths_describe(paths_client(t.probe(t.run, t.run)), t.run);
    ASSERT_EQ(portable.size(), 8u);
    EXPECT_NE(portable[0].find("portable"), std::string::npos);
    // The leading space in the pattern makes the match cover the whole path at the end of the
    // line, not just the tail of a longer one.
    EXPECT_TRUE(portable[1].ends_with(" " + t.run)) << portable[1];
    EXPECT_TRUE(portable[2].ends_with(" " + t.run + "/config.ini")) << portable[2];
    EXPECT_TRUE(portable[4].ends_with(" " + t.run + "/logs")) << portable[4];

    // Installed paths are absolute already, so the unrelated folder /x must not show up in front
    // of them.
    const std::vector<std::string> installed = paths_describe(paths_client(t.probe(t.bin, t.elsewhere)), "/x");
    EXPECT_NE(installed[0].find("installed"), std::string::npos);
    // The data path itself ends in a slash, but the described one is expected without it.
    EXPECT_TRUE(installed[1].ends_with(" " + t.share)) << installed[1];
    EXPECT_TRUE(installed[7].ends_with(" " + t.home + "/.local/share/pitchmoor/demos")) << installed[7];
}

} // namespace
