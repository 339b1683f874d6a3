// Offline map viewing as a player does it: the program started with a map file,
// then driven through its own window callbacks (keys, mouse), looked at through
// its own screenshot key. These tests capture and move the pointer, so they run
// alone on the display (RUN_SERIAL).
#include "app/app.h"
#include "app/window.h"
#include "core/config.h"
#include "core/keys.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/player.h"
#include "mapgen/mapgen.h"
#include "net/handlers.h"
#include "protocol/protocol.h"
#include "render/chunk.h"
#include "render/screen.h"
#include "support/running_app.h"
#include "ui/screens.h"
#include "world/blocks.h"
#include "world/map.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using app_test::Picture;

// How many pixels of the picture are not the sky (fog) colour.
int non_sky_pixels(const Picture& p) {
    int count = 0;
    for (unsigned y = 0; y < p.height; y += 4)
        for (unsigned x = 0; x < p.width; x += 4) {
            const unsigned char* c = p.at(x, y);
            if (std::abs(c[0] - 127) + std::abs(c[1] - 232) + std::abs(c[2] - 255) > 30) count++;
        }
    return count;
}

int differing_pixels(const Picture& a, const Picture& b) {
    int count = 0;
    for (unsigned i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4 * 7)
        if (std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) +
                std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 24)
            count++;
    return count;
}

// The program in a scratch run directory that also holds a generated terrain map.
class RunningGame : public app_test::RunningApp {
  protected:
    void prepare_with_map() {
        prepare();
        BlockMap generated;
        ASSERT_TRUE(mapgen_generate(&generated, "terrain", 7));
        ASSERT_GT(blockmap_write_file(&generated, "terrain.vxl"), 0u);
        blockmap_free(&generated);
    }
};

class OfflineViewing : public RunningGame {
  protected:
    void SetUp() override {
        prepare_with_map();
        ASSERT_NO_FATAL_FAILURE(start_with("terrain.vxl"));
        ASSERT_EQ(screen_active, &screen_ingame);
    }
};

} // namespace

TEST_F(OfflineViewing, WalksThroughTheMapInFirstPersonAndFliesWithTheFreeCamera) {
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    // Let the workers mesh the map and the player fall onto the ground.
    // Let the workers mesh the map and the player fall from the top of the map
    // onto the ground (about three seconds).
    Player& local = players[local_player_id];
    frames_for(1.0);
    for (int i = 0; i < 100 && local.in_air; i++) frames_for(0.1);
    ASSERT_TRUE(local.alive);
    EXPECT_FALSE(local.in_air) << "the player should stand on the terrain";
    Picture before = screenshot();
    keep(before, "offline-before.png");
    ASSERT_EQ(before.width, 800u);
    EXPECT_GT(non_sky_pixels(before), 2000) << "the map should be visible in first person";

    // Turn a little with the mouse, then walk forward for two seconds.
    double cx = 0, cy = 0;
    glfwGetCursorPos(window, &cx, &cy);
    window_on_cursor_position(window, cx, cy);
    main_frame();
    float yaw = camera.yaw;
    window_on_cursor_position(window, cx + 300, cy);
    main_frame();
    EXPECT_GT(std::fabs(camera.yaw - yaw), 0.3f) << "moving the mouse turns the view";
    Vec3f start = local.position;
    key(GLFW_KEY_W, GLFW_PRESS);
    frames_for(2.0);
    key(GLFW_KEY_W, GLFW_RELEASE);
    frames_for(0.5);
    float walked = std::hypot(local.position.x - start.x, local.position.z - start.z);
    EXPECT_GT(walked, 4.0f) << "walking two seconds should cover several blocks";
    EXPECT_FALSE(local.in_air);
    // Standing on solid ground: the block below the feet is solid.
    int below = static_cast<int>(std::floor(63.0f - local.position.y + 2.3f));
    EXPECT_TRUE(map_is_solid(static_cast<int>(local.position.x), static_cast<int>(local.position.z), below));
    Picture after = screenshot();
    keep(after, "offline-after.png");
    EXPECT_GT(differing_pixels(before, after), 500) << "the view should have moved";

    // F3: the free camera flies, the player stays where it is.
    tap(GLFW_KEY_F3);
    EXPECT_EQ(camera.mode, CAM_FREE);
    Vec3f body = local.position;
    Vec3f eye = camera.position;
    key(GLFW_KEY_SPACE, GLFW_PRESS);
    frames_for(1.0);
    key(GLFW_KEY_SPACE, GLFW_RELEASE);
    EXPECT_GT(camera.position.y - eye.y, 10.0f) << "the free camera rises at 32 blocks per second";
    // The body only drifts out the last of its walking speed.
    EXPECT_NEAR(local.position.x, body.x, 0.25f);
    EXPECT_NEAR(local.position.z, body.z, 0.25f);
    keep(screenshot(), "offline-free-camera.png");
}

