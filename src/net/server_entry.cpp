/*
 * Turns untrusted JSON text into the fixed-size fields of a browser row. A failed parse yields a
 * discarded value, which is no object, so the field readers fall back to their defaults and
 * callers may pass it straight on. The row filler builds on those readers, and text goes through
 * one bounded copy.
 */
#include "net/server_entry.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstring>

nlohmann::json json_parse_document(const char* text, size_t length) {
    if (!text) return nlohmann::json(nlohmann::json::value_t::discarded);
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    // The null argument is the parser callback; false turns a syntax error into a discarded value
    // instead of an exception.
    return nlohmann::json::parse(text, text + length, nullptr, false);
}

void text_copy_cut(char* dst, const char* src, size_t limit) {
    // src needs a terminator or limit + 1 readable bytes, since src[n] is read next. With limit 7,
    // six ASCII letters and a two-byte character give n = 7, stepped back to 6.
    size_t n = strnlen(src, limit);
    if (src[n] != 0)
        // Cut before a continuation byte's lead so no half character is shown.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void json_read_text(const nlohmann::json& object, const char* key, char* dst, size_t limit) {
    // Set first so that both early returns leave an empty string.
    dst[0] = 0;
    if (!object.is_object()) return;
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return;
    const std::string* text = member->get_ptr<const std::string*>();
    // Passing c_str() means an embedded NUL ends the copied text.
    text_copy_cut(dst, text->c_str(), limit);
}

double json_read_number(const nlohmann::json& object, const char* key, double fallback) {
    if (!object.is_object()) return fallback;
    auto member = object.find(key);
    if (member == object.end() || !member->is_number()) return fallback;
    return member->get<double>();
}

int json_read_int(const nlohmann::json& object, const char* key) {
    double value = json_read_number(object, key, 0);
    // Converting an out-of-range double to int is undefined.
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles; 3e9 becomes INT_MAX, while -2.7 passes through to the cast
    // and gives -2.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

void server_entry_read(ServerEntry* row, const nlohmann::json& object) {
    row->players_current = json_read_int(object, "players_current");
    row->players_max = json_read_int(object, "players_max");
    json_read_text(object, "name", row->name, SERVER_NAME_LIMIT);
    json_read_text(object, "map", row->map, SERVER_MAP_LIMIT);
    json_read_text(object, "game_mode", row->game_mode, SERVER_MODE_LIMIT);
    row->ping = -1;
}
