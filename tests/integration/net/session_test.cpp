// A connected session against a scripted server: what the client sends of the
// local player and when, its answers to the protocol's questions, the cache
// reply of a map start, and the traffic figures.

#include "net_fixture.h"

#include "net/map_transfer.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// Runs the client in two states, merely connected or joined through join(), and compares the
// packets that reach the server with what each state allows. A test sets the clock and the fields
// of the local player first and then calls network_update, which decides what to send. sent_so_far
// collects the result and clears the record, so each reading covers only what was sent since the
// previous one. The id is 3 because the fixture starts with local_player_id at 0, so a match shows
// that the state data was applied.
constexpr uint8_t LOCAL_ID = 3;

// Takes a whole packet, id byte included. A packet that does not parse fails the test without
// stopping it, and the caller goes on with whatever the zeroed record holds.
template <class T> T decoded(const std::vector<uint8_t>& packet) {
    T record{};
    EXPECT_TRUE(packet_from_bytes(packet.data(), packet.size(), &record));
    return record;
}

// A level unit vector turned from +x towards +z: 0 degrees gives (1, 0, 0) and 90 gives (0, 0, 1),
// apart from rounding.
Vec3f turned_about_y(float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return {std::cos(a), 0.0f, std::sin(a)};
}

class SessionTest : public NetTest {
  protected:
    // Connected, the state data and the local spawn received: joined on team A.
    void join() {
        ASSERT_TRUE(connect());
        PacketStateData state{};
        state.player_id = LOCAL_ID;
        state.gamemode = PACKET_GAMEMODE_CTF;
        // The state data goes first, so the client knows its own id is 3 before the spawn for
        // player 3 arrives.
        server->send(state);
        server->send(PacketCreatePlayer{LOCAL_ID, WEAPON_RIFLE, TEAM_A, 100, 200, 33, "me"});
        ASSERT_TRUE(pump_until([] { return network_joined(); }));
        ASSERT_EQ(local_player_id, LOCAL_ID);
    }
};

} // namespace

TEST_F(SessionTest, NothingOfTheLocalPlayerIsSentBeforeTheJoin) {
    ASSERT_TRUE(connect());
    server->send(PacketMapStart{100, false, 0, ""});
    server->send(PacketMapChunk{{1, 2, 3}});
    ASSERT_TRUE(pump_until([] { return gamestate.map_download_size == 3; }));
    // A slot that would send everything if it were joined.
    Player& local = players[local_player_id];
    local.connected = local.alive = 1;
    local.team = TEAM_A;
    // 12 s in all: within what a download may go without a piece.
    for (int frame = 0; frame < 30; frame++) {
        test_clock() += 0.4;
        local.keys = static_cast<uint8_t>(frame);
        local.buttons = static_cast<uint8_t>(frame & 3);
        local.tool = static_cast<uint8_t>(frame & 3);
        local.position = {static_cast<float>(frame), 30, 40};
        local.look_dir = turned_about_y(static_cast<float>(frame * 10));
        network_update();
    }
    EXPECT_TRUE(sent_so_far().empty()) << "no input, tool, position or orientation during the download";
}

