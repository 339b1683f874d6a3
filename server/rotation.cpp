/*
 * Takes the game from one map to the next in two ways. A direct switch loads into the game's map
 * at once, on the calling thread. The end of a round or of the time instead starts a load on
 * another thread; rotation_tick, which must be called again and again, collects the result,
 * announces it and swaps it in after a delay. Both ways finish in apply, which resets the state
 * kept in the server's Rotation and restarts the clock.
 */
#include "server/rotation.h"

#include "base/log.h"
#include "server/hosting.h"
#include "server/mode.h"
#include "server/server.h"

#include <chrono>
#include <cmath>

namespace {

// time_limit is in seconds, and ends_at 0 means no deadline: a limit of 600 started at 100 ends at
// 700.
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
        // With three entries, from 1 tries 2, 0, 1, so the entry now playing comes last. From -1,
        // a map outside the rotation, it tries 0, 1, 2; other negatives are brought to -1 to keep
        // the index from going negative.
        int i = ((from < 0 ? -1 : from) + step) % n;
        if (rotation_switch(server, r.entries[size_t(i)], i, now, error)) return true;
        log_warn("rotation: skipping %s: %s", r.entries[size_t(i)].map.c_str(), error->c_str());
    }
    *error = "no map of the rotation loads";
    return false;
}

} // namespace

// "maps/castle.vxl" becomes "castle" and "generate:7" becomes "terrain-7". A malformed seed is
// treated as a path.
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
    // The map loader tells the operator how many of its blocks would fall.
    return server_map_load(map, entry.map.c_str(), error);
}

namespace {

// The game goes over to the map now in game->map, played as entry (index in the rotation, or -1).
void apply(Server* server, const RotationEntry& entry, int index, double now) {
    Game* game = &server->game;
    Rotation& r = server->hosting.rotation;
    // An entry without a mode takes the server's. A name that is not found falls back to capture
    // the flag instead of following a null pointer.
    const GameMode* mode = mode_named((entry.mode.empty() ? r.mode : entry.mode).c_str());
    game->config.game_mode = mode ? mode->gamemode : PACKET_GAMEMODE_CTF;
    game_change_map(game, now);
    server_demo_next_map(&server->demo, game, now); // every map a demo of its own
    r.current = index;
    r.playing = entry;
    r.announced = false;
    r.upcoming = RotationLoad{};
    r.discard_loading = r.loading.valid(); // waiting for it here would hold the game up
    restart_clock(&r, now);
    std::shared_ptr<const MapImage> image = server_map_image(&game->map);
    log_info("map \"%s\" (%s): %zu bytes, %zu compressed, CRC-32 0x%08X; every player is sent it",
             game->map.name.c_str(), game->mode->name, image->vxl_size, image->zlib.size(), image->crc32);
}

// A loaded map becomes the game's, with the download image made beside it.
void install(ServerMap* into, ServerMap* from) {
    // Swapping avoids copying the blocks; the old ones go to `from` and are freed with it.
    // compress_level is not carried over, since load_after was given the game's own.
    std::swap(into->blocks, from->blocks);
    into->name = from->name;
    into->edits = from->edits;
    into->image = std::move(from->image);
}

bool valid_mode(const RotationEntry& entry, std::string* error) {
    if (entry.mode.empty() || mode_named(entry.mode.c_str())) return true;
    *error = "no mode '" + entry.mode + "'";
    return false;
}

// On the loading thread: the first of the entries after `from` that loads
// (or `again` when there are none), with its image; touches nothing shared
// but the log.
RotationLoad load_after(std::vector<RotationEntry> entries, int from, RotationEntry again, int compress_level) {
    RotationLoad out;
    auto map = std::make_unique<ServerMap>();
    // Must be set before the image is made below.
    map->compress_level = compress_level;
    const int n = int(entries.size());
    bool loaded = false;
    if (n == 0) {
        out.entry = again;
        loaded = rotation_load(again, map.get(), &out.error);
    }
    for (int step = 1; step <= n && !loaded; step++) {
        out.index = ((from < 0 ? -1 : from) + step) % n;
        out.entry = entries[size_t(out.index)];
        // The mode is checked first, so an entry with a bad one costs no map load.
        loaded = valid_mode(out.entry, &out.error) && rotation_load(out.entry, map.get(), &out.error);
        if (!loaded) log_warn("rotation: skipping %s: %s", out.entry.map.c_str(), out.error.c_str());
    }
    // A null map is what tells rotation_tick that nothing loaded; error then holds the last
    // entry's reason.
    if (!loaded) return out;
    // Called for its effect: the image is made on this thread and kept in the map, for install to
    // hand over.
    server_map_image(map.get());
    out.map = std::move(map);
    return out;
}

} // namespace

