/*
 * Adds the host's side to a running game: bans and a lock at the door, chat commands and mutes,
 * welcome lines, player statistics and settings that can be reloaded. hosting_start attaches it
 * through the game's hooks and the connection's gate, and hosting_stop detaches it again.
 * Statistics are read from the packets waiting in the outbox, so the code that makes a kill or an
 * edit needs no call into here. What is known about each connection sits in a record reached
 * through hosting_slot, and hosting_tick does the periodic work once hosting has started.
 */
#include "server/hosting.h"

#include "base/paths.h"

#include "base/log.h"
#include "server/commands.h"
#include "server/config_file.h"
#include "server/outbox.h"
#include "server/server.h"
#include "sim/block_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr double PLAYED_STEP = 1.0; // time played is counted this often

Server* server_of(void* user) { return static_cast<Server*>(user); }

// True keeps the line from being relayed. Commands are looked at before the mute, so a muted
// player can still run them. Reading text[0] relies on the hook's promise that the line is not
// empty.
bool chat_hook(void* user, Game*, int id, const std::string& text, bool, double now) {
    Server* server = server_of(user);
    if (text[0] == '/') {
        commands_run(server, id, text, now);
        return true;
    }
    if (hosting_slot(server, id).muted) {
        hosting_tell(&server->game, id, "You are muted: nobody reads what you say");
        return true;
    }
    return false;
}

// Joined and not a bot: the test for who gets database statistics. It also checks the range, so
// ids taken straight from packets may be passed in.
bool human(const Game* game, int id) {
    if (id < 0 || id >= GAME_MAX_SLOTS) return false;
    const Slot& s = game->slots[id];
    return s.phase == SLOT_JOINED && !s.bot;
}

// Adds n to one statistic, chosen by a pointer to member, under the player's current name. The
// change starts out empty, so the other statistics stay as they are.
void count(Server* server, int id, int64_t PlayerStats::*field, int64_t n) {
    if (!human(&server->game, id) || n <= 0) return;
    PlayerStats change;
    change.*field = n;
    database_add_stats(&server->hosting.database, server->game.slots[id].name, change);
}

// The death and the kill are judged separately: a fall or a suicide costs the victim a death and
// ends its streak, but credits nobody. The slot records count bots too; only the database totals
// leave them out, through count.
void on_kill(Server* server, const PacketKillAction& k) {
    Game* game = &server->game;
    if (k.victim_id < GAME_MAX_SLOTS && game->slots[k.victim_id].phase == SLOT_JOINED) {
        HostSlot& v = hosting_slot(server, k.victim_id);
        v.deaths++;
        v.streak = 0;
        count(server, k.victim_id, &PlayerStats::deaths, 1);
    }
    // The range check on killer_id has to be part of this test, since the next line uses the id as
    // an index.
    bool kill = k.kind <= KILL_GRENADE && k.killer_id != k.victim_id && k.killer_id < GAME_MAX_SLOTS;
    if (!kill || game->slots[k.killer_id].phase != SLOT_JOINED) return;
    HostSlot& h = hosting_slot(server, k.killer_id);
    h.kills++;
    h.streak++;
    h.best_streak = std::max(h.best_streak, h.streak);
    count(server, k.killer_id, &PlayerStats::kills, 1);
}

// Block edits count for their player, but not when a joining player receives
// the edits it missed: those go to it alone, and it is not their author.
void on_edit(Server* server, const OutMessage& m, const uint8_t* bytes) {
    uint8_t author = bytes[1];
    // With author 3, an edit addressed to slot 7 alone is skipped, while one addressed to slot 3
    // alone still counts, as happens when the author is the only player in the game.
    if (author >= GAME_MAX_SLOTS || (m.to.count() == 1 && !m.to.test(author))) return;
    if (bytes[0] == PacketBlockAction::ID) {
        PacketBlockAction a;
        if (!packet_decode(bytes + 1, m.length - 1, &a)) return;
        if (a.action == BLOCK_ACTION_BUILD) count(server, author, &PlayerStats::blocks_built, 1);
        else count(server, author, &PlayerStats::blocks_removed, 1);
    } else {
        PacketBlockLine l;
        if (!packet_decode(bytes + 1, m.length - 1, &l)) return;
        // A line is credited by the cells it covers, not as one edit; only the number is wanted,
        // so no array is passed for the cells.
        int cells = block_line({l.start_x, l.start_y, l.start_z}, {l.end_x, l.end_y, l.end_z}, nullptr);
        count(server, author, &PlayerStats::blocks_built, cells);
    }
}

