// The server's map: block edits as clients apply them, the collapse of what
// loses its support, the download image and map files.
#include "server/map.h"
#include "support/scratch_dir.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <libdeflate.h>
#include <string>
#include <vector>

namespace {

constexpr PacketColor RED = {0, 0, 200}; // blue, green, red
constexpr PacketColor GREEN = {0, 200, 0};
// The map keeps red in bits 16 to 23, while the packet lists blue first. Comparisons mask with
// 0xFFFFFF because the top byte is not part of the colour.
constexpr uint32_t RED_IN_MAP = 200u << 16;

// Each test edits its own flat map. Scenes are built with blockmap_set, which drops nothing, so
// hanging blocks can be set up in any order; only the server_map calls under test make unsupported
// blocks fall.
class ServerMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_map_flat(&map, "flat")); }
    bool solid(int x, int y, int z) { return blockmap_is_solid(&map.blocks, x, y, z); }
    // z grows downwards, so top is the smaller number and both ends are included: column(10, 10,
    // 59) sets 59, 60, 61 and 62. The default bottom rests on layer 63, which ties the column to
    // the ground.
    void column(int x, int y, int top, int bottom = 62) {
        for (int z = top; z <= bottom; z++) blockmap_set(&map.blocks, x, y, z, 0x808080);
    }
    // Both corners are included, so a single column from z 50 to 62 can give 13.
    int count_solid(int x0, int y0, int z0, int x1, int y1, int z1) {
        int n = 0;
        for (int z = z0; z <= z1; z++)
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++) n += solid(x, y, z);
        return n;
    }
    ServerMap map;
};

TEST_F(ServerMapTest, SingleBlockActions) {
    column(10, 10, 62);
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 20, 20, 63, RED), 0) << "the bottom layer stays";
    EXPECT_TRUE(solid(20, 20, 63));
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 10, 10, 62, RED), 1) << "z 62 may be destroyed";
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 10, 10, 62, RED), 0) << "air: nothing to relay";

    // Nothing touches this place, yet the build is accepted: an action reports how many blocks it
    // changed, and support is not asked for when building.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_BUILD, 30, 30, 40, RED), 1);
    EXPECT_EQ(blockmap_get_color(&map.blocks, 30, 30, 40) & 0xFFFFFF, RED_IN_MAP) << "wire colour order converted";
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_BUILD, 30, 30, 40, RED), 0) << "same block, same colour";
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_BUILD, 30, 30, 40, GREEN), 1) << "recolouring counts";

    // The first coordinates past either side of the 0..511 range, tried as x in one call and as y
    // in the other.
    for (int outside : {-1, 512}) {
        EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_BUILD, outside, 5, 40, RED), 0);
        EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 5, outside, 63, RED), 0);
    }
    EXPECT_EQ(server_map_block_action(&map, 9, 10, 10, 60, RED), 0) << "unknown action";
}

TEST_F(ServerMapTest, SpadeKeepsTheGround) {
    column(10, 10, 59); // z 62..59: heights 1..4
    // At height 2 (z 61): that block and the one above go, the ground block below stays.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_SPADE, 10, 10, 61, RED), 2 + 1);
    EXPECT_TRUE(solid(10, 10, 62));
    EXPECT_FALSE(solid(10, 10, 61));
    EXPECT_FALSE(solid(10, 10, 60));
    EXPECT_FALSE(solid(10, 10, 59)) << "left hanging, it fell";
    EXPECT_EQ(map.last_collapse, 1);

    column(20, 20, 40, 62);
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_SPADE, 20, 20, 50, RED), 3 + 9) << "z 49..51, then the 9 above";
}

TEST_F(ServerMapTest, GrenadeClearsItsCube) {
    for (int x = 98; x <= 102; x++)
        for (int y = 98; y <= 102; y++) column(x, y, 50);
    // 3 x 3 x 3 around the centre: x and y 99..101, z 54..56. The blocks above the hole, z 50..53,
    // hold on to the ring of columns at 98 and 102, so none fall.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_GRENADE, 100, 100, 55, RED), 27);
    EXPECT_EQ(count_solid(99, 99, 54, 101, 101, 56), 0);
    EXPECT_EQ(map.last_collapse, 0) << "the walls around the hole still stand";
    // Next to the ground only the layers from height 2 up go: z 61 and 60.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_GRENADE, 100, 100, 61, RED), 18);
    EXPECT_EQ(count_solid(99, 99, 62, 101, 101, 62), 9);
}

