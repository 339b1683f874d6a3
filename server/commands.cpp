/*
 * Runs the slash commands that players type. commands_run cuts a line into a name and words, finds
 * the name in the COMMANDS table, compares the caller's role with the one the entry asks for, and
 * calls the entry's handler with a Call that carries the server, the line and the time. Handlers
 * read their arguments from left to right with an index that take_player moves past a player's
 * name, and take whatever follows as free text. They answer the caller through Call::reply and
 * leave the lasting work to the hosting, votes, rotation, bots and database functions.
 */
#include "server/commands.h"

#include "base/log.h"
#include "server/hosting.h"
#include "server/mode.h"
#include "server/server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr double MINUTES_MAX = 5256000; // ten years

// A word keeps its position as well as its text, so that Call::rest and take_player can cut a
// piece out of the line with the spacing the player typed.
struct Word {
    std::string text;
    size_t at; // where it starts in the line
};

// Declared ahead because the two types refer to each other: a Call points at its Command, and a
// Command's handler takes a Call.
struct Command;

// Everything a handler gets for one command. It lives on the stack of commands_run for that single
// call, so a handler must not keep a pointer to it.
struct Call {
    Server* server;
    Game* game;
    int id;
    // Word::at counts from the start of this string, so the line must stay exactly as it was when
    // it was split.
    std::string line;
    std::vector<Word> words; // the arguments, after the command's name
    double now;
    const Command* command;

    void reply(const std::string& text) const { hosting_tell(game, id, text); }
    // The line from argument i on, as typed.
    std::string rest(size_t i) const { return i < words.size() ? line.substr(words[i].at) : std::string(); }
    const std::string& name() const { return game->slots[id].name; }
};

// One row of the command table. commands_run checks the role before it calls run, so the handlers
// do not check the caller's role for the command again.
struct Command {
    const char* name;
    Role role;
    const char* usage; // the arguments
    const char* what;
    void (*run)(Call& call);
};

// Declared here because the handlers call it, while its definition needs usage_of further down.
void usage(const Call& c);

// Works byte by byte. The cast to unsigned char matters because std::tolower is undefined for
// negative values, which a plain char above 127 may give.
std::string lower(std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Splits at spaces only, a run of them counting as one gap. For "/pm bob  hi there" with from = 3
// the words are "bob" at 4, "hi" at 9 and "there" at 12.
std::vector<Word> split(const std::string& line, size_t from) {
    std::vector<Word> words;
    size_t i = from;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        // Spaces at the end of the line bring i here; without this stop an empty word would be
        // added.
        if (i == line.size()) break;
        size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        words.push_back({line.substr(i, end - i), i});
        i = end;
    }
    return words;
}

