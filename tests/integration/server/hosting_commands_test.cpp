// The chat commands of a hosted server, from the role that may use them and
// from one that may not, through real clients against the real program.
#include "hosting_fixture.h"

namespace {

// Role passwords and welcome lines that the tests below repeat word for word. The four bots take
// #0 to #3, so the first person to join is #4 unless a test passes `--bots 0`.
const char* const CONFIG = R"(
name = "Hosted"
admin_passwords = ["boss"]
moderator_passwords = ["helper"]
welcome = ["Welcome to Hosted", "Be nice"]
bots = 4
)";

// Starts no server of its own: each test does so with `--bots 0`, which overrides the
// configuration's 4 and makes the first player #0.
class HostedCommands : public HostedServer {};

// `reply` is a part to be found anywhere in one system line, not the whole line.
struct Case {
    const char* command;
    const char* reply;
};

// Players: Pat (#4, a player), Mo (#5, a moderator), Ada (#6, an admin), and
// Vic (#7) and Val (#8) to be banned; the bots #0 to #3 to be kicked.
class RoleTable : public HostedServer {
  protected:
    void SetUp() override {
        std::string config = write_config(CONFIG);
        ASSERT_TRUE(server.start({"--config", config, "--generate", "3"})) << server.output;
        // The tables name people by number, so the order of these five joins fixes who #4 to #8
        // are. Each has an own address, so that a ban on Vic or Val leaves the others alone.
        players[0] = join("127.0.0.2", "Pat");
        players[1] = join("127.0.0.3", "Mo");
        players[2] = join("127.0.0.4", "Ada");
        vic = join("127.0.0.20", "Vic");
        val = join("127.0.0.21", "Val");
        // Waits for each answer, so both roles are in force before a test's first command.
        ASSERT_TRUE(ask(players[1], "/login helper", "logged in as moderator"));
        ASSERT_TRUE(ask(players[2], "/login boss", "logged in as admin"));
    }
    // Each command from `role` gets its reply; from the role below, the refusal.
    void run(int role, const std::vector<Case>& cases) {
        // Rows share one server and run in order, so a row may rely on an earlier one, as /unmute
        // does on /mute.
        for (const Case& c : cases) {
            // The refused try comes first and must change nothing: after Pat's "/kick #0
            // griefing", bot #0 must still be there for Mo to kick. Role 0 has no role below it.
            if (role > 0) {
                std::string refusal = role == 1 ? "is for moderators and admins" : "is for admins";
                EXPECT_TRUE(ask(players[role - 1], c.command, refusal)) << c.command << " from the role below";
            }
            EXPECT_TRUE(ask(players[role], c.command, c.reply)) << c.command << "\n" << server.output;
        }
    }
    // Indexed by role, as `run` expects: 0 player, 1 moderator, 2 admin.
    Player players[3], vic, val;
};

