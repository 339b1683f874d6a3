/*
 * Keeps bans and per-name player statistics in an SQLite file without holding up the caller for
 * the writes. Opening loads the unexpired bans into memory, where lookups are answered, along with
 * a list of top players; if the file is writable, a writer thread then takes over the connection.
 * Bans, liftings and batches of statistics travel to that thread as jobs in a queue shared under
 * its lock, and a fresh top list comes back the same way. Statistics gather in pending until a
 * tick or the closing sends them.
 */
#include "server/database.h"

#include "base/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int BUSY_WAIT_MS = 2000;          // the writer waits this long for a lock someone else holds
constexpr double FAILURE_LOG_SECONDS = 60;  // a write that keeps failing is logged once a minute

// Run at every writable open, hence IF NOT EXISTS. stats needs name as its key for the ON CONFLICT
// in write_stats; bans has no unique column, so one address may have several rows.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS bans ("
    " address TEXT NOT NULL, name TEXT, reason TEXT, banned_by TEXT, since REAL, until REAL);"
    "CREATE INDEX IF NOT EXISTS bans_by_address ON bans(address);"
    "CREATE TABLE IF NOT EXISTS stats ("
    " name TEXT PRIMARY KEY, kills INTEGER DEFAULT 0, deaths INTEGER DEFAULT 0, captures INTEGER DEFAULT 0,"
    " blocks_built INTEGER DEFAULT 0, blocks_removed INTEGER DEFAULT 0, seconds_played REAL DEFAULT 0,"
    " last_seen REAL);";

// Seconds since the epoch rather than a monotonic clock, since the times stored in the file must
// keep their meaning across restarts.
double wall_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A NULL column becomes an empty string. The text is copied because SQLite's pointer is good only
// until the statement moves on.
std::string text_column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// One statement run to its end; false on any error.
bool run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Equal kills are ordered by fewer deaths, then by name: 10 kills with 2 deaths stand above 10
// with 5. A failed prepare gives an empty list, and an error while stepping ends the list at the
// rows read so far.
std::vector<TopPlayer> read_top(sqlite3* db) {
    std::vector<TopPlayer> top;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, kills, deaths, captures, blocks_built, blocks_removed, seconds_played"
                           " FROM stats ORDER BY kills DESC, deaths ASC, name ASC LIMIT ?",
                           -1, &s, nullptr) != SQLITE_OK)
        return top;
    sqlite3_bind_int(s, 1, DATABASE_TOP_PLAYERS);
    while (sqlite3_step(s) == SQLITE_ROW) {
        TopPlayer p;
        p.name = text_column(s, 0);
        p.stats.kills = sqlite3_column_int64(s, 1);
        p.stats.deaths = sqlite3_column_int64(s, 2);
        p.stats.captures = sqlite3_column_int64(s, 3);
        p.stats.blocks_built = sqlite3_column_int64(s, 4);
        p.stats.blocks_removed = sqlite3_column_int64(s, 5);
        p.stats.seconds_played = sqlite3_column_double(s, 6);
        top.push_back(std::move(p));
    }
    sqlite3_finalize(s);
    return top;
}

