// Saving the map while the game goes on: the map lock is held only while the
// map is copied, not while it is encoded and written, and the file appears
// under its name whole.

#include "core/chat.h"
#include "world/map.h"
#include "world/map_save.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(MapSave, EditsWaitOnlyForTheCopyNotForTheWrite) {
    const ScratchDir dir("pm-map-save", true);
    ASSERT_FALSE(dir.path().empty());
    std::filesystem::create_directory(dir / "vxl");
    map_init();
    {
        // Many spans and colours, so that encoding and writing take a while.
        std::unique_lock<std::shared_mutex> guard(map_lock);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++)
                for (int z = 10 + (x * 7 + y * 3) % 9; z < 62; z += 3)
                    blockmap_set(&block_map, x, y, z, static_cast<uint32_t>(x * 977 + y * 131 + z));
    }

    // An edit's wait for the write lock, again and again while the save runs.
    std::atomic<bool> done{false};
    double save_seconds = 0;
    char path[64] = "";
    std::thread saver([&] {
        const auto start = Clock::now();
        map_save(path, sizeof path);
        save_seconds = seconds_since(start);
        done = true;
    });
    double longest_wait = 0;
    int edits = 0;
    while (!done) {
        const auto start = Clock::now();
        {
            std::unique_lock<std::shared_mutex> guard(map_lock);
            blockmap_set(&block_map, 5, 5, 5, 0x123456);
        }
        longest_wait = std::max(longest_wait, seconds_since(start));
        edits++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    saver.join();

    EXPECT_GT(edits, 5);
    EXPECT_LT(longest_wait, save_seconds / 2) << "an edit waited " << longest_wait << " s of a " << save_seconds
                                              << " s save";
    EXPECT_EQ(std::string(chat_history[CHAT_MESSAGES][0].text), std::string("Saved map as ") + path);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "vxl"))
        names.push_back("vxl/" + entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{path}) << "nothing but the map itself";

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BlockMap saved{};
    ASSERT_EQ(blockmap_create(&saved, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              1);
    EXPECT_EQ(blockmap_get_color(&saved, 300, 200, 10 + (300 * 7 + 200 * 3) % 9) & 0xFFFFFF,
              static_cast<uint32_t>(300 * 977 + 200 * 131 + 10 + (300 * 7 + 200 * 3) % 9) & 0xFFFFFF);
    blockmap_free(&saved);
}

} // namespace
