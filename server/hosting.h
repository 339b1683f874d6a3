#pragma once
// What makes a game a server a community can host: roles (player, moderator,
// admin) and the chat commands (server/commands.h), votes to kick
// (server/votes.h), bans and per-name statistics in the database
// (server/database.h), the map rotation and its clock (server/rotation.h),
// the welcome lines, the lock, and the operator's status page. It hooks into
// the game (GameHooks: chat lines, the outbox before it is shipped) and the
// connection (its gate, for bans and the lock). Server loop only.

#include "server/database.h"
#include "server/game.h"
#include "server/options.h"
#include "server/rotation.h"
#include "server/votes.h"

#include <string>
#include <unordered_map>
#include <vector>

struct Server;

enum Role : uint8_t {
    ROLE_PLAYER = 0,
    ROLE_MODERATOR = 1,
    ROLE_ADMIN = 2,
};
constexpr int LOGIN_TRIES = 3; // failed logins before the kick
// An address's failed logins are forgotten this long after its last one: a
// guesser who reconnects gets no fresh tries before then.
constexpr double LOGIN_FAILURES_KEPT_SECONDS = 600;

// The host's record of one slot, for the connection of Slot::serial.
struct HostSlot {
    uint32_t serial = 0;
    Role role = ROLE_PLAYER;
    bool muted = false;
    bool welcomed = false;
    std::string address;        // numeric IPv4; empty for a bot
    // This connection's fighting, for /ratio and /streak.
    int kills = 0, deaths = 0, streak = 0, best_streak = 0;
    double counted_until = 0;   // time played is counted into the statistics up to here
};

struct Hosting {
    bool started = false;
    ServerOptions options;                  // as started, or as last reloaded
    std::vector<std::string> command_line;  // applied over the file again on /reload
    HostSlot slots[GAME_MAX_SLOTS];
    Database database;
    Vote vote;
    Rotation rotation;
    bool locked = false;
    bool round_over = false;                // a winning capture was shipped
    struct LoginFailures {
        int count = 0;
        double last = 0; // server clock
    };
    std::unordered_map<std::string, LoginFailures> login_failures; // by address
};

// Opens the database and wires the hooks; the game, the bots and the
// connection are ready. False with a message (a damaged database).
bool hosting_start(Server* server, const ServerOptions& options, const std::vector<std::string>& command_line,
                   std::string* error);
// Every pass of the loop, after the game's tick: records of new connections,
// welcome lines, time played, the vote, the rotation's clock, the database.
void hosting_tick(Server* server, double now);
// Finishes the database's writing.
void hosting_stop(Server* server);

// The record of slot id, fresh when the slot holds another connection than before.
HostSlot& hosting_slot(Server* server, int id);
Role hosting_role(Server* server, int id);
const char* role_name(Role role);

// System chat to slot id (kind 2 with its own id: from player 255 it would be taken for a disconnect reason).
void hosting_tell(Game* game, int id, const std::string& text);
// The same to everyone in the game.
void hosting_tell_all(Game* game, const std::string& text);
// A big message (CHAT_KIND_BIG_*) to everyone in the game.
void hosting_announce(Game* game, uint8_t kind, const std::string& text);

// Kicks slot id with reason, banning its address for minutes (0: for ever)
// when ban is set. `by` names who did it in the ban and the log.
void hosting_ban(Server* server, int id, bool ban, double minutes, const std::string& reason, const std::string& by,
                 double now);
// Re-reads the configuration file (applying the command line over it again)
// and takes what can change while running; false with a message.
bool hosting_reload(Server* server, std::string* error);

// Unix seconds.
double hosting_wall_clock();
// "5 minutes", "1 minute", "0.05 minutes".
std::string hosting_minutes_text(double minutes);
