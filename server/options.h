#pragma once
// The settings of pitchmoor-server: its command line and the configuration
// file (server/config_file.h) fill one ServerOptions. Every long option is
// also a key of the file (its name with '_' for '-'); an option given on the
// command line wins over the file, because the command line is applied on
// top of what the file set. Main thread only.

#include "base/paths.h"

#include "server/bot.h"

#include <cstdint>
#include <string>
#include <vector>

// One map of the rotation: a VXL path or "generate:SEED", and the mode to play
// on it ("ctf", "tc"; empty keeps the mode of the server).
struct RotationEntry {
    std::string map;
    std::string mode;
};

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
    BotSkill bot_skill = BOT_NORMAL; // --bot-skill: how well they play
    std::string mode = "ctf";     // --mode: "ctf" (capture the flag) or "tc" (territory control)
    bool practice_spawns = false; // --practice-spawns: bots spawn facing the other team (tests, practice)
    std::string record_dir;       // --record: demos of every map played go here; empty: none
    bool help = false;

    std::string config_path;      // --config: the file read before the command line; empty none
    bool new_database = false;    // --new-database: start a fresh database, keeping the old file
    std::string database;         // --database: path; empty: server_database_path decides
    int time_limit = 0;           // minutes per map; 0 none
    int cap_limit = 10;           // captures that win a round of capture the flag
    int votekick_percent = 35;    // of the other human players who must say yes
    int votekick_ban_minutes = 30;
    double vote_seconds = 120;    // how long a vote runs (a test option, not in --help)

    // Only in the configuration file.
    std::vector<std::string> admin_passwords;
    std::vector<std::string> moderator_passwords;
    std::vector<RotationEntry> rotation;
    std::vector<std::string> welcome; // lines sent to a player who joins
    bool log_chat = true;
};

// How a value of an option is written: after the option on the command line,
// with the matching TOML type in the file.
enum OptionValue {
    OPTION_FLAG,     // no value; a boolean key in the file
    OPTION_NUMBER,   // an integer key
    OPTION_DECIMAL,  // an integer or float key
    OPTION_TEXT,     // a string key
    OPTION_PORT,     // --http: an optional number; an integer or boolean key
};

// The value kind of long option `name` (without "--", with '-'); false when
// there is no such option, or it is one the file does not take (help, config,
// new-database).
bool server_option_kind(const char* name, OptionValue* kind);
// Applies long option `name` with `value` (null for a flag or a port left
// out) as the command line would; false with a message in *error that begins
// with "--name".
bool server_option_apply(ServerOptions* options, const char* name, const char* value, std::string* error);

// Parses argv[1..] over what *options already holds (defaults, or what the
// configuration file set); false with a one-line message in *error for an
// unknown option, a missing or malformed value, a name longer than the
// browsers' list holds (SERVER_NAME_MAX), both --map and --generate, or more
// bots than --max-players.
bool server_options_parse(int argc, const char* const* argv, ServerOptions* options, std::string* error);
// What must hold across options, wherever each came from: false with a message.
bool server_options_check(const ServerOptions& options, std::string* error);
// The --help text.
const char* server_usage();

// Where the database lives: --database or the file's `database` when given;
// else "pitchmoor-server.sqlite" in the server's state folder when it is
// installed (a user's $XDG_STATE_HOME/pitchmoor, the service's
// /var/lib/pitchmoor: where it is run from, /etc, is not its to write);
// run from its own folder, beside the configuration file, or in the working
// directory without one.
std::string server_database_path(const ServerOptions& options, const ServerPaths& where);
// A rotation entry's text is valid: "generate:SEED" with a seed from 0 to
// 4294967295, or anything else as a VXL path. Writes the seed for the first.
bool rotation_entry_seed(const std::string& map, bool* generated, uint32_t* seed);
