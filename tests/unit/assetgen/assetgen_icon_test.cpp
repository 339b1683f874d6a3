// The desktop icon: one square PNG per theme size, a rounded tile (clear
// corners, opaque middle), and the build's copy is what the generator makes.

#include "assetgen.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Generates the icons into a temporary directory, then takes the sizes in ICON_SIZES one by one.
// For a size it loads the fresh PNG and the one under PM_ICON_DIR, compares their bytes, and
// decodes the fresh one to check dimensions, two opposite corners and the centre. A byte mismatch
// is only an EXPECT, so the pixel checks still run on a stale build.
TEST(AssetgenIcon, EverySizeIsARoundedTileAndTheBuildHasTheSame) {
    std::string pattern = (fs::temp_directory_path() / "assetgen-icons-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path fresh(pattern);
    ASSERT_TRUE(icons_write(fresh.string()));
    for (int size : ICON_SIZES) {
        SCOPED_TRACE(size);
        const std::string rel = std::to_string(size) + "x" + std::to_string(size) + "/apps/pitchmoor.png";
        std::vector<unsigned char> made, built, px;
        ASSERT_EQ(lodepng::load_file(made, (fresh / rel).string()), 0u);
        ASSERT_EQ(lodepng::load_file(built, std::string(PM_ICON_DIR) + "/" + rel), 0u);
        EXPECT_TRUE(made == built) << "the build's icon is stale";
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng::decode(px, w, h, made), 0u);
        ASSERT_EQ(w, unsigned(size));
        ASSERT_EQ(h, unsigned(size));
        // lodepng decodes to 8-bit RGBA by default, so alpha is the fourth byte of a pixel: with w
        // = 16, pixel (1, 2) reads byte (2 * 16 + 1) * 4 + 3 = 135.
        auto alpha = [&](unsigned x, unsigned y) { return px[(y * w + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(w - 1, h - 1), 0);
        EXPECT_EQ(alpha(w / 2, h / 2), 255);
    }
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
}

} // namespace
