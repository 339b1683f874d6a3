// The demo file as written and read back: records in order with their times,
// keyframes whose maps come back byte for byte (whole or as changed columns),
// a recording cut off mid-write that still reads up to its last complete
// record, and each kind of bad file refused with a message saying what is
// wrong.

#include "blockmap/blockmap.h"
#include "demo/demo.h"
#include "support/map_bytes.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// A file that can't be opened gives an empty vector rather than an error, so a missing demo shows
// up in the caller as a failed parse.
std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reading tests compare against these literals, so a change here has to be repeated in their
// expectations.
DemoHeader header() {
    DemoHeader h;
    h.program_version = "v0.1.5";
    h.start_time = 1700000000;
    h.server_name = "Test server";
    h.server_address = "kro://127.0.0.1:32887";
    h.map_name = "flat";
    h.map_crc = 0x12345678;
    h.game_mode = 0;
    return h;
}

// Only the local player id and the player's name vary between calls; the name is what tells one
// keyframe from another after reading back. The other values are repeated as literals in the
// read-back test.
DemoKeyframe state_with(uint8_t local, const char* name) {
    DemoKeyframe k;
    k.game.local_player_id = local;
    k.game.teams[0] = {"Blue", 0, 0, 255};
    k.game.teams[1] = {"Green", 0, 255, 0};
    k.game.ctf[0] = 3;
    k.game.notice_text = "Blue Team Wins!";
    k.game.notice_age = 1.5f;
    DemoPlayer p;
    p.id = 7;
    p.flags = DEMO_PLAYER_ALIVE;
    p.team = 1;
    p.kills = 4;
    p.position[0] = 100.5f;
    p.position[2] = 47.75f;
    p.name = name;
    k.players.push_back(p);
    k.chat.push_back({1, 0xFF, 2.0f, "a killed b (Rifle)"});
    k.has_view = true;
    k.view.player_id = local;
    k.view.camera_position[1] = 12.5f;
    return k;
}

// The record types and times of a file, in order.
std::vector<std::pair<int, uint32_t>> records_of(const DemoFile& f) {
    std::vector<std::pair<int, uint32_t>> out;
    std::string error;
    DemoRecord r;
    // Each record supplies the offset of the one after it, so the walk needs no knowledge of
    // record sizes. After a failed read r.next can't be relied on, which is why the loop breaks
    // instead of going on.
    for (uint64_t at = demo_records_begin(f); at < f.records_end; at = r.next) {
        if (!demo_record_read(f, at, &r, &error)) {
            ADD_FAILURE() << error;
            break;
        }
        out.push_back({r.type, r.time_ms});
    }
    return out;
}

// Holds a live map that write_match edits between keyframes, and a copy of its bytes for each
// keyframe. maps[i] belongs to the i-th keyframe of the file, which holds as long as keyframes are
// written through keyframe() and write_match runs once per test.
class DemoFormat : public ::testing::Test {
  protected:
    ScratchDir dir{"pitchmoor-demo-format"};
    BlockMap map{};
    std::vector<std::vector<uint8_t>> maps; // the VXL of every keyframe written

    // A failed ASSERT in SetUp keeps the test body from running, so no test works on a map that
    // was not created.
    void SetUp() override { ASSERT_EQ(blockmap_create(&map, 512, 512, 64, nullptr, 0), 1); }
    void TearDown() override { blockmap_free(&map); }

    void keyframe(DemoWriter& w, uint32_t time, const char* name) {
        // The bytes are copied before the write, and the writer gets that same copy. Later edits
        // to the map therefore can't alter what the keyframe is compared with.
        maps.push_back(map_bytes::vxl(&map));
        demo_write_keyframe(&w, time, state_with(3, name), maps.back().data(), maps.back().size());
    }

    // A packet, a view and keyframes: whole map, a few edited columns, then
    // most of the map changed.
    std::filesystem::path write_match(bool finish) {
        const std::filesystem::path path = dir / "match.demo";
        DemoWriter w;
        std::string error;
        // EXPECT and not ASSERT, because the fatal form can only be used in functions returning
        // void.
        EXPECT_TRUE(demo_writer_open(&w, path.c_str(), header(), &error)) << error;
        const uint8_t hello[] = {33};
        demo_write_packet(&w, 0, hello, sizeof hello);
        keyframe(w, 40, "first");
        DemoView v;
        v.player_id = 3;
        v.position[0] = 1.25f;
        demo_write_view(&w, 50, v);
        // Two edits in two separate columns, (10, 20) and (300, 301), leave the second map almost
        // equal to the first, so it gets stored as changed columns.
        blockmap_set(&map, 10, 20, 40, 0x00FF00);
        blockmap_remove(&map, 300, 301, 63);
        const uint8_t kill[] = {16, 7, 3, 0, 5};
        demo_write_packet(&w, 9000, kill, sizeof kill);
        keyframe(w, 10040, "second");
        std::mt19937 rng(5);
        // At most 40000 of the 512 * 512 = 262144 columns change, yet that is enough for the third
        // map to be stored whole. The order in which the rng() arguments are evaluated is
        // unspecified, so the map can differ between compilers despite the fixed seed; tests must
        // compare with the copy in maps, not with fixed bytes.
        for (int i = 0; i < 40000; i++) blockmap_set(&map, int(rng() % 512), int(rng() % 512), 50, rng() & 0xFFFFFF);
        keyframe(w, 20040, "third");
        demo_write_packet(&w, 25000, hello, sizeof hello);
        // For an unfinished match this is the last writer call before the file is read, so the
        // records have to have reached it by here.
        demo_writer_flush(&w);
        if (finish) {
            EXPECT_TRUE(demo_writer_finish(&w, 26000, &error)) << error;
        }
        return path;
    }
};

