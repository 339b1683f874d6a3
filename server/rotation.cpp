#include "server/rotation.h"

#include "base/log.h"
#include "server/floating.h"
#include "server/hosting.h"
#include "server/mode.h"
#include "server/server.h"

#include <cmath>

namespace {

void restart_clock(Rotation* r, double now) {
    r->map_started = now;
    r->ends_at = r->time_limit > 0 ? now + r->time_limit : 0;
}

// Switches to the first entry after `from` that loads, trying each once;
// false when none does.
bool switch_after(Server* server, int from, double now, std::string* error) {
    Rotation& r = server->hosting.rotation;
    const int n = int(r.entries.size());
    for (int step = 1; step <= n; step++) {
        int i = ((from < 0 ? -1 : from) + step) % n;
        if (rotation_switch(server, r.entries[size_t(i)], i, now, error)) return true;
        log_warn("rotation: skipping %s: %s", r.entries[size_t(i)].map.c_str(), error->c_str());
    }
    *error = "no map of the rotation loads";
    return false;
}

} // namespace

std::string rotation_entry_name(const RotationEntry& entry) {
    bool generated = false;
    uint32_t seed = 0;
    if (rotation_entry_seed(entry.map, &generated, &seed) && generated) return "terrain-" + std::to_string(seed);
    std::string name = entry.map;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vxl") == 0) name.resize(name.size() - 4);
    return name;
}

bool rotation_load(const RotationEntry& entry, ServerMap* map, std::string* error) {
    bool generated = false;
    uint32_t seed = 0;
    if (!rotation_entry_seed(entry.map, &generated, &seed)) {
        *error = "'" + entry.map + "' is neither a map file nor generate:SEED";
        return false;
    }
    if (generated) return server_map_generate(map, seed, error);
    if (!server_map_load(map, entry.map.c_str(), error)) return false;
    // The author's blocks stay as they are; the operator hears which would not.
    size_t floating = floating_blocks(&map->blocks);
    if (floating > 0)
        log_warn("map \"%s\": %zu blocks have no support and will fall at the first edit near them",
                 map->name.c_str(), floating);
    return true;
}

namespace {

// The game goes over to the map now in game->map, played as entry (index in the rotation, or -1).
void apply(Server* server, const RotationEntry& entry, int index, double now) {
    Game* game = &server->game;
    Rotation& r = server->hosting.rotation;
    const GameMode* mode = mode_named((entry.mode.empty() ? r.mode : entry.mode).c_str());
    game->config.game_mode = mode ? mode->gamemode : PACKET_GAMEMODE_CTF;
    game_change_map(game, now);
    r.current = index;
    r.playing = entry;
    r.announced = false;
    r.upcoming.reset();
    restart_clock(&r, now);
    std::shared_ptr<const MapImage> image = server_map_image(&game->map);
    log_info("map \"%s\" (%s): %zu bytes, %zu compressed, CRC-32 0x%08X; every player is sent it",
             game->map.name.c_str(), game->mode->name, image->vxl_size, image->zlib.size(), image->crc32);
}

// The blocks and name of a loaded map become the game's.
void install(ServerMap* into, ServerMap* from) {
    std::swap(into->blocks, from->blocks);
    into->name = from->name;
    into->edits++;
    into->image.reset();
}

bool valid_mode(const RotationEntry& entry, std::string* error) {
    if (entry.mode.empty() || mode_named(entry.mode.c_str())) return true;
    *error = "no mode '" + entry.mode + "'";
    return false;
}

} // namespace

bool rotation_switch(Server* server, const RotationEntry& entry, int index, double now, std::string* error) {
    if (!valid_mode(entry, error) || !rotation_load(entry, &server->game.map, error)) return false;
    apply(server, entry, index, now);
    return true;
}

void rotation_round_over(Server* server, const char* why, bool won, double now) {
    Rotation& r = server->hosting.rotation;
    Game* game = &server->game;
    if (r.announced) return;
    if (r.entries.empty() && won) {
        restart_clock(&r, now);
        return;
    }
    // Loaded now, so the announcement names a map that will be there.
    auto upcoming = std::make_unique<ServerMap>();
    std::string error;
    const int n = int(r.entries.size());
    int next = -1;
    RotationEntry entry = r.playing;
    bool loaded = false;
    if (n == 0) {
        loaded = rotation_load(entry, upcoming.get(), &error);
    } else {
        for (int step = 1; step <= n && !loaded; step++) {
            next = ((r.current < 0 ? -1 : r.current) + step) % n;
            entry = r.entries[size_t(next)];
            loaded = valid_mode(entry, &error) && rotation_load(entry, upcoming.get(), &error);
            if (!loaded) log_warn("rotation: skipping %s: %s", entry.map.c_str(), error.c_str());
        }
    }
    if (!loaded) {
        log_error("%s, but no next map loads (%s): the map stays", why, error.c_str());
        restart_clock(&r, now);
        return;
    }
    r.announced = true;
    r.next = next;
    r.upcoming_entry = entry;
    r.upcoming = std::move(upcoming);
    r.switch_at = now + ROTATION_ANNOUNCE_SECONDS;
    const std::string& name = r.upcoming->name;
    log_info("%s: next map %s", why, name.c_str());
    hosting_announce(game, CHAT_KIND_BIG_WHITE, "Next map: " + name);
    hosting_tell_all(game, std::string(why) + ": the next map, " + name + ", starts in " +
                               std::to_string(int(ROTATION_ANNOUNCE_SECONDS)) + " seconds");
}

bool rotation_next(Server* server, double now, std::string* error) {
    Rotation& r = server->hosting.rotation;
    if (r.entries.empty()) {
        *error = "This server has no rotation: /map changes the map";
        return false;
    }
    return switch_after(server, r.current, now, error);
}

void rotation_tick(Server* server, double now) {
    Rotation& r = server->hosting.rotation;
    if (r.announced) {
        if (now < r.switch_at || !r.upcoming) return;
        install(&server->game.map, r.upcoming.get());
        apply(server, r.upcoming_entry, r.next, now);
        return;
    }
    if (r.ends_at > 0 && now >= r.ends_at) {
        r.ends_at = 0;
        rotation_round_over(server, "Time is up", false, now);
    }
}

double rotation_time_left(const Rotation& r, double now) {
    if (r.ends_at <= 0) return -1;
    return std::max(0.0, r.ends_at - now);
}

void rotation_set_time_limit(Rotation* r, int minutes, double now) {
    r->time_limit = minutes * 60.0;
    r->ends_at = minutes > 0 ? now + r->time_limit : 0;
}