// What happened, read from what is about to go out: kills, captures, block
// edits and a won round, whichever module made them.
void shipping_hook(void* user, const Game* game) {
    Server* server = server_of(user);
    const Outbox& out = game->outbox;
    for (const OutMessage& m : out.messages) {
        // Disconnects carry no packet, and a message needs an id byte and at least one byte of
        // payload for the reads below.
        if (m.disconnect_code || m.length < 2) continue;
        const uint8_t* bytes = out.bytes.data() + m.offset;
        const uint8_t* payload = bytes + 1;
        const size_t n = m.length - 1;
        switch (bytes[0]) {
        case PacketKillAction::ID: {
            PacketKillAction k;
            if (packet_decode(payload, n, &k)) on_kill(server, k);
            break;
        }
        case PacketIntelCapture::ID: {
            PacketIntelCapture c;
            if (!packet_decode(payload, n, &c)) break;
            count(server, c.player_id, &PlayerStats::captures, 1);
            // Only noted here: ending the round could queue messages into the outbox this loop is
            // walking. hosting_tick acts on it.
            if (c.winning) server->hosting.round_over = true;
            break;
        }
        case PacketTerritoryCapture::ID: {
            PacketTerritoryCapture c;
            if (packet_decode(payload, n, &c) && c.winning) server->hosting.round_over = true;
            break;
        }
        case PacketBlockAction::ID:
        case PacketBlockLine::ID: on_edit(server, m, bytes); break;
        default: break;
        }
    }
}

// Returns 0 to let the peer in, otherwise the disconnect code, with the reason in why. Bans are
// checked before the lock, so a banned address is told of its ban even while the server is locked.
uint32_t gate(Server* server, const std::string& address, std::string* why) {
    Hosting& h = server->hosting;
    if (const BanRecord* ban = database_banned(&h.database, address, hosting_wall_clock())) {
        const double now = hosting_wall_clock();
        const std::string span =
            ban->until > 0 ? "for " + hosting_minutes_text((ban->until - now) / 60) + " more" : std::string("for ever");
        *why = "banned (" + ban->reason + ") by " + ban->by + " " + span;
        return DISCONNECT_BANNED;
    }
    if (h.locked) {
        *why = "the server is locked";
        return DISCONNECT_CONNECTION_LIMIT;
    }
    return 0;
}

// Greets once per connection: a map change keeps the slot's serial and so its record, and the
// player who spawns again is not greeted twice. This also starts the clock for time played.
void welcome(Server* server, int id, double now) {
    HostSlot& h = hosting_slot(server, id);
    if (h.welcomed) return;
    h.welcomed = true;
    h.counted_until = now;
    for (const std::string& line : server->hosting.options.welcome) hosting_tell(&server->game, id, line);
}

void count_time_played(Server* server, double now) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        if (!human(&server->game, id)) continue;
        HostSlot& h = hosting_slot(server, id);
        if (!h.welcomed || now - h.counted_until < PLAYED_STEP) continue;
        PlayerStats change;
        // The whole time elapsed is credited, not PLAYED_STEP, so a late tick loses nothing: 1.3
        // seconds since the last count adds 1.3.
        change.seconds_played = now - h.counted_until;
        h.counted_until = now;
        database_add_stats(&server->hosting.database, server->game.slots[id].name, change);
    }
}

