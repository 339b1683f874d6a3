/*
 * Downloads the server list, the newest version text and the news, and keeps the list sorted while
 * pings and local answers come in. serverlist_downloads_start opens the requests;
 * serverlist_downloads_process, called repeatedly, hands list and news bodies to detached threads
 * and takes their results once each job's done flag is set. serverlist_apply then installs the
 * rows under the list's lock and queues pings, whose results come back through ping_result, which
 * edits the global list under the same lock and sorts again. The remaining functions turn a row's
 * values into cell text, colours and icon numbers.
 */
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
#include <thread>

// ping_result has no list parameter and works on this object, whichever list serverlist_apply was
// given.
ServerList server_list;

// serverlist_flag_icon searches this table by halves in strcmp order, so a new code must go in its
// sorted place ("LAN" falls between "LA" and "LB"), and it shifts the icon of each code after it.
// COUNTRY_CODE_COUNT has to match: with too few entries the rest would be null pointers handed to
// strcmp.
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

// Holds for rows discovered on the local network and also for downloaded rows that mark_lan has
// marked; listed_row tells the two apart.
bool is_lan(const ServerEntry& row) {
    return std::strcmp(row.country, "LAN") == 0;
}

// The tie-breaker behind each column. It is a strict ordering, as std::sort demands: rows equal in
// all four keys compare false both ways.
bool default_before(const ServerEntry& a, const ServerEntry& b) {
    bool a_lan = is_lan(a), b_lan = is_lan(b);
    if (a_lan != b_lan) return a_lan;
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (a.ping != b.ping) return a.ping < b.ping;
    return std::strcmp(a.name, b.name) < 0;
}

// A column's comparison in its first direction: negative when a comes first.
int column_compare(const ServerEntry& a, const ServerEntry& b, int order) {
    // Numbers are compared as the difference of two tests, giving -1, 0 or 1, because subtracting
    // the values could overflow. Players have their sides swapped: with a at 10 and b at 4 the
    // result is 0 - 1 = -1, so the fuller server comes first.
    switch (order) {
    case ORDER_PLAYERS: return (b.players_current > a.players_current) - (b.players_current < a.players_current);
    case ORDER_NAME: return std::strcmp(a.name, b.name);
    case ORDER_MAP: return std::strcmp(a.map, b.map);
    case ORDER_MODE: return std::strcmp(a.game_mode, b.game_mode);
    case ORDER_PING: return (a.ping > b.ping) - (a.ping < b.ping);
    // ORDER_DEFAULT lands here: each pair ties, and serverlist_sort falls through to
    // default_before.
    default: return 0;
    }
}

// Packs both into 48 bits, so equal keys mean equal host and port. The cast comes before the
// shift, since a 32-bit host shifted by 16 would lose its upper half.
uint64_t address_key(uint32_t host, uint16_t port) {
    return static_cast<uint64_t>(host) << 16 | port;
}

// The address of a row: the one its identifier resolved to when it was
// downloaded, else its numeric identifier's (LAN rows); 0 for none.
uint64_t row_address(const ServerList& list, const ServerEntry& row) {
    // The map goes first because an identifier may hold a name, which the numeric reading below
    // cannot turn into an address; looking it up here also avoids resolving while the lock is
    // held.
    auto listed = list.listed.find(row.identifier);
    if (listed != list.listed.end()) return listed->second;
    uint32_t host = 0;
    uint16_t port = 0;
    if (!ping_address_numeric(row.identifier, &host, &port) || host == 0) return 0;
    return address_key(host, port);
}

// True for downloaded rows whose identifier resolved; serverlist_apply enters no others in the
// map.
bool listed_row(const ServerList& list, const ServerEntry& row) {
    return list.listed.count(row.identifier) != 0;
}

// A downloaded row of a server that also answered on the local network.
void mark_lan(ServerEntry& row, const ServerEntry& answer) {
    // Four bytes, so the terminator is copied along with the letters.
    std::memcpy(row.country, "LAN", 4);
    if (row.ping < 0) row.ping = answer.ping;
}

