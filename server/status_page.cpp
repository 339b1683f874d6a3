/*
 * Renders the state of a running server as an HTML page or as JSON. Both start from gather, which
 * copies what they show out of the game, the rotation, the hosting slots and the connection into a
 * plain Status, so the two agree on scores, players and time left. Negative numbers mark what has
 * no value, a missing time limit or a bot's ping, and each renderer turns them into words or null.
 * The JSON also reads the top players straight from the database.
 */
#include "server/status_page.h"

#include "server/hosting.h"
#include "server/mode.h"
#include "server/server.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {

struct PlayerRow {
    int id;
    std::string name, team;
    int kills, deaths, ping; // ping -1: a bot
};

struct Status {
    std::string name, map, mode;
    double time_left; // seconds; negative: no limit
    std::string teams[2];
    int score[2];     // captures, or territories held
    std::vector<PlayerRow> players;
};

// Reads the live game without any lock, so it belongs on the thread that runs the server loop.
Status gather(Server* server, double now) {
    Game* game = &server->game;
    Status s;
    s.name = game->config.server_name;
    s.map = game->map.name;
    s.mode = game->mode->name;
    s.time_left = rotation_time_left(server->hosting.rotation, now);
    for (int t = 0; t < 2; t++) {
        s.teams[t] = game->config.teams[t].name;
        // Only capture the flag keeps a running score. Otherwise the score is the number of
        // territories a team holds now, with neutral ones counted for neither: a fresh territory
        // round with owners 0, 0, three neutral, 1, 1 shows 2 to 2.
        if (game->mode->gamemode == PACKET_GAMEMODE_CTF) {
            s.score[t] = game->ctf.score[t];
        } else {
            s.score[t] = 0;
            for (int i = 0; i < game->tc.territory_count && i < STATE_DATA_TERRITORIES; i++)
                s.score[t] += game->tc.territory[i].team == t;
        }
    }
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& slot = game->slots[id];
        // Players still connecting are left out, and so they are missing from the total under the
        // table as well.
        if (slot.phase != SLOT_JOINED) continue;
        const HostSlot& h = hosting_slot(server, id);
        // The config names only teams 0 and 1, so the test also keeps other team numbers from
        // indexing past them.
        s.players.push_back({id, slot.name,
                             slot.team == 0 || slot.team == 1 ? game->config.teams[slot.team].name : "Spectator",
                             h.kills, h.deaths, slot.bot ? -1 : connection_ping(&server->connection, id)});
    }
    return s;
}

// Works byte by byte, which leaves UTF-8 intact since the bytes of a longer character never equal
// one of these five. The result goes to a new string, so an ampersand written here is not escaped
// a second time.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Minutes are not split into hours: 3700 seconds reads "61:40".
std::string clock_text(double seconds) {
    if (seconds < 0) return "no limit";
    // Rounded up, so "0:00" appears only when no time is left: 59.2 seconds shows as "1:00".
    int s = int(std::ceil(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

} // namespace

// The page asks the browser to reload it every 10 seconds. Names of the server, map, teams and
// players pass through escape, since they would otherwise be read as markup.
std::string status_page_html(Server* server, double now) {
    Status s = gather(server, now);
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"10\">"
                    "<title>" + escape(s.name) + "</title>\n"
                    "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
                    "td,th{padding:.2em .8em;text-align:left}th{border-bottom:1px solid #888}</style></head>\n<body>\n";
    h += "<h1>" + escape(s.name) + "</h1>\n<p>Map <b>" + escape(s.map) + "</b>, " +
         (s.mode == "tc" ? "territory control" : "capture the flag") + ", time left " + clock_text(s.time_left) +
         "</p>\n";
    h += "<p>" + escape(s.teams[0]) + " " + std::to_string(s.score[0]) + " &ndash; " + std::to_string(s.score[1]) +
         " " + escape(s.teams[1]) + "</p>\n";
    h += "<table>\n<tr><th>#</th><th>Player</th><th>Team</th><th>Kills</th><th>Deaths</th><th>Ping</th></tr>\n";
    for (const PlayerRow& p : s.players)
        h += "<tr><td>" + std::to_string(p.id) + "</td><td>" + escape(p.name) + "</td><td>" + escape(p.team) +
             "</td><td>" + std::to_string(p.kills) + "</td><td>" + std::to_string(p.deaths) + "</td><td>" +
             (p.ping < 0 ? std::string("bot") : std::to_string(p.ping) + " ms") + "</td></tr>\n";
    h += "</table>\n<p>" + std::to_string(s.players.size()) + " player" + (s.players.size() == 1 ? "" : "s") +
         "</p>\n</body></html>\n";
    return h;
}

std::string status_page_json(Server* server, double now) {
    Status s = gather(server, now);
    nlohmann::json j;
    j["name"] = s.name;
    j["map"] = s.map;
    j["mode"] = s.mode;
    // Rounded up as on the page, so both show the same second. The value stays a floating number,
    // and null stands for no limit.
    j["time_left"] = s.time_left < 0 ? nlohmann::json(nullptr) : nlohmann::json(std::ceil(s.time_left));
    j["teams"] = nlohmann::json::array();
    // The library reads a braced list of pairs that each begin with a string as an object, so this
    // appends one object per team and not nested arrays.
    for (int t = 0; t < 2; t++) j["teams"].push_back({{"name", s.teams[t]}, {"score", s.score[t]}});
    j["players"] = nlohmann::json::array();
    for (const PlayerRow& p : s.players) {
        nlohmann::json row = {{"id", p.id}, {"name", p.name}, {"team", p.team}, {"kills", p.kills}, {"deaths", p.deaths}};
        // A bot has a null ping and is also flagged below, so a reader need not infer it from the
        // null.
        row["ping"] = p.ping < 0 ? nlohmann::json(nullptr) : nlohmann::json(p.ping);
        row["bot"] = p.ping < 0;
        j["players"].push_back(row);
    }
    j["top_players"] = nlohmann::json::array();
    for (const TopPlayer& t : database_top(&server->hosting.database))
        j["top_players"].push_back({{"name", t.name},
                                    {"kills", t.stats.kills},
                                    {"deaths", t.stats.deaths},
                                    {"captures", t.stats.captures},
                                    {"blocks_built", t.stats.blocks_built},
                                    {"blocks_removed", t.stats.blocks_removed},
                                    {"seconds_played", std::lround(t.stats.seconds_played)}});
    // A name may hold bytes that are not valid UTF-8. By default dump throws on them; with this
    // handler it writes the replacement character instead. The -1 keeps the output on one line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