// Reads a whole number in low..high, both ends included. On failure *out keeps its value.
bool parse_whole(const std::string& text, long low, long high, long* out) {
    // strtol alone would skip leading spaces and take a sign; asking for a digit first refuses
    // "-1" and "+5".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // errno catches a number too large for long, and *end catches anything after the digits, so
    // "12x" is refused rather than read as 12.
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Minutes may be a fraction ("0.5" is half a minute).
bool parse_minutes(const std::string& text, double* out) {
    // A digit or a dot must come first, which keeps out signs as well as the words "inf" and "nan"
    // that strtod would accept.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Zero is refused, so a caller may use 0 minutes to mean that no time was given, as cmd_ban
    // does.
    if (errno || *end || !std::isfinite(v) || v <= 0 || v > MINUTES_MAX) return false;
    *out = v;
    return true;
}

// inet_pton with AF_INET takes only four decimal numbers with dots between them, so host names,
// shortened forms and IPv6 addresses do not count as addresses here.
bool is_address(const std::string& text) {
    in_addr a;
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string minutes_text(double minutes) { return hosting_minutes_text(minutes); }

// The player named from argument *at on: "#ID", or the longest run of words
// that is a joined player's name. Moves *at past it; -1 (with a reply) when
// there is none.
int take_player(const Call& c, size_t* at) {
    // This is the one way to -1 without a reply, so the commands check that they have a word
    // before they call.
    if (*at >= c.words.size()) return -1;
    const std::string& first = c.words[*at].text;
    // A lone "#" is tried as a name below, but a longer word that starts with # is only ever read
    // as a number and does not fall back to names.
    if (first.size() > 1 && first[0] == '#') {
        long id = -1;
        // parse_whole bounds the id before it is used as an index. Any slot that is not free will
        // do here, while the search by name below wants a player who has joined.
        if (parse_whole(first.substr(1), 0, GAME_MAX_SLOTS - 1, &id) && c.game->slots[id].phase != SLOT_FREE) {
            (*at)++;
            return int(id);
        }
        c.reply("There is no player " + first);
        return -1;
    }
    // Names may contain spaces, so the longest run is tried first and shortened word by word. With
    // players "Big" and "Big Bob", the words "Big Bob spamming" fail as a whole, then match "Big
    // Bob", which leaves "spamming" as the reason.
    for (size_t end = c.words.size(); end > *at; end--) {
        size_t from = c.words[*at].at;
        size_t to = c.words[end - 1].at + c.words[end - 1].text.size();
        // Cut from the line as typed, not joined from the words, so two spaces inside a name must
        // be typed as two.
        const std::string wanted = lower(c.line.substr(from, to - from));
        for (int id = 0; id < GAME_MAX_SLOTS; id++) {
            const Slot& s = c.game->slots[id];
            // Case is ignored. If several players match the same text, the one in the lowest slot
            // is taken; #ID reaches the others.
            if (s.phase == SLOT_JOINED && lower(s.name) == wanted) {
                *at = end;
                return id;
            }
        }
    }
    c.reply("There is no player named " + first + " (#ID names one by number)");
    return -1;
}

std::string who(const Game* game, int id) { return game->slots[id].name + " #" + std::to_string(id); }

// take_player for a command that acts against a player: one who holds a
// higher role than the caller's is refused (a moderator does not kick an admin).
int take_lower_player(const Call& c, size_t* at) {
    int target = take_player(c, at);
    // An equal role passes, so moderators can act on each other and on themselves. The test for -1
    // comes first because hosting_role needs a real slot.
    if (target < 0 || hosting_role(c.server, target) <= hosting_role(c.server, c.id)) return target;
    c.reply(who(c.game, target) + " holds a higher role than yours");
    return -1;
}

// --- Every player ---------------------------------------------------------

void cmd_help(Call& c);

void cmd_votekick(Call& c) {
    size_t at = 0;
    if (c.words.size() < 2) return usage(c);
    int target = take_player(c, &at);
    if (target < 0) return;
    std::string reason = c.rest(at);
    // The word count checked above does not prove that there is a reason: in "/votekick Big Bob"
    // the name may use up both words.
    if (reason.empty()) return usage(c);
    votes_start(c.server, c.id, target, reason, c.now);
}

void cmd_yes(Call& c) { votes_answer(c.server, c.id, true, c.now); }
void cmd_no(Call& c) { votes_answer(c.server, c.id, false, c.now); }
void cmd_cancel(Call& c) { votes_cancel(c.server, c.id, c.now); }

void cmd_ratio(Call& c) {
    size_t at = 0;
    int target = c.words.empty() ? c.id : take_player(c, &at);
    if (target < 0) return;
    // Without arguments at and the word count are both 0, so this only catches words left over
    // after a name.
    if (at < c.words.size()) return usage(c);
    const HostSlot& h = hosting_slot(c.server, target);
    char text[160];
    // With no deaths the ratio is the number of kills, which avoids a division by zero: 5 kills
    // and 0 deaths show as 5.00.
    double ratio = h.deaths > 0 ? double(h.kills) / h.deaths : double(h.kills);
    std::snprintf(text, sizeof text, "%s: %d kill%s, %d death%s, kill-death ratio %.2f", c.game->slots[target].name.c_str(),
                  h.kills, h.kills == 1 ? "" : "s", h.deaths, h.deaths == 1 ? "" : "s", ratio);
    c.reply(text);
}

// The square of the map as the players' overview names it: a letter per 64 columns of x, a digit per 64 of y.
std::string square(float x, float y) {
    // For x = 130 and y = 70 the column is 2 and the row 1, which reads "C2". The clamp keeps
    // positions at or past the edge within A to H and 1 to 8.
    int col = std::clamp(int(x / 64), 0, 7), row = std::clamp(int(y / 64), 0, 7);
    return std::string(1, char('A' + col)) + char('1' + row);
}

void cmd_intel(Call& c) {
    if (!c.words.empty()) return usage(c);
    if (c.game->mode->gamemode != PACKET_GAMEMODE_CTF) {
        c.reply("This map is played for territories: there is no intel");
        return;
    }
    const StateDataCtf& ctf = c.game->ctf;
    for (int team = 0; team < 2; team++) {
        std::string line = std::string("The ") + c.game->config.teams[team].name + " intel ";
        // Bit `team` of the flags says that this team's intel is being carried; then the carrier's
        // slot counts, otherwise the position does.
        if (ctf.intel_flags & (1u << team)) {
            // The carrier is checked against the slot count before it is used as an index.
            int carrier = ctf.intel[team].carrier;
            line += "is carried by " + (carrier < GAME_MAX_SLOTS ? c.game->slots[carrier].name : std::string("someone"));
        } else {
            const StateDataIntel& i = ctf.intel[team];
            char at[64];
            std::snprintf(at, sizeof at, " (%d, %d, %d)", int(i.x), int(i.y), int(i.z));
            line += "lies in " + square(i.x, i.y) + at;
        }
        c.reply(line);
    }
}

void cmd_time(Call& c) {
    if (!c.words.empty()) return usage(c);
    double left = rotation_time_left(c.server->hosting.rotation, c.now);
    // A negative value stands for no limit, so 0 still counts as a limit that has run out.
    if (left < 0) {
        c.reply("This map has no time limit");
        return;
    }
    // Rounded up, so that 0:00 appears only when no time is left: 61.2 seconds become 62 and show
    // as 1:02.
    int s = int(std::ceil(left));
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d left on this map", s / 60, s % 60);
    c.reply(text);
}

void cmd_ping(Call& c) {
    size_t at = 0;
    int target = c.words.empty() ? c.id : take_player(c, &at);
    if (target < 0) return;
    if (at < c.words.size()) return usage(c);
    // A bot has no connection to measure, so it is answered before connection_ping is asked.
    if (c.game->slots[target].bot) {
        c.reply(c.game->slots[target].name + " is played by the server: no ping");
        return;
    }
    c.reply(c.game->slots[target].name + ": " + std::to_string(connection_ping(&c.server->connection, target)) +
            " ms round trip");
}

void cmd_streak(Call& c) {
    if (!c.words.empty()) return usage(c);
    const HostSlot& h = hosting_slot(c.server, c.id);
    c.reply("Kill streak: " + std::to_string(h.streak) + " now, " + std::to_string(h.best_streak) + " at best");
}

void cmd_admin(Call& c) {
    std::string message = c.rest(0);
    if (message.empty()) return usage(c);
    int reached = 0;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        // The sender is passed over even when an admin, so `reached` counts other admins only.
        if (id == c.id || c.game->slots[id].phase == SLOT_FREE || hosting_role(c.server, id) != ROLE_ADMIN) continue;
        hosting_tell(c.game, id, "To admins from " + who(c.game, c.id) + ": " + message);
        reached++;
    }
    // Logged whether or not an admin was reached; the reply below relies on this when nobody was.
    log_warn("message to the admins from player #%d \"%s\" (%s): %s", c.id, c.name().c_str(),
             hosting_slot(c.server, c.id).address.c_str(), message.c_str());
    c.reply(reached ? "Your message reached " + std::to_string(reached) + " admin" + (reached == 1 ? "" : "s")
                    : std::string("No admin is here; your message is in the server's log"));
}

void cmd_login(Call& c) {
    // The whole rest of the line is the password, so it may contain spaces, and spaces typed after
    // it count too.
    std::string password = c.rest(0);
    if (password.empty()) return usage(c);
    const ServerOptions& o = c.server->hosting.options;
    HostSlot& h = hosting_slot(c.server, c.id);
    // Entries older than the keeping time are dropped before the lookup, so an address whose time
    // has passed starts again from nothing. erase returns the next entry, which keeps the loop
    // valid while it removes.
    auto& failures = c.server->hosting.login_failures;
    for (auto it = failures.begin(); it != failures.end();)
        it = c.now - it->second.last > LOGIN_FAILURES_KEPT_SECONDS ? failures.erase(it) : std::next(it);
    // A refused attempt changes neither the count nor the time of the last failure, so trying
    // again during the wait does not make it longer.
    if (auto it = failures.find(h.address); it != failures.end() && it->second.count >= LOGIN_TRIES) {
        // Not even tried: the address used its tries, and a guess more would tell.
        c.reply("Too many wrong passwords from your address: try again in " +
                std::to_string(int(std::ceil(LOGIN_FAILURES_KEPT_SECONDS / 60))) + " minutes");
        return;
    }
    // The admin list is searched first, so a password found in both lists gives the higher role.
    Role role = ROLE_PLAYER;
    if (std::find(o.admin_passwords.begin(), o.admin_passwords.end(), password) != o.admin_passwords.end())
        role = ROLE_ADMIN;
    else if (std::find(o.moderator_passwords.begin(), o.moderator_passwords.end(), password) !=
             o.moderator_passwords.end())
        role = ROLE_MODERATOR;
    if (role != ROLE_PLAYER) {
        // max keeps an admin who enters a moderator password an admin.
        h.role = std::max(h.role, role);
        // A successful login clears the failures of the whole address, including those of other
        // players behind it.
        failures.erase(h.address);
        log_info("player #%d \"%s\" (%s) logged in as %s", c.id, c.name().c_str(), h.address.c_str(), role_name(role));
        c.reply(std::string("You are logged in as ") + role_name(h.role) + ": /help lists your commands");
        return;
    }
    // Counted by address, so a reconnection does not start the count again.
    Hosting::LoginFailures& f = failures[h.address];
    f.count++;
    f.last = c.now;
    log_warn("player #%d \"%s\" (%s): failed login %d of %d", c.id, c.name().c_str(), h.address.c_str(), f.count,
             LOGIN_TRIES);
    // The last try allowed ends in a kick, not a ban: the false argument asks for no ban. The
    // failure entry is not erased here, so the check above refuses this address until the entry
    // expires.
    if (f.count >= LOGIN_TRIES) {
        hosting_ban(c.server, c.id, false, 0, "Too many logins", "the server", c.now);
        return;
    }
    int left = LOGIN_TRIES - f.count;
    c.reply("Wrong password: " + std::to_string(left) + (left == 1 ? " try" : " tries") + " left before a kick");
}

void cmd_pm(Call& c) {
    size_t at = 0;
    if (c.words.size() < 2) return usage(c);
    int target = take_player(c, &at);
    if (target < 0) return;
    std::string message = c.rest(at);
    if (message.empty()) return usage(c);
    // Checked here because a private message does not pass through the ordinary chat, where a mute
    // would otherwise apply.
    if (hosting_slot(c.server, c.id).muted) {
        c.reply("You are muted: nobody reads what you say");
        return;
    }
    hosting_tell(c.game, target, "From " + who(c.game, c.id) + ": " + message);
    c.reply("To " + who(c.game, target) + ": " + message);
    // Private messages go to the log under the same setting as chat.
    if (c.game->config.log_chat)
        log_info("private message #%d %s to #%d %s: %s", c.id, c.name().c_str(), target,
                 c.game->slots[target].name.c_str(), message.c_str());
}

// --- Moderators -----------------------------------------------------------

void ban_player(Call& c, int target, double minutes, const std::string& reason, const std::string& span) {
    // The name is put together before hosting_ban, so that the messages below do not depend on
    // what the slot holds once the player is out.
    std::string name = who(c.game, target);
    // An empty address marks a player run by the server. There is nothing to ban then, so
    // hosting_ban is asked for a kick only and no ban is announced.
    bool bot = hosting_slot(c.server, target).address.empty();
    hosting_ban(c.server, target, !bot, minutes, reason, c.name(), c.now);
    if (bot) {
        c.reply(name + " is played by the server: kicked, not banned");
        return;
    }
    hosting_tell_all(c.game, name + " was banned " + span + " by " + c.name() + ": " + reason);
    c.reply(name + " is banned " + span);
}

void cmd_kick(Call& c) {
    size_t at = 0;
    if (c.words.size() < 2) return usage(c);
    int target = take_lower_player(c, &at);
    if (target < 0) return;
    std::string reason = c.rest(at);
    if (reason.empty()) return usage(c);
    // Taken before the kick for the same reason as in ban_player.
    std::string name = who(c.game, target);
    hosting_ban(c.server, target, false, 0, reason, c.name(), c.now);
    hosting_tell_all(c.game, name + " was kicked by " + c.name() + ": " + reason);
    c.reply(name + " is kicked");
}

// Shared by /mute and /unmute, which check for an argument first. Both use take_lower_player, so a
// moderator can neither mute an admin nor lift an admin's mute.
void mute(Call& c, bool on) {
    size_t at = 0;
    int target = take_lower_player(c, &at);
    if (target < 0) return;
    if (at < c.words.size()) return usage(c);
    hosting_slot(c.server, target).muted = on;
    hosting_tell(c.game, target, on ? "You are muted by " + c.name() : "You may speak again");
    c.reply(who(c.game, target) + (on ? " is muted" : " is no longer muted"));
}

void cmd_mute(Call& c) {
    if (c.words.empty()) return usage(c);
    mute(c, true);
}
void cmd_unmute(Call& c) {
    if (c.words.empty()) return usage(c);
    mute(c, false);
}

void cmd_tempban(Call& c) {
    size_t at = 0;
    if (c.words.size() < 3) return usage(c);
    int target = take_lower_player(c, &at);
    if (target < 0) return;
    double minutes = 0;
    // The name may have used up all the words, so the index is checked first. In "/tempban Big Bob
    // 30 spamming" the name takes words 0 and 1, word 2 gives 30 minutes, and the reason starts at
    // word 3.
    if (at >= c.words.size() || !parse_minutes(c.words[at].text, &minutes)) return usage(c);
    std::string reason = c.rest(at + 1);
    if (reason.empty()) return usage(c);
    ban_player(c, target, minutes, reason, "for " + minutes_text(minutes));
}

// --- Admins ---------------------------------------------------------------

void cmd_ban(Call& c) {
    if (c.words.size() < 2) return usage(c);
    size_t at = 0;
    int target = -1;
    std::string address;
    // An address is recognised before names are tried, so a player whose name looks like an
    // address has to be given as #ID.
    if (is_address(c.words[0].text)) {
        address = c.words[0].text;
        at = 1;
    } else {
        target = take_player(c, &at);
        if (target < 0) return;
    }
    double minutes = 0;
    // MINUTES is optional: if the word does not parse it stays in place as the start of the
    // reason. "/ban Bob 30 spam" bans for 30 minutes, "/ban Bob spam" for ever. A reason that
    // begins with a number therefore has that number taken as minutes.
    if (at < c.words.size() && parse_minutes(c.words[at].text, &minutes)) at++;
    std::string reason = c.rest(at);
    if (reason.empty()) return usage(c);
    const std::string span = minutes > 0 ? "for " + minutes_text(minutes) : std::string("for ever");
    if (target >= 0) return ban_player(c, target, minutes, reason, span);
    // An address: whoever plays from it goes, and nobody comes from it again.
    int kicked = 0;
    // Several players can share an address, so the loop goes through every slot instead of
    // stopping at the first match.
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        if (c.game->slots[id].phase == SLOT_FREE || hosting_slot(c.server, id).address != address) continue;
        hosting_ban(c.server, id, true, minutes, reason, c.name(), c.now);
        kicked++;
    }
    // When someone was kicked, the ban went through hosting_ban. With nobody playing from the
    // address there is no slot to pass to it, so the record is written to the database directly.
    if (kicked == 0) {
        BanRecord b;
        b.address = address;
        b.reason = reason;
        b.by = c.name();
        b.since = hosting_wall_clock();
        // Times in the record are wall-clock seconds, unlike c.now: 30 minutes end at since +
        // 1800. An end of 0 means that the ban does not run out.
        b.until = minutes > 0 ? b.since + minutes * 60 : 0;
        database_ban(&c.server->hosting.database, b);
        log_info("banned %s %s by %s: %s", address.c_str(), span.c_str(), c.name().c_str(), reason.c_str());
    }
    c.reply(address + " is banned " + span + (kicked ? " (" + std::to_string(kicked) + " kicked)" : std::string()));
}

