// The server's packet intake from fake peers: a fuzz input is a script of
// steps, each a packet from one of a few slots or a transport event. Nothing
// may crash, and everything the game queues must be a packet a client can
// decode, addressed to slots the game can have.
//
// Script: one byte per step, then its operands.
//   0x00..0xEF  a packet from slot (byte % 4): u16 little-endian length, then
//               that many bytes (the id byte first)
//   0xF0        a new connection
//   0xF1 s      slot s % 4 disconnects
//   0xF2 t      t / 50 seconds pass, then a tick
//   0xF3 s      slot s % 4 is kicked
//   0xF4 m      a new game in mode m % 2 (capture the flag, territory control)
//   0xF5 n      n % 3 bots join; from then on they play on every tick
#include "base/log.h"
#include "server/bot.h"
#include "server/game.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int FUZZ_SLOTS = 4;

// One game for all inputs; its map is rebuilt only after an input edited it.
Game& shared_game() {
    static std::unique_ptr<Game> game = [] {
        log_set_threshold(LOG_FATAL);
        auto g = std::make_unique<Game>();
        g->map.compress_level = 1;
        return g;
    }();
    return *game;
}
// The untouched map, its image, and a restore by copying (the map's storage
// is malloc'ed, so a chunk list can be grown here as the map itself does).
BlockMap clean_blocks{};
std::shared_ptr<const MapImage> clean_image;

void build_clean_map(Game& game) {
    server_map_flat(&game.map, "fuzz");
    BlockMap& b = game.map.blocks;
    // Land everywhere, so bases, territories and spawns are found at once and
    // the bots' path searches run straight rather than round a lake; a tower
    // with an arm to knock down.
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) blockmap_set(&b, x, y, 62, 0x00AA00);
    for (int z = 40; z < 62; z++) blockmap_set(&b, 10, 150, z, 0x445566);
    for (int x = 11; x < 16; x++) blockmap_set(&b, x, 150, 40, 0x445566);
    blockmap_create(&clean_blocks, 512, 512, 64, nullptr, 0);
    clean_image = server_map_image(&game.map);
}

void copy_blocks(BlockMap* to, const BlockMap& from) {
    std::memcpy(to->solid, from.solid, size_t(from.width) * from.height * from.depth / 8);
    size_t chunks = size_t(from.width / 16) * (from.height / 16);
    for (size_t i = 0; i < chunks; i++) {
        BlockMapChunk& t = to->chunks[i];
        const BlockMapChunk& f = from.chunks[i];
        if (t.capacity < f.count) {
            t.entries = static_cast<BlockMapEntry*>(std::realloc(t.entries, f.count * sizeof(BlockMapEntry)));
            if (!t.entries) std::abort();
            t.capacity = f.count;
        }
        std::memcpy(t.entries, f.entries, f.count * sizeof(BlockMapEntry));
        t.count = f.count;
    }
}

template <class T> bool decodes(const uint8_t* payload, size_t n) {
    T record;
    return packet_decode(payload, n, &record);
}

