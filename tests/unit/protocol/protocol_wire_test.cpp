// Literal wire bytes of a few packets (the join, the extension reply), the length-dependent
// forms, texts without terminators, and the records the encoders refuse.
#include "unit/protocol/protocol_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace protocol_test;
using Bytes = std::vector<uint8_t>;

template <class T> T decoded(const Bytes& payload) {
    T out{};
    EXPECT_TRUE(packet_decode(payload.data(), payload.size(), &out));
    return out;
}

// Little-endian bytes of a float, spelled out independently of the library.
void put_float(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

TEST(ProtocolWire, LiteralBytesOfAFewRecords) {
    // 1.0 = 0x3F800000, -2.5 = 0xC0200000, 63.0 = 0x427C0000.
    EXPECT_EQ(packet_to_bytes(PacketPositionData{1.0f, -2.5f, 63.0f}),
              (Bytes{0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x7C, 0x42}));
    EXPECT_EQ(packet_to_bytes(PacketBlockAction{7, BLOCK_ACTION_DESTROY, -1, 511, 63}),
              (Bytes{0x0D, 0x07, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00}));
    // Colours go blue, green, red.
    PacketSetColor color{5, {0xB0, 0x60, 0x20}};
    EXPECT_EQ(packet_to_bytes(color), (Bytes{0x08, 0x05, 0xB0, 0x60, 0x20}));
    EXPECT_EQ(packet_color_pack(color.color), 0xB06020u); // red in the low byte
    EXPECT_EQ(packet_color_unpack(0xB06020u), color.color);
    // Set health reads ten bytes and ignores any more.
    PacketSetHP hp = decoded<PacketSetHP>({55, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0xAA, 0xBB});
    EXPECT_EQ(hp, (PacketSetHP{55, 1, 1.0f, 2.0f}));
}

TEST(ProtocolWire, JoinRequestForAbcIsSixteenBytes) {
    PacketExistingPlayer join{3, -1, 0, 2, 0, {0x10, 0x20, 0x30}, "abc"};
    Bytes bytes = packet_to_bytes(join);
    EXPECT_EQ(bytes, (Bytes{0x09, 0x03, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 'a', 'b', 'c', 0}));
    EXPECT_EQ(bytes.size(), 16u);
    PacketExistingPlayer back{};
    ASSERT_TRUE(packet_from_bytes(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.team, -1);
    EXPECT_EQ(back.name, "abc");
}

TEST(ProtocolWire, ExtInfoReplyIsTheTenBytes) {
    EXPECT_EQ(packet_to_bytes(ext_info_reply()), (Bytes{0x3C, 0x04, 0x00, 0x01, 0xC0, 0x01, 0xC1, 0x01, 0xC2, 0x01}));
    // A count the payload cannot hold fails; bytes after the pairs are ignored.
    PacketExtInfo ext{};
    Bytes short_pairs{0x02, 0x00, 0x01, 0xC0};
    EXPECT_FALSE(packet_decode(short_pairs.data(), short_pairs.size(), &ext));
    EXPECT_EQ(decoded<PacketExtInfo>({0x01, 0xC3, 0x02, 0x77}).extensions, (std::vector<PacketExtInfoEntry>{{0xC3, 2}}));
    EXPECT_TRUE(decoded<PacketExtInfo>({0x00}).extensions.empty());
}

TEST(ProtocolWire, VersionResponseIsFiveBytesPlusItsTextWithoutTerminator) {
    std::string text = "Pitchmoor (Linux) 1a2b3c4";
    Bytes bytes = packet_to_bytes(PacketVersionResponse{'P', 0, 1, 5, text});
    ASSERT_EQ(bytes.size(), 5 + text.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x22, 'P', 0, 1, 5}));
    EXPECT_EQ(std::string(bytes.begin() + 5, bytes.end()), text);
    // The text runs to the end of the packet, NULs included.
    EXPECT_EQ(decoded<PacketVersionResponse>({'Q', 0, 1, 5, 'a', 0, 'b'}).text, std::string("a\0b", 3));
}

