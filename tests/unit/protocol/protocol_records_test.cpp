// Every record through its encoder and decoder: its bytes against the layout
// written out by hand, the round trip, the rejection of every shorter payload,
// a buffer one byte too small, and the id table.
#include "unit/protocol/protocol_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace protocol_test;

// Payload bytes spelled out field by field in the layout's order, independently
// of the library's writer.
struct Wire {
    std::vector<uint8_t> b;
    Wire& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Wire& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Wire& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Wire& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    Wire& text(std::string_view s) { // without a terminator
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Wire& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

Wire state_header(int gamemode) {
    return Wire()
        .u8(31)
        .u8(0x80).u8(0xE8).u8(0xFF) // fog blue, green, red
        .u8(0x01).u8(0x02).u8(0x03)
        .u8(0xF1).u8(0xF2).u8(0xF3)
        .text("Blue").zeros(6)
        .text("Greenlings")
        .u8(gamemode);
}

struct Case {
    std::string label;
    const char* type_name;
    uint8_t id;
    PacketDirection direction;
    std::vector<uint8_t> expected; // the sample's payload, by hand
    // Every payload shorter than this must fail to decode; for records of one
    // fixed size it is the whole sample.
    size_t reject_below;
    bool fixed_size;
    std::vector<uint8_t> payload; // the sample, encoded
    size_t reported_size;         // packet_size of the sample
    // Decodes bytes into a record preset to the sample: 1 when it decoded to
    // the sample, 0 when it failed and left the record as it was, -1 otherwise.
    std::function<int(const std::vector<uint8_t>&)> decode;
    std::function<bool(uint8_t*, size_t, size_t*)> encode;
};

// reject_below of a record of one fixed size: its whole encoding.
constexpr size_t FIXED = SIZE_MAX;

template <class T>
void add(std::vector<Case>& cases, const char* type_name, const T& sample, PacketDirection direction,
         const Wire& expected, size_t reject_below = FIXED) {
    Case c;
    c.label = std::string(type_name) + " (case " + std::to_string(cases.size()) + ")";
    c.type_name = type_name;
    c.id = T::ID;
    c.direction = direction;
    c.expected = expected.b;
    c.payload = packet_to_bytes(sample);
    if (!c.payload.empty()) c.payload.erase(c.payload.begin());
    c.reported_size = packet_size(sample);
    c.fixed_size = reject_below == FIXED;
    c.reject_below = c.fixed_size ? c.expected.size() : reject_below;
    c.decode = [sample](const std::vector<uint8_t>& bytes) {
        T out = sample;
        bool ok = packet_decode(bytes.data(), bytes.size(), &out);
        if (!ok) return out == sample ? 0 : -1;
        return out == sample ? 1 : -1;
    };
    c.encode = [sample](uint8_t* out, size_t capacity, size_t* length) {
        return packet_encode(sample, out, capacity, length);
    };
    cases.push_back(std::move(c));
}

std::vector<Case> all_cases() {
    constexpr PacketDirection IN = PACKET_TO_CLIENT, OUT = PACKET_TO_SERVER;
    std::vector<Case> cases;
    // REC(T){fields} names the record type once for both the value and the label.
#define REC(T) #T, T
    add(cases, REC(PacketPositionData){256.5f, -3.25f, 62.0f}, OUT, Wire().f32(256.5f).f32(-3.25f).f32(62.0f));
    add(cases, REC(PacketOrientationData){0.6f, -0.8f, 1e-7f}, IN, Wire().f32(0.6f).f32(-0.8f).f32(1e-7f));
    Wire plain;
    for (int i = 0; i < 3; i++) {
        float f = static_cast<float>(i);
        plain.f32(100.0f + f).f32(200.5f - f).f32(40.25f).f32(0.6f).f32(-0.8f).f32(f / 10.0f);
    }
    add(cases, "PacketWorldUpdate", world_update_plain(), IN, plain, WORLD_UPDATE_ENTRY);
    add(cases, "PacketWorldUpdate", world_update_with_ids(), IN,
        Wire().u8(7).f32(1).f32(2).f32(3).f32(1).f32(0).f32(0).u8(200).f32(511.5f).f32(0.5f).f32(62).f32(0).f32(0).f32(-1),
        WORLD_UPDATE_ENTRY);
    add(cases, REC(PacketInputData){4, 0x91}, OUT, Wire().u8(4).u8(0x91));
    add(cases, REC(PacketWeaponInput){5, 0x02}, IN, Wire().u8(5).u8(0x02));
    add(cases, REC(PacketSetHP){73, DAMAGE_KIND_PLAYER, 10.5f, 400.25f}, IN, Wire().u8(73).u8(1).f32(10.5f).f32(400.25f));
    add(cases, REC(PacketHit){9, 1}, OUT, Wire().u8(9).u8(1));
    add(cases, REC(PacketGrenade){3, 2.75f, 100.0f, 200.0f, 30.5f, 0.25f, -0.5f, -1.0f}, OUT,
        Wire().u8(3).f32(2.75f).f32(100).f32(200).f32(30.5f).f32(0.25f).f32(-0.5f).f32(-1));
    add(cases, REC(PacketSetTool){6, 3}, IN, Wire().u8(6).u8(3));
    add(cases, REC(PacketSetColor){8, {0x11, 0x22, 0x33}}, OUT, Wire().u8(8).u8(0x11).u8(0x22).u8(0x33));
    add(cases, REC(PacketExistingPlayer){12, -1, 2, 1, 70000, {1, 2, 3}, "Deuce"}, IN,
        Wire().u8(12).u8(0xFF).u8(2).u8(1).u32(70000).u8(1).u8(2).u8(3).text("Deuce").u8(0), 11);
    add(cases, REC(PacketShortPlayerData){{1, 2, 3}}, IN, Wire().u8(1).u8(2).u8(3), 0);
    add(cases, REC(PacketMoveObject){2, 1, 50.0f, 60.0f, 61.5f}, IN, Wire().u8(2).u8(1).f32(50).f32(60).f32(61.5f));
    add(cases, REC(PacketCreatePlayer){13, 1, 0, 10.0f, 20.0f, 30.0f, "abc"}, IN,
        Wire().u8(13).u8(1).u8(0).f32(10).f32(20).f32(30).text("abc").u8(0), 15);
    add(cases, REC(PacketBlockAction){1, BLOCK_ACTION_SPADE, 511, 0, 63}, OUT,
        Wire().u8(1).u8(2).i32(511).i32(0).i32(63));
    add(cases, REC(PacketBlockLine){2, 1, 2, 3, -4, 500, 62}, IN,
        Wire().u8(2).i32(1).i32(2).i32(3).i32(-4).i32(500).i32(62));
    add(cases, "PacketStateData", state_data_ctf(), IN,
        state_header(0)
            .u8(3).u8(7).u8(10).u8(0x01)              // scores, limit, flags
            .u8(42).zeros(11)                         // team A's intel, carried
            .f32(400.5f).f32(100.25f).f32(30)         // team B's intel
            .f32(10).f32(256).f32(40).f32(500).f32(255.5f).f32(41), // bases
        83);
    Wire tc = state_header(1).u8(5);
    for (int i = 0; i < 16; i++)
        tc.f32(32.0f * static_cast<float>(i) + 0.5f).f32(300.0f - static_cast<float>(i)).f32(20).u8(i % 3);
    add(cases, "PacketStateData", state_data_tc(), IN, tc, 240);
    add(cases, "PacketStateData", state_data_header(2), IN, state_header(2), 31);
    add(cases, REC(PacketKillAction){4, 5, KILL_HEADSHOT, 5}, IN, Wire().u8(4).u8(5).u8(1).u8(5));
    add(cases, REC(PacketChatMessage){17, CHAT_KIND_TEAM, "hello there"}, OUT,
        Wire().u8(17).u8(1).text("hello there").u8(0), 2);
    // The short map start is not of one fixed size: a longer payload is the other form.
    add(cases, REC(PacketMapStart){0x12345, false, 0, ""}, IN, Wire().u32(0x12345), 4);
    add(cases, REC(PacketMapStart){0x12345, true, 0x12345678, "hallway"}, IN,
        Wire().u32(0x12345).u32(0x12345678).text("hallway").u8(0), 4);
    add(cases, REC(PacketMapChunk){{0x78, 0x9C, 0x00, 0xFF}}, IN, Wire().u8(0x78).u8(0x9C).u8(0).u8(0xFF), 0);
    add(cases, REC(PacketPlayerLeft){33}, IN, Wire().u8(33));
    add(cases, REC(PacketTerritoryCapture){3, 1, 0}, IN, Wire().u8(3).u8(1).u8(0));
    add(cases, REC(PacketProgressBar){5, 1, -2, 0.4f}, IN, Wire().u8(5).u8(1).u8(0xFE).f32(0.4f));
    add(cases, REC(PacketIntelCapture){7, 1}, IN, Wire().u8(7).u8(1));
    add(cases, REC(PacketIntelPickup){8}, IN, Wire().u8(8));
    add(cases, REC(PacketIntelDrop){9, 1.5f, 2.5f, 3.5f}, IN, Wire().u8(9).f32(1.5f).f32(2.5f).f32(3.5f));
    add(cases, REC(PacketRestock){}, IN, Wire());
    add(cases, REC(PacketFogColor){0xAA, {1, 2, 3}}, IN, Wire().u8(0xAA).u8(1).u8(2).u8(3));
    add(cases, REC(PacketWeaponReload){10, 6, 48}, OUT, Wire().u8(10).u8(6).u8(48));
    add(cases, REC(PacketChangeTeam){11, -1}, OUT, Wire().u8(11).u8(0xFF));
    add(cases, REC(PacketChangeWeapon){12, 2}, OUT, Wire().u8(12).u8(2));
    Wire challenge = Wire().u8(0xDE).u8(0xAD).u8(0xBE).u8(0xEF).u8(0);
    add(cases, REC(PacketHandshakeInit){{0xDE, 0xAD, 0xBE, 0xEF, 0x00}}, IN, challenge, 0);
    add(cases, REC(PacketMapCached){1}, OUT, Wire().u8(1));
    add(cases, REC(PacketHandshakeReturn){{0xDE, 0xAD, 0xBE, 0xEF, 0x00}}, OUT, challenge, 0);
    add(cases, REC(PacketVersionRequest){}, IN, Wire());
    add(cases, REC(PacketVersionResponse){'P', 0, 1, 5, "Pitchmoor (Linux) 0abc123"}, OUT,
        Wire().u8('P').u8(0).u8(1).u8(5).text("Pitchmoor (Linux) 0abc123"), 4);
    add(cases, "PacketExtInfo", ext_info_reply(), OUT,
        Wire().u8(4).u8(0x00).u8(1).u8(0xC0).u8(1).u8(0xC1).u8(1).u8(0xC2).u8(1), 9);
    add(cases, REC(PacketPlayerProperties){0, 3, 100, 50, 3, 10, 50, -12}, IN,
        Wire().u8(0).u8(3).u8(100).u8(50).u8(3).u8(10).u8(50).i32(-12));
#undef REC
    return cases;
}

TEST(ProtocolRecords, EveryRecordRoundTrips) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.payload, c.expected);
        EXPECT_EQ(c.payload.size(), c.reported_size);
        EXPECT_EQ(c.decode(c.expected), 1);
        // Trailing bytes after a fixed layout are not part of the record.
        if (c.fixed_size) {
            std::vector<uint8_t> longer = c.expected;
            longer.push_back(0x5A);
            EXPECT_EQ(c.decode(longer), 1);
        }
    }
}