// Every packet the server sends, read back with the client's decoder.
bool client_can_read(uint8_t id, const uint8_t* payload, size_t n) {
    switch (id) {
    case PacketWorldUpdate::ID: return decodes<PacketWorldUpdate>(payload, n);
    case PacketInputData::ID: return decodes<PacketInputData>(payload, n);
    case PacketWeaponInput::ID: return decodes<PacketWeaponInput>(payload, n);
    case PacketSetHP::ID: return decodes<PacketSetHP>(payload, n);
    case PacketGrenade::ID: return decodes<PacketGrenade>(payload, n);
    case PacketSetTool::ID: return decodes<PacketSetTool>(payload, n);
    case PacketSetColor::ID: return decodes<PacketSetColor>(payload, n);
    case PacketExistingPlayer::ID: return decodes<PacketExistingPlayer>(payload, n);
    case PacketCreatePlayer::ID: return decodes<PacketCreatePlayer>(payload, n);
    case PacketBlockAction::ID: return decodes<PacketBlockAction>(payload, n);
    case PacketBlockLine::ID: return decodes<PacketBlockLine>(payload, n);
    case PacketStateData::ID: return decodes<PacketStateData>(payload, n);
    case PacketKillAction::ID: return decodes<PacketKillAction>(payload, n);
    case PacketChatMessage::ID: return decodes<PacketChatMessage>(payload, n);
    case PacketMapStart::ID: return decodes<PacketMapStart>(payload, n);
    case PacketMapChunk::ID: return decodes<PacketMapChunk>(payload, n);
    case PacketPlayerLeft::ID: return decodes<PacketPlayerLeft>(payload, n);
    case PacketMoveObject::ID: return decodes<PacketMoveObject>(payload, n);
    case PacketIntelCapture::ID: return decodes<PacketIntelCapture>(payload, n);
    case PacketIntelPickup::ID: return decodes<PacketIntelPickup>(payload, n);
    case PacketIntelDrop::ID: return decodes<PacketIntelDrop>(payload, n);
    case PacketTerritoryCapture::ID: return decodes<PacketTerritoryCapture>(payload, n);
    case PacketProgressBar::ID: return decodes<PacketProgressBar>(payload, n);
    case PacketRestock::ID: return decodes<PacketRestock>(payload, n);
    case PacketWeaponReload::ID: return decodes<PacketWeaponReload>(payload, n);
    case PacketChangeWeapon::ID: return decodes<PacketChangeWeapon>(payload, n);
    case PacketVersionRequest::ID: return decodes<PacketVersionRequest>(payload, n);
    case PacketExtInfo::ID: return decodes<PacketExtInfo>(payload, n);
    default: return false; // nothing else is the server's to send yet
    }
}

void check_outbox(const Game& game) {
    const Outbox& out = game.outbox;
    for (const OutMessage& m : out.messages) {
        if (m.to.none()) std::abort();
        if ((m.to >> FUZZ_SLOTS).any()) std::abort(); // only slots that can exist
        if (m.disconnect_code) continue;
        if (m.length < 1 || size_t(m.offset) + m.length > out.bytes.size()) std::abort();
        const uint8_t* packet = out.bytes.data() + m.offset;
        if (!client_can_read(packet[0], packet + 1, m.length - 1)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Game& game = shared_game();
    // Every input starts from the same untouched map.
    if (!clean_image) {
        build_clean_map(game);
        copy_blocks(&clean_blocks, game.map.blocks);
    } else if (game.map.edits != clean_image->edits) {
        copy_blocks(&game.map.blocks, clean_blocks);
        game.map.edits = clean_image->edits;
        game.map.image = clean_image;
    }
    GameConfig config;
    config.max_players = FUZZ_SLOTS;
    config.respawn_seconds = 0.5;
    game_init(&game, config);
    // The bots' search memory (megabytes) outlives the input: filling it anew
    // each time cost more than the input itself. Searches do not depend on it.
    static NavScratch kept_nav;
    Bots bots;
    bots.nav = std::move(kept_nav);
    double now = 1000.0;

    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        if (op < 0xF0) {
            if (size - i < 2) break;
            size_t length = size_t(data[i]) | size_t(data[i + 1]) << 8;
            i += 2;
            if (length > size - i) length = size - i;
            game_receive(&game, op % FUZZ_SLOTS, data + i, length, now);
            i += length;
        } else if (op == 0xF0) {
            game_connect(&game, now);
        } else if (i < size) {
            uint8_t arg = data[i++];
            if (op == 0xF1) game_disconnect(&game, arg % FUZZ_SLOTS, now);
            else if (op == 0xF2) {
                // Short steps: the bodies move by the movement rules through
                // every step, so long ones cost much and find little.
                now += arg / 50.0;
                bots_tick(&bots, &game, now);
                game_tick(&game, now);
            } else if (op == 0xF3) {
                game_kick(&game, arg % FUZZ_SLOTS, "fuzz", now);
            } else if (op == 0xF4) {
                config.game_mode = arg % 2 ? PACKET_GAMEMODE_TC : PACKET_GAMEMODE_CTF;
                game_init(&game, config);
                NavScratch nav = std::move(bots.nav);
                bots = Bots{};
                bots.nav = std::move(nav);
            } else if (op == 0xF5) {
                bots_add(&bots, &game, arg % 3, arg, now);
            }
        }
        check_outbox(game);
        outbox_clear(&game.outbox);
    }
    kept_nav = std::move(bots.nav);
    return 0;
}
