#pragma once
// One row of the server browser, and reading such rows (and other outside JSON)
// without exceptions: a document that does not parse is "discarded", a field
// that is missing or of another type reads as empty text or zero. Any thread.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>

struct ServerEntry {
    int32_t players_current; // negative: shown as "-"
    int32_t players_max;
    char name[32];      // at most 31 bytes
    char map[21];       // at most 20
    char game_mode[11]; // at most 7
    int32_t ping;       // milliseconds, -1 until measured
    char identifier[32]; // "kro://host:port", at most 31
    char country[4];     // at most 3; "LAN" for servers found on the local network
};
static_assert(sizeof(ServerEntry) == 112);

constexpr size_t SERVER_NAME_LIMIT = 31;
constexpr size_t SERVER_MAP_LIMIT = 20;
constexpr size_t SERVER_MODE_LIMIT = 7;
constexpr size_t SERVER_IDENTIFIER_LIMIT = 31;
constexpr size_t SERVER_COUNTRY_LIMIT = 3;

// Parses text as JSON, after a UTF-8 byte-order mark if there is one. The
// result is_discarded() when the text is not JSON.
nlohmann::json json_parse_document(const char* text, size_t length);

// The string member `key` of `object` copied into dst (limit + 1 bytes),
// cut to at most `limit` bytes and never inside a UTF-8 sequence; empty when
// `object` is not an object or the member is missing or not a string.
void json_read_text(const nlohmann::json& object, const char* key, char* dst, size_t limit);
// The number member `key`, or `fallback` when missing or not a number.
double json_read_number(const nlohmann::json& object, const char* key, double fallback);
// The same taken to an int (toward zero), saturated to the int range.
int json_read_int(const nlohmann::json& object, const char* key);

// Fills a zeroed row from a JSON object: players_current, players_max, name,
// map, game_mode; ping -1. Identifier and country are left to the caller.
void server_entry_read(ServerEntry* row, const nlohmann::json& object);

// Copies text cut to `limit` bytes (dst holds limit + 1) at a UTF-8 boundary.
void text_copy_cut(char* dst, const char* src, size_t limit);
