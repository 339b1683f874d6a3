// Floats from a hostile server: every handler that reads one, fed NaN, the
// infinities and the largest float in each of its float fields in turn, must
// leave every position, direction and game-mode point finite and near the map
// (the HUD turns them into grid squares and pixels), and points just inside
// the map's margin must still be taken.

#include "unit/net/net_test_world.h"

#include <cmath>
#include <cstring>
#include <limits>

using net_test::HandlerTest;

namespace {

// Overwrites one float at a time in otherwise valid packets, feeds them through the dispatch and
// checks the resulting game state. cases() pairs each packet with the offset and original value of
// its float fields, listed with run() and operator+. Before a field is overwritten its original
// value is read back, so a wrong offset fails rather than testing some other bytes. prepare()
// rebuilds the state before each feed and expect_world_near_map() inspects it afterwards. A second
// test checks where the accepted range of points and directions ends.
struct FloatField {
    size_t offset; // in the payload
    float value;   // what the valid packet holds there
};

struct FloatCase {
    const char* name;
    uint8_t mode;                 // game mode in play
    std::vector<uint8_t> packet;  // a valid packet, id byte first
    std::vector<FloatField> floats;
};

// Lists floats that lie back to back: the offset grows by 4 with each one already in the list, so
// run(2, {120, 130}) gives offsets 2 and 6.
std::vector<FloatField> run(size_t first, std::initializer_list<float> values) {
    std::vector<FloatField> out;
    for (float v : values) out.push_back({first + 4 * out.size(), v});
    return out;
}

std::vector<FloatField> operator+(std::vector<FloatField> a, const std::vector<FloatField>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The extra 1 skips the id byte, as offsets count from the payload. Copying with memcpy matters
// because a field can start at any byte, aligned or not.
float float_at(const std::vector<uint8_t>& packet, size_t offset) {
    float v;
    std::memcpy(&v, packet.data() + 1 + offset, sizeof v);
    return v;
}

// Fills the records of both modes whichever one is asked for. Neighbouring coordinates differ, so
// an offset that is one float out is noticed by the check on the original value.
PacketStateData state_data(uint8_t mode) {
    PacketStateData s{};
    s.player_id = 0;
    s.gamemode = mode;
    s.ctf.intel[0] = {0, 100, 110, 40};
    s.ctf.intel[1] = {0, 400, 410, 41};
    s.ctf.base[0] = {90, 95, 50};
    s.ctf.base[1] = {420, 425, 51};
    s.tc.territory_count = 16;
    for (int i = 0; i < 16; i++) s.tc.territory[i] = {10.0f + i, 20.0f + i, 30, TEAM_A};
    return s;
}

std::vector<FloatCase> cases() {
    std::vector<FloatCase> c;
    c.push_back({"position", GAMEMODE_CTF, packet_to_bytes(PacketPositionData{100, 200, 30}),
                 run(0, {100, 200, 30})});
    c.push_back({"orientation", GAMEMODE_CTF, packet_to_bytes(PacketOrientationData{0.6f, 0.8f, 0}),
                 run(0, {0.6f, 0.8f, 0})});
    for (uint8_t size : {WORLD_UPDATE_ENTRY, WORLD_UPDATE_ENTRY_WITH_ID}) {
        PacketWorldUpdate update{size, {}};
        for (uint8_t id = 0; id < 3; id++) update.entries.push_back({id, 100.0f + id, 200, 30, 0, 1, 0});
        std::vector<FloatField> floats;
        // The longer entry has one byte ahead of its floats, which size - WORLD_UPDATE_ENTRY adds.
        // For entry 1 the floats start at 24 in the short form and at 25 + 1 = 26 in the long one.
        for (size_t e = 0; e < 3; e++)
            floats = floats + run(e * size + (size - WORLD_UPDATE_ENTRY), {100.0f + e, 200, 30, 0, 1, 0});
        c.push_back({size == WORLD_UPDATE_ENTRY ? "world update, 24-byte entries" : "world update, 25-byte entries",
                     GAMEMODE_CTF, packet_to_bytes(update), floats});
    }
    c.push_back({"set health", GAMEMODE_CTF, packet_to_bytes(PacketSetHP{50, DAMAGE_KIND_PLAYER, 120, 130}),
                 run(2, {120, 130})});
    c.push_back({"grenade", GAMEMODE_CTF, packet_to_bytes(PacketGrenade{1, 2.5f, 10, 20, 30, 1, 2, 3}),
                 run(1, {2.5f, 10, 20, 30, 1, 2, 3})});
    // Object 0 is stored as an intel and object 3 as a base, so each needs its own case.
    for (uint8_t object : {0, 3})
        c.push_back({object == 0 ? "move intel" : "move base", GAMEMODE_CTF,
                     packet_to_bytes(PacketMoveObject{object, 0, 300, 310, 20}), run(2, {300, 310, 20})});
    c.push_back({"move territory", GAMEMODE_TC, packet_to_bytes(PacketMoveObject{1, 1, 300, 310, 20}),
                 run(2, {300, 310, 20})});
    // Slot 0 is the local player set by prepare() and slot 4 is one it leaves empty.
    for (uint8_t id : {0, 4})
        c.push_back({id == 0 ? "create the local player" : "create another player", GAMEMODE_CTF,
                     packet_to_bytes(PacketCreatePlayer{id, WEAPON_RIFLE, TEAM_A, 256, 257, 20, "newcomer"}),
                     run(3, {256, 257, 20})});
    c.push_back({"intel drop", GAMEMODE_CTF, packet_to_bytes(PacketIntelDrop{1, 200, 210, 22}),
                 run(1, {200, 210, 22})});
    c.push_back({"progress bar", GAMEMODE_TC, packet_to_bytes(PacketProgressBar{2, TEAM_B, 3, 0.5f}),
                 run(3, {0.5f})});
    // State data: the mode data starts at payload offset 31.
    c.push_back({"state data, intel and bases", GAMEMODE_CTF, packet_to_bytes(state_data(PACKET_GAMEMODE_CTF)),
                 run(35, {100, 110, 40}) + run(47, {400, 410, 41}) + run(59, {90, 95, 50, 420, 425, 51})});
    std::vector<FloatField> territories;
    // A territory takes 13 bytes, three floats and a team byte, after the count byte at offset 31.
    // Territory 0 starts at 32, territory 1 at 45 and territory 15 at 227.
    for (int i = 0; i < 16; i++)
        territories = territories + run(32 + 13 * static_cast<size_t>(i), {10.0f + i, 20.0f + i, 30});
    c.push_back({"state data, territories", GAMEMODE_TC, packet_to_bytes(state_data(PACKET_GAMEMODE_TC)),
                 territories});
    return c;
}

// The limit leaves ample room for accepted points, which reach 576, and for the velocities and
// fuses checked here too, while 3.4e38 fails it.
bool near_map(float v) {
    return std::isfinite(v) && std::fabs(v) < 10000.0f;
}
bool near_map(Vec3f v) {
    return near_map(v.x) && near_map(v.y) && near_map(v.z);
}

class HandlerFloats : public HandlerTest {
  protected:
    // Three players in play (0 local, 1 and 2 remote, 1 carrying intel), the
    // game mode's records filled, the camera on the local player.
    static void prepare(uint8_t mode) {
        // Without the reset, a value let through by one packet would also fail the packets after
        // it.
        client_state_reset();
        local_player_id = 0;
        spawn(0, TEAM_A, {100, 30, 200});
        spawn(1, TEAM_A, {101, 30, 200});
        spawn(2, TEAM_B, {102, 30, 200});
        camera.mode = CAM_FIRST_PERSON;
        camera.position = players[0].position;
        gamestate.gamemode = mode;
        // Enough for the cases' territories 1 and 2 to be in play, so those packets are not turned
        // down for their index.
        gamestate.tc_state.territory_count = 4;
        gamestate.ctf_state.intel_flags = 2; // team B's intel, carried by player 1
        gamestate.ctf_state.intel[1].carrier = 1;
    }

    // Every float a handler writes, and the camera a frame later.
    static void expect_world_near_map() {
        // Goes through unused slots as well, to catch a value written before the packet was turned
        // down.
        for (int id = 0; id < 256; id++) {
            const Player& p = players[id];
            EXPECT_TRUE(near_map(p.position) && near_map(p.look_dir) && near_map(p.look_dir_drawn) &&
                        near_map(p.velocity))
                << "player " << id;
        }
        const CtfState& ctf = gamestate.ctf_state;
        for (int team = 0; team < 2; team++) {
            // A set bit means a player carries that intel, so its point is checked only when the
            // bit is clear.
            if (!(ctf.intel_flags & (1 << team))) {
                EXPECT_TRUE(near_map({ctf.intel[team].pos.x, ctf.intel[team].pos.y, ctf.intel[team].pos.z}));
            }
            EXPECT_TRUE(near_map({ctf.base[team][0], ctf.base[team][1], ctf.base[team][2]}));
        }
        for (const Territory& t : gamestate.tc_state.territory) EXPECT_TRUE(near_map({t.x, t.y, t.z}));
        // A NaN fails both comparisons, so no separate finiteness check is needed.
        EXPECT_TRUE(gamestate.tc_progress.progress >= 0 && gamestate.tc_progress.progress <= 1);
        EXPECT_TRUE(near_map(gamestate.damage_source[0]) && near_map(gamestate.damage_source[1]));
        std::unique_lock<std::mutex> guard(grenade_list.lock);
        for (unsigned i = 0; i < grenade_list.count; i++) {
            const Grenade& g = grenade_list.elements[i];
            EXPECT_TRUE(near_map(g.pos) && near_map(g.vel) && near_map(g.fuse)) << "grenade " << i;
        }
        // Gives the grenade lock back before the camera code runs.
        guard.unlock();
        camera_update(1.0f / 60);
        EXPECT_TRUE(near_map(camera.position));
    }
};

TEST_F(HandlerFloats, NoFloatFieldCarriesANonFiniteOrFarValueIntoTheGame) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.4e38f, -3.4e38f};
    for (const FloatCase& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const FloatField& f : c.floats) {
            // An assertion rather than an expectation: with a wrong offset, the overwrites that
            // follow would prove nothing.
            ASSERT_EQ(float_at(c.packet, f.offset), f.value) << "offset " << f.offset << " is not a float field";
            for (float value : bad) {
                SCOPED_TRACE(testing::Message() << "offset " << f.offset << " = " << value);
                prepare(c.mode);
                std::vector<uint8_t> packet = c.packet;
                std::memcpy(packet.data() + 1 + f.offset, &value, sizeof value);
                feed_bytes(packet);
                map_transfer_finish();
                expect_world_near_map();
            }
        }
    }
}

