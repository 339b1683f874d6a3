#pragma once
// The command line of pitchmoor-server.

#include <cstdint>
#include <string>

struct ServerOptions {
    uint16_t port = 32887;
    std::string bind = "127.0.0.1";
    std::string map_path;         // a VXL file, or empty
    bool generate = false;        // --generate given
    uint32_t seed = 0;            // of --generate
    std::string name = "Pitchmoor server";
    int max_players = 32;
    int http_port = -1;           // --http: serve the browser's documents on this port; -1 off
    std::string country;          // --country: the code the server list shows a flag for
    bool lan = true;              // answer LAN discovery (off with --no-lan)
    int map_rate = 0;             // --map-rate: KiB per second of map download per client; 0 unlimited
    int bots = 0;                 // --bots: players the server plays itself
    std::string mode = "ctf";     // --mode: "ctf" (capture the flag) or "tc" (territory control)
    bool practice_spawns = false; // --practice-spawns: bots spawn facing the other team (tests, practice)
    bool help = false;
};

// Parses argv[1..]; false with a one-line message in *error for an unknown
// option, a missing or malformed value, a name longer than the browsers'
// list holds (SERVER_NAME_MAX), both --map and --generate, or more bots
// than --max-players.
bool server_options_parse(int argc, const char* const* argv, ServerOptions* options, std::string* error);
// The --help text.
const char* server_usage();
