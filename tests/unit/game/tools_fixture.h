#pragma once
// The tools on the flat test world with a clock the test moves and every
// packet they send captured: the local player stands in slot 0 in first
// person looking along +x, and a frame runs what the real frame runs of the
// game (the camera's update, then the game step: the automatic tool change,
// the local input, the local tools, every slot's tool effects in id order).

#include "player_test_world.h"

#include "core/notification.h"
#include "core/window.h"
#include "game/block_damage.h"
#include "game/effects.h"
#include "game/game_step.h"
#include "game/gamestate.h"
#include "game/weapon.h"
#include "protocol/protocol.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct SentPacket {
    uint8_t id;
    std::vector<uint8_t> payload;
};

inline std::vector<SentPacket>& sent_packets() {
    static std::vector<SentPacket> packets;
    return packets;
}

inline double& tools_clock() {
    static double clock = 0.0;
    return clock;
}

// Render cell (x, y, z) as a map block.
inline void set_render_cell(int x, int y, int z) {
    test_set_block(x, z, 63 - y);
}

class ToolsTest : public WorldTest {
protected:
    static constexpr float HALF_PI = 1.5707964f;
    static constexpr float FRAME = 1.0f / 60.0f;
    // The local player's feet-to-eye frame: smooth_pos y 20, eye 21.1.
    static constexpr Vec3f HOME = {256.5f, 20.0f, 256.5f};

    void SetUp() override {
        WorldTest::SetUp();
        tools_clock() = 1000.0;
        window_platform.time = [] { return tools_clock(); };
        sent_packets().clear();
        game_send = [](uint8_t id, const void* payload, size_t length) {
            const uint8_t* bytes = static_cast<const uint8_t*>(payload);
            sent_packets().push_back({id, std::vector<uint8_t>(bytes, bytes + length)});
        };
        sound_weapon_samples(&weapon_sounds);

        Player& p = spawn(0, HOME);
        p.tool = TOOL_GUN;
        p.weapon = WEAPON_RIFLE;
        p.tool_change_time = p.tool_use_time = p.toolbar_time = -100.0f;
        p.dig_time = -100.0f;
        local_player = {};
        local_player.health = 100;
        local_player.blocks = 50;
        local_player.grenades = 3;
        local_player.ammo = 10;
        local_player.ammo_spare = 50;
        local_player.last_shot = -100.0f;
        camera.mode = CAM_FIRST_PERSON;
        look(HALF_PI, HALF_PI);
    }
    void TearDown() override {
        game_send = nullptr;
        weapon_sounds = {};
        window_platform.time = nullptr;
        WorldTest::TearDown();
    }

    static float now() { return static_cast<float>(tools_clock()); }
    static void advance(double seconds) { tools_clock() += seconds; }

    // Turns the camera and the local look to the angles at once (no smoothing lag).
    static void look(float yaw, float pitch) {
        camera.yaw = yaw;
        camera.pitch = pitch;
        Player& p = players[0];
        p.look_dir = p.look_dir_drawn = camera_direction();
        camera_update(0.0f);
    }
    // Looks from the eye at a render point.
    static void look_at(Vec3f target) {
        const Vec3f eye = camera.position;
        const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        look(std::atan2(dx, dz), std::acos(dy / len));
    }

    // One frame of `dt` seconds, in the real frame's order.
    static void frame(float dt = FRAME) {
        advance(dt);
        camera_update(dt);
        game_step(1);
    }
    static void frames(double seconds, float dt = FRAME) {
        const double end = tools_clock() + seconds;
        while (tools_clock() + dt / 2 < end) frame(dt);
    }

    static void click(int button, int action) { weapon_mouse_click(0, 0, button, action, 0); }

    template <class T> static std::vector<T> sent() {
        std::vector<T> out;
        for (const SentPacket& p : sent_packets()) {
            T record;
            if (p.id == T::ID && packet_decode(p.payload.data(), p.payload.size(), &record)) out.push_back(record);
        }
        return out;
    }
    static int sounds_of(const SoundSample* sample, int route = -1) {
        int n = 0;
        for (const RequestedSound& s : requested_sounds()) n += s.sample == sample && (route < 0 || s.route == route);
        return n;
    }
    static int cube_particles() {
        int n = 0;
        for (unsigned i = 0; i < particle_list.count; i++) n += particle_list.elements[i].kind == PARTICLE_CUBE;
        return n;
    }
    // A wall across +x: the render cells x = wall_x, y 1..40, z 246..266.
    static void wall(int wall_x) {
        for (int y = 1; y <= 40; y++)
            for (int z = 246; z <= 266; z++) set_render_cell(wall_x, y, z);
    }
};