TEST_F(RoleTable, EveryPlayerCommand) {
    const Player& pat = players[0];
    EXPECT_TRUE(replied(pat, "Welcome to Hosted"));
    EXPECT_TRUE(replied(pat, "Be nice"));
    // Besides plain use, the rows cover names in another case ("mo", "ada"), a missing player, a
    // missing message and an unknown command.
    run(0, {
               {"/help", "/votekick NAME|#ID REASON"},
               {"/ratio", "Pat: 0 kills, 0 deaths"},
               {"/ratio mo", "Mo: 0 kills"},
               {"/intel", "intel"},
               {"/time", "no time limit"},
               {"/ping #5", " ms round trip"},
               {"/streak", "Kill streak: 0 now, 0 at best"},
               {"/admin someone digs at our base", "reached 1 admin"},
               {"/pm ada hello there", "To Ada #6: hello there"},
               {"/medkit", "does not have /medkit"},
               {"/airstrike", "does not have /airstrike"},
               {"/squad 2", "does not have /squad"},
               {"/frobnicate", "Unknown command /frobnicate"},
               {"/ratio Nobody", "no player named Nobody"},
               {"/pm Mo", "Usage: /pm NAME MESSAGE"},
           });
    // Both lines reached Ada while the table ran; they wait in her inbox, since a search removes
    // only the line it matches.
    EXPECT_TRUE(replied(players[2], "To admins from Pat #4: someone digs at our base"));
    EXPECT_TRUE(replied(players[2], "From Pat #4: hello there"));
    // /help lists only what this player may use.
    say(pat, "/help");
    // Asked afresh because the table's search took its matching line out of the inbox. The slash
    // matters: "/votekick" holds "kick" but not "/kick".
    EXPECT_FALSE(replied(pat, "/kick", nullptr, 1.0));
    // Commands are never relayed as chat.
    for (const Player& p : players)
        for (const auto& bytes : p.client->take_all(PacketChatMessage::ID, 0.2)) {
            PacketChatMessage m;
            ASSERT_TRUE(packet_from_bytes(bytes.data(), bytes.size(), &m));
            // System lines are exempt because replies may themselves name commands.
            EXPECT_FALSE(m.kind != CHAT_KIND_SYSTEM && !m.text.empty() && m.text[0] == '/') << m.text;
        }
}

TEST_F(RoleTable, EveryModeratorCommand) {
    // In the /unmute row Pat, muted just before, tries it himself and must get the role refusal,
    // so a mute does not swallow commands. The last four rows are turned down: no reason given, a
    // target of higher role (twice), and minutes that are no number.
    run(1, {
               {"/kick #0 griefing", "Bot Amber #0 is kicked"},
               {"/mute #4", "Pat #4 is muted"},
               {"/unmute #4", "Pat #4 is no longer muted"},
               {"/tempban vic 5 spawn killing", "Vic #7 is banned for 5 minutes"},
               {"/tempban #1 0.5 camping", "Bot Birch #1 is played by the server: kicked, not banned"},
               {"/kick #2", "Usage: /kick NAME REASON"},
               {"/kick Ada griefing", "Ada #6 holds a higher role than yours"},
               {"/mute #6", "Ada #6 holds a higher role than yours"},
               {"/tempban Val soon", "Usage: /tempban NAME MINUTES REASON"},
           });
    ASSERT_TRUE(vic.client->wait_disconnect());
    EXPECT_EQ(vic.client->disconnect_code, 10u) << "Kicked, with the reason before it";
    // Vic's own connection ended with the kick code; the ban shows only when his address connects
    // again.
    EXPECT_EQ(refusal("127.0.0.20"), 1u) << "Banned";
    EXPECT_TRUE(server.wait_for("moderator #5 \"Mo\" (127.0.0.3): /kick #0 griefing", 5));
}

TEST_F(RoleTable, EveryAdminCommand) {
    // Without a number /ban lasts for ever, with 30 it lasts 30 minutes. /lock is undone within
    // the table, so Val's later refusal can be told from a locked server's code 2.
    run(2, {
               {"/ban Val wall hacks", "Val #8 is banned for ever"},
               {"/ban 127.0.0.99 30 spam", "127.0.0.99 is banned for 30 minutes"},
               {"/unban 127.0.0.99", "The ban on 127.0.0.99 is lifted"},
               {"/unban 127.0.0.98", "No ban on 127.0.0.98"},
               {"/say Server restarts soon", "Server restarts soon"},
               {"/next", "no rotation"},
               {"/timelimit 5", "This map ends in 5 minutes"},
               {"/caplimit 3", "3 captures win"},
               {"/bots 2", "2 bots playing"},
               {"/lock", "locked"},
               {"/unlock", "open again"},
               {"/reload", "read again"},
               {"/map nowhere.vxl", "Cannot change the map: cannot read map file 'nowhere.vxl'"},
           });
    EXPECT_TRUE(replied(players[0], "Server restarts soon"));
    // The same question got "no time limit" in the players' table; /timelimit 5 has changed the
    // answer.
    EXPECT_TRUE(ask(players[0], "/time", "left on this map"));
    EXPECT_EQ(refusal("127.0.0.21"), 1u) << "Banned";
    EXPECT_TRUE(server.wait_for("refused 127.0.0.21: banned (wall hacks) by Ada for ever", 5));
    EXPECT_TRUE(server.wait_for("admin #6 \"Ada\" (127.0.0.4): /ban Val wall hacks", 5));
    // Checked after the waits above, so the output read by now reaches past Ada's login with that
    // password.
    EXPECT_EQ(server.output.find("boss"), std::string::npos) << "passwords stay out of the log";
}

