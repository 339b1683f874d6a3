// Chat commands as players type them: a fuzz input is lines (split at
// newlines), each from one of four joined players, the first byte of a line
// choosing which (slot 0 is logged in as admin, slot 1 as moderator). Nothing
// may crash, every reply must be a chat packet a client can read, and no
// system line to one player may come from player 255 (a client would take it
// for the reason of a kick). Map changes are left out: each one generates or
// loads a whole map, too slow for a corpus replay.
#include "base/log.h"
#include "server/commands.h"
#include "server/server.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int PLAYERS = 4;

struct Fixture {
    std::unique_ptr<Server> server = std::make_unique<Server>();
    double now = 1000;
};

void send(Game* game, int id, const std::vector<uint8_t>& bytes, double now) {
    game_receive(game, id, bytes.data(), bytes.size(), now);
}

// Every player slot joined again if a command kicked it.
void fill(Fixture& f) {
    Game* game = &f.server->game;
    for (int i = 0; i < PLAYERS; i++) {
        if (game->slots[i].phase == SLOT_JOINED && !game->slots[i].bot) continue;
        if (game->slots[i].phase != SLOT_FREE) game_disconnect(game, i, f.now);
        int id = game_connect(game, f.now);
        if (id < 0) std::abort();
        send(game, id, packet_to_bytes(PacketMapCached{1}), f.now);
        PacketExistingPlayer join{};
        join.player_id = uint8_t(id);
        join.team = int8_t(id % 2);
        join.name = "P" + std::to_string(id);
        send(game, id, packet_to_bytes(join), f.now);
        if (id == 0) commands_run(f.server.get(), 0, "/login admin", f.now);
        if (id == 1) commands_run(f.server.get(), 1, "/login moderator", f.now);
    }
}

Fixture& fixture() {
    static Fixture f = [] {
        log_set_threshold(LOG_FATAL);
        Fixture fx;
        Server* s = fx.server.get();
        s->game.map.compress_level = 1;
        server_map_flat(&s->game.map, "fuzz");
        game_init(&s->game, GameConfig{});
        static std::string folder = (std::filesystem::temp_directory_path() / "pm-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder); }); // after the fixture is gone
        ServerOptions options;
        options.admin_passwords = {"admin"};
        options.moderator_passwords = {"moderator"};
        options.database = folder + "/fuzz.sqlite";
        std::string error;
        if (!hosting_start(s, options, {}, &error)) std::abort();
        return fx;
    }();
    return f;
}

void check_outbox(const Game* game) {
    const Outbox& out = game->outbox;
    for (const OutMessage& m : out.messages) {
        if (m.disconnect_code) continue;
        const uint8_t* bytes = out.bytes.data() + m.offset;
        if (bytes[0] != PacketChatMessage::ID) continue;
        PacketChatMessage chat;
        if (!packet_decode(bytes + 1, m.length - 1, &chat)) std::abort();
        if (chat.kind == CHAT_KIND_SYSTEM && chat.player_id == SYSTEM_PLAYER_ID && m.to.count() == 1) {
            // Only a kick's reason goes from 255, right before the kick.
            bool kick = false;
            for (const OutMessage& d : out.messages) kick |= d.disconnect_code && d.to == m.to;
            if (!kick) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    Game* game = &f.server->game;
    fill(f);
    outbox_clear(&game->outbox);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        int id = static_cast<unsigned char>(line[0]) % PLAYERS;
        std::string text = line.substr(1);
        if (text.rfind("/map", 0) == 0 || text.rfind("/next", 0) == 0 || text.rfind("/reload", 0) == 0) continue;
        f.now += 1.0; // past the chat rate
        if (game->slots[id].phase == SLOT_JOINED)
            send(game, id, packet_to_bytes(PacketChatMessage{uint8_t(id), CHAT_KIND_GLOBAL, text}), f.now);
        hosting_tick(f.server.get(), f.now);
        check_outbox(game);
        outbox_clear(&game->outbox);
    }
    return 0;
}