bool rotation_switch(Server* server, const RotationEntry& entry, int index, double now, std::string* error) {
    // The mode has to be checked first because the load writes straight into the live game's map.
    if (!valid_mode(entry, error) || !rotation_load(entry, &server->game.map, error)) return false;
    apply(server, entry, index, now);
    return true;
}

void rotation_round_over(Server* server, const char* why, bool won, double now) {
    Rotation& r = server->hosting.rotation;
    // One change at a time: while a map is loading or announced, another ending does nothing.
    if (r.announced || r.loading.valid()) return;
    // A win without a rotation keeps the map and only restarts the clock. Time running out goes
    // on, and load_after then loads the playing entry afresh.
    if (r.entries.empty() && won) {
        restart_clock(&r, now);
        return;
    }
    // Stops the clock during the change; rotation_time_left reports -1 meanwhile.
    r.ends_at = 0;
    r.ended_by = why;
    log_info("%s: loading the next map", why);
    // The async policy matters: a deferred task would never report ready to the poll in
    // rotation_tick. The arguments are copied, so the rotation may change while the thread runs.
    r.loading = std::async(std::launch::async, load_after, r.entries, r.current, r.playing,
                           server->game.map.compress_level);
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
    Game* game = &server->game;
    if (r.loading.valid()) {
        // A zero wait only polls, so the game keeps running during the load.
        if (r.loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        RotationLoad loaded = r.loading.get();
        // Another map was put on while this one loaded. get() has already emptied the future, so
        // new loads can start, and the new map's clock is left alone.
        if (r.discard_loading) {
            r.discard_loading = false;
            return;
        }
        if (!loaded.map) {
            log_error("%s, but no next map loads (%s): the map stays", r.ended_by.c_str(), loaded.error.c_str());
            // ends_at was cleared when the load began; without a restart the time limit would not
            // fire again on this map.
            restart_clock(&r, now);
            return;
        }
        r.upcoming = std::move(loaded);
        r.announced = true;
        r.switch_at = now + ROTATION_ANNOUNCE_SECONDS;
        const std::string& name = r.upcoming.map->name;
        log_info("%s: next map %s", r.ended_by.c_str(), name.c_str());
        hosting_announce(game, CHAT_KIND_BIG_WHITE, "Next map: " + name);
        hosting_tell_all(game, r.ended_by + ": the next map, " + name + ", starts in " +
                                   std::to_string(int(ROTATION_ANNOUNCE_SECONDS)) + " seconds");
        return;
    }
    if (r.announced) {
        if (now < r.switch_at) return;
        install(&game->map, r.upcoming.map.get());
        // Moved out first because apply clears r.upcoming, and the entry passed to it must outlive
        // that.
        RotationLoad done = std::move(r.upcoming);
        apply(server, done.entry, done.index, now);
        return;
    }
    if (r.ends_at > 0 && now >= r.ends_at) rotation_round_over(server, "Time is up", false, now);
}

double rotation_time_left(const Rotation& r, double now) {
    if (r.ends_at <= 0) return -1;
    // A deadline that has passed but not yet been handled by a tick reads as 0, keeping -1 for no
    // deadline.
    return std::max(0.0, r.ends_at - now);
}

// Counts from now, not from the map's start: 20 minutes set after 15 played gives 20 more. Zero or
// less removes the deadline, here and in restart_clock.
void rotation_set_time_limit(Rotation* r, int minutes, double now) {
    r->time_limit = minutes * 60.0;
    r->ends_at = minutes > 0 ? now + r->time_limit : 0;
}
