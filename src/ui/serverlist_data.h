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

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

struct PingWorker;

// ------------------------------------------------------------ the list

constexpr int SERVERLIST_MAX_ROWS = 8192; // further rows of a downloaded list are ignored

struct ServerList {
    ServerEntry* rows = nullptr; // grown with realloc; exhaustion ends the process
    int count = 0;
    int capacity = 0;
    int players_total = 0; // sum of players_current over the downloaded rows
    std::mutex lock;

    ServerList() = default;
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;
    ~ServerList() { std::free(rows); }
};
extern ServerList server_list;

// Caller holds the lock. Empties the list (count and total 0).
void serverlist_clear(ServerList& list);
// Caller holds the lock. Appends a copy.
void serverlist_append(ServerList& list, const ServerEntry& row);

enum ServerOrder { ORDER_DEFAULT, ORDER_PLAYERS, ORDER_NAME, ORDER_MAP, ORDER_MODE, ORDER_PING };
// Caller holds the lock. ORDER_DEFAULT: "LAN" rows first, then more players,
// then lower ping (-1, not measured, first), then name. The columns: players
// descending; name, map, mode ascending in byte order; ping ascending.
void serverlist_sort(ServerList& list, int order);

// Whether a row's name, identifier, map or mode contains the filter (plain,
// case-sensitive; an empty filter matches every row).
bool serverlist_matches(const ServerEntry& row, const char* filter);

// The ping worker's callback; takes the lock. With a row (a LAN server): the
// row is added (replacing a "LAN" row of the same identifier; a new one is
// dropped once the list holds SERVERLIST_MAX_ROWS rows). Without: the
// row whose identifier equals `identifier` gets ping ceil(seconds * 1000).
// Then the list is put in the default order.
void ping_result(const ServerEntry* row, float seconds, const char* identifier);

// Parses a downloaded list (a JSON array of objects) and installs it under the
// lock: "LAN" rows already found stay, the other rows are replaced (none when
// the body is not an array), the ping queue is cleared, ping_result becomes
// the worker's callback, and every row with a "kro://" identifier is queued
// for pinging (worker may be null: no pings). Returns the downloaded row count.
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
};

constexpr unsigned NEWS_MAX_IMAGE_SIDE = 4096; // larger pictures are not decoded

// Standard Base64 ('=' skipped); false on any other byte outside the alphabet
// or a dangling final character.
bool base64_decode(const char* text, size_t length, std::vector<unsigned char>& out);
// Parses the news feed (a JSON array; an element that is not an object gives
// an empty tile) and decodes each "image" (Base64 of a PNG) to RGBA. A picture
// that is not Base64 or not a PNG leaves the tile without one.
std::vector<NewsItem> serverlist_parse_news(const char* body, size_t length);
// Whether the newest version text differs from the running version: only a
// body of exactly PITCHMOOR_VERSION (nothing after it) counts as current.
bool serverlist_version_outdated(const char* body, size_t length);

struct ServerBrowser {
    std::unique_ptr<HttpRequest> list_request;
    std::unique_ptr<HttpRequest> version_request;
    std::unique_ptr<HttpRequest> news_request;
    bool news_loaded = false; // once a news download has been parsed; never cleared
    bool update_available = false;
    std::vector<NewsItem> news;
    char address[128] = {}; // the address box, also the filter
    // A failed list download restarts everything, but not at frame rate.
    float restart_at = -1;
};
constexpr float SERVERLIST_RESTART_DELAY = 2.0f;

// Starts the list and version downloads, and the news unless already loaded.
// Requests still running are dropped.
void serverlist_downloads_start(ServerBrowser& browser, const char* list_url, const char* version_url,
                                const char* news_url);
// Polls the three downloads and handles the finished ones (news, version,
// list). Returns true when the browser must be fetched again now (a list
// download failed SERVERLIST_RESTART_DELAY seconds ago).
bool serverlist_downloads_process(ServerBrowser& browser, ServerList& list, PingWorker* worker, float now);
