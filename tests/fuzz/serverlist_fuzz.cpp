// Arbitrary bytes as what the server browser downloads or receives: an HTTP
// response, the server list, the news feed, a LAN reply, the version text.
// The first byte picks which; the rest is the document. Nothing may crash, and
// what comes out must stay within its bounds.
#include "base/log.h"
#include "net/http.h"
#include "net/lan.h"
#include "ui/serverlist_data.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool terminated(const char* text, size_t size) {
    // strnlen stops after size bytes and then returns size, so a field with no terminator fails
    // the check without a read past its end.
    return strnlen(text, size) < size;
}

void check_row(const ServerEntry& row) {
    check(terminated(row.name, sizeof row.name) && terminated(row.map, sizeof row.map));
    check(terminated(row.game_mode, sizeof row.game_mode) && terminated(row.identifier, sizeof row.identifier));
    check(terminated(row.country, sizeof row.country));
    // The plain strlen is bounded only because game_mode was found terminated above, so keep this
    // check after that one.
    check(strlen(row.game_mode) <= SERVER_MODE_LIMIT);
}

void fuzz_response(const char* data, size_t size) {
    HttpRequest request;
    // One byte more than the response, for the terminator: capacity counts it, length does not.
    request.buffer.reset(new char[size + 1]);
    std::memcpy(request.buffer.get(), data, size);
    request.buffer[size] = 0;
    request.length = size;
    request.capacity = size + 1;
    http_parse_response(&request);
    check(request.state == HTTP_DONE || request.state == HTTP_FAILED);
    check(terminated(request.reason, sizeof request.reason));
    check(terminated(request.content_type, sizeof request.content_type));
    if (request.state == HTTP_DONE) {
        check(request.status < 300);
        // The body must be the tail of the received bytes, ending just before the added
        // terminator; an empty body may point at the terminator itself.
        check(request.body >= request.buffer.get() && request.body + request.body_length == request.buffer.get() + size);
    }
}

void fuzz_list(const char* data, size_t size) {
    {
        std::lock_guard<std::mutex> guard(server_list.lock);
        // The list is global and keeps its rows between inputs, so it is emptied first. The block
        // drops the lock before the install, as a std::mutex cannot be taken twice by one thread.
        serverlist_clear(server_list);
    }
    int n = serverlist_install(server_list, data, size, nullptr, 0);
    std::lock_guard<std::mutex> guard(server_list.lock);
    check(n >= 0 && n <= SERVERLIST_MAX_ROWS && server_list.count == n);
    for (int i = 0; i < server_list.count; i++) {
        check_row(server_list.rows[i]);
        check(serverlist_flag_icon(server_list.rows[i].country) >= ICON_FLAG_UNKNOWN);
        // Rows run from most players to fewest, except right after a LAN row: LAN with 2 then
        // another with 20 passes, but 5 then 9 after a non-LAN row traps.
        if (i > 0) check(server_list.rows[i - 1].players_current >= server_list.rows[i].players_current ||
                         std::strcmp(server_list.rows[i - 1].country, "LAN") == 0);
    }
}

void fuzz_news(const char* data, size_t size) {
    std::vector<NewsItem> news = serverlist_parse_news(data, size);
    check(news.size() <= 31);
    for (const NewsItem& item : news) {
        check(terminated(item.caption, sizeof item.caption) && terminated(item.url, sizeof item.url));
        check(item.tilesize >= 0 && item.tilesize <= 16);
        // Without pixels only the width has to be zero; the height is not checked.
        check(item.pixels ? item.width > 0 && item.height > 0 : item.width == 0);
    }
}

void fuzz_lan(const char* data, size_t size) {
    ServerEntry row;
    if (lan_read_reply(data, size, 0x0100007F, 32887, 0.5f, &row)) {
        check_row(row);
        // The 0.5 seconds passed in must come out as 500 milliseconds.
        check(row.ping == 500 && std::strcmp(row.country, "LAN") == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool quiet = (log_set_threshold(LOG_FATAL + 1), true);
    (void)quiet;
    if (size == 0) return 0;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    size_t length = size - 1;
    // A first byte of 7 gives 2, the news feed. Changing the divisor or the order sends saved
    // inputs to other parsers.
    switch (bytes[0] % 5) {
    case 0: fuzz_response(data, length); break;
    case 1: fuzz_list(data, length); break;
    case 2: fuzz_news(data, length); break;
    case 3: fuzz_lan(data, length); break;
    default: serverlist_version_outdated(data, length); break;
    }
    return 0;
}