// Writes all rows in one transaction or none. The caller keeps its rows after a false and sends
// them again, so a half-written batch would be counted twice. BEGIN IMMEDIATE takes the write lock
// up front, so waiting for another holder happens before the first row.
bool write_stats(sqlite3* db, const std::vector<std::pair<std::string, PlayerStats>>& rows) {
    if (!run(db, "BEGIN IMMEDIATE")) return false;
    sqlite3_stmt* s = nullptr;
    // The rows hold changes, not totals: a new name is inserted with them, a known one has them
    // added, so 10 stored kills and a change of 3 give 13. last_seen is replaced instead.
    bool ok = sqlite3_prepare_v2(db,
                                 "INSERT INTO stats (name, kills, deaths, captures, blocks_built, blocks_removed,"
                                 " seconds_played, last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                                 " ON CONFLICT(name) DO UPDATE SET kills = kills + ?2, deaths = deaths + ?3,"
                                 " captures = captures + ?4, blocks_built = blocks_built + ?5,"
                                 " blocks_removed = blocks_removed + ?6, seconds_played = seconds_played + ?7,"
                                 " last_seen = ?8",
                                 -1, &s, nullptr) == SQLITE_OK;
    const double now = wall_now();
    for (size_t i = 0; ok && i < rows.size(); i++) {
        const PlayerStats& p = rows[i].second;
        sqlite3_bind_text(s, 1, rows[i].first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, p.kills);
        sqlite3_bind_int64(s, 3, p.deaths);
        sqlite3_bind_int64(s, 4, p.captures);
        sqlite3_bind_int64(s, 5, p.blocks_built);
        sqlite3_bind_int64(s, 6, p.blocks_removed);
        sqlite3_bind_double(s, 7, p.seconds_played);
        sqlite3_bind_double(s, 8, now);
        ok = sqlite3_step(s) == SQLITE_DONE;
        // The statement must be reset before it can be bound and run for the next row.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (ok && run(db, "COMMIT")) return true;
    // A COMMIT that fails on a lock leaves the transaction open; without the rollback the next
    // BEGIN would fail too.
    run(db, "ROLLBACK");
    return false;
}

// A single statement outside a transaction commits by itself. Lifting deletes every row of the
// address, and finding none still counts as success.
bool write_ban(sqlite3* db, const DatabaseJob& job) {
    sqlite3_stmt* s = nullptr;
    const char* sql = job.kind == DatabaseJob::BAN
                          ? "INSERT INTO bans (address, name, reason, banned_by, since, until) VALUES (?, ?, ?, ?, ?, ?)"
                          : "DELETE FROM bans WHERE address = ?";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    const BanRecord& b = job.ban;
    sqlite3_bind_text(s, 1, b.address.c_str(), -1, SQLITE_TRANSIENT);
    if (job.kind == DatabaseJob::BAN) {
        sqlite3_bind_text(s, 2, b.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, b.reason.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, b.by.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 5, b.since);
        // A ban without end has until 0 in memory and NULL in the file; database_open turns it
        // back into 0.
        if (b.until > 0) sqlite3_bind_double(s, 6, b.until);
        else sqlite3_bind_null(s, 6);
    }
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return ok;
}

void merge(PlayerStats* into, const PlayerStats& add) {
    into->kills += add.kills;
    into->deaths += add.deaths;
    into->captures += add.captures;
    into->blocks_built += add.blocks_built;
    into->blocks_removed += add.blocks_removed;
    into->seconds_played += add.seconds_played;
}

// The writer thread: takes what the server loop queued and writes it. A batch
// of statistics or a ban that could not be written is kept and tried again
// with the next batch, so a file that was full for a while loses nothing once
// it has room.
void writer_main(std::shared_ptr<DatabaseQueue> queue, sqlite3* db, std::string path) {
    // Changes that wait out several failed batches are summed by name: 3 kills and then 2 become
    // one row of 5.
    std::unordered_map<std::string, PlayerStats> unwritten;
    std::deque<DatabaseJob> bans;
    // failing_since 0 means that no failure is going on; the hugely negative last_logged lets the
    // first failure be logged at once.
    double failing_since = 0, last_logged = -1e18;
    auto failed = [&](const char* what) {
        double now = wall_now();
        if (failing_since == 0) failing_since = now;
        if (now - last_logged < FAILURE_LOG_SECONDS) return;
        last_logged = now;
        log_error("database %s: cannot write %s: %s (the game goes on; retrying)", path.c_str(), what,
                  sqlite3_errmsg(db));
    };
    // Does nothing unless a failure came before. Resetting last_logged lets the next failure be
    // logged without waiting out the minute.
    auto succeeded = [&] {
        if (failing_since == 0) return;
        log_info("database %s: writing again", path.c_str());
        failing_since = 0;
        last_logged = -1e18;
    };
    for (;;) {
        std::deque<DatabaseJob> jobs;
        bool stopping;
        {
            std::unique_lock<std::mutex> hold(queue->lock);
            // The condition is checked before sleeping, so a job queued while the thread was busy
            // is not missed. Swapping the whole queue out keeps the lock short: the SQLite work
            // below runs without it, and the server loop can go on queueing.
            queue->wake.wait(hold, [&] { return queue->stopping || !queue->jobs.empty(); });
            jobs.swap(queue->jobs);
            // Read under the same lock as the swap. database_close queues its last job before it
            // sets this, so the batch that sees it true also holds that job.
            stopping = queue->stopping;
        }
        bool stats = false;
        for (DatabaseJob& job : jobs) {
            if (job.kind == DatabaseJob::STATS) {
                for (auto& [name, change] : job.stats) merge(&unwritten[name], change);
                stats = true;
            } else {
                bans.push_back(std::move(job));
            }
        }
        // Bans and their liftings in the order they were made, the ones that
        // could not be written first: tried again with every batch.
        for (; !bans.empty(); bans.pop_front()) {
            // Stops at the first failure, leaving that job in front. Going on could run a lifting
            // before its ban, and the ban would then stay in the file.
            if (!write_ban(db, bans.front())) {
                failed(bans.front().kind == DatabaseJob::BAN ? "a ban" : "the lifting of a ban");
                break;
            }
            succeeded();
        }
        if (stats && !unwritten.empty()) {
            std::vector<std::pair<std::string, PlayerStats>> rows(unwritten.begin(), unwritten.end());
            if (write_stats(db, rows)) {
                unwritten.clear();
                succeeded();
                // Read before taking the lock, so that database_top waits only for the move.
                std::vector<TopPlayer> top = read_top(db);
                std::lock_guard<std::mutex> hold(queue->lock);
                queue->top = std::move(top);
            } else {
                failed("statistics");
            }
        }
        // Checked after the batch is handled, so the last jobs are tried before the thread ends.
        if (stopping) break;
    }
    if (!bans.empty())
        log_error("database %s: %zu bans or liftings of bans could not be written and are lost", path.c_str(),
                  bans.size());
    sqlite3_close(db);
}

void push(Database* d, DatabaseJob job) {
    if (!d->queue) return;
    {
        std::lock_guard<std::mutex> hold(d->queue->lock);
        d->queue->jobs.push_back(std::move(job));
    }
    d->queue->wake.notify_one();
}

// A name for the old file that nothing has yet.
std::string kept_name(const std::string& path) {
    // For "a.db" the names tried are "a.db.old", "a.db.old.2", "a.db.old.3" and so on.
    std::string name = path + ".old";
    for (int n = 2; exists(name); n++) name = path + ".old." + std::to_string(n);
    return name;
}

} // namespace

