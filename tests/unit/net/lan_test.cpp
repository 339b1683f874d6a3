// Reading a server's answer to LAN discovery (the worker's side of it, against
// real sockets, is in ping_test.cpp).
#include "net/lan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LanReply, ReadsObjectsOnlyAndEmptiesMistypedFields) {
    ServerEntry row;
    const char* not_objects[] = {"[1,2]", "\"text\"", "{broken", ""};
    for (const char* text : not_objects)
        EXPECT_FALSE(lan_read_reply(text, std::strlen(text), 0x0100007F, 32887, 0.1f, &row)) << text;

    const char* mistyped = "{\"name\":7,\"map\":null,\"game_mode\":[\"ctf\"],\"players_current\":\"3\"}";
    ASSERT_TRUE(lan_read_reply(mistyped, std::strlen(mistyped), 0x0100007F, 32887, 0.0f, &row));
    EXPECT_STREQ(row.name, "");
    EXPECT_STREQ(row.map, "");
    EXPECT_STREQ(row.game_mode, "");
    EXPECT_EQ(row.players_current, 0);
    EXPECT_EQ(row.players_max, 0);
    EXPECT_STREQ(row.identifier, "kro://16777343:32887");
    EXPECT_STREQ(row.country, "LAN");
}

} // namespace