void cmd_unban(Call& c) {
    if (c.words.size() != 1 || !is_address(c.words[0].text)) return usage(c);
    const std::string& address = c.words[0].text;
    int lifted = database_unban(&c.server->hosting.database, address);
    log_info("%s lifted %d ban%s on %s", c.name().c_str(), lifted, lifted == 1 ? "" : "s", address.c_str());
    c.reply(lifted ? "The ban on " + address + " is lifted" : "No ban on " + address + " is in force");
}

void cmd_say(Call& c) {
    std::string text = c.rest(0);
    if (text.empty()) return usage(c);
    hosting_tell_all(c.game, text);
}

void cmd_map(Call& c) {
    if (c.words.empty() || c.words.size() > 2) return usage(c);
    RotationEntry entry{c.words[0].text, c.words.size() == 2 ? c.words[1].text : ""};
    // The mode may be left out, which leaves it empty; a mode that was given must exist, and this
    // is checked before anything is switched.
    if (!entry.mode.empty() && !mode_named(entry.mode.c_str())) return usage(c);
    std::string error;
    if (!rotation_switch(c.server, entry, -1, c.now, &error)) c.reply("Cannot change the map: " + error);
}

void cmd_next(Call& c) {
    if (!c.words.empty()) return usage(c);
    std::string error;
    if (!rotation_next(c.server, c.now, &error)) c.reply(error);
}

