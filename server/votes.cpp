/*
 * Runs the vote to kick a player, one at a time, kept in the server's hosting state. votes_start
 * fills it in, votes_answer records a yes or no, and votes_tick decides whether it is over and
 * hands the outcome to finish, which announces it and carries out the kick or ban. The starter and
 * the target are remembered by slot number and serial together, because a slot can pass to someone
 * else while the vote runs. The number of yes needed is worked out anew from the players present
 * at each check.
 */
#include "server/votes.h"

#include "base/log.h"
#include "server/hosting.h"
#include "server/server.h"

#include <cmath>

namespace {

// The range is tested before the slot is indexed. A player still joining counts as present; a slot
// with another serial holds someone else.
bool present(const Game* game, int id, uint32_t serial) {
    return id >= 0 && id < GAME_MAX_SLOTS && game->slots[id].phase != SLOT_FREE && game->slots[id].serial == serial;
}

// A human in the game who is neither the starter nor the target.
bool may_answer(const Server* server, const Vote& v, int id) {
    const Slot& s = server->game.slots[id];
    return s.phase == SLOT_JOINED && !s.bot && !(id == v.starter && s.serial == v.starter_serial) &&
           !(id == v.target && s.serial == v.target_serial);
}

// Counts afresh on each call. A bit in the set counts only while the slot's player may answer and
// carries the serial stored with the answer, so the yes or no of someone who left drops out.
int answers(const Server* server, const std::bitset<GAME_MAX_SLOTS>& set) {
    const Vote& v = server->hosting.vote;
    int n = 0;
    for (int id = 0; id < GAME_MAX_SLOTS; id++)
        n += set.test(size_t(id)) && may_answer(server, v, id) && server->game.slots[id].serial == v.voter_serial[id];
    return n;
}

void finish(Server* server, bool passed, const std::string& why, double now) {
    Vote& v = server->hosting.vote;
    Game* game = &server->game;
    const int yes = answers(server, v.yes), needed = votes_needed(server);
    log_info("vote to kick \"%s\" (%s) %s: %s (%d yes of %d needed, %d no)", v.target_name.c_str(),
             v.target_address.c_str(), passed ? "passed" : "failed", why.c_str(), yes, needed,
             answers(server, v.no));
    // Cleared before the ban below, so that a votes_tick reached from there would return at once
    // and not finish the vote twice.
    v.running = false;
    if (!passed) {
        hosting_announce(game, CHAT_KIND_BIG_WHITE, "Vote failed: " + v.target_name + " stays");
        hosting_tell_all(game, "The vote to kick " + v.target_name + " failed: " + why);
        return;
    }
    const int minutes = server->hosting.options.votekick_ban_minutes;
    hosting_announce(game, CHAT_KIND_BIG_RED_BEEP, "Vote passed: " + v.target_name + " is kicked");
    const std::string reason = "Vote: " + v.reason;
    // A target still here goes through hosting_ban, even with 0 minutes. One who has left can only
    // be banned by the address saved at the start, which takes a ban time above 0 and a known
    // address.
    if (present(game, v.target, v.target_serial)) {
        hosting_ban(server, v.target, minutes > 0, minutes, reason, "vote of " + v.starter_name, now);
    } else if (minutes > 0 && !v.target_address.empty()) {
        // Leaving does not escape the vote.
        BanRecord b;
        b.address = v.target_address;
        b.name = v.target_name;
        b.reason = reason;
        b.by = "vote of " + v.starter_name;
        // Wall time, unlike `now`: the loop's clock has an arbitrary zero and would mean nothing
        // in a stored ban.
        b.since = hosting_wall_clock();
        b.until = b.since + minutes * 60.0;
        database_ban(&server->hosting.database, b);
        log_info("banned %s (\"%s\") for %d minutes by %s: %s", b.address.c_str(), b.name.c_str(), minutes,
                 b.by.c_str(), reason.c_str());
    }
}

} // namespace

// Bots, the starter and the target are not counted, while spectators are, since no team is looked
// at. With six humans in the game, both parties among them, four can answer.
int votes_eligible(const Server* server) {
    const Vote& v = server->hosting.vote;
    int n = 0;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) n += may_answer(server, v, id);
    return n;
}

// The share is rounded up: 7 eligible at 50 percent make 3.5, so 4 are needed, and 4 eligible need
// 2. The tiny subtraction keeps a whole result from being pushed up by floating-point error. At
// least one yes is needed even when the share comes to 0.
int votes_needed(const Server* server) {
    int eligible = votes_eligible(server);
    int percent = server->hosting.options.votekick_percent;
    return std::max(1, int(std::ceil(eligible * percent / 100.0 - 1e-9)));
}

