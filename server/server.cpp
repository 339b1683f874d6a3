/*
 * Brings up a server, drives it and takes it down, with one Server holding the parts they share.
 * server_start opens the game's port, loads the map into the game, then prepares the game and what
 * depends on it: hosting, the recording, the bots and the browsers' endpoints. Each pass of
 * server_step or server_run then takes in network events, advances bots, game, hosting and
 * recording, ships what was queued and answers the browsers. server_run repeats such passes until
 * its stop flag is set and ends in server_shutdown.
 */
#include "server/server.h"

#include "base/log.h"
#include "server/mode.h"
#include "server/status_page.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr uint32_t LOOP_WAIT_MS = 10;     // the longest the loop sleeps when nothing arrives
constexpr uint32_t GOODBYE_WAIT_MS = 1000;

} // namespace

// The zero of this clock is arbitrary, so its values serve for differences and deadlines inside
// this process and cannot be read as a date.
double server_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Once the connection is open, each failing path closes it before returning false, and once
// hosting_start has succeeded those paths stop hosting first. A new step that can fail needs the
// same unwinding.
bool server_start(Server* server, const ServerOptions& options, std::string* error,
                  const std::vector<std::string>& command_line) {
    // The address first: a mistake there should not wait for a map to load.
    int max_players = std::clamp(options.max_players, 1, GAME_MAX_SLOTS);
    // The clamped count goes both here and into the game's config, so the host and the game agree
    // on it. A request for 0 players becomes 1.
    if (!connection_open(&server->connection, options.bind.c_str(), options.port, max_players, error)) return false;

    std::random_device entropy;
    ServerMap& map = server->game.map;
    RotationEntry first{options.map_path, ""};
    // -1 means that the map being played was not taken from the rotation list.
    int first_index = -1;
    // A map path wins over everything else. Without one, a request to generate comes next, then
    // the first rotation entry, and with none of these a map is generated from a random seed.
    if (options.map_path.empty() && !options.generate && !options.rotation.empty()) {
        first = options.rotation[0];
        first_index = 0;
    } else if (options.map_path.empty()) {
        // The seed is part of the name: seed 7 gives "generate:7", so the log line below tells how
        // to make the same map again.
        first.map = "generate:" + std::to_string(options.generate ? options.seed : entropy());
    }
    if (!rotation_load(first, &map, error)) {
        connection_close(&server->connection);
        return false;
    }
    std::shared_ptr<const MapImage> image = server_map_image(&map);
    log_info("map \"%s\": %zu bytes, %zu compressed, CRC-32 0x%08X", map.name.c_str(), image->vxl_size,
             image->zlib.size(), image->crc32);

    GameConfig config;
    config.server_name = options.name;
    config.max_players = max_players;
    config.seed = entropy();
    // KiB to bytes: 64 becomes 65536. The 1024.0 makes the product a double, so a large rate does
    // not overflow an int.
    config.map_rate = options.map_rate * 1024.0;
    config.practice_spawns = options.practice_spawns;
    if (options.practice_spawns) log_info("practice spawns: the bots start in the middle of the map, facing each other");
    if (options.map_rate > 0) log_info("joining players download the map at up to %d KiB/s", options.map_rate);
    // A mode given with the rotation entry overrides the general option. A name that mode_named
    // does not find falls back to capture the flag without an error.
    const std::string& mode = first.mode.empty() ? options.mode : first.mode;
    config.game_mode = mode_named(mode.c_str()) ? mode_named(mode.c_str())->gamemode : PACKET_GAMEMODE_CTF;
    // Clamped before it is narrowed to eight bits: 300 becomes 255, where the bare cast would
    // leave 44.
    config.capture_limit = uint8_t(std::clamp(options.cap_limit, 1, 255));
    config.log_chat = options.log_chat;
    // The map lies inside the Game, so it has to be loaded before this call.
    game_init(&server->game, config);
    if (!hosting_start(server, options, command_line, error)) {
        connection_close(&server->connection);
        return false;
    }
    // hosting_start is not told which entry was chosen above, so the rotation learns it here.
    server->hosting.rotation.playing = first;
    server->hosting.rotation.current = first_index;
    if (!options.record_dir.empty()) {
        // The port comes from the open connection and not from the options, so an ephemeral port
        // is recorded as the number really in use.
        const std::string address = "kro://" + options.bind + ":" + std::to_string(server->connection.port);
        if (!server_demo_start(&server->demo, &server->game, options.record_dir, address, server_clock(), error)) {
            hosting_stop(server);
            connection_close(&server->connection);
            return false;
        }
    }
    server->bots.skill = options.bot_skill;
    if (bots_add(&server->bots, &server->game, options.bots, entropy(), server_clock()) > 0)
        log_info("the bots play at skill %s", bot_skill_rules(options.bot_skill).name);
    if (!server_open_browsing(server, options.bind.c_str(), options.http_port, options.lan, LAN_FIRST_PORT,
                              LAN_LAST_PORT, options.country, error)) {
        hosting_stop(server);
        connection_close(&server->connection);
        return false;
    }
    // Last: whoever waits for this line finds every endpoint open.
    log_info("\"%s\" (%s) listening on %s:%u for up to %d players", options.name.c_str(), server->game.mode->name,
             options.bind.c_str(), unsigned(server->connection.port), max_players);
    return true;
}

