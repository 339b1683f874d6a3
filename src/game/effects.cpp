#include "game/effects.h"

#include "core/random.h"
#include "core/window.h"
#include "protocol/protocol.h"

#include <cmath>

LockedList<Grenade> grenade_list;
LockedList<Particle> particle_list;

namespace {

// n cubes in random directions; sizes r * (largest - 0.1) + 0.1 for a fraction r.
void cubes(int n, uint32_t color, Vec3f position, float speed, float largest_size) {
    for (int i = 0; i < n; i++) {
        const float x = random_signed();
        const float y = random_signed();
        const float z = random_signed();
        float length = std::sqrt(x * x + y * y + z * z);
        // Not reachable with 32767 steps, but a zero vector must not become NaN.
        if (length == 0.0f) length = 1.0f;
        const float size = random_fraction() * (largest_size - 0.1f) + 0.1f;
        particles_add_cube(position, {x / length * speed, y / length * speed, z / length * speed}, size, color);
    }
}

} // namespace

void particles_burst(uint32_t color, Vec3f position, float speed, float largest_size) {
    cubes(8, color, position, speed, largest_size);
}

void particles_debris(uint32_t color, Vec3f position) {
    cubes(4, color, position, 2.5f, 0.25f);
}

void particles_add_cube(Vec3f position, Vec3f velocity, float size, uint32_t color) {
    Particle p{};
    p.pos = position;
    p.vel = velocity;
    p.dir = {0, 0, 0};
    p.kind = PARTICLE_CUBE;
    p.size = size;
    p.created = window_time();
    p.color = color;
    locked_list_add(particle_list, p);
}

void grenade_add(const PacketGrenade& packet) {
    Grenade g;
    g.fuse = packet.fuse;
    g.created = window_time();
    g.pos = map_to_render_point({packet.x, packet.y, packet.z});
    g.vel = map_to_render_dir({packet.vx, packet.vy, packet.vz});
    locked_list_add(grenade_list, g);
}