int ping_of(float seconds) {
    // Rounds up, so 0.0421 s shows as 43 ms. Negative and NaN inputs fail the next test and give
    // 0, and the cap keeps the conversion to int within range, outside which it would be
    // undefined.
    double ms = std::ceil(static_cast<double>(seconds) * 1000.0);
    if (!(ms >= 0)) return 0;
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

// Makes room for `count` rows in all, not `count` more. At least doubling keeps repeated appends
// cheap: 1, 2, 4, 8. The array may move, so pointers and references into rows do not outlive a
// call.
void reserve(ServerList& list, int count) {
    if (count <= list.capacity) return;
    int grown = std::max(count, list.capacity * 2);
    list.rows = static_cast<ServerEntry*>(
        detail::realloc_or_die(list.rows, sizeof(ServerEntry) * static_cast<size_t>(grown), __FILE__,
                               "serverlist_install", __LINE__));
    list.capacity = grown;
}

// `budget`: the pixels the tiles may still take; a decoded picture takes its own.
bool decode_picture(const char* base64, size_t length, NewsItem& item, size_t& budget) {
    std::vector<unsigned char> png;
    if (!base64_decode(base64, length, png)) return false;
    unsigned width = 0, height = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&width, &height, &state, png.data(), png.size());
    lodepng_state_cleanup(&state);
    // A tiny file may claim a huge picture: check before decoding it.
    if (error || width == 0 || height == 0) return false;
    if (width > NEWS_MAX_IMAGE_SIDE || height > NEWS_MAX_IMAGE_SIDE) {
        item.dropped = "larger than a tile is drawn";
        return false;
    }
    // Both sides are at most 1024 here, so the product cannot overflow. Four pictures of 1024 x
    // 1024 use up the budget of 4194304 pixels exactly, and a fifth is refused.
    const size_t pixels_wanted = static_cast<size_t>(width) * height;
    if (pixels_wanted > budget) {
        item.dropped = "past the news pictures' budget";
        return false;
    }
    budget -= pixels_wanted;
    unsigned char* pixels = nullptr;
    error = lodepng_decode32(&pixels, &width, &height, png.data(), png.size());
    if (error) {
        std::free(pixels);
        return false;
    }
    // lodepng allocates with malloc by default, which is why the item's deleter uses free; from
    // here on the item owns the buffer.
    item.pixels.reset(pixels);
    item.width = static_cast<int>(width);
    item.height = static_cast<int>(height);
    return true;
}

// The first line of an outside text, for the log.
int printable_prefix(const char* text, size_t length) {
    // Stops at a control byte, at 64 bytes or at the end of the text. The unsigned comparison
    // keeps UTF-8 bytes from 0x80 up, which a signed char would make negative. The int result
    // serves as a "%.*s" precision, so the text needs no terminator.
    size_t n = 0;
    while (n < length && n < 64 && static_cast<unsigned char>(text[n]) >= 0x20) n++;
    return static_cast<int>(n);
}

} // namespace

void serverlist_clear(ServerList& list) {
    // The array and its capacity stay for the next rows to fill.
    list.count = 0;
    list.players_total = 0;
    list.listed.clear();
}

void serverlist_append(ServerList& list, const ServerEntry& row) {
    // Growing can move the array before the copy is made, so `row` must not refer to an element of
    // this same list.
    reserve(list, list.count + 1);
    list.rows[list.count++] = row;
}

void serverlist_sort(ServerList& list, int order, bool reversed) {
    if (list.count < 2) return;
    std::sort(list.rows, list.rows + list.count, [order, reversed](const ServerEntry& a, const ServerEntry& b) {
        // Only the column's own result is turned round. std::sort is not stable, so the order of
        // ties comes from default_before and not from where the rows stood earlier.
        const int c = column_compare(a, b, order);
        if (c != 0) return reversed ? c > 0 : c < 0;
        return default_before(a, b);
    });
}

void serverlist_resort(ServerList& list) {
    serverlist_sort(list, list.order, list.reversed);
}

void serverlist_choose_order(ServerList& list, int order) {
    // Pressing the name header twice gives ascending, then descending; moving to another column
    // starts in that column's first direction again. The default order has no reverse.
    if (list.order == order && order != ORDER_DEFAULT) {
        list.reversed = !list.reversed;
    } else {
        list.order = order;
        list.reversed = false;
    }
    serverlist_resort(list);
}

void serverlist_header_text(const ServerList& list, int order, const char* name, char* text, size_t size) {
    if (list.order != order || order == ORDER_DEFAULT) {
        std::snprintf(text, size, "%s", name);
        return;
    }
    // Players go from the most down; the other columns from the least up.
    const bool descending = (order == ORDER_PLAYERS) != list.reversed;
    std::snprintf(text, size, "%s %s", name, descending ? "v" : "^");
}

bool serverlist_matches(const ServerEntry& row, const char* filter) {
    // A null filter counts as an empty one. The country is not among the searched fields, so
    // typing "LAN" finds only rows that have it in their texts.
    if (!filter || !filter[0]) return true;
    return std::strstr(row.name, filter) || std::strstr(row.identifier, filter) || std::strstr(row.map, filter) ||
           std::strstr(row.game_mode, filter);
}

