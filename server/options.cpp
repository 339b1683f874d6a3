/*
 * Turns named options into fields of one ServerOptions. server_options_parse walks the arguments,
 * looks each name up in a table to learn whether a value follows it, and hands name and value to
 * server_option_apply, which checks the range and stores the result. Options are applied in order
 * over what the struct already holds, so a later setting replaces an earlier one, and a failure
 * leaves those before it in place. Rules that span two options wait until everything is applied.
 * Two further functions choose the database path and read the seed of a rotation entry.
 */
#include "server/options.h"

#include "server/game.h"
#include "server/http.h"
#include "server/listing.h"
#include "server/mode.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long long MAP_RATE_MAX_KIB = 1048576; // a gibibyte per second: past any real link
constexpr unsigned long long TIME_LIMIT_MAX = 10080;     // a week of minutes
constexpr unsigned long long BAN_MINUTES_MAX = 5256000;  // ten years
// Appended directly to a folder, so the folder text in front of it must end in a slash.
const char* const DATABASE_FILE = "pitchmoor-server.sqlite";

// A whole decimal number within [low, high].
bool parse_number(const char* text, unsigned long long low, unsigned long long high, unsigned long long* out) {
    // strtoull would take a sign and wrap a negative number, turning "-1" into the largest
    // unsigned value, so a leading sign is refused first.
    if (!text || !*text || *text == '-' || *text == '+') return false;
    // strtoull sets errno on overflow but does not clear it on success; a leftover error would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // end stops at the first character that is not part of the number, so "32887x" leaves 'x' and
    // fails, and "abc" leaves end at the start and fails too. *out is written only after every
    // test has passed.
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Works as parse_number does, for fractions. strtod also reads exponents, so "1e2" gives 100.
bool parse_decimal(const char* text, double low, double high, double* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod accepts the words "nan" and "inf". NaN compares false with both bounds and would slip
    // through the range test, hence isfinite.
    if (errno || *end || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

// What the parser must know before it can apply an option: kind decides whether the next argument
// belongs to it.
struct OptionInfo {
    const char* name;
    OptionValue kind;
    bool in_file; // help, config and new-database are for one start, not for a file describing the server
};

// Each row needs a branch of the same name in server_option_apply: a row without one ends there as
// an unknown option, and a branch without a row cannot be reached from the command line.
// vote-seconds is marked false too, so the command line takes it while server_option_kind denies
// it.
constexpr OptionInfo OPTIONS[] = {
    {"help", OPTION_FLAG, false},
    {"config", OPTION_TEXT, false},
    {"new-database", OPTION_FLAG, false},
    {"port", OPTION_NUMBER, true},
    {"map", OPTION_TEXT, true},
    {"generate", OPTION_NUMBER, true},
    {"name", OPTION_TEXT, true},
    {"max-players", OPTION_NUMBER, true},
    {"bind", OPTION_TEXT, true},
    {"http", OPTION_PORT, true},
    {"country", OPTION_TEXT, true},
    {"no-lan", OPTION_FLAG, true},
    {"map-rate", OPTION_NUMBER, true},
    {"bots", OPTION_NUMBER, true},
    {"bot-skill", OPTION_TEXT, true},
    {"mode", OPTION_TEXT, true},
    {"practice-spawns", OPTION_FLAG, true},
    {"record", OPTION_TEXT, true},
    {"database", OPTION_TEXT, true},
    {"time-limit", OPTION_NUMBER, true},
    {"cap-limit", OPTION_NUMBER, true},
    {"votekick-percent", OPTION_NUMBER, true},
    {"votekick-ban-minutes", OPTION_NUMBER, true},
    {"vote-seconds", OPTION_DECIMAL, false},
};

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid for
// the whole run; null means no such option.
const OptionInfo* info_of(const char* name) {
    for (const OptionInfo& s : OPTIONS)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// A null value is shown as '' because building a std::string from null is undefined.
std::string quoted(const char* v) { return std::string("'") + (v ? v : "") + "'"; }

} // namespace

// The limits and defaults in this text are typed by hand. When a range in server_option_apply or a
// default in ServerOptions changes, the text has to be changed with it.
const char* server_usage() {
    return "usage: pitchmoor-server [--config FILE] [--port N] [--map FILE.vxl | --generate SEED]\n"
           "                        [--name TEXT] [--max-players N] [--bind ADDR] [--http [PORT]]\n"
           "                        [--country CODE] [--no-lan] [--map-rate KIB] [--bots N]\n"
           "                        [--bot-skill easy|normal|hard] [--mode ctf|tc]\n"
           "                        [--database FILE] [--new-database]\n"
           "                        [--time-limit MINUTES] [--cap-limit N]\n"
           "                        [--votekick-percent P] [--votekick-ban-minutes M]\n"
           "                        [--practice-spawns] [--record DIR]\n"
           "  --config FILE     read the settings from a TOML file first (its keys are the\n"
           "                    long options with '_' for '-', and more: see the README);\n"
           "                    an option given here wins over the file\n"
           "  --port N          UDP port to listen on (default 32887; 0 picks a free one)\n"
           "  --map FILE.vxl    the map to play (a 512 x 512 x 64 VXL file)\n"
           "  --generate SEED   play a generated terrain (0 to 4294967295); without --map\n"
           "                    and --generate a terrain with a random seed is generated\n"
           "  --name TEXT       the server's name (at most 31 bytes)\n"
           "  --max-players N   players at once, 1 to 32 (default 32)\n"
           "  --bind ADDR       numeric IPv4 address to listen on (default 127.0.0.1;\n"
           "                    0.0.0.0 for every interface)\n"
           "  --http [PORT]     serve the server list, version and news for game browsers,\n"
           "                    and /status and /stats.json for people, over HTTP on PORT\n"
           "                    of the same address (default 32886)\n"
           "  --country CODE    the country code the server list shows (two or three\n"
           "                    capital letters; none by default)\n"
           "  --no-lan          do not answer LAN discovery on ports 32882 to 32891\n"
           "  --map-rate KIB    send each joining player the map at no more than KIB\n"
           "                    kibibytes per second, for slow links (0 to 1048576;\n"
           "                    0, the default, sends it as fast as the network takes it)\n"
           "  --bots N          add N players the server plays itself, split across the\n"
           "                    two teams (0 to --max-players; default 0)\n"
           "  --bot-skill easy|normal|hard\n"
           "                    how well the bots play: how quickly they react and turn,\n"
           "                    how well they aim, how often at the head and how far off\n"
           "                    they notice enemies (default normal; easy for new players)\n"
           "  --mode ctf|tc     capture the flag (default) or territory control\n"
           "  --database FILE   the SQLite file of bans and statistics (default\n"
           "                    pitchmoor-server.sqlite: installed, in the state folder;\n"
           "                    else beside the --config file, or in the working\n"
           "                    directory without one)\n"
           "  --new-database    start a fresh database; the old file is kept beside it\n"
           "  --time-limit MINUTES   minutes per map, 0 for none (default 0)\n"
           "  --cap-limit N     captures that win a round (1 to 255; default 10)\n"
           "  --votekick-percent P   of the other players who must vote yes (default 35)\n"
           "  --votekick-ban-minutes M   how long a kick by vote bans (default 30)\n"
           "  --record DIR      record every map played as a demo file in DIR (made when\n"
           "                    missing), from the side of what every player was sent\n"
           "  --practice-spawns for tests and practice: bots of both teams spawn in the\n"
           "                    middle of the map facing each other, so they fight at\n"
           "                    once (players still spawn on their own side)\n"
           "  --help            print this text\n";
}

bool server_option_kind(const char* name, OptionValue* kind) {
    const OptionInfo* s = info_of(name);
    // An unknown name and one kept to the command line give the same answer, and *kind is left as
    // it was.
    if (!s || !s->in_file) return false;
    *kind = s->kind;
    return true;
}

// Compares the name with one branch after another. Flag branches do not look at v; branches that
// need a value treat null like a bad one and return false with the message set.
bool server_option_apply(ServerOptions* o, const char* name, const char* v, std::string* error) {
    const std::string opt = std::string("--") + name;
    unsigned long long n = 0;
    // Shared by the whole-number branches: leaves the value in n, or writes a message such as
    // "--port needs a number from 0 to 65535, not '70000'". The branches narrow n afterwards,
    // which loses nothing because the range has been checked to fit the field.
    auto number = [&](unsigned long long low, unsigned long long high, const char* what) {
        if (parse_number(v, low, high, &n)) return true;
        *error = opt + " needs " + what + ", not " + quoted(v);
        return false;
    };
    if (std::strcmp(name, "help") == 0) {
        o->help = true;
    } else if (std::strcmp(name, "config") == 0) {
        if (!v || !*v) {
            *error = "--config needs a file name";
            return false;
        }
        o->config_path = v;
    } else if (std::strcmp(name, "new-database") == 0) {
        o->new_database = true;
    } else if (std::strcmp(name, "port") == 0) {
        if (!number(0, 65535, "a number from 0 to 65535")) return false;
        o->port = uint16_t(n);
    } else if (std::strcmp(name, "map") == 0) {
        if (!v || !*v) {
            *error = "--map needs a file name";
            return false;
        }
        o->map_path = v;
        // map and generate each undo the other, so the one applied last is the only source left.
        // With a map set by the file and "--generate 7" on the command line, map_path ends empty,
        // generate true and seed 7.
        o->generate = false;
    } else if (std::strcmp(name, "generate") == 0) {
        if (!number(0, 0xFFFFFFFFull, "a seed from 0 to 4294967295")) return false;
        o->generate = true;
        o->seed = uint32_t(n);
        o->map_path.clear();
    } else if (std::strcmp(name, "name") == 0) {
        const std::string text = v ? v : "";
        // Counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice. An
        // empty name passes.
        if (text.size() > SERVER_NAME_MAX) {
            *error = "--name takes at most " + std::to_string(SERVER_NAME_MAX) +
                     " bytes, as many as the game browsers show, not " + std::to_string(text.size());
            return false;
        }
        o->name = text;
    } else if (std::strcmp(name, "max-players") == 0) {
        // The limit comes from GAME_MAX_SLOTS but the message spells out 32, here and for bots;
        // keep them in step.
        if (!number(1, GAME_MAX_SLOTS, "a number from 1 to 32")) return false;
        o->max_players = int(n);
    } else if (std::strcmp(name, "http") == 0) {
        // The default goes in first and a given port replaces it, so a bare "--http" switches the
        // service on. Without the option the field keeps -1, which means off; 0 is an accepted
        // port, not a way to switch it off.
        o->http_port = HTTP_DEFAULT_PORT;
        if (v) {
            if (!number(0, 65535, "a port from 0 to 65535")) return false;
            o->http_port = int(n);
        }
    } else if (std::strcmp(name, "country") == 0) {
        if (!v || !listing_country_valid(v)) {
            *error = "--country needs two or three capital letters, not " + quoted(v);
            return false;
        }
        o->country = v;
    } else if (std::strcmp(name, "no-lan") == 0) {
        o->lan = false;
    } else if (std::strcmp(name, "map-rate") == 0) {
        if (!number(0, MAP_RATE_MAX_KIB, "kibibytes per second from 0 to 1048576")) return false;
        o->map_rate = int(n);
    } else if (std::strcmp(name, "bots") == 0) {
        // Checked only against the slot limit. max-players may still be applied later, as in
        // "--bots 12 --max-players 16", so the comparison of the two is left to
        // server_options_check.
        if (!number(0, GAME_MAX_SLOTS, "a number from 0 to 32")) return false;
        o->bots = int(n);
    } else if (std::strcmp(name, "bot-skill") == 0) {
        // The skill is written straight into the options by the lookup, whereas the mode below is
        // only checked here and stored as text.
        if (!v || !bot_skill_named(v, &o->bot_skill)) {
            *error = "--bot-skill needs easy, normal or hard, not " + quoted(v);
            return false;
        }
    } else if (std::strcmp(name, "record") == 0) {
        if (!v || !*v) {
            *error = "--record needs a folder";
            return false;
        }
        o->record_dir = v;
    } else if (std::strcmp(name, "practice-spawns") == 0) {
        o->practice_spawns = true;
    } else if (std::strcmp(name, "mode") == 0) {
        if (!v || !mode_named(v)) {
            *error = "--mode needs ctf or tc, not " + quoted(v);
            return false;
        }
        o->mode = v;
    } else if (std::strcmp(name, "bind") == 0) {
        // The address is stored as given; its form is not checked at this point.
        o->bind = v ? v : "";
    } else if (std::strcmp(name, "database") == 0) {
        if (!v || !*v) {
            *error = "--database needs a file name";
            return false;
        }
        o->database = v;
    } else if (std::strcmp(name, "time-limit") == 0) {
        if (!number(0, TIME_LIMIT_MAX, "minutes from 0 to 10080")) return false;
        o->time_limit = int(n);
    } else if (std::strcmp(name, "cap-limit") == 0) {
        // Starts at 1, unlike the time limit, where 0 stands for no limit.
        if (!number(1, 255, "a number from 1 to 255")) return false;
        o->cap_limit = int(n);
    } else if (std::strcmp(name, "votekick-percent") == 0) {
        if (!number(1, 100, "a percentage from 1 to 100")) return false;
        o->votekick_percent = int(n);
    } else if (std::strcmp(name, "votekick-ban-minutes") == 0) {
        if (!number(0, BAN_MINUTES_MAX, "minutes from 0 to 5256000")) return false;
        o->votekick_ban_minutes = int(n);
    } else if (std::strcmp(name, "vote-seconds") == 0) {
        // Writes directly into the field, which keeps its old value when the text is refused.
        if (!parse_decimal(v, 0.1, 3600, &o->vote_seconds)) {
            *error = "--vote-seconds needs seconds from 0.1 to 3600, not " + quoted(v);
            return false;
        }
    } else {
        *error = "unknown option '" + opt + "'";
        return false;
    }
    return true;
}

// argv[0] is the program's name, so reading starts at 1. When an option is repeated, the last
// value stays.
bool server_options_parse(int argc, const char* const* argv, ServerOptions* o, std::string* error) {
    bool map_given = false, generate_given = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // The only short form. Reading goes on after it, so a mistake later in the line is still
        // reported.
        if (std::strcmp(arg, "-h") == 0) {
            o->help = true;
            continue;
        }
        // Only the exact form "--name" is found: "port", a lone "--" and "--port=5" all end as
        // unknown options.
        const OptionInfo* info = std::strncmp(arg, "--", 2) == 0 ? info_of(arg + 2) : nullptr;
        if (!info) {
            *error = std::string("unknown option '") + arg + "'";
            return false;
        }
        // Stays null for a flag and for a port left out, which is how server_option_apply tells
        // "--http" from "--http 8080".
        const char* v = nullptr;
        if (info->kind == OPTION_PORT) {
            // The port may be left out: the next argument is taken only when it is not an option.
            if (i + 1 < argc && argv[i + 1][0] != '-') v = argv[++i];
        } else if (info->kind != OPTION_FLAG) {
            // A required value is taken whatever it looks like: "--name --bots" names the server
            // "--bots". Only the end of the line counts as missing.
            if (i + 1 >= argc) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            v = argv[++i];
        }
        if (!server_option_apply(o, info->name, v, error)) return false;
        // These record what this command line held, not what the options contain, so a map from
        // the configuration file does not clash with --generate.
        map_given |= std::strcmp(info->name, "map") == 0;
        generate_given |= std::strcmp(info->name, "generate") == 0;
    }
    // Needed because applying both raises no error: the later would quietly replace the earlier.
    if (map_given && generate_given) {
        *error = "--map and --generate exclude each other";
        return false;
    }
    return server_options_check(*o, error);
}

// Looks at the merged settings: 12 bots from the file and "--max-players 8" fail together though
// each is in range. Equal numbers pass.
bool server_options_check(const ServerOptions& o, std::string* error) {
    if (o.bots > o.max_players) {
        *error = "--bots " + std::to_string(o.bots) + " is more than --max-players " + std::to_string(o.max_players);
        return false;
    }
    return true;
}

std::string server_database_path(const ServerOptions& o, const ServerPaths& where) {
    if (!o.database.empty()) return o.database;
    // No separator is added, so where.state has to end in a slash.
    if (where.installed) return where.state + DATABASE_FILE;
    if (o.config_path.empty()) return DATABASE_FILE;
    size_t slash = o.config_path.find_last_of('/');
    if (slash == std::string::npos) return DATABASE_FILE;
    // The + 1 keeps the slash: "conf/server.toml" gives "conf/" and then the file name. A bare
    // "server.toml" has no slash and has returned already.
    return o.config_path.substr(0, slash + 1) + DATABASE_FILE;
}

bool rotation_entry_seed(const std::string& map, bool* generated, uint32_t* seed) {
    const std::string prefix = "generate:";
    *generated = map.compare(0, prefix.size(), prefix) == 0;
    // Any text that is not empty counts as a path; whether the file exists shows only on loading.
    // *generated is set even when the result is false, *seed only for a valid seed.
    if (!*generated) return !map.empty();
    unsigned long long n = 0;
    // "generate:" with nothing behind it fails here, as does a seed above 4294967295.
    if (!parse_number(map.c_str() + prefix.size(), 0, 0xFFFFFFFFull, &n)) return false;
    *seed = uint32_t(n);
    return true;
}
