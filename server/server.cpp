#include "server/server.h"

#include "base/log.h"
#include "server/mode.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr uint32_t LOOP_WAIT_MS = 10;     // the longest the loop sleeps when nothing arrives
constexpr uint32_t GOODBYE_WAIT_MS = 1000;

} // namespace

double server_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool server_start(Server* server, const ServerOptions& options, std::string* error) {
    // The address first: a mistake there should not wait for a map to load.
    int max_players = std::clamp(options.max_players, 1, GAME_MAX_SLOTS);
    if (!connection_open(&server->connection, options.bind.c_str(), options.port, max_players, error)) return false;

    std::random_device entropy;
    ServerMap& map = server->game.map;
    bool loaded = !options.map_path.empty()
                      ? server_map_load(&map, options.map_path.c_str(), error)
                      : server_map_generate(&map, options.generate ? options.seed : entropy(), error);
    if (!loaded) {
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
    config.map_rate = options.map_rate * 1024.0;
    config.practice_spawns = options.practice_spawns;
    if (options.practice_spawns) log_info("practice spawns: the bots start in the middle of the map, facing each other");
    if (options.map_rate > 0) log_info("joining players download the map at up to %d KiB/s", options.map_rate);
    config.game_mode = mode_named(options.mode.c_str()) ? mode_named(options.mode.c_str())->gamemode
                                                          : PACKET_GAMEMODE_CTF;
    game_init(&server->game, config);
    bots_add(&server->bots, &server->game, options.bots, entropy(), server_clock());
    if (!server_open_browsing(server, options.bind.c_str(), options.http_port, options.lan, LAN_FIRST_PORT,
                              LAN_LAST_PORT, options.country, error)) {
        connection_close(&server->connection);
        return false;
    }
    // Last: whoever waits for this line finds every endpoint open.
    log_info("\"%s\" (%s) listening on %s:%u for up to %d players", options.name.c_str(), server->game.mode->name,
             options.bind.c_str(), unsigned(server->connection.port), max_players);
    return true;
}

bool server_open_browsing(Server* server, const char* bind_address, int http_port, bool lan, uint16_t lan_first,
                          uint16_t lan_last, const std::string& country, std::string* error) {
    listing_init(&server->listing, &server->game, bind_address, server->connection.port, country);
    if (http_port >= 0) {
        if (!http_open(&server->http, bind_address, uint16_t(http_port), error)) return false;
        log_info("serving the server list, version and news on http://%s:%u/", bind_address,
                 unsigned(server->http.port));
    }
    if (lan) {
        std::string why;
        if (lan_open(&server->lan, bind_address, lan_first, lan_last, &why))
            log_info("answering LAN discovery on %s:%u", bind_address, unsigned(server->lan.port));
        else
            log_warn("%s: browsers on the LAN will not find this server", why.c_str()); // the game itself still runs
    }
    return true;
}

HttpResponse server_http_answer(const Server* server, std::string_view path) {
    HttpResponse r;
    r.status = 200;
    if (path == "/serverlist.json") {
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

void server_step(Server* server, uint32_t timeout_ms, double now) {
    connection_service(&server->connection, &server->game, timeout_ms, now);
    bots_tick(&server->bots, &server->game, now);
    game_tick(&server->game, now);
    connection_ship(&server->connection, &server->game);
    lan_service(&server->lan, &server->connection, &server->game, now);
    http_service(&server->http, [server](std::string_view path) { return server_http_answer(server, path); }, now);
}

void server_run(Server* server, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        double now = server_clock();
        double until_update = server->game.next_world_update - now;
        uint32_t wait = uint32_t(std::clamp(until_update * 1000.0, 0.0, double(LOOP_WAIT_MS)));
        connection_service(&server->connection, &server->game, wait, now);
        now = server_clock();
        bots_tick(&server->bots, &server->game, now);
        game_tick(&server->game, now);
        connection_ship(&server->connection, &server->game);
        now = server_clock();
        lan_service(&server->lan, &server->connection, &server->game, now);
        http_service(&server->http, [server](std::string_view path) { return server_http_answer(server, path); },
                     now);
    }
    server_shutdown(server);
}

void server_shutdown(Server* server) {
    http_close(&server->http);
    lan_close(&server->lan);
    if (!server->connection.host) return;
    connection_shutdown(&server->connection, &server->game, DISCONNECT_SHUTDOWN, GOODBYE_WAIT_MS);
    log_info("server stopped");
}
