/*
 * Builds the texts and the picture by which the server presents itself. listing_init runs first:
 * it draws the tile's picture, wraps it as Base64 in the news document and keeps the finished text
 * in the Listing with the identifier and the country. listing_server_list joins those stored
 * strings with the player count, map and mode read at the call, so its answer follows the game
 * while the news stays as made. The datagram functions need no Listing and read the game directly.
 */
#include "server/listing.h"

#include "base/utf8.h"
#include "base/version.h"
#include "server/mode.h"

#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using nlohmann::json;

constexpr unsigned PICTURE_WIDTH = 256, PICTURE_HEIGHT = 128;
constexpr size_t CAPTION_MAX = 64;
constexpr int CAPTION_COLOR = 0x00D7FF; // gold; red in the low byte
constexpr int CELL = 8;                 // pixels per block of the picture's hill

// Never throws: names from the command line or a map file may hold any bytes.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Rgb {
    int r, g, b;
};

Rgb rgb_of(PacketColor c) { return {c.red, c.green, c.blue}; }
// Rounds and clamps each channel, so a factor cannot push one out of a byte: grass {70, 170, 60}
// at 0.7 gives {49, 119, 42}.
Rgb scaled(Rgb c, float f) {
    auto s = [f](int v) { return std::clamp(int(std::lround(v * f)), 0, 255); };
    return {s(c.r), s(c.g), s(c.b)};
}

} // namespace

void listing_init(Listing* listing, const Game* game, const std::string& host, uint16_t game_port,
                  const std::string& country) {
    std::string shown = host == "0.0.0.0" ? std::string("127.0.0.1") : host;
    listing->identifier = "kro://" + shown + ":" + std::to_string(game_port);
    listing->country = country;

    // The fog and team colours are read here and not again, so the game's config must be complete
    // before this call.
    std::vector<uint8_t> png = listing_picture(game, PICTURE_WIDTH, PICTURE_HEIGHT);
    std::string caption = "Play on " + game->config.server_name;
    // The limit counts bytes: "Play on " takes 8 of the 64, leaving 56 for the name. A character
    // split by the cut leaves stray bytes, which dump replaces.
    if (caption.size() > CAPTION_MAX) caption.resize(CAPTION_MAX);
    json tile = {
        {"caption", caption},
        {"url", listing->identifier},
        {"tilesize", double(PICTURE_WIDTH) / PICTURE_HEIGHT},
        {"color", CAPTION_COLOR},
        {"image", listing_base64(png.data(), png.size())},
    };
    listing->news = dump(json::array({tile}));
}

std::string listing_server_list(const Listing& listing, const Game* game) {
    json entry = {
        {"players_current", game_player_count(game)},
        {"players_max", game->config.max_players},
        {"name", game->config.server_name},
        {"map", game->map.name},
        {"game_mode", game->mode->name},
        {"identifier", listing.identifier},
        {"country", listing.country},
    };
    return dump(json::array({entry}));
}

const char* listing_version() { return PITCHMOOR_VERSION; }

namespace {

// At most limit bytes of text, without control bytes, bytes that are not
// UTF-8 or a character cut in two: the JSON writer passes such text on as it
// is (it would turn each stray byte into three).
std::string fitted(const std::string& text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A length of 0 marks a byte that starts no valid character; skipping just that byte lets
        // the scan pick up again at the next one.
        size_t n = utf8_length(text, i);
        if (n == 0 || c < 32 || c == 127) {
            i++;
            continue;
        }
        // Stops at the first character that does not fit instead of trying shorter ones after it.
        // With 30 of 31 bytes used, a two-byte character ends the text at 30.
        if (out.size() + n > limit) break;
        out.append(text, i, n);
        i += n;
    }
    return out;
}

} // namespace

// Cutting the names before they are written keeps the reply small: with control bytes gone,
// escaping can at most double a byte (a quote or backslash), so the names take at most 62 and 40
// bytes.
std::string listing_lan_reply(const Game* game) {
    json reply = {
        {"name", fitted(game->config.server_name, SERVER_NAME_MAX)},
        {"game_mode", game->mode->name},
        {"map", fitted(game->map.name, LISTING_MAP_NAME_MAX)},
        {"players_current", game_player_count(game)},
        {"players_max", game->config.max_players},
    };
    return dump(reply);
}

// The length is compared before memcmp, so a short datagram is not read past its end, and one
// extra byte makes it no query. Must accept the same datagrams as listing_datagram_reply.
bool listing_datagram_query(const uint8_t* data, size_t length) {
    return (length == 5 && std::memcmp(data, "HELLO", 5) == 0) ||
           (length == 8 && std::memcmp(data, "HELLOLAN", 8) == 0);
}

