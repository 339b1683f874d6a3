// The tables per id, derived from the records' fields and routes, against the
// protocol's packet table written out by hand: every id, its direction, its
// record and its payload size; and what the server makes of each packet from
// a client. Then dispatch by id and direction.
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum Ways { IN, OUT, BOTH }; // IN: to the client, OUT: to the server

struct Row {
    int id;
    const char* record;
    Ways ways;
    int min_payload;
    PacketTail tail; // NONE: exactly min_payload bytes
};

// "11 + name" is 11 and a text; "any" 0 and bytes; "at least 10" a record of
// ten bytes whose further bytes are not read.
const Row PACKET_TABLE[] = {
    {0, "PacketPositionData", BOTH, 12, PACKET_TAIL_NONE},
    {1, "PacketOrientationData", BOTH, 12, PACKET_TAIL_NONE},
    {2, "PacketWorldUpdate", IN, 24, PACKET_TAIL_ENTRIES}, // n x 24 or n x 25
    {3, "PacketInputData", BOTH, 2, PACKET_TAIL_NONE},
    {4, "PacketWeaponInput", BOTH, 2, PACKET_TAIL_NONE},
    {5, "PacketSetHP", IN, 10, PACKET_TAIL_NONE},
    {5, "PacketHit", OUT, 2, PACKET_TAIL_NONE},
    {6, "PacketGrenade", BOTH, 29, PACKET_TAIL_NONE},
    {7, "PacketSetTool", BOTH, 2, PACKET_TAIL_NONE},
    {8, "PacketSetColor", BOTH, 4, PACKET_TAIL_NONE},
    {9, "PacketExistingPlayer", BOTH, 11, PACKET_TAIL_TEXT},
    {10, "PacketShortPlayerData", IN, 0, PACKET_TAIL_BYTES},
    {11, "PacketMoveObject", IN, 14, PACKET_TAIL_NONE},
    {12, "PacketCreatePlayer", IN, 15, PACKET_TAIL_TEXT},
    {13, "PacketBlockAction", BOTH, 14, PACKET_TAIL_NONE},
    {14, "PacketBlockLine", BOTH, 25, PACKET_TAIL_NONE},
    {15, "PacketStateData", IN, 31, PACKET_TAIL_CHOSEN}, // 31 + mode data
    {16, "PacketKillAction", IN, 4, PACKET_TAIL_NONE},
    {17, "PacketChatMessage", BOTH, 2, PACKET_TAIL_TEXT},
    {18, "PacketMapStart", IN, 4, PACKET_TAIL_TEXT}, // 4, or 8 + name
    {19, "PacketMapChunk", IN, 0, PACKET_TAIL_BYTES},
    {20, "PacketPlayerLeft", IN, 1, PACKET_TAIL_NONE},
    {21, "PacketTerritoryCapture", IN, 3, PACKET_TAIL_NONE},
    {22, "PacketProgressBar", IN, 7, PACKET_TAIL_NONE},
    {23, "PacketIntelCapture", IN, 2, PACKET_TAIL_NONE},
    {24, "PacketIntelPickup", IN, 1, PACKET_TAIL_NONE},
    {25, "PacketIntelDrop", IN, 13, PACKET_TAIL_NONE},
    {26, "PacketRestock", IN, 0, PACKET_TAIL_NONE}, // payload not read
    {27, "PacketFogColor", IN, 4, PACKET_TAIL_NONE},
    {28, "PacketWeaponReload", BOTH, 3, PACKET_TAIL_NONE},
    {29, "PacketChangeTeam", OUT, 2, PACKET_TAIL_NONE},
    {30, "PacketChangeWeapon", BOTH, 2, PACKET_TAIL_NONE},
    {31, "PacketHandshakeInit", IN, 0, PACKET_TAIL_BYTES},
    {31, "PacketMapCached", OUT, 1, PACKET_TAIL_NONE},
    {32, "PacketHandshakeReturn", OUT, 0, PACKET_TAIL_BYTES}, // same as the received challenge
    {33, "PacketVersionRequest", IN, 0, PACKET_TAIL_NONE},    // payload not read
    {34, "PacketVersionResponse", OUT, 4, PACKET_TAIL_REST_TEXT},
    {60, "PacketExtInfo", BOTH, 1, PACKET_TAIL_ENTRIES}, // 1 + 2n
    {64, "PacketPlayerProperties", IN, 11, PACKET_TAIL_NONE},
};

bool travels(Ways ways, PacketDirection direction) {
    return ways == BOTH || (ways == IN) == (direction == PACKET_TO_CLIENT);
}