TEST_F(DemoFormat, AWrittenMatchReadsBackRecordByRecordWithEveryKeyframesMap) {
    const std::filesystem::path path = write_match(true);
    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_load(path.c_str(), &f, &error)) << error;
    EXPECT_TRUE(f.finished);
    EXPECT_FALSE(f.cut_off);
    EXPECT_EQ(f.header.server_name, "Test server");
    EXPECT_EQ(f.header.map_name, "flat");
    EXPECT_EQ(f.header.map_crc, 0x12345678u);
    EXPECT_EQ(f.header.start_time, 1700000000);
    // The length comes from the time given to demo_writer_finish, 26000, not from the last record
    // at 25000.
    EXPECT_EQ(f.duration_ms, 26000u);
    EXPECT_EQ(f.packet_count, 3u);
    ASSERT_EQ(f.keyframes.size(), 3u);
    EXPECT_TRUE(demo_check(f, &error)) << error;

    // Seven records in writing order. The index that a finished file also carries is not among
    // them, since the walk stops at records_end.
    const std::vector<std::pair<int, uint32_t>> expected = {
        {DEMO_RECORD_PACKET, 0},       {DEMO_RECORD_KEYFRAME, 40},  {DEMO_RECORD_VIEW, 50},
        {DEMO_RECORD_PACKET, 9000},    {DEMO_RECORD_KEYFRAME, 10040}, {DEMO_RECORD_KEYFRAME, 20040},
        {DEMO_RECORD_PACKET, 25000}};
    EXPECT_EQ(records_of(f), expected);

    // The second map went as its changed columns, the third whole again.
    const char* names[] = {"first", "second", "third"};
    const uint8_t map_kinds[] = {DEMO_SECTION_MAP_FULL, DEMO_SECTION_MAP_DELTA, DEMO_SECTION_MAP_FULL};
    for (size_t i = 0; i < 3; i++) {
        DemoRecord r;
        ASSERT_TRUE(demo_record_read(f, f.keyframes[i].offset, &r, &error)) << error;
        // The first payload byte of a keyframe tells how its map is stored.
        EXPECT_EQ(r.payload[0], map_kinds[i]) << "keyframe " << i;
        DemoKeyframe k;
        std::vector<uint8_t> vxl;
        // Yields a complete map even for the second keyframe, whose record holds only changed
        // columns.
        ASSERT_TRUE(demo_keyframe_read(f, f.keyframes[i].offset, &k, &vxl, &error)) << error;
        EXPECT_TRUE(vxl == maps[i]) << "keyframe " << i << "'s map";
        ASSERT_EQ(k.players.size(), 1u);
        EXPECT_EQ(k.players[0].name, names[i]);
        EXPECT_EQ(k.players[0].kills, 4);
        EXPECT_FLOAT_EQ(k.players[0].position[2], 47.75f);
        EXPECT_EQ(k.game.teams[1].name, "Green");
        EXPECT_EQ(k.game.notice_text, "Blue Team Wins!");
        ASSERT_EQ(k.chat.size(), 1u);
        EXPECT_EQ(k.chat[0].text, "a killed b (Rifle)");
        EXPECT_TRUE(k.has_view);
        EXPECT_FLOAT_EQ(k.view.camera_position[1], 12.5f);
    }
    // The first keyframe is at 40 ms, so 39 has none before it. A keyframe at exactly the asked
    // time counts, and a time past the end gives the last one.
    EXPECT_EQ(demo_keyframe_before(f, 39), nullptr);
    EXPECT_EQ(demo_keyframe_before(f, 10040)->time_ms, 10040u);
    EXPECT_EQ(demo_keyframe_before(f, 19999)->time_ms, 10040u);
    EXPECT_EQ(demo_keyframe_before(f, 99999)->time_ms, 20040u);
}