void ping_result(const ServerEntry* row, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(server_list.lock);
    ServerList& list = server_list;
    if (row) {
        // Taken once before the loop; 0 means the answer has no usable address, and then it can
        // match no downloaded row.
        const uint64_t address = row_address(list, *row);
        bool known = false;
        for (int i = 0; i < list.count; i++) {
            ServerEntry& at = list.rows[i];
            if (listed_row(list, at)) {
                // Listed and on the local network: one server, one row.
                if (address != 0 && row_address(list, at) == address) {
                    // The loop runs on after a match, so several downloaded rows that share the
                    // address are all marked.
                    mark_lan(at, *row);
                    known = true;
                }
            } else if (is_lan(at) && std::strcmp(at.identifier, row->identifier) == 0) {
                // A server answering discovery twice (a second refresh) keeps one row.
                at = *row;
                known = true;
            }
        }
        // Anyone on the network may answer, from as many ports as it likes:
        // the list (sorted on every answer) must stay bounded.
        if (!known && list.count < SERVERLIST_MAX_ROWS) serverlist_append(list, *row);
    } else if (identifier) {
        for (int i = 0; i < list.count; i++)
            if (std::strcmp(list.rows[i].identifier, identifier) == 0) list.rows[i].ping = ping_of(seconds);
    }
    // Runs for each answer and each ping, as a new ping or row can change the order; row positions
    // therefore do not stay valid once the lock is released.
    serverlist_resort(list);
}

// Touches no shared list and takes no lock, which is what lets it wait on name lookups in its own
// thread.
ParsedList serverlist_parse(const char* body, size_t length) {
    ParsedList parsed;
    nlohmann::json document = json_parse_document(body, length);
    parsed.offered = document.is_array() ? document.size() : 0;
    // Anything but an array leaves offered at 0, so n is 0 and the document is not indexed.
    // `offered` keeps the full size for the warning in serverlist_apply.
    const size_t n = std::min(parsed.offered, static_cast<size_t>(SERVERLIST_MAX_ROWS));
    parsed.servers.resize(n);
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = document[i];
        ListedServer& server = parsed.servers[i];
        ServerEntry& row = server.row;
        std::memset(&row, 0, sizeof row);
        server_entry_read(&row, element);
        json_read_text(element, "identifier", row.identifier, SERVER_IDENTIFIER_LIMIT);
        json_read_text(element, "country", row.country, SERVER_COUNTRY_LIMIT);
        server.host = 0;
        server.port = 0;
        server.pingable = std::strstr(row.identifier, "kro://") && ping_resolve(row.identifier, &server.host, &server.port);
    }
    return parsed;
}

int serverlist_apply(ServerList& list, const ParsedList& parsed, PingWorker* worker, float now) {
    const int n = static_cast<int>(parsed.servers.size());
    if (parsed.offered > parsed.servers.size())
        log_warn("Server list has %zu entries, showing the first %i", parsed.offered, n);
    std::lock_guard<std::mutex> guard(list.lock);
    // Servers found on the local network may have answered before the list came.
    int kept = 0;
    // Packs the discovered rows to the front. This needs the previous download's addresses, so it
    // must come before the map is cleared. Downloaded rows marked "LAN" are in that map and go;
    // the new list brings them again if they are still offered.
    for (int i = 0; i < list.count; i++)
        if (is_lan(list.rows[i]) && !listed_row(list, list.rows[i])) list.rows[kept++] = list.rows[i];
    list.count = kept;
    list.listed.clear();
    for (const ListedServer& server : parsed.servers)
        if (server.pingable) list.listed[server.row.identifier] = address_key(server.host, server.port);

    // Room for the largest possible result, so the loop below can store rows without checking the
    // capacity.
    reserve(list, kept + n);
    if (worker) {
        // Must precede the loop, which queues the new requests that clearing would otherwise throw
        // away.
        ping_clear(*worker);
        ping_set_result(*worker, ping_result);
    }
    // Up to 8192 counts from the document can exceed an int together; the sum is formed in 64 bits
    // and clamped afterwards.
    long long total = 0;
    for (const ListedServer& server : parsed.servers) {
        ServerEntry row = server.row;
        if (server.pingable && server.host != 0) {
            const uint64_t address = address_key(server.host, server.port);
            for (int i = 0; i < kept; i++) {
                if (row_address(list, list.rows[i]) != address) continue;
                mark_lan(row, list.rows[i]);
                // Removes a discovered row while keeping the others in front of the downloaded
                // ones. With rows L0 L1 D0, kept = 2 and a match at L0: L1 moves to slot 0, D0
                // fills slot 1, and kept and count drop to 1 and 2. The marked row is then
                // appended.
                list.rows[i] = list.rows[--kept];
                list.rows[kept] = list.rows[--list.count];
                break;
            }
        }
        // The identifier travels with the request, and ping_result finds the row again by that
        // text, since sorting moves rows about.
        if (worker && server.pingable) ping_request_at(*worker, server.host, server.port, row.identifier, now);
        total += row.players_current;
        list.rows[list.count++] = row;
    }
    list.players_total = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
    serverlist_resort(list);
    log_info("server list: %i servers, %i players", n, list.players_total);
    return n;
}

