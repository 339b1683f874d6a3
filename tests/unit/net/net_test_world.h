#pragma once
// The world the packet handlers write, rebuilt clean for every test: the flat
// map, empty player slots, the camera, chat, notification, sides and game mode,
// a controllable clock, and a record of every sound the handlers ask for. No
// connection: packets go in through the real dispatch (network_dispatch).

#include "core/chat.h"
#include "core/config.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/handlers.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "world/collapse.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace net_test {

inline double& clock_now() {
    static double now = 100.0;
    return now;
}

// Stand-ins for the sound module's samples (not linked here): only their
// addresses matter, as names of the sounds asked for.
struct Samples {
    const SoundSample *hitplayer, *death, *beep1, *beep2, *horn, *pickup, *switch_tool, *intro, *reload[3];
};
inline const Samples& samples() {
    static int tokens[11];
    static const Samples s = [] {
        auto at = [](int i) { return reinterpret_cast<const SoundSample*>(&tokens[i]); };
        return Samples{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), {at(8), at(9), at(10)}};
    }();
    return s;
}

struct Heard {
    const SoundSample* sample;
    int route;
    int player_id;
};
inline std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

inline int remeshes = 0;

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool created = false;
        if (created) {
            std::unique_lock<std::shared_mutex> guard(map_lock);
            blockmap_free(&block_map);
        }
        map_init();
        created = true;
        collapse_init(); // block edits queue support checks; no worker runs them here

        client_state_reset();
        config_defaults(settings);
        disconnect_reason[0] = 0; // the connection's own

        handlers_install(network_handlers);
        clock_now() = 100.0;
        window_platform.time = [] { return clock_now(); };
        const Samples& s = samples();
        event_sounds = {s.hitplayer, s.death,       s.beep1, s.beep2, s.horn,
                        s.pickup,    s.switch_tool, s.intro, {s.reload[0], s.reload[1], s.reload[2]}};
        heard().clear();
        player_sound_observer = [](const SoundSample* sample, int route, int id) {
            heard().push_back({sample, route, id});
        };
        remeshes = 0;
        gamestate_remesh_all = [] { remeshes++; };
    }
    void TearDown() override {
        player_sound_observer = nullptr;
        gamestate_remesh_all = nullptr;
        window_platform.time = nullptr;
    }

    static void feed_bytes(const std::vector<uint8_t>& packet) { network_dispatch(packet.data(), packet.size()); }
    template <class T> static void feed(const T& record) {
        std::vector<uint8_t> bytes = packet_to_bytes(record);
        ASSERT_FALSE(bytes.empty());
        feed_bytes(bytes);
    }

    // A slot in use, alive, on a side, at a render position, looking along +x.
    static Player& spawn(int id, int team, Vec3f render_pos, const char* name = "someone") {
        Player& p = players[id];
        p.connected = 1;
        p.alive = 1;
        p.team = static_cast<int8_t>(team);
        p.position = render_pos;
        p.smooth_pos = render_pos;
        p.look_dir = {1, 0, 0};
        p.look_dir_drawn = p.look_dir;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    }

    static bool heard_sample(const SoundSample* sample) {
        for (const Heard& h : heard())
            if (h.sample == sample) return true;
        return false;
    }
    static std::string line(int channel, int index = 0) { return chat_history[channel][index].text; }
    static uint32_t line_color(int channel, int index = 0) { return chat_history[channel][index].color; }
};

} // namespace net_test