void cmd_timelimit(Call& c) {
    long minutes = 0;
    // The upper bound of 10080 minutes is seven days; 0 is allowed and takes the limit away.
    if (c.words.size() != 1 || !parse_whole(c.words[0].text, 0, 10080, &minutes)) return usage(c);
    rotation_set_time_limit(&c.server->hosting.rotation, int(minutes), c.now);
    hosting_tell_all(c.game, minutes ? "This map ends in " + minutes_text(double(minutes))
                                     : std::string("This map has no time limit now"));
}

void cmd_caplimit(Call& c) {
    long n = 0;
    // The range 1 to 255 fits the uint8_t fields below, so the casts lose nothing, and 0 captures
    // cannot be set.
    if (c.words.size() != 1 || !parse_whole(c.words[0].text, 1, 255, &n)) return usage(c);
    // The limit is kept both in the configuration and in the state of the running CTF game; both
    // are set so that they agree.
    c.game->config.capture_limit = uint8_t(n);
    c.game->ctf.capture_limit = uint8_t(n);
    hosting_tell_all(c.game, std::to_string(n) + " captures win the round now");
}

void cmd_bots(Call& c) {
    long want = 0;
    if (c.words.size() != 1 || !parse_whole(c.words[0].text, 0, GAME_MAX_SLOTS, &want)) return usage(c);
    int have = 0;
    // Each comparison adds 0 or 1, so this counts the slots in use by bots.
    for (const Slot& s : c.game->slots) have += s.phase != SLOT_FREE && s.bot;
    if (want > have) {
        // bots_add may find room for fewer than asked, so its result is added rather than the
        // number wanted; the reply then reports the shortfall.
        int added = bots_add(&c.server->bots, c.game, int(want) - have, std::random_device{}(), c.now);
        have += added;
    }
    // Surplus bots go from the highest slot down. With bots in slots 3, 5 and 9 and two wanted,
    // the one in slot 9 is kicked and the loop ends. If bots were just added, have is at most want
    // and nothing is kicked.
    for (int id = GAME_MAX_SLOTS - 1; id >= 0 && have > want; id--) {
        if (c.game->slots[id].phase == SLOT_FREE || !c.game->slots[id].bot) continue;
        game_kick(c.game, id, "Bot removed", c.now);
        have--;
    }
    c.reply(std::to_string(have) + " bot" + (have == 1 ? "" : "s") + " playing" +
            (have < want ? " (no more free slots)" : ""));
}

