#include "ui/serverlist_data.h"

#include "base/version.h"
#include "base/log.h"
#include "base/list.h"
#include "net/ping.h"

#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

ServerList server_list;

const char* const country_codes[COUNTRY_CODE_COUNT] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "FX", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR",
    "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LAN", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH",
    "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC",
    "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL",
    "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE",
    "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SV", "SY", "SZ", "TC", "TD", "TF", "TG",
    "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XT", "YE", "YT", "YU", "ZA", "ZM", "ZW",
};

namespace {

// Icons 32.. are news pictures and 63.. flags: at most 31 tiles fit between.
constexpr size_t NEWS_MAX_ITEMS = 31;
constexpr float NEWS_MAX_TILESIZE = 16.0f;

bool is_lan(const ServerEntry& row) {
    return std::strcmp(row.country, "LAN") == 0;
}

bool default_before(const ServerEntry& a, const ServerEntry& b) {
    bool a_lan = is_lan(a), b_lan = is_lan(b);
    if (a_lan != b_lan) return a_lan;
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (a.ping != b.ping) return a.ping < b.ping;
    return std::strcmp(a.name, b.name) < 0;
}

int ping_of(float seconds) {
    double ms = std::ceil(static_cast<double>(seconds) * 1000.0);
    if (!(ms >= 0)) return 0;
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

void reserve(ServerList& list, int count) {
    if (count <= list.capacity) return;
    int grown = std::max(count, list.capacity * 2);
    list.rows = static_cast<ServerEntry*>(
        detail::realloc_or_die(list.rows, sizeof(ServerEntry) * static_cast<size_t>(grown), __FILE__,
                               "serverlist_install", __LINE__));
    list.capacity = grown;
}

bool decode_picture(const char* base64, size_t length, NewsItem& item) {
    std::vector<unsigned char> png;
    if (!base64_decode(base64, length, png)) return false;
    unsigned width = 0, height = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&width, &height, &state, png.data(), png.size());
    lodepng_state_cleanup(&state);
    // A tiny file may claim a huge picture: check before decoding it.
    if (error || width == 0 || height == 0 || width > NEWS_MAX_IMAGE_SIDE || height > NEWS_MAX_IMAGE_SIDE)
        return false;
    unsigned char* pixels = nullptr;
    error = lodepng_decode32(&pixels, &width, &height, png.data(), png.size());
    if (error) {
        std::free(pixels);
        return false;
    }
    item.pixels.reset(pixels);
    item.width = static_cast<int>(width);
    item.height = static_cast<int>(height);
    return true;
}

// The first line of an outside text, for the log.
int printable_prefix(const char* text, size_t length) {
    size_t n = 0;
    while (n < length && n < 64 && static_cast<unsigned char>(text[n]) >= 0x20) n++;
    return static_cast<int>(n);
}

} // namespace

void serverlist_clear(ServerList& list) {
    list.count = 0;
    list.players_total = 0;
}

void serverlist_append(ServerList& list, const ServerEntry& row) {
    reserve(list, list.count + 1);
    list.rows[list.count++] = row;
}

void serverlist_sort(ServerList& list, int order) {
    ServerEntry* begin = list.rows;
    ServerEntry* end = list.rows + list.count;
    if (list.count < 2) return;
    switch (order) {
    case ORDER_PLAYERS:
        std::sort(begin, end, [](const ServerEntry& a, const ServerEntry& b) {
            return a.players_current > b.players_current;
        });
        break;
    case ORDER_NAME:
        std::sort(begin, end, [](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.name, b.name) < 0; });
        break;
    case ORDER_MAP:
        std::sort(begin, end, [](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.map, b.map) < 0; });
        break;
    case ORDER_MODE:
        std::sort(begin, end,
                  [](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.game_mode, b.game_mode) < 0; });
        break;
    case ORDER_PING:
        std::sort(begin, end, [](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; });
        break;
    default: std::sort(begin, end, default_before); break;
    }
}