TEST(ProtocolWire, MapStartFormsByLength) {
    PacketMapStart start = decoded<PacketMapStart>({0x45, 0x23, 0x01, 0x00});
    EXPECT_EQ(start, (PacketMapStart{0x12345, false, 0, ""}));
    Bytes with_name{0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0};
    EXPECT_EQ(packet_to_bytes(PacketMapStart{0x12345, true, 0x12345678, "hi"}),
              (Bytes{0x12, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0}));
    EXPECT_EQ(decoded<PacketMapStart>(with_name), (PacketMapStart{0x12345, true, 0x12345678, "hi"}));
    // Longer than 4 but too short for the CRC: nothing to apply.
    for (size_t n = 5; n < 8; n++) {
        Bytes prefix(with_name.begin(), with_name.begin() + static_cast<long>(n));
        EXPECT_FALSE(packet_decode(prefix.data(), prefix.size(), &start)) << n;
    }
    // Eight bytes: a CRC and an empty name without terminator.
    EXPECT_EQ(decoded<PacketMapStart>(Bytes(with_name.begin(), with_name.begin() + 8)),
              (PacketMapStart{0x12345, true, 0x12345678, ""}));
}

TEST(ProtocolWire, WorldUpdateFormByLength) {
    // 600 bytes: divisible by 24 first, so 25 entries of 24 bytes for players 0-24.
    Bytes plain;
    for (int i = 0; i < 25; i++)
        for (int f = 0; f < 6; f++) put_float(plain, static_cast<float>(i * 10 + f));
    ASSERT_EQ(plain.size(), 600u);
    PacketWorldUpdate update = decoded<PacketWorldUpdate>(plain);
    EXPECT_EQ(update.entry_size, WORLD_UPDATE_ENTRY);
    ASSERT_EQ(update.entries.size(), 25u);
    EXPECT_EQ(update.entries[24], (PacketWorldUpdateEntry{24, 240, 241, 242, 243, 244, 245}));
    EXPECT_EQ(update.entries[3].dx, 33.0f);
    EXPECT_EQ(packet_to_bytes(update), [&] {
        Bytes b{PacketWorldUpdate::ID};
        b.insert(b.end(), plain.begin(), plain.end());
        return b;
    }());

    // 625 bytes: 25 entries of 25 bytes, each with its player id.
    Bytes with_ids;
    for (int i = 0; i < 25; i++) {
        with_ids.push_back(static_cast<uint8_t>(200 + i));
        for (int f = 0; f < 6; f++) put_float(with_ids, static_cast<float>(-i - f));
    }
    ASSERT_EQ(with_ids.size(), 625u);
    update = decoded<PacketWorldUpdate>(with_ids);
    EXPECT_EQ(update.entry_size, WORLD_UPDATE_ENTRY_WITH_ID);
    ASSERT_EQ(update.entries.size(), 25u);
    EXPECT_EQ(update.entries[1], (PacketWorldUpdateEntry{201, -1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(update.entries[24].player_id, 224);

    // 100 bytes are not a multiple of 24 but are of 25: four entries with ids.
    Bytes hundred(100, 0);
    for (int i = 0; i < 4; i++) hundred[25 * i] = static_cast<uint8_t>(i + 9);
    update = decoded<PacketWorldUpdate>(hundred);
    EXPECT_EQ(update.entry_size, WORLD_UPDATE_ENTRY_WITH_ID);
    ASSERT_EQ(update.entries.size(), 4u);
    EXPECT_EQ(update.entries[3].player_id, 12);

    // Neither form: ignored, as is an empty update.
    for (size_t length : {0, 23, 49, 101, 24 * 25 + 1}) {
        Bytes odd(length, 0x11);
        PacketWorldUpdate out = world_update_plain();
        EXPECT_FALSE(packet_decode(odd.data(), odd.size(), &out)) << length;
        EXPECT_EQ(out, world_update_plain());
    }

    // More plain entries than player slots: the first 256 are kept.
    Bytes many(24 * 300, 0);
    EXPECT_EQ(decoded<PacketWorldUpdate>(many).entries.size(), 256u);
}

TEST(ProtocolWire, StateDataOffsets) {
    Bytes ctf = packet_to_bytes(state_data_ctf());
    ASSERT_EQ(ctf.size(), 1 + 83u);
    const uint8_t* p = ctf.data() + 1; // payload offsets from here
    EXPECT_EQ(Bytes(p, p + 10), (Bytes{31, 0x80, 0xE8, 0xFF, 0x01, 0x02, 0x03, 0xF1, 0xF2, 0xF3}));
    EXPECT_EQ(std::string(p + 10, p + 20), std::string("Blue\0\0\0\0\0\0", 10));
    EXPECT_EQ(std::string(p + 20, p + 30), "Greenlings");
    EXPECT_EQ(Bytes(p + 30, p + 36), (Bytes{PACKET_GAMEMODE_CTF, 3, 7, 10, 0x01, 42}));
    EXPECT_EQ(Bytes(p + 36, p + 47), Bytes(11, 0)); // rest of the carried intel
    Bytes team_b_intel;
    for (float f : {400.5f, 100.25f, 30.0f}) put_float(team_b_intel, f);
    EXPECT_EQ(Bytes(p + 47, p + 59), team_b_intel);
    Bytes bases;
    for (float f : {10.0f, 256.0f, 40.0f, 500.0f, 255.5f, 41.0f}) put_float(bases, f);
    EXPECT_EQ(Bytes(p + 59, p + 83), bases);

    Bytes tc = packet_to_bytes(state_data_tc());
    ASSERT_EQ(tc.size(), 1 + 240u);
    p = tc.data() + 1;
    EXPECT_EQ(p[30], PACKET_GAMEMODE_TC);
    EXPECT_EQ(p[31], 5); // territory count
    Bytes third;
    for (float f : {64.5f, 298.0f, 20.0f}) put_float(third, f);
    third.push_back(2);
    EXPECT_EQ(Bytes(p + 32 + 2 * 13, p + 32 + 3 * 13), third);
    EXPECT_EQ(p[32 + 15 * 13 + 12], 0); // team of the last record

    // The territory count stays as received; limiting it is the reader's job.
    tc[1 + 31] = 200;
    PacketStateData state{};
    ASSERT_TRUE(packet_from_bytes(tc.data(), tc.size(), &state));
    EXPECT_EQ(state.tc.territory_count, 200);

    // A carried intel's other bytes are not part of the record.
    ctf[1 + 36] = 0x99;
    ASSERT_TRUE(packet_from_bytes(ctf.data(), ctf.size(), &state));
    EXPECT_EQ(state, state_data_ctf());

    // An unknown mode carries no mode data: 31 bytes are enough.
    Bytes unknown(ctf.begin() + 1, ctf.begin() + 32);
    unknown[30] = 2;
    state = decoded<PacketStateData>(unknown);
    EXPECT_EQ(state.gamemode, 2);
    EXPECT_EQ(state.player_id, 31);
    EXPECT_EQ(packet_text_field(state.team_b_name, sizeof state.team_b_name), "Greenlings");
    EXPECT_EQ(packet_text_field(state.team_a_name, sizeof state.team_a_name), "Blue");
}

TEST(ProtocolWire, TextsEndAtTheirNulOrThePayload) {
    // No terminator: the name runs to the end of the payload.
    Bytes fixed{1, 0, 2, 2, 0, 0, 0, 0, 9, 9, 9};
    Bytes no_nul = fixed;
    no_nul.insert(no_nul.end(), {'b', 'o', 'b'});
    EXPECT_EQ(decoded<PacketExistingPlayer>(no_nul).name, "bob");
    EXPECT_EQ(decoded<PacketExistingPlayer>(fixed).name, "");
    // A NUL ends it, whatever follows.
    Bytes garbage = fixed;
    garbage.insert(garbage.end(), {'a', 'l', 0, 'x', 'y'});
    EXPECT_EQ(decoded<PacketExistingPlayer>(garbage).name, "al");

    Bytes create{4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'z', 'e', 'd'};
    EXPECT_EQ(decoded<PacketCreatePlayer>(create).name, "zed");
    EXPECT_EQ(decoded<PacketChatMessage>({255, CHAT_KIND_SYSTEM, 'K', 'i', 'c', 'k', 'e', 'd'}).text, "Kicked");
    EXPECT_EQ(decoded<PacketChatMessage>({3, 0, 'h', 'i', 0, 'x'}).text, "hi");
    EXPECT_EQ(decoded<PacketChatMessage>({3, 0}).text, "");
    EXPECT_EQ(decoded<PacketMapStart>({0, 0, 0, 0, 0, 0, 0, 0, 'm', 'a', 'p'}).name, "map");

    // Outgoing chat carries its NUL: 4 + text length bytes in all.
    EXPECT_EQ(packet_to_bytes(PacketChatMessage{2, CHAT_KIND_GLOBAL, "gg"}), (Bytes{0x11, 2, 0, 'g', 'g', 0}));

    char field[10];
    packet_set_text_field(field, sizeof field, "longer than ten");
    EXPECT_EQ(packet_text_field(field, sizeof field), "longer tha");
}

TEST(ProtocolWire, EncodersRefuseWhatTheWireCannotCarry) {
    uint8_t buffer[8192];
    size_t length = 0;
    auto refuses = [&](const auto& record) { return !packet_encode(record, buffer, sizeof buffer, &length); };
    // A NUL inside a NUL-terminated text would cut it at the receiver.
    EXPECT_TRUE(refuses(PacketChatMessage{1, 0, std::string("a\0b", 3)}));
    EXPECT_TRUE(refuses(PacketExistingPlayer{1, 0, 0, 2, 0, {}, std::string("x\0", 2)}));
    EXPECT_TRUE(refuses(PacketCreatePlayer{1, 0, 0, 0, 0, 0, std::string("\0", 1)}));
    EXPECT_TRUE(refuses(PacketMapStart{1, true, 2, std::string("m\0", 2)}));
    // The short map start has no room for a CRC or a name.
    EXPECT_TRUE(refuses(PacketMapStart{1, false, 2, ""}));
    EXPECT_TRUE(refuses(PacketMapStart{1, false, 0, "name"}));
    // 24 entries of 25 bytes are 600 bytes, which the receiver reads as 25 plain entries.
    PacketWorldUpdate with_ids{WORLD_UPDATE_ENTRY_WITH_ID, std::vector<PacketWorldUpdateEntry>(24)};
    EXPECT_TRUE(refuses(with_ids));
    with_ids.entries.resize(23);
    EXPECT_FALSE(refuses(with_ids));
    EXPECT_EQ(length, 23u * 25u);
    // Plain entries are players 0, 1, 2, ... and there are 256 of them at most.
    PacketWorldUpdate plain = world_update_plain();
    plain.entries[1].player_id = 5;
    EXPECT_TRUE(refuses(plain));
    EXPECT_TRUE(refuses(PacketWorldUpdate{WORLD_UPDATE_ENTRY, {}}));
    EXPECT_TRUE(refuses(PacketWorldUpdate{WORLD_UPDATE_ENTRY_WITH_ID, {}}));
    EXPECT_TRUE(refuses(PacketWorldUpdate{26, {PacketWorldUpdateEntry{}}}));
    PacketWorldUpdate full{WORLD_UPDATE_ENTRY, {}};
    for (int i = 0; i < 257; i++) full.entries.push_back({static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(refuses(full));
    full.entries.pop_back();
    EXPECT_FALSE(refuses(full));
    // The count is one byte.
    EXPECT_TRUE(refuses(PacketExtInfo{std::vector<PacketExtInfoEntry>(256)}));
    EXPECT_FALSE(refuses(PacketExtInfo{std::vector<PacketExtInfoEntry>(255)}));
    EXPECT_EQ(length, 511u);
}

} // namespace
