// The records the handlers keep, taken into a keyframe and put back: players,
// sides and scores, the local inventory, the lines on screen with their ages,
// and the map, of which only the changed columns are reported for re-meshing.

#include "core/chat.h"
#include "core/notification.h"
#include "game/client_state.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/demo.h"
#include "core/coords.h"
#include "world/blocks.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

namespace {

// Fills the client's global records, takes them into a keyframe with demo_state_capture, and
// checks what demo_state_restore puts back. The map travels beside the keyframe as the bytes
// map_vxl encodes, and restore is given both. As the records are global, each test starts with
// map_init and client_state_reset. This set gathers the columns reported through
// block_hooks.column_changed, which the first test uses to tell a partial map update from a full
// one.
std::set<std::pair<int, int>> changed_columns;

// Sizes the buffer by the encoder's upper bound, then trims it to the length reported in n. The
// shared lock is held throughout, so the map cannot change between sizing and encoding.
std::vector<uint8_t> map_vxl() {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    std::vector<uint8_t> out(blockmap_encode_bound(&block_map));
    size_t n = 0;
    blockmap_encode(&block_map, out.data(), &n);
    out.resize(n);
    return out;
}

TEST(DemoState, AKeyframeBringsBackWhatTheHandlersKept) {
    map_init();
    client_state_reset();
    block_hooks.column_changed = [](int x, int y) { changed_columns.insert({x, y}); };

    local_player_id = 4;
    Player& p = players[9];
    p.connected = p.alive = 1;
    p.team = TEAM_B;
    p.weapon = WEAPON_SHOTGUN;
    p.kills = 12;
    std::strcpy(p.name, "Nine");
    p.position = {100.5f, 20.25f, 300.75f};
    p.velocity = {0.1f, -0.2f, 0.3f};
    p.look_dir = {0, 0, 1};
    std::strcpy(gamestate.teams[1].name, "Reds");
    gamestate.teams[1].red = 200;
    gamestate.ctf_state.score[1] = 3;
    gamestate.fog_color[0] = 0.2f;
    local_player.health = 42;
    local_player.blocks = 7;
    const float now = 500.0f;
    chat_add(CHAT_EVENTS, 255, "Nine killed Four (Shotgun)");
    // Backdated to 497, so the capture at 500 sees a line three seconds old; restoring at 900 must
    // therefore give 897.
    chat_history[CHAT_EVENTS][0].time = now - 3.0f;
    notification_show("Reds Team Wins!", 255, 5.0f);
    notification.start = now - 1.0f;
    const DemoKeyframe k = demo_state_capture(now);
    std::vector<uint8_t> vxl = map_vxl();

    // Everything else changes, and a block goes.
    client_state_reset();
    // The arguments are x, height, map y: the column that changes is (300, 301), and height 20 has
    // to be converted to a map z for the check below.
    block_set(300, 20, 301, 0xFF0000);
    // Drops whatever the edit itself reported, so the set ends up with the restore's own reports.
    changed_columns.clear();

    ASSERT_TRUE(demo_state_restore(k, vxl.data(), vxl.size(), 900.0f));
    EXPECT_EQ(local_player_id, 4);
    const Player& q = players[9];
    EXPECT_TRUE(q.connected && q.alive);
    EXPECT_EQ(q.team, TEAM_B);
    EXPECT_EQ(q.weapon, WEAPON_SHOTGUN);
    EXPECT_EQ(q.kills, 12);
    EXPECT_STREQ(q.name, "Nine");
    EXPECT_FLOAT_EQ(q.position.x, 100.5f);
    EXPECT_FLOAT_EQ(q.position.y, 20.25f);
    EXPECT_FLOAT_EQ(q.position.z, 300.75f);
    EXPECT_FLOAT_EQ(q.velocity.y, -0.2f);
    // Nothing above sets smooth_pos, so restore has to start it at the restored position.
    EXPECT_FLOAT_EQ(q.smooth_pos.x, 100.5f);
    EXPECT_STREQ(gamestate.teams[1].name, "Reds");
    EXPECT_EQ(gamestate.teams[1].red, 200);
    EXPECT_EQ(gamestate.ctf_state.score[1], 3);
    // One byte step of colour is 1/255, about 0.0039, so a channel off by a whole step would still
    // fail.
    EXPECT_NEAR(gamestate.fog_color[0], 0.2f, 0.003f);
    EXPECT_EQ(local_player.health, 42);
    EXPECT_EQ(local_player.blocks, 7);
    EXPECT_STREQ(chat_history[CHAT_EVENTS][0].text, "Nine killed Four (Shotgun)");
    EXPECT_FLOAT_EQ(chat_history[CHAT_EVENTS][0].time, 897.0f) << "three seconds old, as then";
    EXPECT_STREQ(notification.text, "Reds Team Wins!");
    EXPECT_FLOAT_EQ(notification.start, 899.0f);
    EXPECT_FALSE(map_is_solid(300, 301, map_z_from_height(20))) << "the map as it was";
    EXPECT_EQ(changed_columns, (std::set<std::pair<int, int>>{{300, 301}})) << "only the changed column re-meshes";
    // The hook is global and would go on recording during later tests.
    block_hooks.column_changed = nullptr;
}

// A keyframe is read from a file anyone may hand over: what could not come
// from a game is left out as the handlers leave it out of packets.
TEST(DemoState, AKeyframesPointsOffTheMapOrNotFiniteAreLeftOut) {
    map_init();
    client_state_reset();
    const std::vector<uint8_t> vxl = map_vxl();
    // The last two are finite, so a check for finiteness alone would let them through.
    const float bad[] = {NAN, INFINITY, -3.4e38f, 1e9f};
    for (float b : bad) {
        SCOPED_TRACE(b);
        DemoKeyframe k = demo_state_capture(100.0f);
        // Each bad player spoils one field only (position, orientation or velocity), so every one
        // of the three checks has to work by itself.
        DemoPlayer good, lost;
        good.id = 3;
        good.position[0] = good.position[1] = 100;
        good.position[2] = 30;
        good.orientation[0] = 1;
        lost = good;
        lost.id = 4;
        lost.position[1] = b;
        DemoPlayer turned = good, flung = good;
        turned.id = 5;
        turned.orientation[2] = b;
        flung.id = 6;
        flung.velocity[0] = b;
        k.players = {good, lost, turned, flung};
        CtfState ctf{};
        ctf.intel[1].pos.x = b;
        ctf.base[0][2] = b;
        std::memcpy(k.game.ctf, &ctf, sizeof ctf);
        TcState tc{};
        tc.territory[2].y = b;
        std::memcpy(k.game.tc, &tc, sizeof tc);
        k.game.death_age = b;
        // Restore still succeeds: a bad record is dropped without refusing the rest of the
        // keyframe.
        ASSERT_TRUE(demo_state_restore(k, vxl.data(), vxl.size(), 500.0f));
        EXPECT_TRUE(players[3].connected);
        EXPECT_FALSE(players[4].connected || players[5].connected || players[6].connected);
        EXPECT_FLOAT_EQ(gamestate.ctf_state.intel[1].pos.x, 0.0f);
        EXPECT_FLOAT_EQ(gamestate.ctf_state.base[0][2], 0.0f);
        EXPECT_FLOAT_EQ(gamestate.tc_state.territory[2].y, 0.0f);
        EXPECT_TRUE(std::isfinite(gamestate.death_time));
    }
}

} // namespace
