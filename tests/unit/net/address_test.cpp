// The address forms network_connect understands, and the bound of the host
// part (a buffer of NETWORK_HOST_SIZE bytes).

#include "net/address.h"
#include "net/network.h"

#include <gtest/gtest.h>

#include <string>

TEST(Address, FormsPortsAndTheHostBound) {
    const std::string longest(NETWORK_HOST_SIZE - 1 - 4, 'a');
    struct Case {
        std::string text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"kro://16777343:32887", true, "127.0.0.1", 32887},
        {"kro://127.0.0.1", true, "127.0.0.1", 32887},
        {"-kro://127.0.0.1:1234", true, "127.0.0.1", 1234}, // the command line's leading character
        {"kro://example:1234", true, "0.0.0.0", 1234},      // not a number: 0
        {"kro://33554559:5", true, "127.0.0.2", 5},
        {"kro://game.example:77", true, "game.example", 77},
        {"kro://" + longest + ".com:9", true, nullptr, 9}, // 31 characters fit
        {"kro://" + longest + ".comx:9", false, nullptr, 0},
        {"127.0.0.1:32887", false, nullptr, 0},
        {"kro://127.0.0.1:", false, nullptr, 0},
        {"kro://127.0.0.1:70000", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char host[NETWORK_HOST_SIZE] = {};
        int port = 0;
        ASSERT_EQ(address_parse(c.text.c_str(), host, sizeof host, &port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(std::string(host), c.host ? std::string(c.host) : longest + ".com");
    }
}
