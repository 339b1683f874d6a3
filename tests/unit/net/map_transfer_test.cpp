// Receiving a map through the real dispatch: map start, pieces, state data;
// the decompression's growth, damaged streams, the cache, and the game state
// the state data carries.

#include "unit/net/net_test_world.h"

#include "support/log_capture.h"
#include "support/map_bytes.h"
#include "support/scratch_dir.h"

#include "net/demo.h"

#include <libdeflate.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using net_test::HandlerTest;
using net_test::remeshes;

namespace {

constexpr size_t MIB = 1048576;

// The flat map with one marked block in the first column of the VXL order (0, 0).
std::vector<uint8_t> marked_map(uint32_t marker_color) {
    BlockMap source{};
    blockmap_create(&source, 512, 512, 64, nullptr, 0);
    blockmap_set(&source, 0, 0, 40, marker_color);
    // The serialized bytes live in their own vector, so the block map can be freed before they are
    // returned.
    std::vector<uint8_t> data = map_bytes::vxl(&source);
    blockmap_free(&source);
    return data;
}

// Returns the marker's colour without its top byte, or 0 when the block is not solid. Tests must
// therefore use a marker colour other than black.
uint32_t marker_at_origin() {
    return map_is_solid(0, 0, 40) ? map_get_color(0, 0, 40) & 0xFFFFFF : 0;
}

PacketStateData state_data(uint8_t mode) {
    PacketStateData s{};
    s.player_id = 5;
    s.fog = {255, 128, 0}; // blue, green, red
    s.team_a = {10, 20, 30};
    s.team_b = {40, 50, 60};
    packet_set_text_field(s.team_a_name, sizeof s.team_a_name, "Tenletters");
    packet_set_text_field(s.team_b_name, sizeof s.team_b_name, "Moss");
    s.gamemode = mode;
    s.ctf.score[0] = 2;
    s.ctf.capture_limit = 5;
    s.ctf.intel_flags = 1; // team A's intel carried
    s.ctf.intel[0].carrier = 9;
    s.ctf.intel[1] = {0, 100, 200, 30};
    s.ctf.base[1] = {400, 300, 50};
    s.tc.territory_count = 200;
    s.tc.territory[15] = {1, 2, 3, TEAM_B};
    return s;
}

class MapTransferTest : public HandlerTest {
  protected:
    void TearDown() override {
        map_transfer_finish();
        HandlerTest::TearDown();
    }
    // Frames until the decompression is done, each asking as network_update
    // does before it hands out a packet; the main thread's time spent asking.
    static double settle() {
        double spent = 0;
        for (int frame = 0; frame < 20000; frame++) {
            const auto start = std::chrono::steady_clock::now();
            const bool done = map_transfer_update();
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return spent;
    }
    void send_map(const std::vector<uint8_t>& compressed, size_t piece = 8192) {
        feed(PacketMapStart{static_cast<uint32_t>(compressed.size()), false, 0, ""});
        for (size_t at = 0; at < compressed.size(); at += piece) {
            const size_t n = std::min(piece, compressed.size() - at);
            feed(PacketMapChunk{{compressed.begin() + at, compressed.begin() + at + n}});
        }
    }
};

} // namespace

TEST_F(MapTransferTest, ADownloadedMapIsPutInPlayWithTheGameState) {
    const std::vector<uint8_t> compressed = map_bytes::zlib(marked_map(0x123456));
    spawn(3, TEAM_A, {1, 2, 3});
    network_set_joined(true);
    camera.mode = CAM_FIRST_PERSON;
    notification_show("old news", 255, 10);

    feed(PacketMapStart{static_cast<uint32_t>(compressed.size()), false, 0, ""});
    EXPECT_EQ(gamestate.map_loading, 1);
    EXPECT_FALSE(network_joined());
    EXPECT_EQ(camera.mode, CAM_OVERVIEW);
    EXPECT_EQ(players[3].connected, 0) << "every slot is cleared for the new map";
    EXPECT_EQ(gamestate.map_total_size, compressed.size());

    for (size_t at = 0; at < compressed.size(); at += 4000) {
        const size_t n = std::min<size_t>(4000, compressed.size() - at);
        feed(PacketMapChunk{{compressed.begin() + at, compressed.begin() + at + n}});
        EXPECT_EQ(gamestate.map_download_size, at + n);
    }
    EXPECT_EQ(remeshes, 0) << "the map waits for the state data";
    EXPECT_EQ(marker_at_origin(), 0u);

    LogCapture log;
    players[5].weapon = WEAPON_SMG;
    feed(state_data(PACKET_GAMEMODE_CTF));
    EXPECT_EQ(gamestate.map_loading, 1) << "loading until the map is in play";
    EXPECT_EQ(remeshes, 0) << "decompressed on a thread of its own, put in play by a later frame";
    settle();
    EXPECT_EQ(marker_at_origin(), 0x123456u);
    EXPECT_EQ(remeshes, 1);
    EXPECT_TRUE(log.contains("map data was " + std::to_string(compressed.size()) + " bytes"));
    EXPECT_TRUE(map_transfer_last_inflate().installed);

    EXPECT_EQ(gamestate.map_loading, 0);
    EXPECT_EQ(gamestate.selection_screen, 1) << "the team choice opens";
    EXPECT_EQ(camera.mode, CAM_OVERVIEW);
    EXPECT_FLOAT_EQ(notification.duration, 0.0f);
    EXPECT_TRUE(HandlerTest::heard_sample(net_test::samples().intro));
    EXPECT_STREQ(gamestate.teams[0].name, "Tenletters");
    EXPECT_STREQ(gamestate.teams[1].name, "Moss");
    EXPECT_EQ(gamestate.teams[0].red, 30);
    EXPECT_EQ(gamestate.teams[1].blue, 40);
    EXPECT_FLOAT_EQ(gamestate.fog_color[0], 0.0f);
    EXPECT_FLOAT_EQ(gamestate.fog_color[2], 1.0f);
    EXPECT_EQ(local_player_id, 5);
    EXPECT_EQ(local_player.ammo, 30);
    EXPECT_EQ(local_player.ammo_spare, 120);
    EXPECT_EQ(local_player.health, 100);
    EXPECT_EQ(players[5].color[0], 111);

    EXPECT_EQ(gamestate.gamemode, GAMEMODE_CTF);
    EXPECT_EQ(gamestate.ctf_state.score[0], 2);
    EXPECT_EQ(gamestate.ctf_state.capture_limit, 5);
    EXPECT_EQ(gamestate.ctf_state.intel_flags, 1);
    EXPECT_EQ(gamestate.ctf_state.intel[0].carrier, 9);
    EXPECT_FLOAT_EQ(gamestate.ctf_state.intel[1].pos.y, 200.0f);
    EXPECT_FLOAT_EQ(gamestate.ctf_state.base[1][0], 400.0f);
}

TEST_F(MapTransferTest, ADamagedStreamKeepsThePreviousMapButTheStateIsApplied) {
    const std::vector<uint8_t> previous = marked_map(0x00AA00);
    gamestate_replace_map(previous.data(), previous.size());
    remeshes = 0;
    std::vector<uint8_t> damaged = map_bytes::zlib(marked_map(0x123456));
    damaged.resize(damaged.size() / 2); // truncated
    damaged[100] ^= 0xFF;

    send_map(damaged);
    feed(state_data(PACKET_GAMEMODE_CTF));
    settle();
    EXPECT_EQ(marker_at_origin(), 0x00AA00u) << "the previous map stays";
    EXPECT_EQ(remeshes, 0);
    EXPECT_FALSE(map_transfer_last_inflate().installed);
    EXPECT_STREQ(gamestate.teams[1].name, "Moss");
    EXPECT_EQ(gamestate.selection_screen, 1);
    EXPECT_EQ(gamestate.map_loading, 0);
}

TEST_F(MapTransferTest, AMapIsDecompressedInOnePassWhateverItsSize) {
    const std::vector<uint8_t> map = marked_map(0x345678);
    ASSERT_GT(map.size(), 2 * MIB);
    for (size_t size : {MIB, MIB + 1, 2 * MIB + 1, map.size()}) {
        SCOPED_TRACE(size);
        map_init();
        const std::vector<uint8_t> cut(map.begin(), map.begin() + static_cast<long>(size));
        send_map(map_bytes::zlib(cut));
        feed(state_data(PACKET_GAMEMODE_CTF));
        settle();
        const MapInflateStats stats = map_transfer_last_inflate();
        EXPECT_EQ(stats.attempts, 1);
        EXPECT_EQ(stats.capacity, MAP_DATA_LIMIT);
        EXPECT_EQ(stats.size, size);
        EXPECT_TRUE(stats.installed);
        // The cut falls long after the first column: a damaged map is still played.
        EXPECT_EQ(marker_at_origin(), 0x345678u);
        EXPECT_EQ(gamestate.map_loading, 0);
    }
}

// A zlib stream of `compressed` bytes that inflates to 258 zero bytes for
// every 13 bits: a fixed-code block of one literal zero, then copies of the
// longest length at distance 1 (1 MB becomes some 166 MB), with its checksum.
std::vector<uint8_t> zlib_bomb(size_t compressed) {
    std::vector<uint8_t> out = {0x78, 0x01};
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) { // least significant bit first
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    auto code = [&](uint32_t value, int n) { // Huffman codes go most significant bit first
        uint32_t reversed = 0;
        for (int i = 0; i < n; i++) reversed |= ((value >> i) & 1u) << (n - 1 - i);
        put(reversed, n);
    };
    put(1, 1); // final block
    put(1, 2); // fixed codes
    code(0x30, 8); // literal 0
    uint64_t produced = 1;
    while (out.size() + 8 < compressed) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
        produced += 258;
    }
    code(0, 7); // end of block
    if (count) put(0, 8 - count);
    const uint32_t adler = static_cast<uint32_t>(produced % 65521) << 16 | 1u;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
    return out;
}

