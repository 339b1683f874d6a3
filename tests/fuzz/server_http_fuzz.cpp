// The server's reading of what browsers send: HTTP requests of any bytes and
// the datagrams on its game and discovery ports. Nothing may crash; a GET's
// path starts with "/" and holds no blank or control byte; an answer is
// given only to the two datagrams meant for it.
#include "base/log.h"
#include "server/http.h"
#include "server/listing.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const Game& quiet_game() {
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
    std::string reply;
    bool answered = listing_datagram_reply(&quiet_game(), data, size, &reply);
    bool meant = (size == 5 && std::memcmp(data, "HELLO", 5) == 0) || (size == 8 && std::memcmp(data, "HELLOLAN", 8) == 0);
    if (answered != meant || (answered && reply.empty())) std::abort();
    return 0;
}
