// The client's movement of its slots and the shared rules run the way a
// server runs them (its own plain BlockMap, asked directly, no lock, no slot
// record) must agree to the last bit: 10 s of 60 Hz steps per input script,
// every field compared after every step, and the sounds the client asked for
// compared with the events the rules reported.

#include "move_scripts.h"
#include "player_test_world.h"

#include "core/window.h"
#include "sim/movement.h"

#include <cstring>
#include <vector>

namespace {

double fake_now = 0;
double fake_clock() { return fake_now; }

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(Vec3f a, Vec3f b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

// The sounds of one step as the client requested them, by movement event.
struct StepSounds {
    uint8_t jump = MOVE_SOUND_NONE, landing = MOVE_SOUND_NONE, footstep = MOVE_SOUND_NONE;
};

uint8_t event_of(const SoundSample* s) {
    const MovementSounds& m = movement_sounds;
    if (s == m.jump) return MOVE_SOUND_JUMP;
    if (s == m.waterjump) return MOVE_SOUND_WATERJUMP;
    if (s == m.land) return MOVE_SOUND_LAND;
    if (s == m.waterland) return MOVE_SOUND_WATERLAND;
    if (s == m.fallhurt) return MOVE_SOUND_FALLHURT;
    for (int i = 0; i < 4; i++) {
        if (s == m.footstep[i]) return MOVE_SOUND_FOOTSTEP;
        if (s == m.wade[i]) return MOVE_SOUND_WADE;
    }
    return 0xff;
}

StepSounds client_sounds() {
    StepSounds out;
    for (const RequestedSound& r : requested_sounds()) {
        const uint8_t e = event_of(r.sample);
        if (e == MOVE_SOUND_JUMP || e == MOVE_SOUND_WATERJUMP)
            out.jump = e;
        else if (e == MOVE_SOUND_FOOTSTEP || e == MOVE_SOUND_WADE)
            out.footstep = e;
        else
            out.landing = e;
    }
    return out;
}

// What a server does with a player's keys each tick: the key bits, the crouch
// key through the crouch rule, a jump when the key is down on the ground.
void server_keys(const SimMap& map, MoveState* s, uint8_t held) {
    s->keys = static_cast<uint8_t>((s->keys & 0xF0) | (held & 0x0F));
    sim_crouch(map, s, held & INPUT_CROUCH);
    s->keys = static_cast<uint8_t>((s->keys & ~(INPUT_SNEAK | INPUT_JUMP | INPUT_SPRINT)) |
                                   (held & (INPUT_SNEAK | INPUT_JUMP | INPUT_SPRINT)));
    if ((held & INPUT_JUMP) && !s->in_air) s->want_jump = 1;
}

class SimAgreement : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        {
            std::unique_lock<std::shared_mutex> guard(map_lock);
            course_build(&block_map);
        }
        ASSERT_EQ(blockmap_create(&server_map, MAP_SIZE_X, MAP_SIZE_Y, MAP_SIZE_Z, nullptr, 0), 1);
        course_build(&server_map);
        window_platform.time = fake_clock;
        camera.mode = CAM_FIRST_PERSON;
    }
    void TearDown() override {
        window_platform.time = nullptr;
        blockmap_free(&server_map);
        WorldTest::TearDown();
    }
    BlockMap server_map{};
};

TEST_F(SimAgreement, ClientAndServerMoveTheSameToTheLastBit) {
    const SimMap map = sim_map_of<blockmap_is_solid>(&server_map);
    // The local slot takes its keys through the key bindings and the crouch
    // rule; a remote slot is handed its key bits as the network does.
    for (const int id : {0, 3}) {
        for (const MoveScript& script : MOVE_SCRIPTS) {
            SCOPED_TRACE(std::string(script.name) + (id == 0 ? " (local)" : " (remote)"));
            std::memset(players, 0, sizeof players);
            player_reset_all();
            Player& p = spawn(id, script.start);
            MoveState s = {};
            s.position = s.smooth_pos = script.start;
            s.look_dir = {1, 0, 0};
            s.tool = p.tool;
            int sounds = 0;
            for (int tick = 0; tick < SCRIPT_TICKS; tick++) {
                fake_now = (tick + 1) / 60.0;
                const float now = static_cast<float>(fake_now);
                const ScriptInput in = script.input(tick);

                p.look_dir = in.look;
                if (id == 0) {
                    key_state[ACTION_MOVE_FORWARD] = in.held & INPUT_FORWARD;
                    key_state[ACTION_MOVE_BACKWARD] = in.held & INPUT_BACKWARD;
                    key_state[ACTION_MOVE_LEFT] = in.held & INPUT_LEFT;
                    key_state[ACTION_MOVE_RIGHT] = in.held & INPUT_RIGHT;
                    key_state[ACTION_JUMP] = in.held & INPUT_JUMP;
                    key_state[ACTION_CROUCH] = in.held & INPUT_CROUCH;
                    key_state[ACTION_SNEAK] = in.held & INPUT_SNEAK;
                    key_state[ACTION_SPRINT] = in.held & INPUT_SPRINT;
                    local_input_update();
                } else {
                    p.keys = in.held & static_cast<uint8_t>(~INPUT_JUMP);
                    if ((in.held & INPUT_JUMP) && !p.in_air) p.want_jump = 1;
                }
                requested_sounds().clear();
                player_step(&p, id);

                s.look_dir = in.look;
                if (id == 0) {
                    server_keys(map, &s, in.held);
                } else {
                    s.keys = p.keys;
                    if ((in.held & INPUT_JUMP) && !s.in_air) s.want_jump = 1;
                }
                const MoveEvents ev = sim_player_step(map, &s, now);

                const StepSounds heard = client_sounds();
                sounds += static_cast<int>(requested_sounds().size());
                const bool same = same_bits(p.position, s.position) && same_bits(p.velocity, s.velocity) &&
                                  same_bits(p.smooth_pos, s.smooth_pos) && p.keys == s.keys &&
                                  p.want_jump == s.want_jump && p.in_air == s.in_air && p.in_water == s.in_water &&
                                  same_bits(p.climb_time, s.climb_time) && same_bits(p.step_time, s.step_time) &&
                                  same_bits(p.stride_time, s.stride_time) && p.stride_phase == s.stride_phase &&
                                  heard.jump == ev.jump && heard.landing == ev.landing &&
                                  heard.footstep == ev.footstep;
                ASSERT_TRUE(same) << "tick " << tick << ": client (" << p.position.x << ", " << p.position.y << ", "
                                  << p.position.z << "), server (" << s.position.x << ", " << s.position.y << ", "
                                  << s.position.z << ")";
            }
            EXPECT_GT(sounds, 0) << "the script makes no sound at all";

            // Then the body falls dead where it stands.
            p.alive = 0;
            p.velocity = s.velocity = {0.1f, 0.3f, -0.05f};
            for (int tick = 0; tick < 120; tick++) {
                corpse_step(&p);
                sim_corpse_step(map, &s);
                ASSERT_TRUE(same_bits(p.position, s.position) && same_bits(p.velocity, s.velocity))
                    << "corpse tick " << tick;
            }
        }
    }
}

} // namespace
