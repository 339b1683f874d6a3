// The generator as a whole: two runs write the same bytes, the build's run
// directory holds what the current generator makes, and bad input fails with
// a message instead of half-written data.

#include "assetgen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the generator into temporary directories and compares the results as maps from relative
// path to file bytes. tree() takes those snapshots, TempDir owns an output directory for the
// length of a scope, and options_for() joins it with the build's two fonts. The tests hold two
// runs against each other and against PM_RUN_DIR, the copied fonts against their sources, and
// failed runs against what they may leave behind.
std::map<std::string, std::vector<char>> tree(const fs::path& root) {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), root).string();
        FILE* f = std::fopen(entry.path().c_str(), "rb");
        std::vector<char> bytes(static_cast<size_t>(entry.file_size()));
        if (f) {
            size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
            // A short read shrinks the buffer, so it shows as a size difference and not as
            // trailing zeros.
            bytes.resize(n);
            std::fclose(f);
        }
        files[rel] = std::move(bytes);
    }
    return files;
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "assetgen-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside pattern itself. On failure the path stays empty,
        // which the destructor takes as nothing to remove.
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

AssetgenOptions options_for(const fs::path& out) {
    return {out.string(), PM_FONT_FIXEDSYS, PM_FONT_TERMINAL};
}

TEST(AssetgenRun, TwoRunsWriteTheSameFilesAsTheBuild) {
    TempDir a, b;
    ASSERT_TRUE(assetgen_run(options_for(a.path)));
    ASSERT_TRUE(assetgen_run(options_for(b.path)));
    auto first = tree(a.path), second = tree(b.path);
    // 93 files: the last two terms are the 41 sounds and the 2 fonts. A generator that gains or
    // loses an output needs this sum changed.
    EXPECT_EQ(first.size(), 21u + 29u + 41u + 2u);
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        // Checked before second[name], which would insert an empty entry for an unknown name.
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_TRUE(bytes == second[name]) << name << " differs between runs";
    }
    // The run directory of this build carries the same data.
    for (const auto& [name, bytes] : first) {
        // Only the file's own folder is read, so kv6/block.kv6 is looked up as block.kv6 in
        // PM_RUN_DIR/kv6 and other contents of the run directory don't matter. A file that is
        // absent there comes back as an empty vector.
        std::vector<char> built = tree(fs::path(PM_RUN_DIR) / fs::path(name).parent_path())[fs::path(name).filename().string()];
        EXPECT_TRUE(built == bytes) << name << " in the run directory is stale or missing";
    }
}

TEST(AssetgenRun, FontsAreCopiedUnchanged) {
    auto fonts = tree(fs::path(PM_RUN_DIR) / "fonts");
    auto source = [](const char* path) { return tree(fs::path(path).parent_path())[fs::path(path).filename().string()]; };
    EXPECT_TRUE(fonts["Fixedsys.ttf"] == source(PM_FONT_FIXEDSYS));
    EXPECT_TRUE(fonts["Terminal.ttf"] == source(PM_FONT_TERMINAL));
    // Two failed lookups would compare equal as empty vectors; this rules that out for
    // Fixedsys.ttf.
    EXPECT_FALSE(fonts["Fixedsys.ttf"].empty());
}

TEST(AssetgenRun, BadInputFailsWithoutPartialFiles) {
    TempDir good;
    ASSERT_TRUE(assetgen_run(options_for(good.path)));
    // A freshly written model serves as a file that exists and can be read but is no font, unlike
    // the missing path in the first case.
    const std::string not_a_font = (good.path / "kv6/block.kv6").string();
    struct Case {
        const char* what;
        std::string fixedsys, terminal, missing;
    };
    const Case cases[] = {
        {"missing font", PM_FONT_FIXEDSYS, "/nonexistent/font.ttf", "fonts/Terminal.ttf"},
        {"not a font", not_a_font, PM_FONT_TERMINAL, "fonts/Fixedsys.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EXPECT_FALSE(assetgen_run({dir.path.string(), c.fixedsys, c.terminal}));
        EXPECT_FALSE(fs::exists(dir.path / c.missing));
        for (const auto& [name, bytes] : tree(dir.path)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    // An output folder that cannot be created (its parent is a file), or none.
    EXPECT_FALSE(assetgen_run(options_for(fs::path(not_a_font) / "out")));
    EXPECT_FALSE(assetgen_run(options_for("")));
}

} // namespace