TEST(ProtocolRecords, EveryDecoderRejectsEveryShorterPayload) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.label);
        for (size_t n = 0; n < c.reject_below; n++) {
            // An exact-size copy, so the sanitizer build catches a read past it.
            std::vector<uint8_t> prefix(c.expected.begin(), c.expected.begin() + static_cast<long>(n));
            EXPECT_EQ(c.decode(prefix), 0) << "prefix of " << n << " bytes";
        }
        EXPECT_GE(c.reject_below, static_cast<size_t>(PACKET_MIN_PAYLOAD[c.id][c.direction]));
        if (c.fixed_size) {
            EXPECT_EQ(c.reject_below, static_cast<size_t>(PACKET_MIN_PAYLOAD[c.id][c.direction]));
        }
    }
}

TEST(ProtocolRecords, EncoderWritesNothingIntoATooSmallBuffer) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> buffer(c.payload.size() + 1, 0xEE);
        size_t length = 99;
        if (!c.payload.empty()) {
            EXPECT_FALSE(c.encode(buffer.data(), c.payload.size() - 1, &length));
            EXPECT_EQ(length, 99u);
            EXPECT_EQ(buffer, std::vector<uint8_t>(c.payload.size() + 1, 0xEE));
        }
        ASSERT_TRUE(c.encode(buffer.data(), c.payload.size(), &length));
        EXPECT_EQ(length, c.payload.size());
        EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), buffer.begin()));
        EXPECT_EQ(buffer.back(), 0xEE) << "wrote past its length";
    }
}

