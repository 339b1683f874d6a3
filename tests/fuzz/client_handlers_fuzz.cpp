// Arbitrary packets from a server through the client's real dispatch and every
// handler it reaches: the input is a sequence of packets, each an id byte, a
// 16-bit little-endian payload length and that many payload bytes (cut short by
// the end of the input). Each payload is handed over in a buffer of exactly its
// size, so a read past it is caught. After every packet the texts the handlers
// write must still be terminated and the download within its buffer.
#include "core/chat.h"
#include "base/log.h"
#include "core/notification.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/handlers.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "world/collapse.h"
#include "world/map.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool terminated(const char* text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

void reset_world() {
    static bool started = false;
    if (!started) {
        log_set_threshold(LOG_FATAL);
        map_init();
        handlers_install(network_handlers);
        started = true;
    }
    // Support checks the block edits queue are dropped: no worker runs here.
    collapse_init();
    client_state_reset();
    disconnect_reason[0] = 0; // the connection's own
}

void check_world() {
    for (const Player& p : players) check(terminated(p.name, sizeof p.name));
    for (const TeamInfo& t : gamestate.teams) check(terminated(t.name, sizeof t.name));
    for (const auto& channel : chat_history)
        for (const ChatLine& line : channel) check(terminated(line.text, sizeof line.text));
    check(terminated(notification.text, sizeof notification.text));
    check(terminated(disconnect_reason, sizeof disconnect_reason));
    check(gamestate_territory_count() <= TERRITORIES_MAX);
    const MapDownload d = map_download();
    check(d.size <= d.capacity && d.size <= MAP_DATA_LIMIT);
    // Whatever the floats of a packet, what the game keeps stays near the map.
    auto near_map = [](Vec3f v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) < 1e4f &&
               std::fabs(v.y) < 1e4f && std::fabs(v.z) < 1e4f;
    };
    for (const Player& p : players) check(near_map(p.position) && near_map(p.look_dir) && near_map(p.look_dir_drawn));
    check(near_map(camera.position));
    std::lock_guard<std::mutex> guard(grenade_list.lock);
    for (unsigned i = 0; i < grenade_list.count; i++)
        check(near_map(grenade_list.elements[i].pos) && near_map(grenade_list.elements[i].vel));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_world();
    size_t at = 0;
    while (at < size) {
        const uint8_t id = data[at++];
        size_t length = 0;
        if (at < size) length = data[at++];
        if (at < size) length |= static_cast<size_t>(data[at++]) << 8;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> packet(1 + length);
        packet[0] = id;
        if (length) std::memcpy(packet.data() + 1, data + at, length);
        at += length;
        network_dispatch(packet.data(), packet.size());
        map_transfer_finish(); // the map a state data started, in play before the next packet
        check_world();
    }
    return 0;
}