TEST_F(SessionTest, TheLocalStateGoesOutAtItsRatesAndThresholds) {
    join();
    Player& local = players[LOCAL_ID];
    ASSERT_EQ(camera.mode, CAM_FIRST_PERSON);
    // The spawn itself: tool, position and view are news to the server.
    test_clock() = 200.0;
    // The clock has jumped from 100 to 200, so no rate limit can delay these first packets. The
    // reading below also includes anything sent while join() was waiting.
    network_update();
    auto sent = sent_so_far();
    ASSERT_EQ(with_id(sent, PacketSetTool::ID).size(), 1u);
    EXPECT_EQ(decoded<PacketSetTool>(with_id(sent, PacketSetTool::ID)[0]).tool, TOOL_GUN);
    ASSERT_EQ(with_id(sent, PacketPositionData::ID).size(), 1u);
    const auto position = decoded<PacketPositionData>(with_id(sent, PacketPositionData::ID)[0]);
    EXPECT_EQ(position, (PacketPositionData{100, 200, 33})) << "in the map frame";
    ASSERT_EQ(with_id(sent, PacketOrientationData::ID).size(), 1u);
    EXPECT_TRUE(with_id(sent, PacketInputData::ID).empty()) << "keys unchanged: nothing";

    // Orientation: half a degree, at most 120 times a second.
    ASSERT_EQ(local.look_dir.x, 1.0f) << "team A spawns looking along +x";
    struct Step {
        double dt;
        float degrees; // from the direction at spawn
        size_t packets;
    } steps[] = {
        {0.1, 0.4f, 0},   // under half a degree
        {0.1, 0.6f, 1},   // over it
        {0.001, 5.0f, 0}, // too soon after the last one
        {0.01, 5.0f, 1},  // then it goes
        {0.01, 5.0f, 0},  // no turn, nothing
    };
    // Turns are measured from the last direction sent, not from the previous frame: 0.4 degrees
    // stays unsent, then 0.6 is compared with 0 and goes out. The 5 degree turn comes after 1 ms,
    // less than the 8.3 ms that 120 a second allows, and goes out at 11 ms.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.degrees);
        test_clock() += s.dt;
        local.look_dir = turned_about_y(s.degrees);
        network_update();
        // sent_so_far calls network_update many times while it waits, but the test clock stands
        // still meanwhile, so the intervals in the table stay exact.
        EXPECT_EQ(with_id(sent_so_far(), PacketOrientationData::ID).size(), s.packets);
    }

    // Position: once a second at most, and only after a tenth of a block.
    test_clock() = 300.0;
    // Sends one position at time 300, which gives the table below a known starting time and place.
    local.position.x += 0.5f;
    network_update();
    ASSERT_EQ(with_id(sent_so_far(), PacketPositionData::ID).size(), 1u);
    struct Move {
        double dt;
        float dx;
        size_t packets;
    } moves[] = {
        {0.5, 0.2f, 0},   // within the second
        {0.6, 0.0f, 1},   // the second is over: the 0.2 blocks go out
        {1.5, 0.05f, 0},  // a second later, but only 0.05 blocks
        {0.1, 0.06f, 1},  // 0.11 blocks from the last one sent
    };
    float x = local.position.x;
    // Time and distance both add up from the last packet sent. The second move is due at 0.5 + 0.6
    // = 1.1 s with 0.2 blocks pending; the fourth at 1.6 s with 0.05 + 0.06 = 0.11 blocks.
    for (const Move& m : moves) {
        SCOPED_TRACE(m.dx);
        test_clock() += m.dt;
        x += m.dx;
        local.position.x = x;
        network_update();
        EXPECT_EQ(with_id(sent_so_far(), PacketPositionData::ID).size(), m.packets);
    }

    // Keys, buttons and tool on change only; buttons carry the two known bits.
    local.keys = INPUT_FORWARD | INPUT_SPRINT;
    local.buttons = 0xFF;
    network_update();
    // A second update with nothing changed must not repeat the packets, hence the single copies
    // expected below.
    network_update();
    sent = sent_so_far();
    ASSERT_EQ(with_id(sent, PacketInputData::ID).size(), 1u);
    EXPECT_EQ(decoded<PacketInputData>(with_id(sent, PacketInputData::ID)[0]),
              (PacketInputData{LOCAL_ID, INPUT_FORWARD | INPUT_SPRINT}));
    ASSERT_EQ(with_id(sent, PacketWeaponInput::ID).size(), 1u);
    EXPECT_EQ(decoded<PacketWeaponInput>(with_id(sent, PacketWeaponInput::ID)[0]).buttons, 3);

    // Dead: nothing at all.
    local.alive = 0;
    // Keys, tool, position and clock all change enough to be sent by a living player, so being
    // dead is the only thing that stops them.
    local.keys = 0;
    local.tool = TOOL_SPADE;
    test_clock() += 5;
    local.position.x += 3;
    network_update();
    EXPECT_TRUE(sent_so_far().empty());
}

