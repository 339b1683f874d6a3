#pragma once
// What the server browser shows, without drawing it: the server list under its
// lock with its orders and filter, the flag icons, the ping and player cells,
// the three downloads (list, version, news) and their documents.
//
// Threads: the list is shared by the main thread (downloads, drawing, sorting)
// and the ping worker (ping_result); every access holds server_list.lock.
// Everything else here is main-thread only.

#include "net/http.h"
#include "net/server_entry.h"
#include "render/texture.h"
#include "render/ui_draw.h"
#include "uikit/uikit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct PingWorker;

// ------------------------------------------------------------ the list

constexpr int SERVERLIST_MAX_ROWS = 8192; // further rows of a downloaded list are ignored

enum ServerOrder { ORDER_DEFAULT, ORDER_PLAYERS, ORDER_NAME, ORDER_MAP, ORDER_MODE, ORDER_PING };

struct ServerList {
    ServerEntry* rows = nullptr; // grown with realloc; exhaustion ends the process
    int count = 0;
    int capacity = 0;
    int players_total = 0; // sum of players_current over the downloaded rows
    // The order the player chose with a column's header, kept through ping
    // results, LAN answers and new downloads.
    int order = ORDER_DEFAULT;
    bool reversed = false;
    // The address each downloaded row's identifier resolved to (host << 16 |
    // port): a LAN answer from one of them marks that row instead of adding one.
    std::unordered_map<std::string, uint64_t> listed;
    std::mutex lock;

    ServerList() = default;
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;
    ~ServerList() { std::free(rows); }
};
extern ServerList server_list;

// Caller holds the lock. Empties the list (count, total and the downloaded
// rows' addresses); the chosen order stays.
void serverlist_clear(ServerList& list);
// Caller holds the lock. Appends a copy.
void serverlist_append(ServerList& list, const ServerEntry& row);

// Caller holds the lock. ORDER_DEFAULT: "LAN" rows first, then more players,
// then lower ping (-1, not measured, first), then name. The columns: players
// descending; name, map, mode ascending in byte order; ping ascending; rows
// alike in the column keep the default order among themselves. `reversed`
// turns the column's direction round (not that of the ties).
void serverlist_sort(ServerList& list, int order, bool reversed = false);
// Caller holds the lock. Sorts by the chosen order.
void serverlist_resort(ServerList& list);
// Caller holds the lock. A column's header pressed: its order, or the same
// order the other way round when it is the chosen one already; then sorts.
void serverlist_choose_order(ServerList& list, int order);
// The header text of a column: its name, with " v" (descending) or " ^"
// (ascending) while it is the chosen order. `text` holds at least 16 bytes.
void serverlist_header_text(const ServerList& list, int order, const char* name, char* text, size_t size);

// Whether a row's name, identifier, map or mode contains the filter (plain,
// case-sensitive; an empty filter matches every row).
bool serverlist_matches(const ServerEntry& row, const char* filter);

// The ping worker's callback; takes the lock. With a row (a LAN server): a
// downloaded row of the same address is marked "LAN" (and takes the answer's
// ping while it has none); else the row is added, replacing a "LAN" row of
// the same identifier (a new one is dropped once the list holds
// SERVERLIST_MAX_ROWS rows). Without: the row whose identifier equals
// `identifier` gets ping ceil(seconds * 1000). Then the list is put in the
// chosen order.
void ping_result(const ServerEntry* row, float seconds, const char* identifier);

// A downloaded list read, away from the frame: its rows and the address each
// "kro://" identifier resolved to.
struct ListedServer {
    ServerEntry row;
    bool pingable; // the identifier resolved
    uint32_t host; // network byte order
    uint16_t port;
};
struct ParsedList {
    std::vector<ListedServer> servers; // at most SERVERLIST_MAX_ROWS
    size_t offered = 0;                // elements of the document
};
// Any thread (resolving names may wait on the name service). A JSON array of
// objects; anything else gives no rows.
ParsedList serverlist_parse(const char* body, size_t length);
// Main thread. Installs a parsed list under the lock: "LAN" rows found before
// stay unless a downloaded row has their address (that row is then marked
// "LAN"), the other rows are replaced, the ping queue is cleared, ping_result
// becomes the worker's callback, and every resolved row is queued for pinging
// (worker may be null: no pings). Returns the downloaded row count.
int serverlist_apply(ServerList& list, const ParsedList& parsed, PingWorker* worker, float now);
// Both at once (tests, the fuzz target).
int serverlist_install(ServerList& list, const char* body, size_t length, PingWorker* worker, float now);

// ------------------------------------------------------------ the cells

constexpr int COUNTRY_CODE_COUNT = 251;
extern const char* const country_codes[COUNTRY_CODE_COUNT]; // sorted; index = flag atlas cell
// ICON_FLAG_FIRST + the code's index in country_codes, or ICON_FLAG_UNKNOWN
// for a code not in the table.
int serverlist_flag_icon(const char* country);