TEST_F(DemoFormat, ARecordingCutOffAnywhereReadsUpToItsLastCompleteRecord) {
    const std::filesystem::path path = write_match(false);
    const std::vector<uint8_t> whole = read_all(path);
    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_parse(whole, &f, &error)) << error;
    EXPECT_FALSE(f.finished);
    EXPECT_TRUE(f.cut_off);
    // With no finishing time in the file, the length falls back to the time of the last record,
    // the packet at 25000.
    EXPECT_EQ(f.duration_ms, 25000u);
    EXPECT_EQ(f.packet_count, 3u);
    EXPECT_EQ(f.keyframes.size(), 3u);
    EXPECT_TRUE(demo_check(f, &error)) << error;

    // Cut inside the last keyframe: what came before it stays.
    const uint64_t third = f.keyframes[2].offset;
    // The first cut ends within the record's time field, which starts one byte in; the others fall
    // further along. The third keyframe must stay longer than 5000 bytes for the last cut to be
    // inside it.
    for (uint64_t cut : {third + 3, third + 20, third + 5000}) {
        DemoFile part;
        ASSERT_TRUE(demo_parse(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), &part, &error))
            << cut << ": " << error;
        EXPECT_TRUE(part.cut_off);
        EXPECT_EQ(part.keyframes.size(), 2u) << cut;
        EXPECT_EQ(part.duration_ms, 10040u) << cut;
        // The readable part ends where the incomplete record starts, so its remaining bytes are
        // left out of any walk.
        EXPECT_EQ(part.records_end, third) << cut;
        EXPECT_NE(part.warning.find("cut off"), std::string::npos) << part.warning;
        EXPECT_TRUE(demo_check(part, &error)) << error;
    }
}

// Bytes of a file changed in place, with the changed record's checksum put
// right again when `fix_crc` names its offset (so only the meaning is wrong).
struct Damage {
    const char* name;
    // Receives a copy of the good file to change, and the parse of the undamaged file for looking
    // up offsets.
    std::function<void(std::vector<uint8_t>&, const DemoFile&)> apply;
    const char* message; // part of the error
};

// Lowest byte first: 0x00FFFFFF is stored as FF FF FF 00. The four bytes must already exist, as
// nothing is resized.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before shifting; otherwise it would be promoted to a signed int and a
    // high top byte would be shifted into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The checksum covers the record's head and payload and is stored right after them. The length is
// read from the record itself, so call this after all other edits and only while the length field
// is intact.
void fix_crc(std::vector<uint8_t>& b, size_t record) {
    const uint32_t length = get_u32(b, record + 5);
    put_u32(b, record + DEMO_RECORD_HEAD + length, libdeflate_crc32(0, b.data() + record, DEMO_RECORD_HEAD + length));
}

