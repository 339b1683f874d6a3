// The game installed and started as a user starts it, with a home of its own
// and no data beside the program: its settings, log and folders land in the
// XDG folders, a setting changed in the menu is saved there, the install is
// never written to; and a build's run folder still keeps everything beside
// the program, wherever it is started from.
#include "support/install_tree.h"
#include "support/running_app.h"

#include "base/paths.h"

#include <ctime>

namespace {

namespace fs = std::filesystem;
using install_test::Ran;

std::string day_log_name() {
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    return name;
}

// A home without XDG variables: every folder is the default below it.
std::vector<std::string> user_env(const fs::path& home) {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
            "MESA_SHADER_CACHE_DISABLE=true"};
}

TEST(InstalledGame, StartsWithItsFilesInTheUsersFoldersAndLeavesTheInstallAlone) {
    install_test::Scratch s("installed-game");
    const fs::path p = s.path / "prefix", home = s.path / "home";
    ASSERT_TRUE(install_test::install(p));
    fs::create_directories(home);
    const std::set<std::string> installed = install_test::tree(p);

    // --help prints the usage and the folders without starting anything.
    Ran r = install_test::run({(p / "bin/pitchmoor").string(), "--help"}, user_env(home), home);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const std::string& line : {std::string("Usage: pitchmoor"), std::string("Folders in use (installed):"),
                                    "data (read only): " + (p / "share/pitchmoor").string(),
                                    "config:           " + (home / ".config/pitchmoor/config.ini").string(),
                                    "logs:             " + (home / ".local/share/pitchmoor/logs").string()})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;

    // An address that is none starts the whole program (window, every
    // subsystem), which then says the connection failed and exits 1.
    r = install_test::run({(p / "bin/pitchmoor").string(), "-none"}, user_env(home), home);
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Connection failed"), std::string::npos) << r.output;

    EXPECT_EQ(install_test::read_file(home / ".config/pitchmoor/config.ini"),
              install_test::read_file(p / "share/pitchmoor/config.ini"))
        << "the first start copies the shipped settings";
    EXPECT_NE(install_test::read_file(home / ".local/share/pitchmoor/logs" / day_log_name()).find("Game started!"),
              std::string::npos);
    for (const fs::path& folder : {home / ".cache/pitchmoor", home / ".local/share/pitchmoor/screenshots",
                                   home / ".local/share/pitchmoor/vxl", home / ".local/share/pitchmoor/demos"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(install_test::tree(p), installed) << "nothing written into the install";
}

TEST(BuildFolderGame, KeepsEverythingBesideItselfWhereverItIsStarted) {
    install_test::Scratch s("unpacked-game");
    const fs::path run = s.path / "run", home = s.path / "home", elsewhere = s.path / "elsewhere";
    for (const fs::path& folder : {run, home, elsewhere}) fs::create_directories(folder);
    // An unpacked archive: the program itself (not a link: its own folder is
    // where it looks), its data and its settings.
    fs::copy_file(fs::path(PM_RUN_DIR) / "pitchmoor", run / "pitchmoor");
    for (const char* data : {"png", "fonts", "kv6", "wav"}) fs::create_symlink(fs::path(PM_RUN_DIR) / data, run / data);
    fs::copy_file(fs::path(PM_SOURCE_DIR) / "data/config.ini", run / "config.ini");

    Ran r = install_test::run({(run / "pitchmoor").string(), "--help"}, user_env(home), elsewhere);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Folders in use (portable: everything beside the data):"), std::string::npos) << r.output;
    r = install_test::run({(run / "pitchmoor").string(), "-none"}, user_env(home), elsewhere);
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_NE(install_test::read_file(run / "logs" / day_log_name()).find("Game started!"), std::string::npos);
    for (const char* folder : {"cache", "screenshots", "vxl", "demos"}) EXPECT_TRUE(fs::is_directory(run / folder));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing in the working folder";
    EXPECT_FALSE(fs::exists(home / ".config/pitchmoor"));
    EXPECT_FALSE(fs::exists(home / ".local/share/pitchmoor"));
}

// The installed layout in this process: the program stands in the prefix's
// bin/ (where the installed one looks from), the working folder is the home.
class InstalledGameInProcess : public app_test::RunningApp {
  protected:
    fs::path prefix, home;

    void prepare_installed() {
        dir = fs::temp_directory_path() / ("pitchmoor-installed-" + std::to_string(getpid()));
        fs::remove_all(dir);
        prefix = dir / "prefix";
        home = dir / "home";
        ASSERT_TRUE(install_test::install(prefix));
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            unsetenv(variable);
        ASSERT_EQ(chdir(home.c_str()), 0);
        PathsProbe probe = paths_probe();
        probe.program_dir = (prefix / "bin").string();
        paths_set(paths_client(probe));
        ASSERT_TRUE(paths().installed);
    }
};

TEST_F(InstalledGameInProcess, ASettingChangedInTheMenuIsSavedInTheUsersConfig) {
    prepare_installed();
    start();
    const fs::path config = home / ".config/pitchmoor/config.ini";
    const std::string shipped = app_test::read_file(prefix / "share/pitchmoor/config.ini");
    ASSERT_EQ(app_test::read_file(config), shipped);

    ASSERT_TRUE(click_text("Settings"));
    ASSERT_TRUE(click_text("All settings"));
    std::optional<uikit::Rect> volume = value_cell("Volume");
    ASSERT_TRUE(volume) << screen_text();
    click(volume->x + volume->w * 3 / 10, volume->y + volume->h / 2);
    ASSERT_EQ(settings_tmp.volume, 3);
    std::optional<app_test::Drawn> content = text("Game width");
    ASSERT_TRUE(content);
    ASSERT_TRUE(scroll_to("Apply changes", content->rect.x, content->cy()));
    ASSERT_TRUE(click_text("Apply changes"));

    EXPECT_EQ(app_test::read_file(config), app_test::with_value(shipped, "vol", "3"));
    EXPECT_EQ(app_test::read_file(prefix / "share/pitchmoor/config.ini"), shipped) << "the shipped one stays";
    EXPECT_FALSE(fs::exists(home / "config.ini")) << "nothing in the working folder";
    log_flush();
    EXPECT_NE(app_test::read_file(home / ".local/share/pitchmoor/logs" / day_log_name()).find("Game started!"),
              std::string::npos);
}

} // namespace