namespace {
std::string run_and_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

long long info_value(const std::string& info, const std::string& key) {
    std::size_t at = info.find(key + ": ");
    return at == std::string::npos ? -1 : std::atoll(info.c_str() + at + key.size() + 2);
}
} // namespace

TEST_F(OfflineViewing, TheSaveMapKeyWritesTheMapInMemory) {
    frames_for(0.5);
    long long solid = 0, coloured = 0;
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        uint32_t words = (block_map.width * block_map.height * block_map.depth + 31) / 32;
        for (uint32_t i = 0; i < words; i++) solid += __builtin_popcount(block_map.solid[i]);
        uint32_t chunks = ((block_map.width + 15) / 16) * ((block_map.height + 15) / 16);
        for (uint32_t i = 0; i < chunks; i++) coloured += block_map.chunks[i].count;
    }
    fs::remove_all("vxl");
    fs::create_directory("vxl");
    tap(GLFW_KEY_F9);
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator("vxl")) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);

    std::string info = run_and_capture(std::string(PM_RUN_DIR) + "/pitchmoor-map info " + saved[0].string());
    EXPECT_EQ(info_value(info, "solid_blocks"), solid) << info;
    EXPECT_EQ(info_value(info, "coloured_entries"), coloured) << info;
    EXPECT_GT(solid, 262144);
}

// The server's block action as the network hands it over: the base of a
// pillar destroyed, the rest left hanging. The program's own worker detaches
// it and the frame loop lets it fall until it shatters into debris.
TEST_F(OfflineViewing, APillarCutFreeFallsAndShattersIntoDebris) {
    const int x = 256, y = 256;
    int top = 0;
    while (top < MAP_BOTTOM && !map_is_solid(x, y, top)) top++;
    ASSERT_GE(top, 8);
    for (int z = top - 1; z >= top - 4; z--) block_set(x, height_from_map_z(z), y, 0x0000FF);
    frames_for(0.2);
    const unsigned particles_before = particle_list.count;

    const PacketBlockAction cut{0, BLOCK_ACTION_DESTROY, x, y, top - 1};
    std::vector<uint8_t> bytes = packet_to_bytes(cut);
    read_PacketBlockAction(bytes.data() + 1, bytes.size() - 1);
    EXPECT_FALSE(map_is_solid(x, y, top - 1));
    EXPECT_EQ(particle_list.count, particles_before + 8) << "the destroyed block's debris";

    bool fell = false;
    int shards = -1;
    const double deadline = window_time_precise() + 20.0;
    while (window_time_precise() < deadline) {
        const float before = window_time();
        main_frame();
        std::lock_guard<std::mutex> guard(falling_blocks.lock);
        if (falling_blocks.count > 0) fell = true;
        if (fell && falling_blocks.count == 0) {
            std::lock_guard<std::mutex> particles(particle_list.lock);
            shards = 0;
            for (unsigned i = 0; i < particle_list.count; i++) shards += particle_list.elements[i].created >= before;
            break;
        }
    }
    EXPECT_TRUE(fell) << "the three blocks above the cut should fall as a group";
    EXPECT_EQ(shards, 6) << "two pieces of debris per block when the group comes to rest";
    for (int z = top - 4; z <= top - 2; z++) EXPECT_FALSE(map_is_solid(x, y, z)) << z;
    EXPECT_TRUE(map_is_solid(x, y, top)) << "the ground stays";
}

TEST_F(RunningGame, TheBrowserOpensAMapFileTypedIntoItsAddressBox) {
    prepare_with_map();
    start();
    frames_for(0.3);
    Picture browser = screenshot();
    keep(browser, "browser.png");
    // The current tab's label is drawn in yellow.
    EXPECT_GT(browser.count_near(255, 255, 0), 20);

    // Click into the address box (below the news row), type the path, press Enter.
    click(static_cast<int>(settings.xres * 0.3), static_cast<int>(settings.yres * 0.37));
    for (const char* c = "terrain.vxl"; *c; c++) window_on_character(window, static_cast<unsigned char>(*c));
    frame();
    Picture typed = screenshot();
    keep(typed, "browser-typed.png");
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(screen_active, &screen_ingame);
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    EXPECT_EQ(window_cursor_mode(), CURSOR_DISABLED);
}
