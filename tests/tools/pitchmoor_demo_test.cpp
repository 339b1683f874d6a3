// pitchmoor-demo as a user runs it: info on a demo written here, each kind
// of bad file refused with one line and status 1, and a cut that starts with
// a keyframe and plays by itself.

#include "blockmap/blockmap.h"
#include "demo/demo.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>

namespace {

struct DemoRun {
    int status;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DemoTool : public ::testing::Test {
  protected:
    ScratchDir dir{"pitchmoor-demo-tool"};

    // Runs the tool through the shell with quoted arguments, so none may hold a single quote. A
    // run cut off after 20 s gives none of the statuses 0, 1 and 2 that the tests look for. The
    // output files are overwritten by the next run, so their text is read into the result here.
    DemoRun run(const std::vector<std::string>& args) {
        std::string command = "exec timeout -s KILL 20 '" PITCHMOOR_DEMO "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "' </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
    }

    // Two players joining, a kill, keyframes at 0, 10 and 20 s, 25 s long.
    std::string write_demo() {
        const std::string path = (dir / "match.demo").string();
        BlockMap map{};
        blockmap_create(&map, 512, 512, 64, nullptr, 0);
        std::vector<uint8_t> vxl(blockmap_encode_bound(&map));
        size_t n = 0;
        blockmap_encode(&map, vxl.data(), &n);
        // The bound is only an upper limit; the buffer is cut to the bytes really written, as its
        // size goes into the keyframes.
        vxl.resize(n);
        blockmap_free(&map);

        DemoHeader h;
        h.program_version = "v0.1.5";
        h.server_name = "Tool server";
        h.map_name = "flat";
        h.map_crc = 0xABCDEF01;
        h.game_mode = 1;
        DemoWriter w;
        std::string error;
        EXPECT_TRUE(demo_writer_open(&w, path.c_str(), h, &error)) << error;
        DemoKeyframe k;
        DemoPlayer early;
        early.id = 1;
        early.name = "Early";
        // The keyframes name only Early and the packet at 3 s only Late, so a listing with both
        // shows that both sources were read.
        k.players.push_back(early);
        demo_write_keyframe(&w, 0, k, vxl.data(), vxl.size());
        // Create-player of "Late": id, weapon, team, x, y, z, name.
        std::vector<uint8_t> create = {12, 2, 0, 1};
        // Four bytes so far, twelve zero bytes for the position, then "Late" and its terminator: 4
        // + 12 + 5 = 21 bytes. The bad-file test counts back over this length, so change both
        // together.
        create.resize(create.size() + 12, 0);
        for (char c : std::string("Late")) create.push_back(uint8_t(c));
        create.push_back(0);
        demo_write_packet(&w, 3000, create.data(), create.size());
        // Five bytes, a length the bad-file test also relies on to find the record.
        const uint8_t kill[] = {16, 1, 2, 0, 5};
        demo_write_packet(&w, 8000, kill, sizeof kill);
        demo_write_keyframe(&w, 10000, k, vxl.data(), vxl.size());
        demo_write_packet(&w, 15000, kill, sizeof kill);
        demo_write_keyframe(&w, 20000, k, vxl.data(), vxl.size());
        demo_write_packet(&w, 24000, kill, sizeof kill);
        EXPECT_TRUE(demo_writer_finish(&w, 25000, &error)) << error;
        return path;
    }
};

TEST_F(DemoTool, InfoPrintsTheHeaderAndWhoWasSeen) {
    const std::string path = write_demo();
    const DemoRun r = run({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // Told not to throw, the parser returns a discarded value for bad JSON, so the next line can
    // fail with the tool's output shown.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_DOUBLE_EQ(j["duration_s"].get<double>(), 25.0);
    EXPECT_EQ(j["server_name"], "Tool server");
    EXPECT_EQ(j["map_name"], "flat");
    EXPECT_EQ(j["map_crc"], "0xABCDEF01");
    EXPECT_EQ(j["mode"], "tc");
    // The create-player packet and three kills; keyframes are counted apart.
    EXPECT_EQ(j["packets"], 4);
    EXPECT_EQ(j["keyframes"], 3);
    EXPECT_EQ(j["players"], nlohmann::json::array({"Early", "Late"}));
    EXPECT_EQ(j["complete"], true);
}

// Overwrites four bytes in place, lowest first, as the record fields are stored: 1000 (0x3E8)
// becomes E8 03 00 00.
void put_u32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = char(v >> (8 * i));
}

TEST_F(DemoTool, EachBadFileGetsOneLineAndStatusOne) {
    const std::string good = slurp(write_demo());
    DemoFile f;
    std::string error;
    // The undamaged file has to parse, both to find the offsets and to show that a later refusal
    // comes from the damage.
    ASSERT_TRUE(demo_parse(std::vector<uint8_t>(good.begin(), good.end()), &f, &error)) << error;
    const size_t first = size_t(f.keyframes[0].offset);
    // Found by counting back from the 10 s keyframe: the record just before it is the 8 s kill
    // with its 5-byte body, and before that stands the create-player with 21. A record added to
    // write_demo between them would shift both.
    const size_t kill = size_t(f.keyframes[1].offset) - (DEMO_RECORD_HEAD + 5 + DEMO_RECORD_TAIL);
    const size_t create = kill - (DEMO_RECORD_HEAD + 21 + DEMO_RECORD_TAIL);
    // A record's checksum put right again after a change, so only its meaning is wrong.
    auto recheck = [](std::string& b, size_t record) {
        uint32_t length = 0;
        for (int i = 0; i < 4; i++) length |= uint32_t(uint8_t(b[record + 5 + size_t(i)])) << (8 * i);
        put_u32(b, record + DEMO_RECORD_HEAD + length,
                libdeflate_crc32(0, b.data() + record, DEMO_RECORD_HEAD + length));
    };
    // Each message is the text expected in the error output and also the label of a failure. The
    // "past the end" and "checksum" cases leave the old checksum in place: the first must be
    // refused for its length, and the second changes one body byte from 1 to 0 so that the
    // checksum alone is at fault.
    const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
        {"wrong magic", [](std::string& b) { b[1] = 'X'; }},
        {"unknown demo format version 7", [](std::string& b) { b[8] = 7; }},
        {"truncated", [](std::string& b) { b.resize(b.size() - 10); }},
        {"past the end", [&](std::string& b) { put_u32(b, create + 5, 1u << 24); }},
        {"checksum", [&](std::string& b) { b[create + DEMO_RECORD_HEAD + 3] ^= 1; }},
        {"does not decode",
         [&](std::string& b) {
             b[first + DEMO_RECORD_HEAD + 5 + 4 + 20] ^= 0x55;
             recheck(b, first);
         }},
        {"times go backwards",
         [&](std::string& b) {
             put_u32(b, kill + 1, 1000); // after the create-player at 3 s
             recheck(b, kill);
         }},
    };
    for (const auto& [message, damage] : cases) {
        // A fresh copy for each case, so damage does not add up.
        std::string bytes = good;
        damage(bytes);
        const std::string bad = (dir / "bad.demo").string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the tool opens it.
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
        const DemoRun r = run({"info", bad});
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_TRUE(r.out.empty()) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << message << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << message << ": " << r.err;
    }
    EXPECT_EQ(run({"info", (dir / "missing.demo").string()}).status, 1);
    // A missing argument is a usage error with status 2, apart from the 1 for a file that cannot
    // be used.
    EXPECT_EQ(run({"info"}).status, 2);
}

// The cut from 12 to 22 s falls between keyframes, so it has to reach back to the one at 10 s to
// be playable. The 15 s kill is kept, the 24 s one is past the end, and the length is 22 - 10 = 12
// s.
TEST_F(DemoTool, ACutStartsWithAKeyframeAndHoldsWhatCameBetween) {
    const std::string path = write_demo();
    const std::string out = (dir / "cut.demo").string();
    const DemoRun r = run({"cut", path, "12", "22", out});
    ASSERT_EQ(r.status, 0) << r.err;
    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_load(out.c_str(), &f, &error)) << error;
    ASSERT_TRUE(demo_check(f, &error)) << error;
    // From the keyframe at 10 s (now 0) to 22 s (now 12 s): one kill and the 20 s keyframe.
    ASSERT_EQ(f.keyframes.size(), 2u);
    // The keyframe must be the very first record, with nothing ahead of it that a player could not
    // yet place.
    EXPECT_EQ(f.keyframes[0].offset, demo_records_begin(f));
    EXPECT_EQ(f.keyframes[0].time_ms, 0u);
    EXPECT_EQ(f.keyframes[1].time_ms, 10000u);
    EXPECT_EQ(f.packet_count, 1u);
    EXPECT_EQ(f.duration_ms, 12000u);
    DemoKeyframe k;
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(demo_keyframe_read(f, f.keyframes[0].offset, &k, &vxl, &error)) << error;
    // Early alone, as in the keyframe written at 10 s.
    EXPECT_EQ(k.players.size(), 1u);
    EXPECT_EQ(run({"cut", path, "30", "20", out}).status, 2) << "TO before FROM";
}

} // namespace