bool listing_datagram_reply(const Game* game, const uint8_t* data, size_t length, std::string* reply) {
    if (length == 5 && std::memcmp(data, "HELLO", 5) == 0) {
        *reply = "HI";
        return true;
    }
    if (length == 8 && std::memcmp(data, "HELLOLAN", 8) == 0) {
        *reply = listing_lan_reply(game);
        return true;
    }
    return false;
}

// Paints back to front into one RGBA buffer: sky, hill, then flags, each over what is there. The
// sky covers every pixel, which also makes the whole picture opaque.
std::vector<uint8_t> listing_picture(const Game* game, unsigned width, unsigned height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // Clips to the picture, so shapes may run over its edges. The sign is tested first because a
    // negative value cast to unsigned would turn huge.
    auto put = [&](int x, int y, Rgb c) {
        if (x < 0 || y < 0 || unsigned(x) >= width || unsigned(y) >= height) return;
        uint8_t* p = &pixels[(size_t(y) * width + unsigned(x)) * 4];
        p[0] = uint8_t(c.r);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.b);
        p[3] = 255;
    };
    auto fill = [&](int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) put(x, y, c);
    };
    // Sky: deep blue at the top fading towards the fog colour at the horizon.
    Rgb fog = rgb_of(game->config.fog);
    for (unsigned y = 0; y < height; y++) {
        float t = float(y) / float(height);
        Rgb c = {int(60 + (fog.r - 60) * t), int(110 + (fog.g - 110) * t), int(200 + (fog.b - 200) * t)};
        fill(0, int(y), int(width), int(y) + 1, c);
    }
    // A hill of blocks: a column height per cell, grass on top, earth below,
    // each block with a darker edge so it reads as blocks.
    int columns = int(width) / CELL + 1;
    int rows = int(height) / CELL;
    std::vector<int> top(static_cast<size_t>(columns));
    for (int i = 0; i < columns; i++) {
        // Position across the picture, 0 in the middle and just short of 0.5 either way at the
        // sides, taken at the column's centre.
        float u = (float(i) + 0.5f) / float(columns) - 0.5f;
        float h = 0.55f * std::exp(-u * u * 9.0f) + 0.18f + 0.04f * std::sin(float(i) * 1.7f);
        // Rows count down from the top, so a smaller value is a taller column, and every column
        // keeps at least one block. With 16 rows, column 0 is 4 blocks high (top 12) and middle
        // column 16 is 12 high (top 4).
        top[size_t(i)] = rows - std::max(1, int(std::lround(h * float(rows))));
    }
    for (int i = 0; i < columns; i++) {
        for (int row = top[size_t(i)]; row < rows; row++) {
            bool grass = row == top[size_t(i)];
            Rgb c = grass ? Rgb{70, 170, 60} : Rgb{120 - (row % 2) * 12, 85, 50};
            int x0 = i * CELL, y0 = row * CELL;
            fill(x0, y0, x0 + CELL, y0 + CELL, scaled(c, 0.7f));
            fill(x0 + 1, y0 + 1, x0 + CELL - 1, y0 + CELL - 1, c);
        }
    }
    // Each team's flag on its own side of the hill.
    for (int team = 0; team < 2; team++) {
        // Mirrored columns: of 33, the flags stand at 5 and 27.
        int i = team == 0 ? columns / 6 : columns - 1 - columns / 6;
        int pole_x = i * CELL + CELL / 2;
        int ground = top[size_t(i)] * CELL;
        int pole_top = ground - 5 * CELL;
        fill(pole_x - 1, pole_top, pole_x + 1, ground, {60, 60, 60});
        Rgb colour = rgb_of(game->config.teams[team].color);
        // Both flags fly towards the middle, drawn as one-pixel strips moved up or down by at most
        // 2 pixels; every eighth strip is darker, like a fold.
        int dir = team == 0 ? 1 : -1;
        for (int dx = 0; dx < 3 * CELL; dx++) {
            int x = pole_x + dir * (dx + 1);
            int wave = int(std::lround(2.0 * std::sin(dx * 0.35)));
            fill(x, pole_top + wave, x + 1, pole_top + 2 * CELL + wave, dx % 8 == 7 ? scaled(colour, 0.8f) : colour);
        }
    }
    std::vector<unsigned char> png;
    // A failed encode yields an empty vector, and the tile is then made with an empty image text.
    if (lodepng::encode(png, pixels.data(), width, height) != 0) png.clear();
    return png;
}

std::string listing_base64(const uint8_t* data, size_t length) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form 24 bits, read out as four 6-bit indexes from the top: "Hi!" is
        // 0x486921, indexes 18, 6, 36, 33, giving "SGkh".
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(v >> shift) & 63]);
    }
    size_t rest = length - i;
    if (rest > 0) {
        // The missing bytes count as zero bits, and the second byte is read only if it exists: "H"
        // gives "SA==", "Hi" gives "SGk=".
        uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool listing_country_valid(const std::string& code) {
    // The empty code passes, as all_of is true for no characters.
    if (code.size() > 3 || code.size() == 1) return false;
    return std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
