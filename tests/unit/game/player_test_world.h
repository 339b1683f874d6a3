#pragma once
// A small world for the movement and camera tests: the client's map rebuilt
// as the empty flat map (solid only at map z = 63, the water layer), a land
// floor at map z = 62 where a test asks for one, clean player slots, camera,
// keys, chat and settings, and a record of the sounds the movement asked for.

#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/player.h"
#include "sound/sound.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

struct RequestedSound {
    const SoundSample* sample;
    int route;
    int player_id;
};

inline std::vector<RequestedSound>& requested_sounds() {
    static std::vector<RequestedSound> sounds;
    return sounds;
}

inline void record_sound(const SoundSample* sample, int route, int player_id) {
    requested_sounds().push_back({sample, route, player_id});
}

// Map-frame block edits under the write lock, as the block-action handler does.
inline void test_set_block(int x, int y, int z) {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_set(&block_map, x, y, z, 0x808080);
}

inline void test_remove_block(int x, int y, int z) {
    std::unique_lock<std::shared_mutex> guard(map_lock);
    blockmap_remove(&block_map, x, y, z);
}

// Land (a floor at map z = 62) over the columns x0..x1, y0..y1 inclusive.
inline void test_land(int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) test_set_block(x, y, 62);
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool created = false;
        if (created) {
            std::unique_lock<std::shared_mutex> guard(map_lock);
            blockmap_free(&block_map);
        }
        map_init();
        created = true;

        client_state_reset();
        config_defaults(settings);
        requested_sounds().clear();
        sound_movement_samples(&movement_sounds);
        player_sound_observer = record_sound;
    }
    void TearDown() override { player_sound_observer = nullptr; }

    // A connected, alive slot at a render position, looking along +x.
    static Player& spawn(int id, Vec3f render_pos) {
        Player& p = players[id];
        p.connected = 1;
        p.alive = 1;
        p.team = TEAM_A;
        p.position = render_pos;
        p.smooth_pos = render_pos;
        p.look_dir = {1.0f, 0.0f, 0.0f};
        p.look_dir_drawn = p.look_dir;
        return p;
    }
};
