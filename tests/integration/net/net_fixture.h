#pragma once
// The client's connection against a scripted server on loopback: the real
// network host, the real dispatch, a clock the test moves by hand (the
// connection's own waits use the transport's clock), and helpers to service
// the connection until something has happened.

#include "core/chat.h"
#include "core/config.h"
#include "core/notification.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/network.h"
#include "scripted_server.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

inline double& test_clock() {
    static double now = 100.0;
    return now;
}

inline int& disconnect_switches() {
    static int n = 0;
    return n;
}

class NetTest : public ::testing::Test {
  protected:
    std::unique_ptr<ScriptedServer> server;

    void SetUp() override {
        static bool initialised = false;
        if (!initialised) {
            map_init();
            network_init();
            initialised = true;
        }
        client_state_reset();
        config_defaults(settings);
        test_clock() = 100.0;
        window_platform.time = [] { return test_clock(); };
        disconnect_switches() = 0;
        network_on_disconnect = [] { disconnect_switches()++; };
        server = std::make_unique<ScriptedServer>();
        ASSERT_TRUE(server->ok());
    }
    void TearDown() override {
        network_disconnect();
        server.reset();
        network_on_disconnect = nullptr;
        window_platform.time = nullptr;
    }

    // Services the connection until `done` holds; false after `seconds` of wall time.
    static bool pump_until(const std::function<bool()>& done, double seconds = 3.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            network_update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool connect() { return network_connect(server->address().c_str()); }

    // Everything the client sent until now: a marker chat message goes out
    // last and the channel keeps order, so once it has arrived so has
    // everything before it. The record is cleared.
    std::vector<std::vector<uint8_t>> sent_so_far() {
        const std::string marker = "-- marker --";
        EXPECT_TRUE(network_send_record(PacketChatMessage{local_player_id, 0, marker}));
        std::vector<std::vector<uint8_t>> got;
        EXPECT_TRUE(pump_until([&] {
            got = server->received();
            PacketChatMessage m;
            return !got.empty() && packet_from_bytes(got.back().data(), got.back().size(), &m) && m.text == marker;
        }));
        server->clear_received();
        if (!got.empty()) got.pop_back();
        return got;
    }

    static std::vector<std::vector<uint8_t>> with_id(const std::vector<std::vector<uint8_t>>& packets, uint8_t id) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& p : packets)
            if (!p.empty() && p[0] == id) out.push_back(p);
        return out;
    }
};