TEST_F(HandlerFloats, PointsWithinTheMarginAreTakenAndPointsBeyondAreNot) {
    // Both ends of the range are accepted: x and y run from -64 to 576, z from -64 to 128. Half a
    // block further, as with 576.5, the point is refused.
    struct Case {
        Vec3f map_point;
        bool taken;
    } points[] = {
        {{-64, -64, -64}, true}, {{576, 576, 128}, true}, {{256, 256, 63}, true}, {{-64.5f, 0, 0}, false},
        {{0, 576.5f, 0}, false}, {{0, 0, 128.5f}, false}, {{0, 0, -65}, false},
    };
    for (const Case& c : points) {
        SCOPED_TRACE(testing::Message() << c.map_point.x << ", " << c.map_point.y << ", " << c.map_point.z);
        prepare(GAMEMODE_CTF);
        feed(PacketPositionData{c.map_point.x, c.map_point.y, c.map_point.z});
        // A refused point leaves the player where prepare() spawned him.
        const Vec3f expected = c.taken ? map_to_render_point(c.map_point) : Vec3f{100, 30, 200};
        EXPECT_EQ(players[0].position.x, expected.x);
        EXPECT_EQ(players[0].position.y, expected.y);
        EXPECT_EQ(players[0].position.z, expected.z);
    }
    // Directions: unit vectors (and the zero a fresh slot has) are taken, longer ones are not.
    const std::pair<Vec3f, bool> directions[] = {
        {{0, 0, 1}, true}, {{0, 0, 0}, true}, {{1.2f, 1.2f, 0}, true}, {{2, 0.1f, 0}, false}, {{0, 50, 0}, false}};
    // The length need not be exactly 1: (1.2, 1.2, 0), about 1.7 long, is taken, while (2, 0.1, 0)
    // is not.
    for (const auto& [dir, taken] : directions) {
        prepare(GAMEMODE_CTF);
        feed(PacketOrientationData{dir.x, dir.y, dir.z});
        // Map z points down and render y up, hence the sign. A refused direction leaves the
        // spawn's (1, 0, 0), which the x check tells apart from an accepted one.
        EXPECT_EQ(players[0].look_dir.y, taken ? -dir.z : 0.0f) << dir.x << ", " << dir.y << ", " << dir.z;
        EXPECT_EQ(players[0].look_dir.x, taken ? dir.x : 1.0f);
    }
}

} // namespace