TEST_F(MapTransferTest, AZlibBombIsRefusedInAFewMillisecondsOfFrameTime) {
    const std::vector<uint8_t> previous = marked_map(0x00AA00);
    gamestate_replace_map(previous.data(), previous.size());
    remeshes = 0;
    const std::vector<uint8_t> bomb = zlib_bomb(1000000);
    send_map(bomb);
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    feed(state_data(PACKET_GAMEMODE_CTF));
    double frame_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frame_time += settle();
    EXPECT_LT(frame_time, 0.1);
    EXPECT_FALSE(map_transfer_last_inflate().installed);
    EXPECT_TRUE(log.contains("inflates past"));
    EXPECT_EQ(marker_at_origin(), 0x00AA00u) << "the previous map stays";
    EXPECT_EQ(remeshes, 0);
    EXPECT_EQ(gamestate.map_loading, 0);
    EXPECT_EQ(gamestate.selection_screen, 1) << "the state is applied all the same";
}

TEST_F(MapTransferTest, OnePieceLargerThanTheCapacityGrowsItUntilItFits) {
    std::vector<uint8_t> piece(3 * MIB);
    for (size_t i = 0; i < piece.size(); i++) piece[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    feed(PacketMapStart{static_cast<uint32_t>(piece.size() + 5), false, 0, ""});
    EXPECT_EQ(map_download().capacity, MIB);
    feed(PacketMapChunk{{piece.begin(), piece.begin() + 5}});
    feed(PacketMapChunk{piece});
    const MapDownload d = map_download();
    ASSERT_EQ(d.size, piece.size() + 5);
    EXPECT_EQ(d.capacity, 4 * MIB);
    EXPECT_EQ(std::memcmp(d.data + 5, piece.data(), piece.size()), 0);
    EXPECT_EQ(gamestate.map_download_size, piece.size() + 5);
}

TEST_F(MapTransferTest, AnUnknownGameModeKeepsTheModeRecordsAndAppliesTheRest) {
    gamestate.ctf_state.score[1] = 4;
    LogCapture log;
    feed(state_data(2));
    EXPECT_TRUE(log.contains("Unknown gamemode!"));
    EXPECT_EQ(gamestate.gamemode, 2);
    EXPECT_EQ(gamestate.ctf_state.score[1], 4);
    EXPECT_EQ(gamestate.ctf_state.capture_limit, 0);
    EXPECT_STREQ(gamestate.teams[0].name, "Tenletters");
    EXPECT_FLOAT_EQ(gamestate.fog_color[1], 128 / 255.0f);
    EXPECT_EQ(local_player_id, 5);
    EXPECT_EQ(local_player.health, 100);
    EXPECT_EQ(gamestate.selection_screen, 1);

    feed(state_data(PACKET_GAMEMODE_TC));
    EXPECT_EQ(gamestate.gamemode, GAMEMODE_TC);
    EXPECT_EQ(gamestate.tc_state.territory_count, 200) << "kept as received";
    EXPECT_EQ(gamestate_territory_count(), 16);
    EXPECT_EQ(gamestate.tc_state.territory[15].team, TEAM_B);
}

TEST_F(MapTransferTest, ACachedMapIsTakenFromTheCacheAndNotDecompressed) {
    char path[32];
    map_cache_path(0x12345678, path, sizeof path);
    EXPECT_STREQ(path, "cache/78563412.vxl");

    const ScratchDir dir("pm-cache", true);
    std::filesystem::create_directories(dir / "cache");
    const std::vector<uint8_t> cached = marked_map(0x0000CC);
    std::ofstream(dir / "cache" / "78563412.vxl", std::ios::binary)
        .write(reinterpret_cast<const char*>(cached.data()), static_cast<std::streamsize>(cached.size()));

    LogCapture log;
    feed(PacketMapStart{1000, true, 0x12345678, "river"});
    EXPECT_TRUE(log.contains("map name: river"));
    EXPECT_TRUE(log.contains("map crc32: 0x12345678"));
    EXPECT_TRUE(log.contains("cache/78563412.vxl"));
    EXPECT_EQ(map_cached, 1);
    EXPECT_EQ(marker_at_origin(), 0x0000CCu);
    EXPECT_EQ(remeshes, 1);
    EXPECT_EQ(gamestate.map_loading, 1) << "still loading until the state data";

    feed(PacketMapChunk{{1, 2, 3, 4}}); // not a zlib stream: never looked at
    feed(state_data(PACKET_GAMEMODE_CTF));
    EXPECT_EQ(map_transfer_last_inflate().attempts, 0);
    EXPECT_EQ(marker_at_origin(), 0x0000CCu);
    EXPECT_EQ(remeshes, 1);
    EXPECT_EQ(gamestate.map_loading, 0);

    // Another CRC has no file: the download goes ahead.
    feed(PacketMapStart{1000, true, 0x01020304, "other"});
    EXPECT_EQ(map_cached, 0);
}

TEST_F(MapTransferTest, AMapStillDecompressingWhenTheConnectionIsLeftIsNotPutInPlay) {
    send_map(map_bytes::zlib(marked_map(0x123456)));
    feed(state_data(PACKET_GAMEMODE_CTF));
    map_transfer_abandon(); // the player leaves for another server at once
    settle();
    EXPECT_EQ(marker_at_origin(), 0u) << "the old server's map came into the next connection";
    EXPECT_EQ(remeshes, 0);
}

// A demo recorded from a join starts with the map's download: played from its
// start, the map is in play before the records after the state data.
TEST_F(MapTransferTest, ADemoPlayedFromItsStartPutsItsDownloadedMapInPlay) {
    ScratchDir dir("pitchmoor-demo-download");
    const std::string path = (dir.path() / "join.demo").string();
    const std::vector<uint8_t> compressed = map_bytes::zlib(marked_map(0x123456));
    DemoWriter w;
    DemoHeader header;
    header.server_name = "Test";
    std::string error;
    ASSERT_TRUE(demo_writer_open(&w, path.c_str(), header, &error)) << error;
    auto write = [&](uint32_t time_ms, const std::vector<uint8_t>& packet) {
        demo_write_packet(&w, time_ms, packet.data(), packet.size());
    };
    write(0, packet_to_bytes(PacketMapStart{static_cast<uint32_t>(compressed.size()), false, 0, ""}));
    for (size_t at = 0; at < compressed.size(); at += 8192)
        write(0, packet_to_bytes(PacketMapChunk{{compressed.begin() + at,
                                                 compressed.begin() + std::min(at + 8192, compressed.size())}}));
    write(0, packet_to_bytes(state_data(PACKET_GAMEMODE_CTF)));
    write(500, packet_to_bytes(PacketChatMessage{0, CHAT_KIND_GLOBAL, "after the map"}));
    ASSERT_TRUE(demo_writer_finish(&w, 1000, &error)) << error;

    ASSERT_TRUE(demo_play_open(path.c_str(), &error)) << error;
    EXPECT_EQ(marker_at_origin(), 0x123456u);
    EXPECT_EQ(gamestate.map_loading, 0) << "the loading screen would stay until a seek";
    demo_play_close();
}
