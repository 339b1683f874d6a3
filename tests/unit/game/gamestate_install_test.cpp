// Putting an arrived map in play, for whole and for damaged data: the map, the
// re-meshing, the loading flag, the player and the camera.

#include "unit/game/player_test_world.h"

#include "game/gamestate.h"

#include <vector>

namespace {

int remeshes = 0;

class InstallMapTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        remeshes = 0;
        gamestate_remesh_all = [] { remeshes++; };
    }
    void TearDown() override {
        gamestate_remesh_all = nullptr;
        gamestate.map_loading = 0;
        WorldTest::TearDown();
    }
};

TEST_F(InstallMapTest, WholeAndDamagedDataAreBothPutInPlay) {
    BlockMap source{};
    ASSERT_EQ(blockmap_create(&source, 512, 512, 64, nullptr, 0), 1);
    blockmap_set(&source, 100, 200, 40, 0x123456);
    std::vector<uint8_t> data(blockmap_encode_bound(&source));
    size_t length = 0;
    blockmap_encode(&source, data.data(), &length);
    blockmap_free(&source);

    struct Case {
        const char* name;
        size_t length;
        bool whole;
    } cases[] = {
        {"whole", length, true},
        // Two bytes short: the last column's last span is cut; the block lies
        // in a column long before it.
        {"damaged", length - 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map_init();
        remeshes = 0;
        gamestate.map_loading = 1;
        Player& local = spawn(local_player_id, {10.0f, 20.0f, 30.0f});
        local.velocity = {1.0f, 1.0f, 1.0f};
        camera.mode = CAM_FREE;

        EXPECT_EQ(gamestate_install_map(data.data(), c.length), c.whole);
        EXPECT_TRUE(map_is_solid(100, 200, 40));
        EXPECT_FALSE(map_is_solid(100, 200, 39));
        EXPECT_EQ(remeshes, 1);
        EXPECT_EQ(gamestate.map_loading, 0);
        EXPECT_EQ(local.position.x, 256.0f);
        EXPECT_EQ(local.position.y, 63.0f);
        EXPECT_EQ(local.position.z, 256.0f);
        EXPECT_EQ(local.smooth_pos.y, 63.0f);
        EXPECT_EQ(local.velocity.x, 0.0f);
        EXPECT_EQ(local.velocity.y, 0.0f);
        EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    }
}

} // namespace
