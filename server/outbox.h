#pragma once
// Queuing packets in a game's outbox, for the game and rules modules. Every
// packet is encoded once, whatever the number of its receivers, and goes
// reliably unless said otherwise.
#include "server/game.h"

#include "base/log.h"

inline PlayerMask outbox_one(int id) {
    PlayerMask m;
    m.set(size_t(id));
    return m;
}

template <class T> void outbox_put(Game* game, PlayerMask to, const T& record) {
    if (to.none()) return;
    Outbox& o = game->outbox;
    size_t size = packet_size(record);
    size_t at = o.bytes.size();
    o.bytes.resize(at + 1 + size);
    o.bytes[at] = T::ID;
    size_t n = 0;
    if (!packet_encode(record, o.bytes.data() + at + 1, size, &n)) {
        o.bytes.resize(at);
        log_error("cannot encode packet %d", T::ID);
        return;
    }
    o.messages.push_back({to, uint32_t(at), uint32_t(1 + n), 0, true, false});
    if (game->send_tap) game->send_tap(game->send_tap_context, game, to, o.bytes.data() + at, 1 + n);
}

// The same for the join sequence, sent in the pass it was queued in.
template <class T> void outbox_put_at_once(Game* game, PlayerMask to, const T& record) {
    size_t before = game->outbox.messages.size();
    outbox_put(game, to, record);
    if (game->outbox.messages.size() > before) game->outbox.messages.back().at_once = true;
}

inline void outbox_put_bytes(Game* game, PlayerMask to, const uint8_t* bytes, size_t length) {
    if (to.none()) return;
    Outbox& o = game->outbox;
    size_t at = o.bytes.size();
    o.bytes.insert(o.bytes.end(), bytes, bytes + length);
    o.messages.push_back({to, uint32_t(at), uint32_t(length), 0, true, false});
    if (game->send_tap) game->send_tap(game->send_tap_context, game, to, bytes, length);
}

inline void outbox_put_disconnect(Game* game, int id, uint32_t code) {
    game->outbox.messages.push_back({outbox_one(id), 0, 0, code, true, true});
}

inline PlayerMask outbox_others(const Game* game, int id) {
    PlayerMask m = game_in_game(game);
    m.reset(size_t(id));
    return m;
}

inline PacketWorldUpdateEntry world_entry_of(const Slot& s, int id) {
    return {uint8_t(id), s.reported[0], s.reported[1], s.reported[2],
            s.orientation[0], s.orientation[1], s.orientation[2]};
}

// The id-tagged form: a count that is a multiple of 24 would read as the
// other form, so such an update goes out as two packets. `regular`: one of
// the updates of every WORLD_UPDATE_INTERVAL, unreliable (the next ones
// supersede it) and a send tick; otherwise the newcomer's reliable first view
// of everyone, part of its join sequence.
inline void outbox_put_world_update(Game* game, PlayerMask to, PacketWorldUpdate& update, bool regular) {
    if (regular) game->outbox.world_updates++;
    if (update.entries.empty() || to.none()) return;
    update.entry_size = WORLD_UPDATE_ENTRY_WITH_ID;
    auto put = [&](const PacketWorldUpdate& u) {
        size_t before = game->outbox.messages.size();
        outbox_put(game, to, u);
        if (game->outbox.messages.size() == before) return;
        game->outbox.messages.back().reliable = !regular;
        game->outbox.messages.back().at_once = !regular;
    };
    if (update.entries.size() % 24 == 0) {
        PacketWorldUpdate tail{WORLD_UPDATE_ENTRY_WITH_ID, {update.entries.back()}};
        update.entries.pop_back();
        put(update);
        put(tail);
        return;
    }
    put(update);
}
