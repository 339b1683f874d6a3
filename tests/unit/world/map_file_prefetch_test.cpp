// A map file read and decoded ahead (while the window opens): what it puts in
// place is what decoding the file's bytes then would have put, whole or
// damaged; an unreadable file leaves the map as it was; a prefetch is taken
// only for its own file, and once.

#include "world/map.h"

#include "support/map_bytes.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

// The map as VXL bytes, to compare two maps whole.
std::vector<uint8_t> map_now() {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return map_bytes::vxl(&block_map);
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A 512 x 512 map with some relief: a few coloured pillars and a pit.
std::vector<uint8_t> sample_map_bytes() {
    BlockMap map{};
    blockmap_create(&map, 512, 512, 64, nullptr, 0);
    for (int k = 0; k < 40; k++)
        for (int z = 30; z < 63; z++) blockmap_set(&map, 7 + k * 12, 300 - k * 5, z, 0x7f102030u + static_cast<uint32_t>(k));
    for (int z = 63; z > 40; z--) blockmap_remove(&map, 200, 200, z);
    std::vector<uint8_t> bytes = map_bytes::vxl(&map);
    blockmap_free(&map);
    return bytes;
}

TEST(MapFilePrefetch, PutsInPlaceWhatDecodingTheFileThenWouldHave) {
    const ScratchDir dir("pm-map-prefetch");
    ASSERT_FALSE(dir.path().empty());
    const std::vector<uint8_t> whole = sample_map_bytes();
    struct Case {
        const char* name;
        size_t kept; // bytes of the map written to the file
        MapFilePrefetch expected;
    } cases[] = {
        {"whole", whole.size(), MapFilePrefetch::WHOLE},
        // Ends inside a span: the columns before it decoded, the rest solid.
        {"cut short", whole.size() / 2 + 3, MapFilePrefetch::DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(c.kept));
        const std::string path = (dir / (std::string(c.name) + ".vxl")).string();
        ASSERT_TRUE(write_bytes(path, bytes));

        map_init();
        const bool replaced_whole = map_replace(bytes.data(), bytes.size()) != 0;
        EXPECT_EQ(replaced_whole, c.expected == MapFilePrefetch::WHOLE);
        const std::vector<uint8_t> expected = map_now();

        map_init();
        const uint32_t generation = map_generation.load();
        map_file_prefetch(path.c_str());
        EXPECT_EQ(map_file_install_prefetched(path.c_str()), c.expected);
        EXPECT_EQ(map_generation.load(), generation + 1) << "work begun on the old map is not applied to this one";
        EXPECT_TRUE(map_now() == expected);
        // Taken once: a later opening of the file reads it anew.
        EXPECT_EQ(map_file_install_prefetched(path.c_str()), MapFilePrefetch::NONE);
    }
}

TEST(MapFilePrefetch, AnUnreadableFileOrAnotherFilesPrefetchLeavesTheMapAlone) {
    const ScratchDir dir("pm-map-prefetch");
    ASSERT_FALSE(dir.path().empty());
    map_init();
    const std::vector<uint8_t> empty_map = map_now();

    const std::string missing = (dir / "missing.vxl").string();
    map_file_prefetch(missing.c_str());
    EXPECT_EQ(map_file_install_prefetched(missing.c_str()), MapFilePrefetch::UNREADABLE);
    EXPECT_TRUE(map_now() == empty_map);

    const std::string path = (dir / "a.vxl").string();
    ASSERT_TRUE(write_bytes(path, sample_map_bytes()));
    map_file_prefetch(path.c_str());
    EXPECT_EQ(map_file_install_prefetched((dir / "b.vxl").string().c_str()), MapFilePrefetch::NONE);
    EXPECT_TRUE(map_now() == empty_map);
    // A start that ends before the file is installed: joined and freed.
    map_file_prefetch_join();
    EXPECT_EQ(map_file_install_prefetched(path.c_str()), MapFilePrefetch::NONE);
    EXPECT_TRUE(map_now() == empty_map);
}

} // namespace