// Both id and target index the slots directly, so the caller must pass valid slot numbers.
void votes_start(Server* server, int id, int target, const std::string& reason, double now) {
    Game* game = &server->game;
    Vote& v = server->hosting.vote;
    if (v.running) {
        hosting_tell(game, id, "A vote is running already: /y or /n to answer it");
        return;
    }
    if (target == id) {
        hosting_tell(game, id, "You cannot vote to kick yourself");
        return;
    }
    // Built apart and assigned whole, so no answers or serials of an earlier vote survive into
    // this one.
    Vote fresh;
    fresh.running = true;
    fresh.starter = id;
    fresh.starter_serial = game->slots[id].serial;
    fresh.starter_name = game->slots[id].name;
    // Name and address are copied because they are still needed for messages and a ban after the
    // target has left.
    fresh.target = target;
    fresh.target_serial = game->slots[target].serial;
    fresh.target_name = game->slots[target].name;
    fresh.target_address = hosting_slot(server, target).address;
    fresh.reason = reason;
    fresh.ends = now + server->hosting.options.vote_seconds;
    v = fresh;
    // This count reads the stored vote to leave out starter and target, so it can only come after
    // the assignment above. With nobody to answer, the vote is withdrawn before anything is
    // announced.
    if (votes_eligible(server) == 0) {
        v.running = false;
        hosting_tell(game, id, "Nobody else is here to answer a vote");
        return;
    }
    log_info("vote: player #%d \"%s\" (%s) started a vote to kick #%d \"%s\" (%s): %s", id, v.starter_name.c_str(),
             hosting_slot(server, id).address.c_str(), target, v.target_name.c_str(), v.target_address.c_str(),
             reason.c_str());
    hosting_announce(game, CHAT_KIND_BIG_YELLOW_BEEP, "Vote: kick " + v.target_name + "? /y or /n");
    int seconds = int(std::lround(server->hosting.options.vote_seconds));
    hosting_tell_all(game, v.starter_name + " started a vote to kick " + v.target_name + " (" + reason +
                               "): answer /y or /n within " + std::to_string(seconds) + " seconds; " +
                               std::to_string(votes_needed(server)) + " yes needed");
}

void votes_answer(Server* server, int id, bool yes, double now) {
    Game* game = &server->game;
    Vote& v = server->hosting.vote;
    if (!v.running) {
        hosting_tell(game, id, "There is no vote to answer");
        return;
    }
    if (!may_answer(server, v, id)) {
        hosting_tell(game, id, "The starter and the target of a vote cannot answer it");
        return;
    }
    bool answered = (v.yes.test(size_t(id)) || v.no.test(size_t(id))) && v.voter_serial[id] == game->slots[id].serial;
    if (answered) {
        hosting_tell(game, id, "You have answered this vote already");
        return;
    }
    v.voter_serial[id] = game->slots[id].serial;
    (yes ? v.yes : v.no).set(size_t(id));
    log_info("vote: player #%d \"%s\" says %s to kicking \"%s\"", id, game->slots[id].name.c_str(), yes ? "yes" : "no",
             v.target_name.c_str());
    hosting_tell(game, id, std::string("You vote ") + (yes ? "yes" : "no"));
    // Checked at once, so the answer that decides the vote also ends it, without waiting for the
    // next pass.
    votes_tick(server, now);
}

// Ends the vote without going through finish, so nobody is kicked or banned and no result is
// announced.
void votes_cancel(Server* server, int id, double now) {
    Game* game = &server->game;
    Vote& v = server->hosting.vote;
    if (!v.running) {
        hosting_tell(game, id, "There is no vote to cancel");
        return;
    }
    // The serial is compared too, so a newcomer in the starter's old slot gains no right to
    // cancel.
    bool starter = id == v.starter && game->slots[id].serial == v.starter_serial;
    if (!starter && hosting_role(server, id) != ROLE_ADMIN) {
        hosting_tell(game, id, "Only the starter of a vote or an admin can cancel it");
        return;
    }
    (void)now;
    v.running = false;
    log_info("vote to kick \"%s\" cancelled by player #%d \"%s\"", v.target_name.c_str(), id,
             game->slots[id].name.c_str());
    hosting_announce(game, CHAT_KIND_BIG_WHITE, "Vote cancelled");
    hosting_tell_all(game, "The vote to kick " + v.target_name + " was cancelled by " + game->slots[id].name);
}

// The order of the checks settles ties. A target who leaves makes the vote pass whatever the
// count, and enough yes votes win even when the time is up in the same check.
void votes_tick(Server* server, double now) {
    Vote& v = server->hosting.vote;
    if (!v.running) return;
    if (!present(&server->game, v.target, v.target_serial)) return finish(server, true, "the target left", now);
    const int yes = answers(server, v.yes), no = answers(server, v.no);
    // Follows the players present: at 50 percent, 5 eligible need 3 and 4 need 2, so a vote can
    // pass because someone left and not because anyone answered.
    const int needed = votes_needed(server);
    if (yes >= needed) return finish(server, true, "enough players said yes", now);
    if (now >= v.ends) return finish(server, false, "time ran out", now);
    // Gives up once those yet to answer could not fill the gap. With 6 eligible and 3 needed,
    // three no votes leave the vote open, while a fourth leaves only two possible yes and ends it.
    if (yes + (votes_eligible(server) - yes - no) < needed) return finish(server, false, "too many said no", now);
}