TEST_F(DemoFormat, EachKindOfBadFileIsRefusedWithWhatIsWrong) {
    const std::vector<uint8_t> good = read_all(write_match(true));
    DemoFile f;
    std::string error;
    ASSERT_TRUE(demo_parse(good, &f, &error)) << error;
    const size_t first = size_t(demo_records_begin(f));
    const size_t keyframe = size_t(f.keyframes[0].offset);
    // Counted back from the second keyframe, because the kill packet is written directly before it
    // with a 5-byte payload. Changing that packet or the order in write_match breaks this offset.
    const size_t kill = size_t(f.keyframes[1].offset) - (DEMO_RECORD_HEAD + 5 + DEMO_RECORD_TAIL);

    const Damage cases[] = {
        {"wrong magic", [](auto& b, auto&) { b[0] = 'X'; }, "wrong magic"},
        {"unknown version", [](auto& b, auto&) { b[8] = 9; }, "unknown demo format version 9"},
        {"empty file", [](auto& b, auto&) { b.clear(); }, "wrong magic"},
        {"truncated", [](auto& b, auto&) { b.resize(b.size() - 30); }, "truncated"},
        {"inside the header", [](auto& b, auto&) { b.resize(100); }, "truncated"},
        {"length past the end",
         [&](auto& b, auto&) {
             // Claims a payload of 16777215 bytes, more than the file holds. The checksum stays
             // stale, as the length has to be refused first.
             put_u32(b, first + 5, 0x00FFFFFF);
         },
         "past the end"},
        {"a flipped byte", [&](auto& b, auto&) { b[kill + DEMO_RECORD_HEAD + 2] ^= 0x40; }, "checksum"},
        {"a keyframe that does not decode",
         [&](auto& b, auto&) {
             b[keyframe + DEMO_RECORD_HEAD + 5 + 4 + 10] ^= 0xFF; // inside the zlib stream
             // With a matching checksum the damage gets past that check, so the decoding itself
             // has to notice it.
             fix_crc(b, keyframe);
         },
         "does not decode"},
        {"times going backwards",
         [&](auto& b, auto&) {
             put_u32(b, kill + 1, 1); // after the view at 50 ms
             fix_crc(b, kill);
         },
         "times go backwards"},
        {"an index pointing elsewhere",
         [&](auto& b, const DemoFile& d) {
             const size_t index = size_t(d.header.index_offset);
             // Puts the offset of the first record, a packet, where the index has a keyframe's
             // offset: a real record, but of the wrong type.
             put_u32(b, index + DEMO_RECORD_HEAD + 4 + 4, uint32_t(first));
             fix_crc(b, index);
         },
         "does not point at a keyframe"},
    };
    for (const Damage& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes, f);
        DemoFile bad;
        std::string why;
        // demo_check runs only if parsing succeeded, so why holds the message of whichever step
        // refused the file.
        const bool ok = demo_parse(bytes, &bad, &why) && demo_check(bad, &why);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

TEST(DemoMapChanges, AChangeListIsRefusedWhenItWouldShiftTheMap) {
    // Three one-span columns: each the span header alone and one colour.
    const uint8_t column[8] = {0, 10, 10, 0, 1, 2, 3, 0};
    std::vector<uint8_t> base;
    for (int i = 0; i < 3; i++) base.insert(base.end(), column, column + 8);
    std::vector<uint32_t> columns;
    ASSERT_TRUE(demo_vxl_columns(base.data(), base.size(), 3, &columns));
    EXPECT_FALSE(demo_vxl_columns(base.data(), base.size() - 1, 3, &columns)) << "ends inside a column";
    // Two columns use 16 of the 24 bytes, leaving 8.
    EXPECT_FALSE(demo_vxl_columns(base.data(), base.size(), 2, &columns)) << "bytes left over";
    // Computed again because the two refused calls were given the same vector.
    ASSERT_TRUE(demo_vxl_columns(base.data(), base.size(), 3, &columns));

    // Builds a change list: a 4-byte count, then for each column its index, its size and its
    // bytes, numbers lowest byte first. Only the low count byte is filled, so it suits fewer than
    // 256 columns. One change with the 12 bytes of other takes 4 + 8 + 12 = 24 bytes.
    auto delta = [](std::vector<std::pair<uint32_t, std::vector<uint8_t>>> cols) {
        std::vector<uint8_t> d(4);
        d[0] = uint8_t(cols.size());
        for (auto& [index, bytes] : cols) {
            for (uint32_t v : {index, uint32_t(bytes.size())})
                for (int i = 0; i < 4; i++) d.push_back(uint8_t(v >> (8 * i)));
            d.insert(d.end(), bytes.begin(), bytes.end());
        }
        return d;
    };
    const std::vector<uint8_t> other = {0, 20, 21, 0, 9, 9, 9, 0, 8, 8, 8, 0};
    std::vector<uint8_t> out;
    std::string error;
    std::vector<uint8_t> good = delta({{1, other}});
    ASSERT_TRUE(demo_delta_apply(base.data(), columns, good.data(), good.size(), &out, &error)) << error;
    // Column 1 grows from 8 to 12 bytes, so the map goes from 24 to 28, and the new column still
    // starts at byte 8.
    EXPECT_EQ(out.size(), base.size() + 4);
    EXPECT_EQ(std::memcmp(out.data() + 8, other.data(), other.size()), 0);

    // Column indices have to rise strictly and stay below 3, and each entry must hold exactly one
    // column; the third case drops the last byte of a colour.
    const std::vector<uint8_t> bad[] = {
        delta({{3, other}}),                         // no such column
        delta({{1, other}, {0, other}}),             // out of order
        delta({{1, std::vector<uint8_t>(other.begin(), other.end() - 1)}}), // not one whole column
        delta({{1, other}, {1, other}}),             // twice
    };
    for (const std::vector<uint8_t>& d : bad)
        EXPECT_FALSE(demo_delta_apply(base.data(), columns, d.data(), d.size(), &out, &error));
}

TEST(DemoNames, AnyTextBecomesAFileNameEveryFileSystemTakes) {
    // Unusable characters inside a name become underscores, while leading dots and separators are
    // dropped, so "../../etc/passwd" starts at "etc". A name with nothing usable left is treated
    // like an empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"Pitchmoor server", "Pitchmoor_server"},
        {"../../etc/passwd", "etc_passwd"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {".hidden", "hidden"},
        {"", "unnamed"},
        {"\x01\x02", "unnamed"},
        {"terrain-7", "terrain-7"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(demo_safe_name(in, 40), out) << in;
    // The second argument caps the length: 100 characters are cut to 40.
    EXPECT_EQ(demo_safe_name(std::string(100, 'x'), 40).size(), 40u);
}

} // namespace