// The writer has to be joined first: destroying a std::thread that is still joinable ends the
// program.
Database::~Database() { database_close(this); }

// True means the server may start, not that the file is usable: one that cannot be opened or read
// leaves the bans in memory only. False, with *error set, is for an old file that cannot be moved
// aside and for a damaged one.
bool database_open(Database* d, const std::string& path, bool fresh, std::string* error) {
    database_close(d);
    d->path = path;
    d->bans.clear();
    d->pending.clear();
    d->writable = false;
    if (fresh && exists(path)) {
        std::string kept = kept_name(path);
        if (std::rename(path.c_str(), kept.c_str()) != 0) {
            *error = "cannot move the old database " + path + " aside to start a new one";
            return false;
        }
        log_info("database %s: the old file is kept as %s; starting a new one", path.c_str(), kept.c_str());
    }
    sqlite3* db = nullptr;
    int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed. The
        // second try, without CREATE, can only open a file that exists.
        sqlite3_close(db);
        db = nullptr;
        opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (opened != SQLITE_OK) {
        log_error("database %s: cannot open it (%s): bans and statistics of this run are kept in memory only",
                  path.c_str(), db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return true;
    }
    sqlite3_busy_timeout(db, BUSY_WAIT_MS);

    // A damaged file must not be taken for an empty one: its bans would be lost unnoticed.
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) verdict = text_column(check, 0);
    }
    sqlite3_finalize(check);
    // Damage shows either as an error code or as a row other than "ok"; without a row, the message
    // uses the code's own text. Other errors, such as a lock held too long, fall through to the
    // next test.
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || (rc == SQLITE_ROW && verdict != "ok")) {
        *error = "database " + path + " is damaged or not a database (" +
                 (verdict.empty() ? std::string(sqlite3_errstr(rc)) : verdict) +
                 "); refusing to start without its bans. --new-database starts a new one and keeps this file";
        sqlite3_close(db);
        return false;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        log_error("database %s: cannot read it (%s): bans and statistics of this run are kept in memory only",
                  path.c_str(), sqlite3_errmsg(db));
        sqlite3_close(db);
        return true;
    }

    // Asked of SQLite because opening for read and write can succeed on a write-protected file and
    // give a read-only connection.
    bool readonly = sqlite3_db_readonly(db, "main") == 1;
    if (!readonly && !run(db, SCHEMA)) {
        log_error("database %s: cannot prepare its tables (%s)", path.c_str(), sqlite3_errmsg(db));
        readonly = true;
    }
    sqlite3_stmt* s = nullptr;
    const double now = wall_now();
    if (sqlite3_prepare_v2(db, "SELECT address, name, reason, banned_by, since, until FROM bans", -1, &s, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            BanRecord b;
            b.address = text_column(s, 0);
            b.name = text_column(s, 1);
            b.reason = text_column(s, 2);
            b.by = text_column(s, 3);
            b.since = sqlite3_column_double(s, 4);
            b.until = sqlite3_column_type(s, 5) == SQLITE_NULL ? 0 : sqlite3_column_double(s, 5);
            // Expired bans are left out of memory, but their rows stay in the file.
            if (b.until == 0 || b.until > now) d->bans.push_back(std::move(b));
        }
        sqlite3_finalize(s);
    }
    // A queue whose writer was closed still has stopping set, so each opening makes a new one.
    d->queue = std::make_shared<DatabaseQueue>();
    d->queue->top = read_top(db);
    log_info("database %s: %zu bans in force%s", path.c_str(), d->bans.size(),
             readonly ? "; read-only: new bans and statistics will not be kept" : "");
    // What was loaded goes on serving lookups. With writable false, later bans live in memory and
    // statistics are dropped.
    if (readonly) {
        sqlite3_close(db);
        return true;
    }
    d->writable = true;
    d->db = db;
    d->writer = std::thread(writer_main, d->queue, db, path);
    return true;
}