int serverlist_install(ServerList& list, const char* body, size_t length, PingWorker* worker, float now) {
    return serverlist_apply(list, serverlist_parse(body, length), worker, now);
}

int serverlist_flag_icon(const char* country) {
    const char* const* end = country_codes + COUNTRY_CODE_COUNT;
    // Gives the first code not less than the key. "de" sorts after "ZW" and yields the end, which
    // must be ruled out before it is read; a key between two codes yields its neighbour, hence the
    // comparison for equality.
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
    // A maximum of 0 counts as full, and a negative current count as empty: 12/32 gives 1, while
    // 0/32 and 32/32 give 2.
    return row.players_current <= 0 || row.players_current >= row.players_max ? 2 : 1;
}

void serverlist_ping_text(int ping, char* text, size_t size) {
    if (ping < 0)
        std::snprintf(text, size, "?");
    else
        std::snprintf(text, size, "%ims", ping);
}

uikit::Color serverlist_ping_color(int ping, int dim) {
    // A dim of 0 or less is taken as 1, which avoids dividing by zero. With ping 150 and dim 2 the
    // result is 127, 127, 0.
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
        // Each character adds six bits, and a byte leaves as soon as eight are held. "QQ==" holds
        // 6 bits, then 12 with the value 1040; 1040 >> 4 is 65, the letter A, and 4 bits remain,
        // which is accepted. A lone "Q" leaves 6 and is refused. Bits already written out drift
        // off the top of the word and are cut by the cast to a byte.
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
    // One budget for the whole feed, passed by reference, so earlier items have first call on it.
    size_t budget = NEWS_PIXEL_BUDGET;
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = document[i];
        NewsItem& item = items[i];
        // One byte less than the array, which starts zeroed, so a caption of full length still
        // ends in a zero.
        json_read_text(element, "caption", item.caption, sizeof item.caption - 1);
        json_read_text(element, "url", item.url, 128);
        // A missing, zero or negative ratio ends up as 0; 40 is cut to 16.
        double tilesize = json_read_number(element, "tilesize", 0);
        // The tile's width is its height times this: keep it a sane ratio.
        item.tilesize = tilesize > 0 ? static_cast<float>(std::min<double>(tilesize, NEWS_MAX_TILESIZE)) : 0.0f;
        item.color = json_read_int(element, "color");
        if (element.is_object()) {
            auto image = element.find("image");
            if (image != element.end() && image->is_string()) {
                const std::string* text = image->get_ptr<const std::string*>();
                decode_picture(text->data(), text->size(), item, budget);
            }
        }
    }
    return items;
}

bool serverlist_version_outdated(const char* body, size_t length) {
    size_t n = std::strlen(PITCHMOOR_VERSION);
    // The length is tested first so that memcmp stays inside the body. A zero byte right after the
    // version still counts as current; a newline there does not.
    bool current = length >= n && std::memcmp(body, PITCHMOOR_VERSION, n) == 0 && (length == n || body[n] == 0);
    return !current;
}

float serverlist_retry_delay(int failures) {
    float delay = SERVERLIST_RETRY_FIRST;
    // Failures 1 to 6 give 1, 2, 4, 8, 16 and 30 s, the last cut from 32. The loop ends at the
    // cap, so a long run of failures cannot make the value overflow.
    for (int i = 1; i < failures && delay < SERVERLIST_RETRY_MAX; i++) delay *= 2;
    return std::min(delay, SERVERLIST_RETRY_MAX);
}