TEST(ProtocolRecords, IdTableNamesEveryRecordInItsDirection) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.label);
        EXPECT_GE(PACKET_MIN_PAYLOAD[c.id][c.direction], 0);
        ASSERT_NE(packet_name(c.id, c.direction), nullptr);
        EXPECT_STREQ(packet_name(c.id, c.direction), c.type_name);
    }
    // The shared ids name different records by direction; ids nobody sends name none.
    EXPECT_STREQ(packet_name(5, PACKET_TO_SERVER), "PacketHit");
    EXPECT_STREQ(packet_name(31, PACKET_TO_SERVER), "PacketMapCached");
    EXPECT_EQ(packet_name(29, PACKET_TO_CLIENT), nullptr);
    EXPECT_EQ(packet_name(35, PACKET_TO_CLIENT), nullptr);
    EXPECT_EQ(packet_name(255, PACKET_TO_SERVER), nullptr);
    // The client's handler table holds exactly 0-28, 30, 31, 33, 60 and 64.
    std::vector<int> to_client;
    for (int id = 0; id < 256; id++)
        if (PACKET_MIN_PAYLOAD[id][PACKET_TO_CLIENT] >= 0) to_client.push_back(id);
    std::vector<int> expected;
    for (int id = 0; id <= 28; id++) expected.push_back(id);
    for (int id : {30, 31, 33, 60, 64}) expected.push_back(id);
    EXPECT_EQ(to_client, expected);
}

TEST(ProtocolRecords, WholePacketHelpersCheckTheId) {
    PacketSetTool tool{7, 2};
    std::vector<uint8_t> bytes = packet_to_bytes(tool);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{PacketSetTool::ID, 7, 2}));
    PacketSetTool back{};
    EXPECT_TRUE(packet_from_bytes(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back, tool);
    PacketInputData other{};
    EXPECT_FALSE(packet_from_bytes(bytes.data(), bytes.size(), &other)); // id 7 is not input data
    EXPECT_FALSE(packet_from_bytes(bytes.data(), 0, &back));
    // A record the wire cannot carry gives no bytes at all.
    EXPECT_TRUE(packet_to_bytes(PacketWorldUpdate{WORLD_UPDATE_ENTRY, {}}).empty());
}

} // namespace