TEST(ProtocolTable, EveryIdMatchesThePacketTableInBothDirections) {
    for (int id = 0; id < 256; id++) {
        for (PacketDirection direction : {PACKET_TO_CLIENT, PACKET_TO_SERVER}) {
            SCOPED_TRACE(testing::Message() << "id " << id << (direction == PACKET_TO_CLIENT ? " in" : " out"));
            const Row* row = nullptr;
            for (const Row& r : PACKET_TABLE)
                if (r.id == id && travels(r.ways, direction)) row = &r;
            const PacketInfo& info = packet_info(static_cast<uint8_t>(id), direction);
            if (!row) {
                EXPECT_EQ(info.name, nullptr);
                EXPECT_EQ(info.min_payload, -1);
                EXPECT_EQ(PACKET_MIN_PAYLOAD[id][direction], -1);
                continue;
            }
            ASSERT_NE(info.name, nullptr);
            EXPECT_STREQ(info.name, row->record);
            EXPECT_EQ(info.min_payload, row->min_payload);
            EXPECT_EQ(PACKET_MIN_PAYLOAD[id][direction], row->min_payload);
            EXPECT_EQ(info.fixed, row->tail == PACKET_TAIL_NONE);
            EXPECT_EQ(info.tail, row->tail);
        }
    }
    EXPECT_EQ(PACKET_MAX_FIXED_PAYLOAD, 29u) << "the grenade";
}

TEST(ProtocolTable, WhatTheServerChecksAndPassesOnOfAClientsPackets) {
    // A client speaks for itself in these, and the server passes the marked
    // ones on to the other players under one rate.
    struct Kind {
        int id;
        bool sender_id, relayed;
    };
    const std::vector<Kind> kinds = {
        {3, true, true},  {4, true, true},  {6, true, false},  {7, true, true},   {8, true, true},
        {9, true, false}, {13, true, false}, {14, true, false}, {17, true, false}, {28, true, true},
        {29, true, false}, {30, true, true},
    };
    for (int id = 0; id < 256; id++) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        Kind expected{id, false, false};
        for (const Kind& k : kinds)
            if (k.id == id) expected = k;
        const PacketInfo& out = packet_info(static_cast<uint8_t>(id), PACKET_TO_SERVER);
        EXPECT_EQ(out.sender_id, expected.sender_id);
        EXPECT_EQ(out.relayed, expected.relayed);
        // Nothing of the kind is asked of what the server sends.
        const PacketInfo& in = packet_info(static_cast<uint8_t>(id), PACKET_TO_CLIENT);
        EXPECT_FALSE(in.sender_id || in.relayed);
    }
}

// Which record a visit decoded, and a field of it, so the direction's choice shows.
struct Seen {
    std::string record;
    int first = -1;
    void operator()(const PacketSetHP& r) { record = "PacketSetHP", first = r.health; }
    void operator()(const PacketHit& r) { record = "PacketHit", first = r.player_id; }
    void operator()(const PacketHandshakeInit& r) { record = "PacketHandshakeInit", first = int(r.challenge.size()); }
    void operator()(const PacketMapCached& r) { record = "PacketMapCached", first = r.cached; }
    void operator()(const auto&) { record = "other"; }
};

TEST(ProtocolTable, VisitDecodesTheRecordTheIdNamesInThatDirection) {
    const std::vector<uint8_t> hit{9, 1};
    const std::vector<uint8_t> hp{73, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40};
    struct Case {
        const char* what;
        PacketDirection direction;
        uint8_t id;
        std::vector<uint8_t> payload;
        bool decoded;
        const char* record;
        int first;
    };
    const Case cases[] = {
        {"a hit to the server", PACKET_TO_SERVER, 5, hit, true, "PacketHit", 9},
        {"ten bytes of health to the client", PACKET_TO_CLIENT, 5, hp, true, "PacketSetHP", 73},
        {"two bytes are too few for the health", PACKET_TO_CLIENT, 5, hit, false, "", -1},
        {"the challenge to the client", PACKET_TO_CLIENT, 31, {1, 2, 3}, true, "PacketHandshakeInit", 3},
        {"the cache answer to the server", PACKET_TO_SERVER, 31, {1}, true, "PacketMapCached", 1},
        {"the cache answer needs its byte", PACKET_TO_SERVER, 31, {}, false, "", -1},
        {"no client sends a world update", PACKET_TO_SERVER, 2, std::vector<uint8_t>(24), false, "", -1},
        {"no server sends a team change", PACKET_TO_CLIENT, 29, {1, 0}, false, "", -1},
        {"an id nobody sends", PACKET_TO_SERVER, 200, {1, 2, 3}, false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        bool decoded = c.direction == PACKET_TO_SERVER
                           ? packet_visit<PACKET_TO_SERVER>(c.id, c.payload.data(), c.payload.size(), seen)
                           : packet_visit<PACKET_TO_CLIENT>(c.id, c.payload.data(), c.payload.size(), seen);
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(seen.record, c.record) << "a refused payload reaches no handler";
        EXPECT_EQ(seen.first, c.first);
    }
}

} // namespace
