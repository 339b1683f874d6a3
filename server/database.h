#pragma once
// The server's database: bans and per-name statistics in one SQLite file, so
// both outlive a restart. The game never waits for it: bans are kept in
// memory (read once at open, every change written behind), and statistics
// gather in memory and go to a writer thread at most once a second, which
// writes them in one transaction. A write that fails (a read-only or full
// file, a busy lock) is logged and the game plays on; only a file that is not
// a database stops the server at start, so bans are never lost unnoticed.
//
// Owned and called by the server loop's thread; the writer thread is this
// module's own. Times are seconds of the wall clock (Unix time), since bans
// must mean the same after a restart.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;

struct BanRecord {
    std::string address; // numeric IPv4
    std::string name;    // of the player when banned; may be empty
    std::string reason;
    std::string by;      // who banned: a player's name, "vote" ...
    double since = 0;    // Unix seconds
    double until = 0;    // Unix seconds; 0 never ends
};

// What one player did, added up: a change to the totals, or the totals.
struct PlayerStats {
    int64_t kills = 0, deaths = 0, captures = 0, blocks_built = 0, blocks_removed = 0;
    double seconds_played = 0;
};

struct TopPlayer {
    std::string name;
    PlayerStats stats;
};

constexpr int DATABASE_TOP_PLAYERS = 10;
constexpr double DATABASE_FLUSH_SECONDS = 1.0;

// Work for the writer thread.
struct DatabaseJob {
    enum Kind { STATS, BAN, UNBAN } kind = STATS;
    std::vector<std::pair<std::string, PlayerStats>> stats;
    BanRecord ban;
};

// Shared between the server loop and the writer thread, under `lock`.
struct DatabaseQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<DatabaseJob> jobs;
    bool stopping = false;
    std::vector<TopPlayer> top; // refreshed after every written batch of statistics
};

struct Database {
    std::string path;
    bool writable = false;          // a file we can write: otherwise changes stay in memory
    std::vector<BanRecord> bans;    // as in the file, and every ban since
    std::unordered_map<std::string, PlayerStats> pending; // not yet handed to the writer
    double last_flush = -1e9;       // the caller's clock
    std::shared_ptr<DatabaseQueue> queue;
    std::thread writer;
    sqlite3* db = nullptr;          // the writer's once it runs

    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();
};

// Opens (or creates) the file at path and reads its bans. With fresh, an
// existing file is first renamed to "<path>.old" (or .old.2, ...) and kept,
// and a new one is made. Returns false with a message in *error only when the
// file is not a database or is damaged; a file that cannot be written or made
// is logged, and the server runs with its bans and statistics in memory.
bool database_open(Database* database, const std::string& path, bool fresh, std::string* error);
// Hands what is pending to the writer, waits for it to finish and closes.
void database_close(Database* database);

// The ban in force on address at `now` (Unix seconds), or null.
const BanRecord* database_banned(const Database* database, const std::string& address, double now);
// Records a ban (in memory at once, in the file behind).
void database_ban(Database* database, const BanRecord& ban);
// Lifts every ban on address; the number lifted.
int database_unban(Database* database, const std::string& address);

// Adds to a name's statistics; they reach the file with the next flush.
void database_add_stats(Database* database, const std::string& name, const PlayerStats& change);
// Hands the pending statistics to the writer when DATABASE_FLUSH_SECONDS have
// passed since the last time (on the caller's clock).
void database_tick(Database* database, double now);
// The players with the most kills, as of the last written batch.
std::vector<TopPlayer> database_top(const Database* database);
