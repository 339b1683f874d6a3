#pragma once
// Map rotation: the maps the server plays one after another, and the clock
// of the map being played. A round ends with a winning capture (the mode
// restarts it) or when the time limit runs out; with a rotation the server
// then loads the next map on a thread of its own while the game goes on,
// announces it, and a few seconds later switches every connected player to
// it (server/game.h: game_change_map). An entry that fails to load is skipped
// with a log line. The functions here are for the server loop only.

#include "server/map.h"
#include "server/options.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

struct Server;

constexpr double ROTATION_ANNOUNCE_SECONDS = 5.0; // between the announcement and the switch

// A next map, loaded (and its download image made) away from the server loop.
struct RotationLoad {
    std::unique_ptr<ServerMap> map; // null when no entry loaded
    RotationEntry entry;
    int index = -1;                 // in the rotation; -1 the map played again
    std::string error;
};

struct Rotation {
    std::vector<RotationEntry> entries;
    int current = -1;          // the entry being played; -1 one from elsewhere (--map, --generate, /map)
    RotationEntry playing;     // what is being played
    std::string mode;          // the server's mode, for entries that name none
    double time_limit = 0;     // seconds per map; 0 none
    double map_started = 0;    // on the server loop's clock
    double ends_at = 0;        // when this map's time runs out; 0 never
    std::future<RotationLoad> loading; // the next map on its way, after a round ended
    bool discard_loading = false;      // another map was chosen meanwhile (/map, /next)
    std::string ended_by;      // why that round ended, for the announcement
    bool announced = false;    // a switch to `upcoming` is coming at switch_at
    RotationLoad upcoming;
    double switch_at = 0;
};

// The map's name as the game will call it ("terrain-7" for generate:7, the
// file's base name for a VXL path).
std::string rotation_entry_name(const RotationEntry& entry);
// Loads or generates an entry's map into *map; false with a message (map
// unchanged). A VXL's blocks stay as they are, but the log says how many
// would fall for want of support.
bool rotation_load(const RotationEntry& entry, ServerMap* map, std::string* error);

// Switches to entry now: loads it, changes the game's mode when the entry
// names one, sends every player the new map and restarts the clock. False
// (the map stays) with a message when the entry cannot be loaded.
bool rotation_switch(Server* server, const RotationEntry& entry, int index, double now, std::string* error);
// The round is over: with a rotation, the next entry that loads is loaded
// (rotation_tick announces it once it is, and switches to it after
// ROTATION_ANNOUNCE_SECONDS). Without one, a won round goes on as
// the mode restarted it, with a fresh clock, and a time limit that ran out
// brings the same map back afresh.
void rotation_round_over(Server* server, const char* why, bool won, double now);
// Switches to the next entry now (skipping those that fail); false with a
// message when there is no rotation or no entry loads.
bool rotation_next(Server* server, double now, std::string* error);
// The clock: the announcement of a next map once loaded, the switch when its
// time comes, the end of a round when the time limit runs out.
void rotation_tick(Server* server, double now);
// Seconds left on this map; negative without a time limit.
double rotation_time_left(const Rotation& rotation, double now);
// A new time limit in minutes (0 none), counted from now for this map.
void rotation_set_time_limit(Rotation* rotation, int minutes, double now);