TEST_F(ServerMapTest, DetachedGroupsFallAndGroundedOnesStay) {
    // A tower on the ground with an arm at z 50 carrying a 3-block pillar
    // hanging from its end: cutting the arm drops the arm's far part and the pillar.
    column(40, 40, 50);
    for (int x = 41; x <= 44; x++) blockmap_set(&map.blocks, x, 40, 50, 0x808080);
    for (int z = 51; z <= 53; z++) blockmap_set(&map.blocks, 44, 40, z, 0x808080);
    // One block cut at x 42; then x 43 and 44 of the arm and the pillar's z 51..53 fall, five in
    // all.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 42, 40, 50, RED), 1 + 5);
    EXPECT_EQ(map.last_collapse, 5);
    EXPECT_EQ(count_solid(43, 40, 50, 44, 40, 53), 0);
    EXPECT_TRUE(solid(41, 40, 50)) << "still held by the tower";
    EXPECT_EQ(count_solid(40, 40, 50, 40, 40, 62), 13);

    // A tower whose base block is cut at height 2 falls from there up; the
    // ground block stays.
    column(60, 60, 55);
    // The column spans z 55..62. Cutting 61 leaves 55..60 without support, six blocks, while 62
    // still rests on the bottom layer.
    EXPECT_EQ(server_map_block_action(&map, BLOCK_ACTION_DESTROY, 60, 60, 61, RED), 1 + 6);
    EXPECT_TRUE(solid(60, 60, 62));
    EXPECT_EQ(count_solid(60, 60, 55, 60, 60, 61), 0);
}

TEST_F(ServerMapTest, BlockLinesFillOnlyAir) {
    column(100, 100, 60, 60); // one block in the line's way
    blockmap_set(&map.blocks, 100, 100, 60, 0x123456);
    // Five places from x 98 to 102, one of them taken, so four are filled.
    EXPECT_EQ(server_map_block_line(&map, 98, 100, 60, 102, 100, 60, RED), 4);
    EXPECT_EQ(blockmap_get_color(&map.blocks, 100, 100, 60) & 0xFFFFFF, 0x123456u) << "existing blocks keep their colour";
    EXPECT_EQ(count_solid(98, 100, 60, 102, 100, 60), 5);
    EXPECT_EQ(server_map_block_line(&map, 98, 100, 60, 102, 100, 60, RED), 0) << "nothing left to fill";
    // A line from a block to itself places (or recolours) that block.
    EXPECT_EQ(server_map_block_line(&map, 100, 100, 60, 100, 100, 60, GREEN), 1);
    EXPECT_EQ(blockmap_get_color(&map.blocks, 100, 100, 60) & 0xFFFFFF, 200u << 8);
}

TEST_F(ServerMapTest, ImageDecodesToTheMapAndFollowsEdits) {
    column(5, 5, 30);
    std::shared_ptr<const MapImage> first = server_map_image(&map);
    EXPECT_EQ(server_map_image(&map), first) << "no edit: the same image";
    server_map_block_action(&map, BLOCK_ACTION_BUILD, 7, 8, 20, RED);
    // first is still held here, so its image stays alive and the new one cannot turn up at the
    // same address; comparing the pointers really tells two images apart.
    std::shared_ptr<const MapImage> second = server_map_image(&map);
    ASSERT_NE(second, first);
    EXPECT_NE(second->crc32, first->crc32) << "an edited map must not match a cached copy of the old one";

    std::vector<uint8_t> vxl;
    ASSERT_TRUE(map_image_inflate(*second, &vxl));
    // The checksum covers the unpacked map data, not the compressed bytes that are downloaded.
    EXPECT_EQ(second->crc32, libdeflate_crc32(0, vxl.data(), vxl.size()));
    BlockMap decoded{};
    ASSERT_EQ(blockmap_create(&decoded, 512, 512, 64, vxl.data(), vxl.size()), 1);
    EXPECT_TRUE(blockmap_is_solid(&decoded, 7, 8, 20));
    EXPECT_EQ(blockmap_get_color(&decoded, 7, 8, 20) & 0xFFFFFF, RED_IN_MAP);
    // z 30..62 makes 33, and the bottom layer is the 34th. This counts in the server's map; the
    // loop below compares the decoded copy with it layer by layer.
    EXPECT_EQ(count_solid(5, 5, 0, 5, 5, 63), 34);
    for (int z = 0; z < 64; z++) EXPECT_EQ(blockmap_is_solid(&decoded, 5, 5, z), solid(5, 5, z)) << z;
    blockmap_free(&decoded);
}

