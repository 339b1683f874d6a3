#include "server/options.h"

#include "server/game.h"
#include "server/http.h"
#include "server/listing.h"
#include "server/mode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long long MAP_RATE_MAX_KIB = 1048576; // a gibibyte per second: past any real link

// A whole decimal number within [low, high].
bool parse_number(const char* text, unsigned long long low, unsigned long long high, unsigned long long* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

} // namespace

const char* server_usage() {
    return "usage: pitchmoor-server [--port N] [--map FILE.vxl | --generate SEED] [--name TEXT]\n"
           "                        [--max-players N] [--bind ADDR] [--http [PORT]] [--country CODE]\n"
           "                        [--no-lan] [--map-rate KIB] [--bots N] [--mode ctf|tc]\n"
           "                        [--practice-spawns]\n"
           "  --port N          UDP port to listen on (default 32887; 0 picks a free one)\n"
           "  --map FILE.vxl    the map to play (a 512 x 512 x 64 VXL file)\n"
           "  --generate SEED   play a generated terrain (0 to 4294967295); without --map\n"
           "                    and --generate a terrain with a random seed is generated\n"
           "  --name TEXT       the server's name (at most 31 bytes)\n"
           "  --max-players N   players at once, 1 to 32 (default 32)\n"
           "  --bind ADDR       numeric IPv4 address to listen on (default 127.0.0.1;\n"
           "                    0.0.0.0 for every interface)\n"
           "  --http [PORT]     serve the server list, version and news for game browsers\n"
           "                    over HTTP on PORT of the same address (default 32886)\n"
           "  --country CODE    the country code the server list shows (two or three\n"
           "                    capital letters; none by default)\n"
           "  --no-lan          do not answer LAN discovery on ports 32882 to 32891\n"
           "  --map-rate KIB    send each joining player the map at no more than KIB\n"
           "                    kibibytes per second, for slow links (0 to 1048576;\n"
           "                    0, the default, sends it as fast as the network takes it)\n"
           "  --bots N          add N players the server plays itself, split across the\n"
           "                    two teams (0 to --max-players; default 0)\n"
           "  --mode ctf|tc     capture the flag (default) or territory control\n"
           "  --practice-spawns for tests and practice: bots of both teams spawn in the\n"
           "                    middle of the map facing each other, so they fight at\n"
           "                    once (players still spawn on their own side)\n"
           "  --help            print this text\n";
}

bool server_options_parse(int argc, const char* const* argv, ServerOptions* o, std::string* error) {
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        unsigned long long n = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            o->help = true;
        } else if (std::strcmp(arg, "--port") == 0) {
            if (!value(&v)) return false;
            if (!parse_number(v, 0, 65535, &n)) {
                *error = std::string("--port needs a number from 0 to 65535, not '") + v + "'";
                return false;
            }
            o->port = uint16_t(n);
        } else if (std::strcmp(arg, "--map") == 0) {
            if (!value(&v)) return false;
            if (!*v) {
                *error = "--map needs a file name";
                return false;
            }
            o->map_path = v;
        } else if (std::strcmp(arg, "--generate") == 0) {
            if (!value(&v)) return false;
            if (!parse_number(v, 0, 0xFFFFFFFFull, &n)) {
                *error = std::string("--generate needs a seed from 0 to 4294967295, not '") + v + "'";
                return false;
            }
            o->generate = true;
            o->seed = uint32_t(n);
        } else if (std::strcmp(arg, "--name") == 0) {
            if (!value(&v)) return false;
            if (std::strlen(v) > SERVER_NAME_MAX) {
                *error = "--name takes at most " + std::to_string(SERVER_NAME_MAX) +
                         " bytes, as many as the game browsers show, not " + std::to_string(std::strlen(v));
                return false;
            }
            o->name = v;
        } else if (std::strcmp(arg, "--max-players") == 0) {
            if (!value(&v)) return false;
            if (!parse_number(v, 1, GAME_MAX_SLOTS, &n)) {
                *error = std::string("--max-players needs a number from 1 to 32, not '") + v + "'";
                return false;
            }
            o->max_players = int(n);
        } else if (std::strcmp(arg, "--http") == 0) {
            // The port may be left out: the next argument is taken only when it is a number.
            o->http_port = HTTP_DEFAULT_PORT;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                v = argv[++i];
                if (!parse_number(v, 0, 65535, &n)) {
                    *error = std::string("--http needs a port from 0 to 65535, not '") + v + "'";
                    return false;
                }
                o->http_port = int(n);
            }
        } else if (std::strcmp(arg, "--country") == 0) {
            if (!value(&v)) return false;
            if (!listing_country_valid(v)) {
                *error = std::string("--country needs two or three capital letters, not '") + v + "'";
                return false;
            }
            o->country = v;
        } else if (std::strcmp(arg, "--no-lan") == 0) {
            o->lan = false;
        } else if (std::strcmp(arg, "--map-rate") == 0) {
            if (!value(&v)) return false;
            if (!parse_number(v, 0, MAP_RATE_MAX_KIB, &n)) {
                *error = std::string("--map-rate needs kibibytes per second from 0 to 1048576, not '") + v + "'";
                return false;
            }
            o->map_rate = int(n);
        } else if (std::strcmp(arg, "--bots") == 0) {
            if (!value(&v)) return false;
            if (!parse_number(v, 0, GAME_MAX_SLOTS, &n)) {
                *error = std::string("--bots needs a number from 0 to 32, not '") + v + "'";
                return false;
            }
            o->bots = int(n);
        } else if (std::strcmp(arg, "--mode") == 0) {
            if (!value(&v)) return false;
            if (!mode_named(v)) {
                *error = std::string("--mode needs ctf or tc, not '") + v + "'";
                return false;
            }
            o->mode = v;
        } else if (std::strcmp(arg, "--practice-spawns") == 0) {
            o->practice_spawns = true;
        } else if (std::strcmp(arg, "--bind") == 0) {
            if (!value(&v)) return false;
            o->bind = v;
        } else {
            *error = std::string("unknown option '") + arg + "'";
            return false;
        }
    }
    if (!o->map_path.empty() && o->generate) {
        *error = "--map and --generate exclude each other";
        return false;
    }
    if (o->bots > o->max_players) {
        *error = "--bots " + std::to_string(o->bots) + " is more than --max-players " + std::to_string(o->max_players);
        return false;
    }
    return true;
}