// What a running server takes from the settings; the rest needs a restart.
// The time and capture limits change only when the file changed them, so a
// reload keeps what an admin set meanwhile.
void take_settings(Server* server, const ServerOptions& o, bool first, double now) {
    Hosting& h = server->hosting;
    Game& game = server->game;
    if (first || o.time_limit != h.options.time_limit) {
        h.rotation.time_limit = o.time_limit * 60.0;
        // The limit is in minutes and runs from the start of the map. With a map started at 100, a
        // limit of 20 gives 1300; if it is already 2000, the end becomes 2000 rather than a moment
        // in the past. 0 means no end.
        h.rotation.ends_at = o.time_limit > 0 ? std::max(now, h.rotation.map_started + h.rotation.time_limit) : 0;
    }
    if (first || o.cap_limit != h.options.cap_limit) {
        game.config.capture_limit = uint8_t(o.cap_limit);
        game.ctf.capture_limit = uint8_t(o.cap_limit);
    }
    // Must come after the comparisons above, which need the previous options to see what the file
    // changed.
    h.options = o;
    h.rotation.entries = o.rotation;
    h.rotation.mode = o.mode;
    game.config.log_chat = o.log_chat;
    game.config.server_name = o.name;
    server->bots.skill = o.bot_skill;
    // Each bot holds its own copy of the skill, so those already playing are updated as well.
    for (Bot& b : server->bots.bots) b.skill = o.bot_skill;
}

} // namespace

// Whole numbers are shown without decimals: 1 gives "1 minute", 5 gives "5 minutes", 1.5 gives
// "1.50 minutes".
std::string hosting_minutes_text(double minutes) {
    char text[40];
    if (minutes == std::floor(minutes))
        std::snprintf(text, sizeof text, "%.0f minute%s", minutes, minutes == 1 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%.2f minutes", minutes);
    return text;
}

// Seconds since the system clock's epoch, used for ban times because they must still mean
// something after a restart. Not to be mixed with the now passed around here, which is on the
// server's own clock.
double hosting_wall_clock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

const char* role_name(Role role) {
    switch (role) {
    case ROLE_ADMIN: return "admin";
    case ROLE_MODERATOR: return "moderator";
    default: return "player";
    }
}

bool hosting_start(Server* server, const ServerOptions& options, const std::vector<std::string>& command_line,
                   std::string* error) {
    Hosting& h = server->hosting;
    double now = server_clock();
    h.command_line = command_line;
    // Set before take_settings, which works out the end of the map from it.
    h.rotation.map_started = now;
    take_settings(server, options, true, now);
    if (!database_open(&h.database, server_database_path(options, paths_server(paths_probe())), options.new_database, error)) return false;
    // Hooks and gate go in only once the database is open, since they use it; a failed start
    // leaves them unset. They keep the server's address, so it must not move while hosting runs.
    server->game.hooks.user = server;
    server->game.hooks.chat = chat_hook;
    server->game.hooks.shipping = shipping_hook;
    server->connection.gate = [server](const std::string& address, std::string* why) {
        return gate(server, address, why);
    };
    h.started = true;
    return true;
}

void hosting_stop(Server* server) {
    Hosting& h = server->hosting;
    if (!h.started) return;
    // Gate and hooks are removed before the database closes, so neither can reach it afterwards. A
    // second call does nothing.
    server->connection.gate = nullptr;
    server->game.hooks = GameHooks{};
    database_close(&h.database);
    h.started = false;
}

void hosting_tick(Server* server, double now) {
    Hosting& h = server->hosting;
    if (!h.started) return;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = server->game.slots[id];
        if (s.phase == SLOT_FREE) continue;
        hosting_slot(server, id); // a new connection's record, while its address can be read
        if (s.phase == SLOT_JOINED) welcome(server, id, now);
    }
    count_time_played(server, now);
    votes_tick(server, now);
    if (h.round_over) {
        h.round_over = false;
        rotation_round_over(server, "The round is won", true, now);
    }
    rotation_tick(server, now);
    database_tick(&h.database, now);
}

// The record for the connection now in the slot. A serial that differs means another connection
// took the slot, so the old role, mute and counts are wiped before anyone reads them. Go through
// this rather than the array, and only with an id in range.
HostSlot& hosting_slot(Server* server, int id) {
    HostSlot& h = server->hosting.slots[id];
    const Slot& s = server->game.slots[id];
    if (h.serial != s.serial) {
        h = HostSlot{};
        h.serial = s.serial;
        h.address = connection_address(&server->connection, id);
    }
    return h;
}

