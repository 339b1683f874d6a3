// The install as a user or a distribution gets it: every part in its place
// and nothing else, the desktop entry and types as the desktop reads them,
// the manual pages, the server's files, the service unit, and the Debian
// package with the same files as the install.
#include "support/install_tree.h"

#include "base/version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <sstream>

namespace {

using namespace install_test;

// Uses local time, and the pattern gives month, day and four-digit year, so the prefix "server-"
// yields "server-MM-DD-YYYY.log" for today. The server test opens the log under exactly this name,
// so the two formats must stay the same.
std::string day_log_name(const char* prefix) {
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    return prefix + std::string(name);
}

// Counts one level only: a subfolder is not entered and does not count itself, while a link to a
// regular file does. That is why callers name "png" and "png/ui" separately. A missing folder
// throws instead of counting as 0.
size_t files_in(const fs::path& folder) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file();
    return n;
}

TEST(Packaging, TheInstallPutsEachPartInItsPlaceAndNothingElse) {
    Scratch s("install");
    const fs::path p = s.path / "prefix";
    ASSERT_TRUE(install(p));

    for (const char* program : {"pitchmoor", "pitchmoor-server", "pitchmoor-map", "pitchmoor-demo"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(access((p / "bin" / program).c_str(), X_OK), 0);
        EXPECT_TRUE(fs::exists(p / "share/man/man6" / (std::string(program) + ".6.gz")));
    }
    // The data: only its own folders and the shipped settings, never what a
    // run left in the build's run folder (logs, a developer's config.ini).
    const fs::path share = p / "share/pitchmoor";
    // Comparing the whole set of names catches an entry too many as well as one missing. A new
    // data folder has to be added to the expected set.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(share)) top.insert(entry.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"config.ini", "fonts", "kv6", "png", "wav"}));
    EXPECT_EQ(read_file(share / "config.ini"), read_file(fs::path(PM_SOURCE_DIR) / "data/config.ini"));
    // Only the number of files is compared, not their names or contents. The check above zero is
    // needed because two empty folders would also compare equal.
    for (const char* folder : {"png", "png/ui", "kv6", "wav"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(files_in(share / folder), files_in(fs::path(PM_RUN_DIR) / folder));
        EXPECT_GT(files_in(share / folder), 0u);
    }
    // is_symlink looks at the link itself, while reading the file goes through it, so the font
    // must be a link and also lead to the same bytes as the run folder's font.
    for (const char* font : {"Fixedsys.ttf", "Terminal.ttf"}) {
        SCOPED_TRACE(font);
        EXPECT_TRUE(fs::is_symlink(share / "fonts" / font)) << "a link into the font package";
        EXPECT_EQ(read_file(share / "fonts" / font), read_file(fs::path(PM_RUN_DIR) / "fonts" / font));
    }
    for (const char* size : {"16x16", "32x32", "48x48", "256x256"})
        EXPECT_TRUE(fs::exists(p / "share/icons/hicolor" / size / "apps/pitchmoor.png")) << size;
    EXPECT_NE(read_file(p / "share/doc/pitchmoor/copyright").find("Permission is hereby granted, free of charge"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(p / "share/doc/pitchmoor/changelog.gz"));
    EXPECT_TRUE(fs::exists(p / "etc/pitchmoor/server.toml"));
    EXPECT_TRUE(fs::exists(p / "lib/systemd/system/pitchmoor-server.service"));
}

TEST(Packaging, TheDesktopEntryIsValidAndItsTypesAreKnown) {
    Scratch s("desktop");
    const fs::path p = s.path / "prefix";
    ASSERT_TRUE(install(p));
    const fs::path entry = p / "share/applications/pitchmoor.desktop";
    // A skip leaves the test at once, so without this tool neither the Exec line nor the MIME
    // types below are checked.
    if (!have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    Ran valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.output;
    // The validator can exit with 0 and still print hints, so the output has to be empty too.
    EXPECT_EQ(valid.output, "") << "not even a hint";

    const std::string text = read_file(entry);
    std::smatch exec;
    // The newlines on both sides make the pattern match a whole line. The program must be a single
    // word without spaces, followed by %u, the desktop's placeholder for one address to open.
    ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=(\\S+) %u\n")));
    EXPECT_EQ(exec[1].str(), (p / "bin/pitchmoor").string()) << "the program the install put there";

    // The shared MIME database as the desktop builds it, from a copy of ours.
    if (!have("update-mime-database")) GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    // update-mime-database reads the "packages" folder inside the folder it is given and writes
    // its results, globs2 among them, beside it. Working in the scratch folder leaves the
    // machine's own database alone.
    fs::create_directories(s.path / "mime/packages");
    fs::copy_file(p / "share/mime/packages/pitchmoor.xml", s.path / "mime/packages/pitchmoor.xml");
    Ran db = run({"update-mime-database", (s.path / "mime").string()});
    ASSERT_EQ(db.status, 0) << db.output;
    const std::string globs = read_file(s.path / "mime/globs2");
    // A globs2 line has the form weight:type:pattern. The search starts at the colon after the
    // weight, so the weight may change without failing the test.
    EXPECT_NE(globs.find(":application/x-pitchmoor-map:*.vxl"), std::string::npos) << globs;
    EXPECT_NE(globs.find(":application/x-pitchmoor-demo:*.demo"), std::string::npos) << globs;

    // Every type the entry opens is one the database knows, or the address scheme.
    std::smatch mime;
    ASSERT_TRUE(std::regex_search(text, mime, std::regex("\nMimeType=([^\n]*)\n")));
    std::stringstream types(mime[1].str());
    std::string type;
    int count = 0;
    while (std::getline(types, type, ';')) {
        // Two semicolons in a row give an empty item, which is not a type and is not counted.
        if (type.empty()) continue;
        count++;
        // A scheme handler has no file pattern and so no line in globs2. It has already been
        // counted, so it is part of the 3 expected below.
        if (type == "x-scheme-handler/kro") continue;
        EXPECT_NE(globs.find(":" + type + ":"), std::string::npos) << type;
    }
    // Without an exact count, an empty MimeType list would pass, as the loop would have had
    // nothing to check.
    EXPECT_EQ(count, 3);
}

TEST(Packaging, ManualPagesFormatCleanlyAndNameEverythingTheHelpDoes) {
    Scratch s("man");
    const fs::path p = s.path / "prefix";
    ASSERT_TRUE(install(p));
    if (!have("man")) GTEST_SKIP() << "man (man-db) is not installed";
    struct Case {
        const char* program;
        const char* named; // what of the help the page must name (group 2); empty: the client (needs a window)
        int at_least;      // how many the help names
    } cases[] = {
        {"pitchmoor", "", 0},
        {"pitchmoor-server", "(^|[\\s\\[|])(--?[a-z][a-z-]*)", 4}, // the options
        {"pitchmoor-map", "(\n  )([a-z]+) ", 4},                     // the commands
        {"pitchmoor-demo", "(pitchmoor-demo )([a-z-]+)", 3},         // info, cut, --help
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string page = (p / "share/man/man6" / (std::string(c.program) + ".6.gz")).string();
        // lintian's own check: the formatter has nothing to say.
        Ran warnings = run({"sh", "-c", "man --warnings -E UTF-8 -l -Tutf8 -Z \"$0\" 2>&1 >/dev/null", page},
                           {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"});
        EXPECT_EQ(warnings.status, 0);
        // The shell command points standard error at the captured output before it discards
        // standard output. In that order only the warnings arrive here, not the formatted page.
        EXPECT_EQ(warnings.output, "");
        Ran shown = run({"man", "-l", page}, {"LC_ALL=C.UTF-8", "MANWIDTH=200", "MAN_KEEP_FORMATTING"});
        ASSERT_EQ(shown.status, 0) << shown.output;
        // An empty pattern marks the client, whose page is checked for fixed phrases instead of
        // against the output of --help.
        if (!*c.named) {
            for (const char* form : {"-kro://", "--help", "--record", ".demo", "config.ini", ".local/share/pitchmoor"})
                EXPECT_NE(shown.output.find(form), std::string::npos) << form;
            continue;
        }
        Ran help = run({(p / "bin" / c.program).string(), "--help"});
        ASSERT_EQ(help.status, 0) << help.output;
        std::regex named(c.named);
        int count = 0;
        // Group 1 is only the context before a name; group 2 is the name looked up in the page. A
        // name that the help repeats is counted each time.
        for (std::sregex_iterator it(help.output.begin(), help.output.end(), named), end; it != end; ++it) {
            count++;
            EXPECT_NE(shown.output.find((*it)[2].str()), std::string::npos) << (*it)[2].str() << " is not in the page";
        }
        EXPECT_GE(count, c.at_least) << help.output;
    }
}

TEST(Packaging, TheInstalledServerLogsToItsStateFolder) {
    Scratch s("server-state");
    const fs::path p = s.path / "prefix";
    ASSERT_TRUE(install(p));
    // Only the two top folders are made here. The folders below them, down to "logs", must come
    // from the server itself, or reading the log finds nothing.
    const fs::path home = s.path / "home", service = s.path / "service-state";
    fs::create_directories(home);
    fs::create_directories(service);
    struct Case {
        const char* why;
        std::vector<std::string> env;
        fs::path logs;
    } cases[] = {
        {"run by a user", {"HOME=" + home.string(), "XDG_STATE_HOME", "STATE_DIRECTORY"},
         home / ".local/state/pitchmoor/logs"},
        {"run as the service", {"HOME=" + home.string(), "STATE_DIRECTORY=" + service.string()}, service / "logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An address that cannot be bound ends the server before any traffic,
        // after its log is open.
        Ran r = run({(p / "bin/pitchmoor-server").string(), "--bind", "300.1.2.3", "--port", "0", "--no-lan"}, c.env,
                    s.path);
        // 300 is above 255, the largest value of an IPv4 part, so the bind fails on every machine
        // and the server must report it with status 1.
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string log = read_file(c.logs / day_log_name("server-"));
        EXPECT_NE(log.find("300.1.2.3"), std::string::npos) << "the failure is in the log: " << log << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(s.path / "logs")) << "nothing in the working folder";
    EXPECT_FALSE(fs::exists(p / "bin/logs")) << "nothing beside the program";
}

TEST(Packaging, TheServiceUnitVerifies) {
    Scratch s("unit");
    const fs::path p = s.path / "prefix";
    ASSERT_TRUE(install(p));
    const fs::path unit = p / "lib/systemd/system/pitchmoor-server.service";
    const std::string text = read_file(unit);
    std::smatch exec;
    // Group 1 is the program and group 2 its config file. Both must be full paths under this
    // test's prefix, so a unit with fixed paths would fail here.
    ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExecStart=(\\S+) --config (\\S+)\n"))) << text;
    EXPECT_EQ(exec[1].str(), (p / "bin/pitchmoor-server").string());
    EXPECT_EQ(exec[2].str(), (p / "etc/pitchmoor/server.toml").string());
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze (systemd) is not installed: the unit is not verified";
    // Its Documentation= names the manual page, which verify looks up.
    Ran verify = run({"systemd-analyze", "verify", unit.string()}, {"MANPATH=" + (p / "share/man").string()});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

// "./usr/games/pitchmoor" or "./usr/share/x/ -> y" lines of `dpkg-deb -c` as tree() names them.
std::set<std::string> package_files(const std::string& listing) {
    std::set<std::string> out;
    std::stringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // Skipping two characters drops the space and the dot but keeps the slash: "
        // ./usr/games/pitchmoor" becomes "/usr/games/pitchmoor". Lines without a path are passed
        // over.
        size_t at = line.find(" ./");
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 2);
        size_t arrow = path.find(" -> ");
        if (arrow != std::string::npos) path.resize(arrow);
        // The package's root entry "./" has become "/" by now and is left out.
        if (path != "/") out.insert(path);
    }
    return out;
}

TEST(Packaging, TheDebianPackageHoldsTheInstallAndPassesLintian) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    Scratch s("deb");
    Ran arch = run({"dpkg", "--print-architecture"});
    ASSERT_EQ(arch.status, 0);
    // The tool ends its output with a newline, which would otherwise end up in the package's file
    // name. For "amd64\n" the last other character is at 4, so the text is cut from 5.
    arch.output.erase(arch.output.find_last_not_of("\n") + 1);
    const std::string version = std::string(PITCHMOOR_VERSION).substr(1); // "v0.1.5"
    Ran pack = run({PM_CPACK, "-G", "DEB", "--config", std::string(PM_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                    s.path.string()},
                   {}, PM_BUILD_DIR);
    ASSERT_EQ(pack.status, 0) << pack.output;
    // With version 0.1.5 on amd64 this is "pitchmoor_0.1.5_amd64.deb".
    const fs::path deb = s.path / ("pitchmoor_" + version + "_" + arch.output + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << pack.output;

    // Returns a control field without its trailing newlines but keeps those inside, which the
    // Description check relies on. Empty output stays empty, because npos + 1 wraps to 0.
    auto field = [&](const char* name) {
        Ran r = run({"dpkg-deb", "-f", deb.string(), name});
        return r.output.substr(0, r.output.find_last_not_of("\n") + 1);
    };
    EXPECT_EQ(field("Package"), "pitchmoor");
    EXPECT_EQ(field("Version"), version);
    EXPECT_EQ(field("Section"), "games");
    const std::string depends = field("Depends");
    for (const char* needed : {"libglfw3", "libopenal1", "libenet7", "libc6", "adduser", "fonts-terminus"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    // In a control file a line holding only a space and a dot stands for a blank line between
    // paragraphs.
    EXPECT_NE(field("Description").find("\n ."), std::string::npos) << "a synopsis and paragraphs";

    // The package's files are the install's for the prefix /usr.
    Scratch stage("deb-stage");
    ASSERT_TRUE(install("/usr", stage.path));
    Ran listing = run({"dpkg-deb", "-c", deb.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> packaged = package_files(listing.output), installed = tree(stage.path);
    // Two loops, one for each direction, so a failure names the path and the side it is missing
    // from.
    for (const std::string& path : installed) EXPECT_TRUE(packaged.count(path)) << path << " is not in the package";
    for (const std::string& path : packaged) EXPECT_TRUE(installed.count(path)) << path << " is not in the install";
    // The comparison above would also pass if both sides had moved a file, so two places are
    // pinned by name.
    EXPECT_TRUE(packaged.count("/usr/games/pitchmoor"));
    EXPECT_TRUE(packaged.count("/etc/pitchmoor/server.toml"));

    Ran control = run({"dpkg-deb", "-e", deb.string(), (s.path / "control").string()});
    ASSERT_EQ(control.status, 0) << control.output;
    // dpkg keeps an administrator's changes to files listed here on upgrade. The exact match means
    // that the server's settings are the only such file.
    EXPECT_EQ(read_file(s.path / "control/conffiles"), "/etc/pitchmoor/server.toml\n");
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        struct stat info;
        ASSERT_EQ(stat((s.path / "control" / script).c_str(), &info), 0) << script;
        // The mask drops the file type bits and leaves the permissions: the scripts must be
        // executable for dpkg to run them.
        EXPECT_EQ(info.st_mode & 0777, 0755u) << script;
    }

    Ran lint = run({"lintian", "--tag-display-limit", "0", deb.string()});
    // rfind with position 0 matches only at the start of a line, so lines beginning "E: " fail the
    // test while warnings pass.
    std::stringstream lines(lint.output);
    std::string line;
    while (std::getline(lines, line)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    // Status 2 means that lintian itself failed. Its output might then hold no "E: " line at all,
    // and the loop above would pass.
    EXPECT_NE(lint.status, 2) << "lintian could not check the package:\n" << lint.output;
}

} // namespace