bool serverlist_matches(const ServerEntry& row, const char* filter) {
    if (!filter || !filter[0]) return true;
    return std::strstr(row.name, filter) || std::strstr(row.identifier, filter) || std::strstr(row.map, filter) ||
           std::strstr(row.game_mode, filter);
}

void ping_result(const ServerEntry* row, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(server_list.lock);
    ServerList& list = server_list;
    if (row) {
        // A server answering discovery twice (a second refresh) keeps one row.
        bool replaced = false;
        for (int i = 0; i < list.count && !replaced; i++) {
            if (is_lan(list.rows[i]) && std::strcmp(list.rows[i].identifier, row->identifier) == 0) {
                list.rows[i] = *row;
                replaced = true;
            }
        }
        // Anyone on the network may answer, from as many ports as it likes:
        // the list (sorted on every answer) must stay bounded.
        if (!replaced && list.count < SERVERLIST_MAX_ROWS) serverlist_append(list, *row);
    } else if (identifier) {
        for (int i = 0; i < list.count; i++)
            if (std::strcmp(list.rows[i].identifier, identifier) == 0) list.rows[i].ping = ping_of(seconds);
    }
    serverlist_sort(list, ORDER_DEFAULT);
}

int serverlist_install(ServerList& list, const char* body, size_t length, PingWorker* worker, float now) {
    nlohmann::json document = json_parse_document(body, length);
    size_t n = document.is_array() ? document.size() : 0;
    if (n > static_cast<size_t>(SERVERLIST_MAX_ROWS)) {
        log_warn("Server list has %zu entries, showing the first %i", n, SERVERLIST_MAX_ROWS);
        n = SERVERLIST_MAX_ROWS;
    }

    std::lock_guard<std::mutex> guard(list.lock);
    // Servers found on the local network may have answered before the list came.
    int kept = 0;
    for (int i = 0; i < list.count; i++)
        if (is_lan(list.rows[i])) list.rows[kept++] = list.rows[i];
    list.count = kept;
    reserve(list, kept + static_cast<int>(n));
    if (worker) {
        ping_clear(*worker);
        ping_set_result(*worker, ping_result);
    }
    long long total = 0;
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = document[i];
        ServerEntry row;
        std::memset(&row, 0, sizeof row);
        server_entry_read(&row, element);
        json_read_text(element, "identifier", row.identifier, SERVER_IDENTIFIER_LIMIT);
        json_read_text(element, "country", row.country, SERVER_COUNTRY_LIMIT);
        if (worker && std::strstr(row.identifier, "kro://")) ping_request(*worker, row.identifier, now);
        total += row.players_current;
        list.rows[list.count++] = row;
    }
    list.players_total = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
    serverlist_sort(list, ORDER_DEFAULT);
    log_info("server list: %i servers, %i players", static_cast<int>(n), list.players_total);
    return static_cast<int>(n);
}

int serverlist_flag_icon(const char* country) {
    const char* const* end = country_codes + COUNTRY_CODE_COUNT;
    const char* const* at = std::lower_bound(country_codes, end, country,
                                             [](const char* code, const char* key) { return std::strcmp(code, key) < 0; });
    if (at == end || std::strcmp(*at, country) != 0) return ICON_FLAG_UNKNOWN;
    return ICON_FLAG_FIRST + static_cast<int>(at - country_codes);
}

void serverlist_players_text(const ServerEntry& row, char* text, size_t size) {
    if (row.players_current < 0)
        std::snprintf(text, size, "-");
    else
        std::snprintf(text, size, "%i/%i", row.players_current, row.players_max);
}

int serverlist_dim(const ServerEntry& row) {
    return row.players_current <= 0 || row.players_current >= row.players_max ? 2 : 1;
}