Role hosting_role(Server* server, int id) { return hosting_slot(server, id).role; }

void hosting_tell(Game* game, int id, const std::string& text) {
    if (id < 0 || id >= GAME_MAX_SLOTS || game->slots[id].phase == SLOT_FREE) return;
    outbox_put(game, outbox_one(id), PacketChatMessage{uint8_t(id), CHAT_KIND_SYSTEM, text_clean(text, CHAT_TEXT_MAX)});
}

// One packet per player rather than one for all, because each carries its receiver's own id.
void hosting_tell_all(Game* game, const std::string& text) {
    PlayerMask in = game_in_game(game);
    for (int id = 0; id < GAME_MAX_SLOTS; id++)
        if (in.test(size_t(id))) hosting_tell(game, id, text);
}

void hosting_announce(Game* game, uint8_t kind, const std::string& text) {
    PlayerMask in = game_in_game(game);
    for (int id = 0; id < GAME_MAX_SLOTS; id++)
        if (in.test(size_t(id)))
            outbox_put(game, outbox_one(id), PacketChatMessage{uint8_t(id), kind, text_clean(text, CHAT_TEXT_MAX)});
}

// Kicks the player, and with ban set first records its address, so that the gate refuses it when
// it returns. Minutes of 0 or less ban for ever, stored as until = 0; 30 minutes gives since +
// 1800. Without a known address there is nothing to record and only the kick happens.
void hosting_ban(Server* server, int id, bool ban, double minutes, const std::string& reason, const std::string& by,
                 double now) {
    Game* game = &server->game;
    HostSlot& h = hosting_slot(server, id);
    const std::string name = game->slots[id].name;
    if (ban && !h.address.empty()) {
        BanRecord b;
        b.address = h.address;
        b.name = name;
        b.reason = reason;
        b.by = by;
        b.since = hosting_wall_clock();
        b.until = minutes > 0 ? b.since + minutes * 60 : 0;
        database_ban(&server->hosting.database, b);
        const std::string span = minutes > 0 ? "for " + hosting_minutes_text(minutes) : std::string("for ever");
        log_info("banned %s (\"%s\") %s by %s: %s", b.address.c_str(), name.c_str(), span.c_str(), by.c_str(),
                 reason.c_str());
    }
    // The whole reason in the chat; the kick's own reason is what a client keeps (16 characters).
    hosting_tell(game, id, std::string(ban ? "You are banned" : "You are kicked") + " by " + by + ": " + reason);
    game_kick(game, id, (std::string(ban ? "Banned: " : "Kicked: ") + reason).c_str(), now);
}

// Builds a complete new set of options and applies it only when both file and command line parse,
// so a mistake in the file leaves the running settings alone.
bool hosting_reload(Server* server, std::string* error) {
    Hosting& h = server->hosting;
    if (h.options.config_path.empty()) {
        *error = "this server was started without --config";
        return false;
    }
    ServerOptions fresh;
    if (!config_file_load(h.options.config_path, &fresh, error)) return false;
    // The command line is parsed over the file's values, so it wins as it does for any setting
    // given in both. The first entry stands where a program's own name is expected.
    std::vector<const char*> argv = {"pitchmoor-server"};
    for (const std::string& a : h.command_line) argv.push_back(a.c_str());
    if (!server_options_parse(int(argv.size()), argv.data(), &fresh, error)) return false;
    // A reference to the options in force, so the comparison has to come before take_settings
    // overwrites them.
    const ServerOptions& old = h.options;
    if (fresh.port != old.port || fresh.bind != old.bind || fresh.http_port != old.http_port ||
        fresh.max_players != old.max_players || fresh.lan != old.lan || fresh.database != old.database)
        log_info("reload: port, bind, http, max_players, no_lan and database take effect at the next start");
    take_settings(server, fresh, false, server_clock());
    log_info("reloaded %s", fresh.config_path.c_str());
    return true;
}
