// A link that dies mid-game: the program's own connection (the net module,
// its real host and dispatch) plays on pitchmoor-server through the link
// emulator, a home link's 150 ms away, and the link is pulled. Both ends must
// notice within 10 s: the server frees the slot (the other players hear that
// the player left, and a newcomer gets the slot), and the program shows that
// the connection was lost and goes back to the browser.
#include "core/config.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/client_state.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "link_relay.h"
#include "net/network.h"
#include "scripted_client.h"
#include "server_process.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

double wall_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int back_to_browser = 0;

// Network updates as the frame loop runs them, until `done` holds; false
// after `seconds`.
template <class Done> bool frames_until(Done done, double seconds, ScriptedClient* other = nullptr) {
    double end = wall_clock() + seconds;
    while (wall_clock() < end) {
        network_update();
        if (other) other->poll(0);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// ENet alone would be too slow here: 150 ms away, a lost command is sent again
// after 0.2, 0.6, 1.4, 3.0, 6.2 and 12.6 s, and only those moments can end the
// connection, so even with a maximum of 8 s the peer goes after about 13 s.
// Both ends therefore also watch for silence themselves: the program and the
// server each give up a peer not heard from for 8 s.
TEST(Silence, APulledLinkFreesTheSlotAndTellsThePlayerWithinTenSeconds) {
    map_init();
    network_init();
    client_state_reset();
    config_defaults(settings);
    static const double started = wall_clock();
    window_platform.time = [] { return wall_clock() - started; };
    network_on_disconnect = [] { back_to_browser++; };

    ServerProcess server;
    ASSERT_TRUE(server.start({"--generate", "3", "--max-players", "4"})) << server.output;
    LinkRelay relay;
    LinkSettings way{0.075, 0.010, 0};
    ASSERT_TRUE(relay.start("127.0.0.1", server.port, way, way));

    // The program joins through the link, on team A.
    std::string address = "kro://127.0.0.1:" + std::to_string(relay.port());
    ASSERT_TRUE(network_connect(address.c_str()));
    ASSERT_TRUE(frames_until([] { return gamestate.map_loading == 0 && gamestate.selection_screen == 1; }, 30.0));
    PacketExistingPlayer join{};
    join.player_id = local_player_id;
    join.team = 0;
    join.tool = TOOL_GUN;
    join.name = "faraway";
    ASSERT_TRUE(network_send_record(join));
    ASSERT_TRUE(frames_until([] { return network_joined(); }, 10.0));
    const uint8_t id = local_player_id;

    // Another player, on loopback, sees it in the game.
    ScriptedClient other;
    JoinTranscript t;
    ASSERT_TRUE(scripted_enter(other, server.port, 1, WEAPON_RIFLE, "near", &t));
    frames_until([] { return false; }, 0.5, &other);

    relay.kill();
    const double pulled = wall_clock();
    double left_after = -1, lost_after = -1;
    frames_until(
        [&] {
            double since = wall_clock() - pulled;
            if (left_after < 0) {
                for (const auto& p : other.inbox) {
                    PacketPlayerLeft left;
                    if (packet_from_bytes(p.data(), p.size(), &left) && left.player_id == id) left_after = since;
                }
                other.inbox.clear();
            }
            if (lost_after < 0 && back_to_browser > 0) lost_after = since;
            return left_after >= 0 && lost_after >= 0;
        },
        15.0, &other);

    EXPECT_GE(left_after, 0) << "the server never let the player go";
    EXPECT_LE(left_after, 10.0) << "the server let the player go after " << left_after << " s";
    EXPECT_GE(lost_after, 0) << "the program never noticed";
    EXPECT_LE(lost_after, 10.0) << "the program noticed after " << lost_after << " s";
    EXPECT_FALSE(network_connected());
    EXPECT_GT(std::strlen(notification.text), 0u) << "the browser says why";
    EXPECT_FALSE(other.disconnected) << "the other player plays on";

    // The slot is free again: the next player to come gets it.
    ScriptedClient newcomer;
    JoinTranscript tn;
    ASSERT_TRUE(newcomer.connect(server.port));
    ASSERT_TRUE(scripted_download(newcomer, true, &tn));
    EXPECT_EQ(tn.state.player_id, id);

    network_on_disconnect = nullptr;
    window_platform.time = nullptr;
}

} // namespace