TEST_F(HostedCommands, MutedPlayersAreNotHeardAndThreeWrongPasswordsKick) {
    std::string config = write_config(CONFIG);
    ASSERT_TRUE(server.start({"--config", config, "--bots", "0", "--generate", "3"})) << server.output;
    Player player = join("127.0.0.2", "Pat");
    Player moderator = join("127.0.0.3", "Mo");
    ASSERT_TRUE(ask(moderator, "/login helper", "logged in as moderator"));

    // Shows that Mo hears Pat at all; without it, the silence expected during the mute would prove
    // nothing.
    say(player, "hello all");
    EXPECT_TRUE(heard(moderator, CHAT_KIND_GLOBAL, "hello all"));
    ASSERT_TRUE(ask(moderator, "/mute Pat", "Pat #0 is muted"));
    EXPECT_TRUE(replied(player, "You are muted by Mo"));
    EXPECT_TRUE(ask(player, "still here", "You are muted"));
    EXPECT_FALSE(heard(moderator, CHAT_KIND_GLOBAL, "still here", nullptr, 1.0));
    ASSERT_TRUE(ask(moderator, "/unmute pat", "no longer muted"));
    say(player, "back again");
    EXPECT_TRUE(heard(moderator, CHAT_KIND_GLOBAL, "back again"));

    EXPECT_TRUE(ask(player, "/login guess", "2 tries left"));
    EXPECT_TRUE(ask(player, "/login guess2", "1 try left"));
    // Sent with `say`, since the third wrong password ends in a disconnect and not in a count of
    // tries left.
    say(player, "/login guess3");
    ASSERT_TRUE(player.client->wait_disconnect());
    EXPECT_EQ(player.client->disconnect_code, 10u) << "Kicked";
    EXPECT_TRUE(server.wait_for("failed login 3 of 3", 5));
    // A kick is no ban.
    EXPECT_EQ(refusal("127.0.0.2"), 0u);
    // But coming back brings no fresh tries, not even with the right password.
    Player again = join("127.0.0.2", "Pat");
    // Failed tries are counted by address and outlast the connection, so even the valid admin
    // password is turned down.
    EXPECT_TRUE(ask(again, "/login boss", "Too many wrong passwords from your address: try again in 10 minutes"));
}

TEST_F(HostedCommands, LockRefusesNewPlayersUntilUnlocked) {
    std::string config = write_config(CONFIG);
    ASSERT_TRUE(server.start({"--config", config, "--bots", "0", "--generate", "3"})) << server.output;
    Player admin = join("127.0.0.4", "Ada");
    ASSERT_TRUE(ask(admin, "/login boss", "logged in as admin"));
    ASSERT_TRUE(ask(admin, "/lock", "locked"));
    // Only newcomers are turned away: Ada stays connected and can lift the lock herself.
    EXPECT_EQ(refusal("127.0.0.5"), 2u) << "Connection limit";
    EXPECT_TRUE(server.wait_for("refused 127.0.0.5: the server is locked", 5));
    ASSERT_TRUE(ask(admin, "/unlock", "open again"));
    // The same address as before, so the lock alone accounts for the different result.
    EXPECT_EQ(refusal("127.0.0.5"), 0u);
}

} // namespace
