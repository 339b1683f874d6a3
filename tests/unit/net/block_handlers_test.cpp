// The block-edit packets through the real dispatch: what the sender builds
// takes its colour, and a payload too short for its record leaves the map as
// it was. What the edits themselves do is the world's (unit/world).

#include "unit/net/net_test_world.h"

#include "world/blocks.h"

using net_test::HandlerTest;

namespace {

// The map's colour of a cell without its fourth byte (red in bits 16-23).
uint32_t map_color_at(int x, int y, int z) {
    return map_get_color(x, y, z) & 0xFFFFFF;
}

TEST_F(HandlerTest, BlocksAreBuiltInTheSendersColour) {
    const uint8_t seven[3] = {0x10, 0x20, 0x30}, four[3] = {0x40, 0x50, 0x60}; // red, green, blue
    std::memcpy(players[7].color, seven, 3);
    std::memcpy(players[4].color, four, 3);

    feed(PacketBlockAction{7, BLOCK_ACTION_BUILD, 100, 120, 40});
    ASSERT_TRUE(map_is_solid(100, 120, 40));
    EXPECT_EQ(map_color_at(100, 120, 40), 0x102030u);

    feed(PacketBlockLine{4, 100, 121, 40, 103, 121, 40});
    for (int x = 100; x <= 103; x++) {
        ASSERT_TRUE(map_is_solid(x, 121, 40)) << x;
        EXPECT_EQ(map_color_at(x, 121, 40), 0x405060u) << x;
    }
}

TEST_F(HandlerTest, ShortBlockEditsChangeNoBlock) {
    block_set(10, height_from_map_z(50), 12, 0x808080);
    const std::vector<uint8_t> action = packet_to_bytes(PacketBlockAction{1, BLOCK_ACTION_DESTROY, 10, 12, 50});
    const std::vector<uint8_t> line = packet_to_bytes(PacketBlockLine{1, 10, 12, 49, 10, 12, 49});
    // The id byte and all but the last byte of the record.
    feed_bytes({action.begin(), action.end() - 1});
    feed_bytes({line.begin(), line.end() - 1});
    EXPECT_TRUE(map_is_solid(10, 12, 50)) << "not destroyed";
    EXPECT_FALSE(map_is_solid(10, 12, 49)) << "not built";

    // Whole, the same packets do their work.
    feed_bytes(action);
    feed_bytes(line);
    EXPECT_FALSE(map_is_solid(10, 12, 50));
    EXPECT_TRUE(map_is_solid(10, 12, 49));
}

} // namespace