namespace {

// Parses a document on a thread of its own: the frame goes on meanwhile.
template <class T, class Parse>
std::shared_ptr<ParseJob<T>> parse_away(const HttpRequest& request, Parse parse) {
    auto job = std::make_shared<ParseJob<T>>();
    // The body is copied into the thread because the caller destroys the request right after this
    // returns. The captured job pointer keeps the result alive even if the browser lets go of its
    // own.
    std::thread([job, body = std::string(request.body, request.body_length), parse] {
        job->result = parse(body.data(), body.size());
        // Release here pairs with the acquire in finished(): whoever sees true also sees the
        // complete result.
        job->done.store(true, std::memory_order_release);
    }).detach();
    return job;
}

// A null job counts as not finished; `result` must not be read until this returns true.
template <class T> bool finished(const std::shared_ptr<ParseJob<T>>& job) {
    return job && job->done.load(std::memory_order_acquire);
}

void list_failed(ServerBrowser& browser, float now) {
    // Counted before the delay is worked out, so the first failure waits for
    // serverlist_retry_delay(1), one second.
    browser.list_failures++;
    browser.list_unreachable = true;
    const float delay = serverlist_retry_delay(browser.list_failures);
    browser.list_retry_at = now + delay;
    log_warn("Server list unreachable, trying again in %.0f s", delay);
}

void list_attempt(ServerBrowser& browser, float now) {
    // Cleared before the request, because a refused one goes straight to list_failed, which sets
    // the next time.
    browser.list_retry_at = -1;
    browser.list_request = http_get(browser.list_url.c_str(), SERVERLIST_LIST_LIMIT);
    if (!browser.list_request) list_failed(browser, now);
}

} // namespace

void serverlist_downloads_start(ServerBrowser& browser, const char* list_url, const char* version_url,
                                const char* news_url, float now) {
    // Kept as a copy, since retries use it long after the caller's pointer may be gone.
    browser.list_url = list_url ? list_url : "";
    browser.list_failures = 0;
    browser.list_unreachable = false;
    // A parse under way runs out (it may be resolving names) and is dropped.
    browser.list_job_stale = browser.list_job != nullptr;
    list_attempt(browser, now);
    browser.version_request = http_get(version_url, SERVERLIST_VERSION_LIMIT);
    if (!browser.news_loaded) {
        browser.news_job.reset();
        browser.news_request = http_get(news_url, SERVERLIST_NEWS_LIMIT);
    }
}

void serverlist_downloads_process(ServerBrowser& browser, ServerList& list, PingWorker* worker, float now) {
    if (browser.news_request) {
        int state = http_poll(browser.news_request.get());
        if (state == HTTP_DONE)
            browser.news_job = parse_away<std::vector<NewsItem>>(*browser.news_request, serverlist_parse_news);
        // Done or failed, the request is finished with. A failed news or version download is not
        // retried on its own; the next serverlist_downloads_start asks again.
        if (state != HTTP_PENDING) browser.news_request.reset();
    }
    // The thread only records why a picture was left out; the logging happens here, after the
    // move, on the thread that calls this.
    if (finished(browser.news_job)) {
        browser.news = std::move(browser.news_job->result);
        for (const NewsItem& item : browser.news)
            if (item.dropped)
                log_warn("News picture of \"%.*s\" not shown: %s", printable_prefix(item.caption, sizeof item.caption),
                         item.caption, item.dropped);
        browser.news_job.reset();
        browser.news_loaded = true;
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

    // Handled before the request below, so a download that was waiting for this parse can start
    // its own in the same call.
    if (finished(browser.list_job)) {
        if (!browser.list_job_stale) {
            serverlist_apply(list, browser.list_job->result, worker, now);
            browser.list_failures = 0;
            browser.list_unreachable = false;
        }
        // A stale result is released unread, leaving the list and the failure count as they were.
        browser.list_job.reset();
        browser.list_job_stale = false;
    }
    // One parse at a time, so refreshes cannot pile up threads: a download
    // that is in waits for the parse before it.
    if (browser.list_request && !browser.list_job) {
        int state = http_poll(browser.list_request.get());
        if (state == HTTP_DONE) browser.list_job = parse_away<ParsedList>(*browser.list_request, serverlist_parse);
        if (state == HTTP_FAILED) list_failed(browser, now);
        if (state != HTTP_PENDING) browser.list_request.reset();
    }
    // After a failure the time lies at least a second ahead, so a retry starts in a later call. It
    // also waits while a request or an old parse is still there.
    if (browser.list_retry_at >= 0 && now >= browser.list_retry_at && !browser.list_request && !browser.list_job)
        list_attempt(browser, now);
}

bool serverlist_downloads_busy(const ServerBrowser& browser) {
    // A pause before a retry is not counted, so this can be false while another list attempt is
    // still due.
    return browser.list_request || browser.version_request || browser.news_request || browser.list_job ||
           browser.news_job;
}
