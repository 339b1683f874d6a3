#pragma once
// What the server tells game browsers about itself: the server-list entry,
// the version text and the news feed its HTTP endpoints serve, and the
// answers to the browser's datagrams ("HELLO" for a ping, "HELLOLAN" for LAN
// discovery). Pure functions of the game's state; the sockets are
// server/http.h, server/lan.h and the game host's intercept.
//
// Documents (JSON, UTF-8; invalid bytes in names become U+FFFD):
//   /serverlist.json  [{"players_current", "players_max", "name", "map",
//                       "game_mode", "identifier", "country"}]  this server alone
//   /pm/version/      the program's version text, "v0.1.5", nothing after it
//   /pm/news/         [{"caption", "url", "tilesize", "color", "image"}]: one tile
//                     linking to this server, its picture a PNG in standard Base64
//   "HELLOLAN" reply  {"name", "game_mode", "map", "players_current", "players_max"}

#include "server/game.h"

#include <cstdint>
#include <string>
#include <vector>

// What the browser's list keeps of a server's name and map (its fields hold
// 31 and 20 characters), and the most a datagram answer may be: the LAN
// reply holds no more of them, however the server was named.
constexpr size_t SERVER_NAME_MAX = 31;
constexpr size_t LISTING_MAP_NAME_MAX = 20;
constexpr size_t LISTING_DATAGRAM_MAX = 256;

struct Listing {
    std::string identifier; // "kro://HOST:PORT" of the game port
    std::string country;    // a country code the list shows a flag for, or empty
    std::string news;       // the news document, made once (its picture does not change)
};

// Fills the listing of a server reachable at host:game_port. host "0.0.0.0"
// (every interface) is listed as 127.0.0.1, the one address sure to reach it here.
void listing_init(Listing* listing, const Game* game, const std::string& host, uint16_t game_port,
                  const std::string& country);

std::string listing_server_list(const Listing& listing, const Game* game);
const char* listing_version();
// The "HELLOLAN" answer: names cut to the list's fields (at a character's
// boundary), at most LISTING_DATAGRAM_MAX bytes.
std::string listing_lan_reply(const Game* game);

// Whether a datagram is a browser's: exactly "HELLO" or "HELLOLAN".
bool listing_datagram_query(const uint8_t* data, size_t length);
// The answer to one datagram that reached the game port or the LAN socket:
// "HI" for exactly "HELLO", the LAN reply for exactly "HELLOLAN". False (and
// nothing to send) for anything else, which is the game's traffic.
bool listing_datagram_reply(const Game* game, const uint8_t* data, size_t length, std::string* reply);

// The news tile's picture: a PNG of width x height pixels (RGBA) showing a
// hill of blocks between the two teams' flags, in the game's team colours.
std::vector<uint8_t> listing_picture(const Game* game, unsigned width, unsigned height);
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string listing_base64(const uint8_t* data, size_t length);

// A country code the server list may carry: empty, or two or three capital letters.
bool listing_country_valid(const std::string& code);