void serverlist_ping_text(int ping, char* text, size_t size) {
    if (ping < 0)
        std::snprintf(text, size, "?");
    else
        std::snprintf(text, size, "%ims", ping);
}

uikit::Color serverlist_ping_color(int ping, int dim) {
    uint8_t full = static_cast<uint8_t>(255 / (dim > 0 ? dim : 1));
    if (ping < 110) return {0, full, 0, 255};
    if (ping < 200) return {full, full, 0, 255};
    return {full, 0, 0, 255};
}

bool base64_decode(const char* text, size_t length, std::vector<unsigned char>& out) {
    out.clear();
    out.reserve(length / 4 * 3 + 3);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            continue;
        else
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<unsigned char>(bits >> held));
        }
    }
    // One character left over carries less than a byte: the text was cut.
    return held < 6;
}

std::vector<NewsItem> serverlist_parse_news(const char* body, size_t length) {
    std::vector<NewsItem> items;
    nlohmann::json document = json_parse_document(body, length);
    if (!document.is_array()) return items;
    size_t n = std::min(document.size(), NEWS_MAX_ITEMS);
    items.resize(n);
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = document[i];
        NewsItem& item = items[i];
        json_read_text(element, "caption", item.caption, sizeof item.caption - 1);
        json_read_text(element, "url", item.url, 128);
        double tilesize = json_read_number(element, "tilesize", 0);
        // The tile's width is its height times this: keep it a sane ratio.
        item.tilesize = tilesize > 0 ? static_cast<float>(std::min<double>(tilesize, NEWS_MAX_TILESIZE)) : 0.0f;
        item.color = json_read_int(element, "color");
        if (element.is_object()) {
            auto image = element.find("image");
            if (image != element.end() && image->is_string()) {
                const std::string* text = image->get_ptr<const std::string*>();
                decode_picture(text->data(), text->size(), item);
            }
        }
    }
    return items;
}

bool serverlist_version_outdated(const char* body, size_t length) {
    size_t n = std::strlen(PITCHMOOR_VERSION);
    bool current = length >= n && std::memcmp(body, PITCHMOOR_VERSION, n) == 0 && (length == n || body[n] == 0);
    return !current;
}

void serverlist_downloads_start(ServerBrowser& browser, const char* list_url, const char* version_url,
                                const char* news_url) {
    browser.restart_at = -1;
    browser.list_request = http_get(list_url);
    browser.version_request = http_get(version_url);
    if (!browser.news_loaded) browser.news_request = http_get(news_url);
}

bool serverlist_downloads_process(ServerBrowser& browser, ServerList& list, PingWorker* worker, float now) {
    if (browser.news_request) {
        int state = http_poll(browser.news_request.get());
        if (state == HTTP_DONE) {
            browser.news = serverlist_parse_news(browser.news_request->body, browser.news_request->body_length);
            browser.news_loaded = true;
        }
        if (state != HTTP_PENDING) browser.news_request.reset();
    }

    if (browser.version_request) {
        HttpRequest* request = browser.version_request.get();
        int state = http_poll(request);
        if (state == HTTP_DONE) {
            log_info("newest game version: %.*s", printable_prefix(request->body, request->body_length), request->body);
            log_info("current game version: %s", PITCHMOOR_VERSION);
            browser.update_available = serverlist_version_outdated(request->body, request->body_length);
        }
        if (state != HTTP_PENDING) browser.version_request.reset();
    }

    if (browser.list_request) {
        HttpRequest* request = browser.list_request.get();
        int state = http_poll(request);
        if (state == HTTP_DONE) serverlist_install(list, request->body, request->body_length, worker, now);
        if (state == HTTP_FAILED) browser.restart_at = now + SERVERLIST_RESTART_DELAY;
        if (state != HTTP_PENDING) browser.list_request.reset();
    }

    if (browser.restart_at >= 0 && now >= browser.restart_at) {
        browser.restart_at = -1;
        return true;
    }
    return false;
}