// Without a running writer this only clears the fields, so it may be called repeatedly. Otherwise
// it blocks until the writer has tried its last batch.
void database_close(Database* d) {
    if (d->writer.joinable()) {
        if (!d->pending.empty()) {
            DatabaseJob job;
            job.stats.assign(d->pending.begin(), d->pending.end());
            d->pending.clear();
            push(d, std::move(job));
        }
        {
            std::lock_guard<std::mutex> hold(d->queue->lock);
            d->queue->stopping = true;
        }
        d->queue->wake.notify_one();
        d->writer.join();
    }
    d->db = nullptr; // closed by the writer
    d->writable = false;
}

// The pointer leads into d->bans, so it holds only until the list next changes. now must be wall
// time like until: a ban until 1000 is in force at 999 and over at 1000.
const BanRecord* database_banned(const Database* d, const std::string& address, double now) {
    for (const BanRecord& b : d->bans)
        if (b.address == address && (b.until == 0 || b.until > now)) return &b;
    return nullptr;
}

void database_ban(Database* d, const BanRecord& ban) {
    const double now = wall_now();
    d->bans.erase(std::remove_if(d->bans.begin(), d->bans.end(),
                                 [now](const BanRecord& b) { return b.until != 0 && b.until <= now; }),
                  d->bans.end());
    d->bans.push_back(ban);
    if (!d->writable) return;
    DatabaseJob job;
    job.kind = DatabaseJob::BAN;
    job.ban = ban;
    push(d, std::move(job));
}

// Returns how many bans were lifted in memory. The delete is queued even when that is 0, since the
// file may hold expired rows that were not loaded.
int database_unban(Database* d, const std::string& address) {
    size_t before = d->bans.size();
    d->bans.erase(std::remove_if(d->bans.begin(), d->bans.end(),
                                 [&](const BanRecord& b) { return b.address == address; }),
                  d->bans.end());
    int lifted = int(before - d->bans.size());
    if (d->writable) {
        DatabaseJob job;
        job.kind = DatabaseJob::UNBAN;
        job.ban.address = address;
        push(d, std::move(job));
    }
    return lifted;
}

// Sums the changes by name without a lock, as the writer does not touch pending.
void database_add_stats(Database* d, const std::string& name, const PlayerStats& change) {
    if (!d->writable || name.empty()) return;
    merge(&d->pending[name], change);
}

void database_tick(Database* d, double now) {
    if (now - d->last_flush < DATABASE_FLUSH_SECONDS) return;
    // Moves on even when there is nothing to send, so a change that follows a quiet spell still
    // waits for the next interval.
    d->last_flush = now;
    if (d->pending.empty() || !d->writable) return;
    DatabaseJob job;
    job.stats.assign(d->pending.begin(), d->pending.end());
    d->pending.clear();
    push(d, std::move(job));
}

// Returns a copy, since the writer may replace the list at any moment. The queue outlives
// database_close, so the last list can still be read then.
std::vector<TopPlayer> database_top(const Database* d) {
    if (!d->queue) return {};
    std::lock_guard<std::mutex> hold(d->queue->lock);
    return d->queue->top;
}