TEST_F(SessionTest, TheClientAnswersHandshakeVersionAndExtensionQuestions) {
    ASSERT_TRUE(connect());
    LogCapture log;
    // The zero byte inside the challenge would expose a reply that treats the data as text and
    // cuts it short.
    const std::vector<uint8_t> challenge = {PacketHandshakeInit::ID, 9, 8, 7, 0, 255};
    server->send_bytes(challenge);
    server->send(PacketVersionRequest{});
    server->send(PacketExtInfo{{{0x03, 1}, {0xC1, 2}}});
    server->send(PacketExtInfo{});
    // The replies are told apart by index below: the channel keeps order, and a client that has
    // not joined sends nothing of its own in between.
    ASSERT_TRUE(pump_until([&] { return server->received().size() >= 4; }));
    const auto got = server->received();

    ASSERT_EQ(got[0].size(), challenge.size());
    EXPECT_EQ(got[0][0], PacketHandshakeReturn::ID);
    EXPECT_TRUE(std::equal(got[0].begin() + 1, got[0].end(), challenge.begin() + 1)) << "the same bytes back";

    const auto version = decoded<PacketVersionResponse>(got[1]);
    EXPECT_EQ(version.client_identifier, 'P');
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.revision, 5);
    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    EXPECT_TRUE(std::regex_match(version.text, std::regex(std::string("Pitchmoor \\(") + system.sysname +
                                                          "\\) [0-9a-f]{7}")))
        << version.text;
    // Five single bytes come before the text: the packet id, the identifier and the three version
    // numbers.
    EXPECT_EQ(got[1].size(), 5 + version.text.size()) << "no terminator";

    const std::vector<uint8_t> reply = {0x3C, 0x04, 0x00, 0x01, 0xC0, 0x01, 0xC1, 0x01, 0xC2, 0x01};
    // The client's own list goes back unchanged whether the server named extensions or none.
    EXPECT_EQ(got[2], reply);
    EXPECT_EQ(got[3], reply);
    EXPECT_TRUE(log.contains("Server supports the following extensions:"));
    EXPECT_TRUE(log.contains("Extension 0x03 of version 1"));
    EXPECT_TRUE(log.contains("Extension 0xC1 of version 2 (which is packetless)"));
    EXPECT_TRUE(log.contains("Server does not support extensions"));
}

TEST_F(SessionTest, AMapStartIsAnsweredWithWhetherTheCacheHadTheMap) {
    const ScratchDir dir("pm-net-cache", true);
    std::filesystem::create_directories(dir / "cache");
    {
        BlockMap map{};
        blockmap_create(&map, 512, 512, 64, nullptr, 0);
        blockmap_set(&map, 5, 6, 7, 0x0000FF);
        ASSERT_GT(blockmap_write_file(&map, "cache/EFBEADDE.vxl"), 0u);
        blockmap_free(&map);
    }
    ASSERT_TRUE(connect());
    server->send(PacketMapStart{10, true, 0xDEADBEEF, "cached one"});
    server->send(PacketMapStart{10, true, 0x00000001, "unknown one"});
    server->send(PacketMapStart{10, false, 0, ""});
    ASSERT_TRUE(
        pump_until([] { return gamestate.map_loading == 1 && map_cached == 0 && gamestate.map_total_size == 10; }));
    const auto replies = with_id(sent_so_far(), PacketMapCached::ID);
    ASSERT_EQ(replies.size(), 2u) << "the 4-byte map start carries no CRC and gets no reply";
    EXPECT_EQ(replies[0], (std::vector<uint8_t>{31, 1}));
    EXPECT_EQ(replies[1], (std::vector<uint8_t>{31, 0}));
    EXPECT_TRUE(map_is_solid(5, 6, 7)) << "the cached map is in place";
}

TEST_F(SessionTest, TrafficIsCountedPerSecond) {
    ASSERT_TRUE(connect());
    test_clock() = 500.0;
    network_update(); // a fresh second
    // A copy, not a reference, because the entries move down when the second ends. Comparing
    // differences leaves out traffic already counted in this entry.
    const NetworkStats before = traffic_history[0];
    server->send_bytes(std::vector<uint8_t>(200, PacketMapChunk::ID));
    ASSERT_TRUE(pump_until([&] { return traffic_history[0].received >= before.received + 200; }));
    // The id byte, two one-byte fields, then five letters and a terminator make 9 bytes.
    network_send_record(PacketChatMessage{0, 0, "hello"}); // 1 + 2 + 6 bytes
    EXPECT_EQ(traffic_history[0].sent, before.sent + 9);

    test_clock() += 1.0;
    network_update();
    EXPECT_EQ(traffic_history[1].sent, before.sent + 9) << "the finished second moves down";
    EXPECT_EQ(traffic_history[1].received, before.received + 200);
    EXPECT_EQ(traffic_history[0].sent, 0);
}