void cmd_lock(Call& c) {
    if (!c.words.empty()) return usage(c);
    c.server->hosting.locked = true;
    c.reply("The server is locked: nobody new may join");
}

void cmd_unlock(Call& c) {
    if (!c.words.empty()) return usage(c);
    c.server->hosting.locked = false;
    c.reply("The server is open again");
}

void cmd_reload(Call& c) {
    if (!c.words.empty()) return usage(c);
    std::string error;
    if (hosting_reload(c.server, &error)) c.reply("The configuration is read again");
    else c.reply("Cannot reload: " + error);
}

// The order here is the order in which /help lists the commands. Names must be in lower case,
// because the typed name is lowered before it is compared, and unique, because the first match
// wins.
const Command COMMANDS[] = {
    {"help", ROLE_PLAYER, "", "the commands you may use", cmd_help},
    {"votekick", ROLE_PLAYER, "NAME|#ID REASON", "start a vote to kick a player", cmd_votekick},
    {"y", ROLE_PLAYER, "", "vote yes", cmd_yes},
    {"n", ROLE_PLAYER, "", "vote no", cmd_no},
    {"cancel", ROLE_PLAYER, "", "cancel your vote (admins: any vote)", cmd_cancel},
    {"ratio", ROLE_PLAYER, "[NAME]", "kills and deaths", cmd_ratio},
    {"intel", ROLE_PLAYER, "", "who holds which intel, or where it lies", cmd_intel},
    {"time", ROLE_PLAYER, "", "time left on this map", cmd_time},
    {"ping", ROLE_PLAYER, "[NAME]", "round-trip time", cmd_ping},
    {"streak", ROLE_PLAYER, "", "your kill streak now and at best", cmd_streak},
    {"admin", ROLE_PLAYER, "MESSAGE", "a message to the admins", cmd_admin},
    {"login", ROLE_PLAYER, "PASSWORD", "log in as moderator or admin", cmd_login},
    {"pm", ROLE_PLAYER, "NAME MESSAGE", "a private message", cmd_pm},
    {"kick", ROLE_MODERATOR, "NAME REASON", "kick a player", cmd_kick},
    {"mute", ROLE_MODERATOR, "NAME", "silence a player's chat", cmd_mute},
    {"unmute", ROLE_MODERATOR, "NAME", "let a player speak again", cmd_unmute},
    {"tempban", ROLE_MODERATOR, "NAME MINUTES REASON", "kick and ban a player for a while", cmd_tempban},
    {"ban", ROLE_ADMIN, "NAME|IP [MINUTES] REASON", "ban a player or an address; for ever without MINUTES",
     cmd_ban},
    {"unban", ROLE_ADMIN, "IP", "lift the bans on an address", cmd_unban},
    {"say", ROLE_ADMIN, "TEXT", "a message from the server to everyone", cmd_say},
    {"map", ROLE_ADMIN, "FILE.vxl|generate:SEED [ctf|tc]", "change the map now", cmd_map},
    {"next", ROLE_ADMIN, "", "go on to the next map of the rotation", cmd_next},
    {"timelimit", ROLE_ADMIN, "MINUTES", "time left on this map (0: none)", cmd_timelimit},
    {"caplimit", ROLE_ADMIN, "N", "captures that win a round", cmd_caplimit},
    {"bots", ROLE_ADMIN, "N", "how many bots play", cmd_bots},
    {"lock", ROLE_ADMIN, "", "refuse new players", cmd_lock},
    {"unlock", ROLE_ADMIN, "", "let new players join again", cmd_unlock},
    {"reload", ROLE_ADMIN, "", "read the configuration file again", cmd_reload},
};