TEST_F(ServerMapTest, GroundSearchSkipsWater) {
    int x, y, z;
    server_map_find_ground(&map, 100, 100, 10, &x, &y, &z);
    EXPECT_EQ(z, 63) << "all water: the point itself";
    column(104, 97, 50);
    // The column lies 4 and 3 blocks away from the point, within the reach of 10.
    server_map_find_ground(&map, 100, 100, 10, &x, &y, &z);
    EXPECT_EQ(x, 104);
    EXPECT_EQ(y, 97);
    EXPECT_EQ(z, 50);
    // Outside the map there is no surface, and the answer is 64, one past the deepest layer.
    EXPECT_EQ(server_map_surface_z(&map, -1, 0), 64);
}

TEST_F(ServerMapTest, MapFiles) {
    const ScratchDir dir("pm_server_map");
    column(3, 4, 20);
    std::string good = (dir / "hill.vxl").string();
    ASSERT_GT(blockmap_write_file(&map.blocks, good.c_str()), 0u);

    ServerMap loaded;
    std::string error;
    ASSERT_TRUE(server_map_load(&loaded, good.c_str(), &error)) << error;
    // The name is the file's name without folder and extension.
    EXPECT_EQ(loaded.name, "hill");
    EXPECT_TRUE(blockmap_is_solid(&loaded.blocks, 3, 4, 20));
    EXPECT_EQ(server_map_image(&loaded)->crc32, server_map_image(&map)->crc32);

    // A map author's floating structures stay as they are; the log counts them.
    blockmap_set(&map.blocks, 40, 40, 10, 0x808080);
    blockmap_set(&map.blocks, 41, 40, 10, 0x808080);
    // The column at (3, 4) spans z 20..62, so this block shares a face with it and is not counted.
    // The floating ones are the pair at (40..41, 40, 10) and the single block at (200, 300, 5): 3
    // blocks in 2 pieces.
    blockmap_set(&map.blocks, 3, 5, 30, 0x808080); // held by the column beside it
    blockmap_set(&map.blocks, 200, 300, 5, 0x808080);
    std::string floating = (dir / "floating.vxl").string();
    ASSERT_GT(blockmap_write_file(&map.blocks, floating.c_str()), 0u);
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    log_set_file(log);
    ServerMap authored;
    ASSERT_TRUE(server_map_load(&authored, floating.c_str(), &error)) << error;
    // The log must let go of the file before it is closed below. The rewind is needed as well,
    // since a stream just written to has to be repositioned before it is read.
    log_set_file(nullptr);
    std::rewind(log);
    char text[4096] = {0};
    std::string logged(text, std::fread(text, 1, sizeof text - 1, log));
    std::fclose(log);
    EXPECT_NE(logged.find("3 blocks in 2 pieces"), std::string::npos) << logged;
    EXPECT_TRUE(blockmap_is_solid(&authored.blocks, 40, 40, 10));

    // A truncated file, another size and no file at all are refused; the map stays.
    std::vector<uint8_t> bytes(std::filesystem::file_size(good));
    FILE* f = std::fopen(good.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::string cut = (dir / "cut.vxl").string();
    f = std::fopen(cut.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size() - 100, f);
    std::fclose(f);
    BlockMap small{};
    ASSERT_EQ(blockmap_create(&small, 256, 256, 64, nullptr, 0), 1);
    std::string other = (dir / "small.vxl").string();
    blockmap_write_file(&small, other.c_str());
    blockmap_free(&small);
    // loaded still holds the hill map from above, so its name shows that a refused load changes
    // nothing. The error is cleared each round so that every refusal has to give its own message.
    for (const std::string& path : {cut, other, (dir / "missing.vxl").string()}) {
        error.clear();
        EXPECT_FALSE(server_map_load(&loaded, path.c_str(), &error)) << path;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(loaded.name, "hill");
    }
}

} // namespace
