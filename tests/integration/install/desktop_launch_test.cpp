// The program started the way the desktop starts it from its menu entry
// ("pitchmoor %u"): a kro:// address as it is, without the leading character
// the command line's own form has, and a map file as a file:// address.
#include "support/running_app.h"

#include "blockmap/blockmap.h"
#include "mapgen/mapgen.h"
#include "net/network.h"
#include "scripted_server.h"

namespace {

class DesktopLaunch : public app_test::RunningApp {
  protected:
    void TearDown() override { network_disconnect(); }
};

TEST_F(DesktopLaunch, AKroAddressConnects) {
    ScriptedServer server;
    ASSERT_TRUE(server.ok());
    prepare();
    ASSERT_NO_FATAL_FAILURE(start_with(server.address()));
    EXPECT_EQ(screen_active, &screen_ingame);
    EXPECT_TRUE(network_connected());
    EXPECT_FALSE(server.connect_versions().empty());
}

TEST_F(DesktopLaunch, AFileAddressOpensTheMap) {
    prepare();
    BlockMap map{};
    ASSERT_TRUE(mapgen_generate(&map, "flat", 1));
    ASSERT_GT(blockmap_write_file(&map, "a map.vxl"), 0u);
    blockmap_free(&map);
    // Escaped as a file manager escapes it.
    ASSERT_NO_FATAL_FAILURE(start_with("file://" + dir.string() + "/a%20map.vxl"));
    EXPECT_EQ(screen_active, &screen_ingame);
}

} // namespace
