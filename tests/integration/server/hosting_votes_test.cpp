// Votes to kick, bans and their lifting through real clients against the real
// program: address bans are seen per client, since each one sends from its
// own loopback address.
#include "hosting_fixture.h"

#include <thread>

namespace {

class Votes : public HostedServer {};

// Follows one vote from start to ban: who may start, answer and see it, then the kick, the refusal
// of the address and the lines in the server's log.
TEST_F(Votes, APassedVoteKicksAndBansTheTargetWhoIsRefusedWhenComingBack) {
    ASSERT_TRUE(server.start({"--generate", "3", "--votekick-ban-minutes", "10"})) << server.output;
    // The order of joining matters: it makes Sam #0, Val #1 and Tom #2, the numbers the log lines
    // below contain.
    Player starter = join("127.0.0.2", "Sam");
    Player voter = join("127.0.0.3", "Val");
    Player target = join("127.0.0.4", "Tom");

    EXPECT_TRUE(ask(starter, "/y", "no vote to answer"));
    // The first word names the target and the rest is the reason, which comes back in the chat
    // line and later in the logged refusal.
    say(starter, "/votekick Tom spawn camping");
    for (const Player* p : {&starter, &voter, &target})
        EXPECT_TRUE(heard(*p, CHAT_KIND_BIG_YELLOW_BEEP, "Vote: kick Tom?")) << p->name;
    EXPECT_TRUE(replied(voter, "Sam started a vote to kick Tom (spawn camping)"));
    EXPECT_TRUE(ask(starter, "/votekick Val again", "A vote is running already"));
    // Neither the starter nor the target may answer. That leaves Val alone, which is why her
    // single /y decides the vote.
    EXPECT_TRUE(ask(starter, "/y", "cannot answer"));
    EXPECT_TRUE(ask(target, "/n", "cannot answer"));
    say(voter, "/y");
    EXPECT_TRUE(heard(starter, CHAT_KIND_BIG_RED_BEEP, "Vote passed: Tom is kicked"));
    // The disconnect code can be compared only once the disconnect has arrived.
    ASSERT_TRUE(target.client->wait_disconnect());
    // A vote ends the connection with code 10, while a banned address that connects again gets 1.
    EXPECT_EQ(target.client->disconnect_code, 10u);

    EXPECT_EQ(refusal("127.0.0.4"), 1u) << "Banned";
    EXPECT_EQ(refusal("127.0.0.5"), 0u) << "another address is not";
    // The log gives the operator numbers and addresses; the chat line above names the players
    // only.
    EXPECT_TRUE(server.wait_for("vote: player #0 \"Sam\" (127.0.0.2) started a vote to kick #2 \"Tom\" (127.0.0.4)", 5));
    EXPECT_TRUE(server.wait_for("vote: player #1 \"Val\" says yes", 5));
    EXPECT_TRUE(server.wait_for("vote to kick \"Tom\" (127.0.0.4) passed", 5));
    EXPECT_TRUE(server.wait_for("refused 127.0.0.4: banned (Vote: spawn camping)", 5));
}

TEST_F(Votes, AVoteNobodyAnswersFailsWhenItsTimeRunsOut) {
    // The time is cut to a second and a half so the vote runs out during the test; the wait of
    // five seconds below leaves ample room for it.
    ASSERT_TRUE(server.start({"--generate", "3", "--vote-seconds", "1.5"})) << server.output;
    Player starter = join("127.0.0.2", "Sam");
    Player other = join("127.0.0.3", "Val");
    Player target = join("127.0.0.4", "Tom");
    // The target is given by number here and not by name. Tom joined third, and counting starts at
    // 0.
    say(starter, "/votekick #2 rude");
    ASSERT_TRUE(heard(target, CHAT_KIND_BIG_YELLOW_BEEP, "Vote: kick Tom?"));
    EXPECT_TRUE(heard(other, CHAT_KIND_BIG_WHITE, "Vote failed: Tom stays", nullptr, 5.0));
    EXPECT_TRUE(replied(other, "failed: time ran out"));
    // A failed vote must leave its target connected.
    EXPECT_FALSE(target.client->disconnected);
    EXPECT_TRUE(server.wait_for("vote to kick \"Tom\" (127.0.0.4) failed: time ran out", 5));
    // The next vote may start; its starter cancels it.
    say(starter, "/votekick Tom rude");
    ASSERT_TRUE(heard(other, CHAT_KIND_BIG_YELLOW_BEEP, "Vote: kick Tom?"));
    // Val is neither the starter nor an admin, so the vote must survive her attempt and still be
    // there for Sam to cancel.
    EXPECT_TRUE(ask(other, "/cancel", "Only the starter of a vote or an admin"));
    say(starter, "/cancel");
    EXPECT_TRUE(heard(other, CHAT_KIND_BIG_WHITE, "Vote cancelled"));
    EXPECT_TRUE(server.wait_for("vote to kick \"Tom\" cancelled by player #0 \"Sam\"", 5));
}

TEST_F(Votes, ATargetWhoLeavesDuringTheVoteIsBannedAnyway) {
    ASSERT_TRUE(server.start({"--generate", "3"})) << server.output;
    Player starter = join("127.0.0.2", "Sam");
    Player other = join("127.0.0.3", "Val");
    Player target = join("127.0.0.4", "Tom");
    say(starter, "/votekick Tom griefing");
    ASSERT_TRUE(heard(target, CHAT_KIND_BIG_YELLOW_BEEP, "Vote: kick Tom?"));
    // Nobody has answered yet. The target's leaving alone makes the vote pass, so going away early
    // is no way around the ban.
    target.client->disconnect();
    EXPECT_TRUE(heard(other, CHAT_KIND_BIG_RED_BEEP, "Vote passed: Tom is kicked"));
    EXPECT_EQ(refusal("127.0.0.4"), 1u);
}

class Bans : public HostedServer {};

// Three runs on one database: the first bans, the second finds the ban and lifts it, the third
// must find none.
TEST_F(Bans, ABanOutlivesARestartOnTheSameDatabaseUntilItIsLifted) {
    std::string config = write_config("admin_passwords = [\"boss\"]\n");
    // The database's default place is beside the configuration file.
    std::vector<std::string> args = {"--config", config, "--generate", "3"};
    ASSERT_TRUE(server.start(args)) << server.output;
    Player admin = join("127.0.0.2", "Ada");
    Player cheat = join("127.0.0.3", "Chet");
    ASSERT_TRUE(ask(admin, "/login boss", "logged in as admin"));
    // The player is called Chet, so names are matched without regard to case. The ban also throws
    // him out, which the next line waits for.
    ASSERT_TRUE(ask(admin, "/ban chet aimbot", "Chet #1 is banned for ever"));
    ASSERT_TRUE(cheat.client->wait_disconnect());
    EXPECT_EQ(refusal("127.0.0.3"), 1u);
    clients.clear();
    ASSERT_EQ(server.stop(), 0);
    // No --database was given, so the path printed here proves the default place.
    EXPECT_NE(server.output.find("database " + server.scratch + "/pitchmoor-server.sqlite"), std::string::npos)
        << server.output;

    server.output.clear();
    ASSERT_TRUE(server.start(args)) << server.output;
    EXPECT_NE(server.output.find("1 bans in force"), std::string::npos) << server.output;
    EXPECT_EQ(refusal("127.0.0.3"), 1u) << "still banned after the restart";
    Player again = join("127.0.0.2", "Ada");
    ASSERT_TRUE(ask(again, "/login boss", "logged in as admin"));
    // Chet is not connected in this run, so the ban is named by its address.
    ASSERT_TRUE(ask(again, "/unban 127.0.0.3", "The ban on 127.0.0.3 is lifted"));
    EXPECT_EQ(refusal("127.0.0.3"), 0u);
    clients.clear();
    ASSERT_EQ(server.stop(), 0);

    // The lifting was written too.
    server.output.clear();
    ASSERT_TRUE(server.start(args)) << server.output;
    // The count comes from what was loaded at the start, so it shows that the lifted ban is gone
    // from the file and not only from the second run's memory.
    EXPECT_NE(server.output.find("0 bans in force"), std::string::npos) << server.output;
    EXPECT_EQ(refusal("127.0.0.3"), 0u);
}

TEST_F(Bans, ATempbanEndsByItself) {
    // Logging in with this password gives the moderator's role, which is enough for a temporary
    // ban.
    std::string config = write_config("moderator_passwords = [\"helper\"]\n");
    ASSERT_TRUE(server.start({"--config", config, "--generate", "3"})) << server.output;
    Player moderator = join("127.0.0.2", "Mo");
    // The returned Player is dropped, but the fixture keeps the client connected, and /tempban has
    // to find Tim by name.
    join("127.0.0.3", "Tim");
    ASSERT_TRUE(ask(moderator, "/login helper", "logged in as moderator"));
    // A twentieth of a minute: three seconds.
    ASSERT_TRUE(ask(moderator, "/tempban Tim 0.05 cool down", "Tim #1 is banned for 0.05 minutes"));
    EXPECT_EQ(refusal("127.0.0.3"), 1u);
    // 0.05 minutes are 3000 ms and the ban began before this sleep, so 3200 ms leave at least 200
    // ms to spare.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(refusal("127.0.0.3"), 0u) << "the ban is over";
}

} // namespace
