// The server's reading of what browsers and strangers send: HTTP requests of
// any bytes and the datagrams on its game and discovery ports. Nothing may
// crash; a GET's path starts with "/" and holds no blank or control byte; an
// answer is given only to the two datagrams meant for it, and the LAN answer
// stays a JSON object within its size however the server and map are named
// (the input's bytes name them); a datagram read as a connection attempt
// begins with a whole CONNECT command.
#include "base/log.h"
#include "server/connection.h"
#include "server/http.h"
#include "server/listing.h"

#include <enet/enet.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

Game& quiet_game() {
    static std::unique_ptr<Game> game = [] {
        log_set_threshold(LOG_FATAL);
        auto g = std::make_unique<Game>();
        server_map_flat(&g->map, "fuzz");
        game_init(g.get(), GameConfig{});
        return g;
    }();
    return *game;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (http_parse_request(text, &path) == HTTP_PARSE_GET) {
        if (path.empty() || path[0] != '/') std::abort();
        for (char c : path)
            if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) std::abort();
        HttpResponse r;
        r.status = 200;
        r.body = path;
        if (http_format_response(r).find("\r\n\r\n") == std::string::npos) std::abort();
    }

    Game& game = quiet_game();
    game.config.server_name = "Pitchmoor server";
    game.map.name = "fuzz";
    std::string reply;
    bool answered = listing_datagram_reply(&game, data, size, &reply);
    bool meant = (size == 5 && std::memcmp(data, "HELLO", 5) == 0) ||
                 (size == 8 && std::memcmp(data, "HELLOLAN", 8) == 0);
    if (answered != meant || answered != listing_datagram_query(data, size) || (answered && reply.empty()))
        std::abort();

    // The input's halves as the names in the LAN answer.
    game.config.server_name.assign(text.substr(0, size / 2));
    game.map.name.assign(text.substr(size / 2));
    std::string lan = listing_lan_reply(&game);
    if (lan.size() > LISTING_DATAGRAM_MAX || !nlohmann::json::parse(lan, nullptr, false).is_object()) std::abort();

    static void* coder = enet_range_coder_create();
    uint32_t id = 0;
    for (void* c : {static_cast<void*>(nullptr), coder}) {
        if (!connection_datagram_attempt(data, size, c, &id)) continue;
        bool compressed = data[0] & (ENET_PROTOCOL_HEADER_FLAG_COMPRESSED >> 8);
        size_t skip = data[0] & (ENET_PROTOCOL_HEADER_FLAG_SENT_TIME >> 8) ? 4 : 2;
        if (!compressed && (size < skip + sizeof(ENetProtocolConnect) ||
                            (data[skip] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT))
            std::abort();
        if (compressed && !c) std::abort();
    }
    return 0;
}