// Commands players of other servers may expect that this one does not offer.
const char* const NOT_OFFERED[] = {"medkit", "airstrike", "squad"};

// The space is added only when there are arguments, so "lock" gives "/lock" and "unban" gives
// "/unban IP".
std::string usage_of(const Command& command) {
    std::string text = std::string("/") + command.name;
    if (*command.usage) text += std::string(" ") + command.usage;
    return text;
}

// Needs Call::command, which commands_run sets before it starts a handler.
void usage(const Call& c) { c.reply("Usage: " + usage_of(*c.command) + " (" + c.command->what + ")"); }

// Sends one message per command, and only for commands whose role the caller holds or exceeds.
void cmd_help(Call& c) {
    Role role = hosting_role(c.server, c.id);
    for (const Command& command : COMMANDS)
        if (command.role <= role) c.reply(usage_of(command) + " - " + command.what);
}

} // namespace

// The line must not be empty: its first character, the slash, is skipped without being looked at,
// and substr(1) throws on an empty string.
void commands_run(Server* server, int id, const std::string& line, double now) {
    Game* game = &server->game;
    size_t end = line.find(' ');
    // For "/KICK bob spam" the space is at 5, so four characters from position 1 are taken and
    // lowered to "kick". Without a space the name runs to the end of the line.
    const std::string name = lower(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
    // Splitting starts at the space after the name, or at the end of the line when there is none,
    // which gives an empty word list.
    Call call{server, game, id, line, split(line, end == std::string::npos ? line.size() : end), now, nullptr};
    for (const Command& command : COMMANDS) {
        if (name != command.name) continue;
        call.command = &command;
        Role role = hosting_role(server, id);
        if (role < command.role) {
            call.reply("/" + name + " is for " + (command.role == ROLE_ADMIN ? "admins" : "moderators and admins") +
                       ": log in with /login PASSWORD");
            return;
        }
        // Only commands above the player role are logged with their full line. /login is open to
        // every player, so a typed password is not written here.
        if (command.role > ROLE_PLAYER)
            log_info("%s #%d \"%s\" (%s): %s", role_name(role), id, game->slots[id].name.c_str(),
                     hosting_slot(server, id).address.c_str(), line.c_str());
        command.run(call);
        return;
    }
    // Reached only when the table has no such name, so a command that is added to COMMANDS takes
    // precedence over an entry left in this list.
    for (const char* missing : NOT_OFFERED) {
        if (name == missing) {
            call.reply("This server does not have /" + name);
            return;
        }
    }
    call.reply("Unknown command /" + text_clean(name, 32) + ": /help lists the commands you may use");
}