// "%i/%i", or "-" for a negative current count.
void serverlist_players_text(const ServerEntry& row, char* text, size_t size);
// 2 for a server that is empty or full (its row is drawn dimmer), else 1.
int serverlist_dim(const ServerEntry& row);
// "%ims", or "?" until measured.
void serverlist_ping_text(int ping, char* text, size_t size);
// Green below 110 ms, yellow to 199, red from 200 (unmeasured counts as green),
// each channel divided by `dim`; alpha 255.
uikit::Color serverlist_ping_color(int ping, int dim);

// ------------------------------------------------------------ downloads

struct NewsItem {
    Texture texture = {};  // made by the screen from `pixels` (main thread, GL)
    char caption[65] = {}; // at most 64 bytes
    char url[131] = {};    // at most 128
    float tilesize = 0;    // width / height of the tile
    int32_t color = 0;     // caption colour, red in the low byte
    // The decoded picture (RGBA8, malloc'd) until the screen uploads it.
    struct FreeBytes {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, FreeBytes> pixels;
    int width = 0;
    int height = 0;
    // Why a picture was left out (a static text), for the main thread to log:
    // the parse runs on a thread of its own.
    const char* dropped = nullptr;
};

// A tile is drawn a few hundred pixels high: larger pictures are not decoded,
// nor any once the tiles together would pass the pixel budget.
constexpr unsigned NEWS_MAX_IMAGE_SIDE = 1024;
constexpr size_t NEWS_PIXEL_BUDGET = 4u << 20;

// The documents' limits (their whole responses): generous for what they carry.
constexpr size_t SERVERLIST_LIST_LIMIT = 1u << 20;
constexpr size_t SERVERLIST_NEWS_LIMIT = 1u << 20;
constexpr size_t SERVERLIST_VERSION_LIMIT = 4096;

// Standard Base64 ('=' skipped); false on any other byte outside the alphabet
// or a dangling final character.
bool base64_decode(const char* text, size_t length, std::vector<unsigned char>& out);
// Parses the news feed (a JSON array; an element that is not an object gives
// an empty tile) and decodes each "image" (Base64 of a PNG) to RGBA. A picture
// that is not Base64 or not a PNG, is larger than NEWS_MAX_IMAGE_SIDE on a
// side or would pass NEWS_PIXEL_BUDGET leaves the tile without one. Any thread.
std::vector<NewsItem> serverlist_parse_news(const char* body, size_t length);
// Whether the newest version text differs from the running version: only a
// body of exactly PITCHMOOR_VERSION (nothing after it) counts as current.
bool serverlist_version_outdated(const char* body, size_t length);

// A document parsed on a thread of its own; `done` is set once `result` is
// complete. Shared by the browser and the thread, so a browser that drops it
// (a refresh) leaves the thread its own copy to finish with.
template <class T> struct ParseJob {
    std::atomic<bool> done{false};
    T result;
};

struct ServerBrowser {
    std::unique_ptr<HttpRequest> list_request;
    std::unique_ptr<HttpRequest> version_request;
    std::unique_ptr<HttpRequest> news_request;
    std::shared_ptr<ParseJob<ParsedList>> list_job;
    bool list_job_stale = false; // a refresh came while it ran: its result is dropped
    std::shared_ptr<ParseJob<std::vector<NewsItem>>> news_job;
    bool news_loaded = false; // once a news download has been parsed; never cleared
    bool update_available = false;
    std::vector<NewsItem> news;
    char address[128] = {}; // the address box, also the filter
    // A failed or refused list download is tried again on its own, after
    // pauses growing from SERVERLIST_RETRY_FIRST to SERVERLIST_RETRY_MAX.
    std::string list_url;
    int list_failures = 0;     // in a row, since the last list that arrived
    float list_retry_at = -1;  // when the next attempt starts; -1: none waiting
    bool list_unreachable = false; // the last attempt failed
};
constexpr float SERVERLIST_RETRY_FIRST = 1.0f;
constexpr float SERVERLIST_RETRY_MAX = 30.0f;
// The pause after the n-th failure in a row (n >= 1): doubling, capped.
float serverlist_retry_delay(int failures);

// Starts the list and version downloads, and the news unless already loaded.
// Requests and parses still running are dropped; the retries start afresh.
void serverlist_downloads_start(ServerBrowser& browser, const char* list_url, const char* version_url,
                                const char* news_url, float now);
// Polls the three downloads and their parses and handles the finished ones
// (news, version, list), and starts a list download whose pause is over.
// Never touches the connection or the address box.
void serverlist_downloads_process(ServerBrowser& browser, ServerList& list, PingWorker* worker, float now);
// Whether any download or parse is still running (tests).
bool serverlist_downloads_busy(const ServerBrowser& browser);