// The two endpoints fail differently: an HTTP port that cannot be opened makes the whole call
// fail, while LAN discovery that cannot start only leaves a warning.
bool server_open_browsing(Server* server, const char* bind_address, int http_port, bool lan, uint16_t lan_first,
                          uint16_t lan_last, const std::string& country, std::string* error) {
    listing_init(&server->listing, &server->game, bind_address, server->connection.port, country);
    if (http_port >= 0) {
        if (!http_open(&server->http, bind_address, uint16_t(http_port), error)) return false;
        log_info("serving the server list, version and news on http://%s:%u/", bind_address,
                 unsigned(server->http.port));
    }
    if (lan) {
        // A message of its own, so that a LAN failure leaves *error untouched in a call that still
        // returns true.
        std::string why;
        if (lan_open(&server->lan, bind_address, lan_first, lan_last, &why))
            log_info("answering LAN discovery on %s:%u", bind_address, unsigned(server->lan.port));
        else
            log_warn("%s: browsers on the LAN will not find this server", why.c_str()); // the game itself still runs
    }
    return true;
}

// Paths are compared whole, so an unlisted spelling gets the 404. The pages are built from the
// live game at the moment of the request, which works because http_service calls this from within
// the loop's own pass.
HttpResponse server_http_answer(Server* server, std::string_view path) {
    HttpResponse r;
    r.status = 200;
    if (path == "/status" || path == "/status/") {
        r.content_type = "text/html; charset=utf-8";
        r.body = status_page_html(server, server_clock());
    } else if (path == "/stats.json") {
        r.content_type = "application/json";
        r.body = status_page_json(server, server_clock());
    } else if (path == "/serverlist.json") {
        r.content_type = "application/json";
        r.body = listing_server_list(server->listing, &server->game);
    } else if (path == "/pm/version/" || path == "/pm/version") {
        r.body = listing_version();
    } else if (path == "/pm/news/" || path == "/pm/news") {
        r.content_type = "application/json";
        r.body = server->listing.news;
    } else {
        r.status = 404;
        r.body = "Not Found\n";
    }
    return r;
}

// The caller's `now` serves for the whole pass, so a test can set the time itself. The order
// matters: bots act before the tick that follows, and shipping comes after everything that may
// queue packets.
void server_step(Server* server, uint32_t timeout_ms, double now) {
    server->demo.now = now;
    connection_service(&server->connection, &server->game, timeout_ms, now);
    bots_tick(&server->bots, &server->game, now);
    game_tick(&server->game, now);
    hosting_tick(server, now);
    server_demo_tick(&server->demo, &server->game, now);
    connection_ship(&server->connection, &server->game);
    lan_service(&server->lan, &server->connection, &server->game, now);
    http_service(&server->http, [server](std::string_view path) { return server_http_answer(server, path); }, now);
}

// The same pass as server_step, but with the clock read again after each stretch that may take
// long. The flag is looked at once a pass, so a stop takes effect when the current pass is done.
void server_run(Server* server, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        double now = server_clock();
        double until_update = server->game.next_world_update - now;
        // Sleeps no longer than until the next world update: 4 ms ahead waits 4, 25 ms ahead waits
        // LOOP_WAIT_MS, and an overdue update waits 0. The cast cuts fractions off, so the wait
        // does not run past the update.
        uint32_t wait = uint32_t(std::clamp(until_update * 1000.0, 0.0, double(LOOP_WAIT_MS)));
        server->demo.now = now;
        connection_service(&server->connection, &server->game, wait, now);
        // The wait above may have used up several milliseconds, and the tick should run on the
        // time after it.
        now = server_clock();
        server->demo.now = now;
        bots_tick(&server->bots, &server->game, now);
        game_tick(&server->game, now);
        hosting_tick(server, now);
        server_demo_tick(&server->demo, &server->game, now);
        connection_ship(&server->connection, &server->game);
        now = server_clock();
        lan_service(&server->lan, &server->connection, &server->game, now);
        http_service(&server->http, [server](std::string_view path) { return server_http_answer(server, path); },
                     now);
    }
    server_shutdown(server);
}

void server_shutdown(Server* server) {
    // The recording ends first, while the clients are still connected, and is stamped with the
    // time of the last pass.
    server_demo_finish(&server->demo, &server->game, server->demo.now);
    http_close(&server->http);
    lan_close(&server->lan);
    // This and `stopping` are read before the calls that take those parts down, so the last log
    // line tells what was running on entry.
    bool had_host = server->connection.host != nullptr;
    if (had_host) connection_shutdown(&server->connection, &server->game, DISCONNECT_SHUTDOWN, GOODBYE_WAIT_MS);
    bool stopping = server->hosting.started;
    hosting_stop(server);
    if (had_host || stopping) log_info("server stopped");
}
