#pragma once
// The chat commands: a chat line starting with '/' is a command, answered as
// system chat to its sender alone and never relayed. Every player may use
// /help, /votekick, /y, /n, /cancel, /ratio, /intel, /time, /ping, /streak,
// /admin, /login and /pm; moderators also /kick, /mute, /unmute and
// /tempban; admins everything, with /ban, /unban, /say, /map, /next,
// /timelimit, /caplimit, /bots, /lock, /unlock and /reload. A player is
// named by name (case does not matter; a name may hold blanks) or by #ID.
// Every command a moderator or admin uses is logged. Server loop only.

#include <string>

struct Server;

// Runs one command line (starting with '/') from joined slot id.
void commands_run(Server* server, int id, const std::string& line, double now);
