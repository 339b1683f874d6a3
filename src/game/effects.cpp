#include "game/effects.h"

#include "core/window.h"
#include "protocol/protocol.h"

#include <mutex>

LockedList<Grenade> grenade_list;

void grenade_add(const PacketGrenade& packet) {
    Grenade g;
    g.fuse = packet.fuse;
    g.created = window_time();
    g.pos = map_to_render_point({packet.x, packet.y, packet.z});
    g.vel = map_to_render_dir({packet.vx, packet.vy, packet.vz});
    locked_list_add(grenade_list, g);
}
