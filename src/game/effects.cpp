/*
 * Creates and steps the short-lived effects, held in three locked lists that other code fills
 * through the add functions. Each add stamps the object with window_time, and the step functions
 * compare that stamp with the present time to retire it, so lifetimes follow the clock rather than
 * a count of steps. Tracers have their end point cast once at birth, while particles and grenades
 * test the map as they move. An exploding grenade feeds the particle list from inside the grenade
 * walk, which makes the order of the locks matter throughout.
 */
#include "game/effects.h"

#include "core/random.h"
#include "core/window.h"
#include "game/player.h"
#include "protocol/protocol.h"
#include "sim/grenade.h"
#include "world/blocks.h"
#include "world/map.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <shared_mutex>

LockedList<Tracer> tracer_list;
LockedList<Particle> particle_list;
LockedList<Grenade> grenade_list;
EffectSounds effect_sounds = {};

namespace {

constexpr float TRACER_RANGE = 128.0f;
constexpr float TRACER_LIFETIME = 0.5f;
constexpr float TICKS_PER_UNIT = 32.0f; // velocities in blocks per 1/32 s
constexpr float PARTICLE_GRAVITY = 32.0f;
constexpr float PARTICLE_BOUNCE = -0.6f;
constexpr float PARTICLE_REST = 0.1f;
constexpr float PARTICLE_SMALLEST = 0.01f;
constexpr float CASING_SIZE = 0.1f;
constexpr int FRAGMENTS = 64;
constexpr float FRAGMENT_SPEED = 20.0f;
constexpr uint32_t SMOKE_GREY = 0x505050;

void play_at(const SoundSample* sample, Vec3f at) {
    player_sound_request(sample, PLAYER_SOUND_AT, -1, at);
}

// A render-frame cell; the caller holds the map lock for reading.
bool solid_at(float x, float y, float z) {
    // The render frame has height in y and the map has it in z, so the arguments go in as x, z,
    // then the converted height. Only the one cell holding the point is tested.
    return blockmap_is_solid(&block_map, cell_from_coordinate(x), cell_from_coordinate(z),
                             map_z_from_height(cell_from_coordinate(y)));
}

// A random unit direction from three draws in x, y, z order.
Vec3f random_direction() {
    const float x = random_signed();
    const float y = random_signed();
    const float z = random_signed();
    float length = std::sqrt(x * x + y * y + z * z);
    // Not reachable with 32767 steps, but a zero vector must not become NaN.
    if (length == 0.0f) length = 1.0f;
    return {x / length, y / length, z / length};
}

// n cubes in random directions; sizes r * (largest - 0.1) + 0.1 for a fraction r.
void cubes(int n, uint32_t color, Vec3f position, float speed, float largest_size) {
    for (int i = 0; i < n; i++) {
        // Scaling a unit vector gives every cube of the group the same starting speed; only
        // direction and size vary.
        const Vec3f d = random_direction();
        const float size = random_fraction() * (largest_size - 0.1f) + 0.1f;
        particles_add_cube(position, {d.x * speed, d.y * speed, d.z * speed}, size, color);
    }
}

// The grenade list's lock is held; the fragments take the particle list's.
void explode(Vec3f at) {
    uint32_t color = SMOKE_GREY;
    // The map lock taken in this branch ends with it, before the fragments lock the particle list.
    // Holding it longer would take the two locks in the opposite order to particles_update and
    // could deadlock.
    if (at.y < 1.0f) {
        play_at(effect_sounds.waterexplode, at);
        // The water under it, wrapped as the grenade's flight wraps.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        // The mask wraps only for map sizes that are powers of two. It also handles negative
        // cells: -1 becomes the last column.
        const int x = cell_from_coordinate(at.x) & (MAP_SIZE_X - 1);
        const int y = cell_from_coordinate(at.z) & (MAP_SIZE_Y - 1);
        color = block_color_swap(blockmap_get_color(&block_map, x, y, MAP_BOTTOM));
    } else {
        play_at(effect_sounds.explode, at);
    }
    const Vec3f from = {at.x, at.y + 1.5f, at.z};
    for (int i = 0; i < FRAGMENTS; i++) {
        const Vec3f d = random_direction();
        const float size = random_fraction() * 0.4f + 0.1f;
        // Stretching y by 1.5 throws fragments further up and down than sideways: at most 30
        // blocks per second vertically against 20 horizontally.
        particles_add_cube(from, {d.x * FRAGMENT_SPEED, d.y * FRAGMENT_SPEED * 1.5f, d.z * FRAGMENT_SPEED}, size, color);
    }
}

} // namespace

void tracer_add(int weapon, Vec3f origin, Vec3f velocity) {
    Tracer t = {};
    // With a velocity of length 8 the tracer appears 2 blocks in front of the origin.
    t.start = {origin.x + 0.25f * velocity.x, origin.y + 0.25f * velocity.y, origin.z + 0.25f * velocity.z};
    t.pos = t.start;
    t.dir = velocity;
    t.weapon = weapon;
    t.created = window_time();
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    if (speed > 0.0f) {
        // The ray gets a unit direction so that hit.distance is in blocks from t.start, which is
        // what tracers_update compares it with. Dividing by a zero speed would give NaN, hence the
        // branch.
        t.hit = ray_cast(-1, t.start, {velocity.x / speed, velocity.y / speed, velocity.z / speed}, TRACER_RANGE);
    } else {
        t.hit.kind = RAY_HIT_NOTHING;
        t.hit.distance = FLT_MAX;
    }
    locked_list_add(tracer_list, t);
}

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

void casing_add(int weapon, Vec3f position, Vec3f velocity, Vec3f direction) {
    Particle p{};
    p.pos = position;
    p.vel = velocity;
    p.dir = direction;
    // The weapon shares this byte with PARTICLE_CUBE, so a value of 255 here would turn the casing
    // into a cube.
    p.kind = static_cast<uint8_t>(weapon);
    p.size = CASING_SIZE;
    p.created = window_time();
    p.color = 0;
    locked_list_add(particle_list, p);
}

void grenade_add(const PacketGrenade& packet) {
    Grenade g;
    // A fuse that is not a number would never run out and the grenade would
    // stay in the list for good: it goes off at once instead.
    g.fuse = std::isfinite(packet.fuse) ? packet.fuse : 0.0f;
    // The fuse test in grenades_tick is a strict comparison with the age, so a zero fuse needs the
    // clock to have moved on from this stamp, while a negative one is already over.
    g.created = window_time();
    g.pos = map_to_render_point({packet.x, packet.y, packet.z});
    g.vel = map_to_render_dir({packet.vx, packet.vy, packet.vz});
    locked_list_add(grenade_list, g);
}

void tracers_update(float step) {
    const float now = window_time();
    std::lock_guard<std::mutex> guard(tracer_list.lock);
    for (unsigned i = 0; i < tracer_list.count; i++) {
        Tracer& t = tracer_list.elements[i];
        const bool hit = t.hit.kind != RAY_HIT_NOTHING;
        const float dx = t.pos.x - t.start.x, dy = t.pos.y - t.start.y, dz = t.pos.z - t.start.z;
        // Both sides are squared to spare a root. The test precedes the move, so a tracer that
        // overshoots stays listed until the next call: at 256 blocks per second and a step of 1/60
        // it covers about 4.3 blocks, so a hit at 10 blocks is passed on the third step and ends
        // on the fourth.
        if (hit && dx * dx + dy * dy + dz * dz > t.hit.distance * t.hit.distance) {
            // The sound must be requested before the removal, because t refers to the slot that
            // the removal refills.
            play_at(effect_sounds.impact, t.pos);
            locked_list_remove(tracer_list, i);
            continue;
        }
        if (now - t.created > TRACER_LIFETIME) {
            // A tracer too slow to reach its hit within the lifetime still makes the impact sound,
            // wherever it has got to.
            if (hit) play_at(effect_sounds.impact, t.pos);
            locked_list_remove(tracer_list, i);
            continue;
        }
        const float k = TICKS_PER_UNIT * step;
        t.pos = {t.pos.x + t.dir.x * k, t.pos.y + t.dir.y * k, t.pos.z + t.dir.z * k};
    }
}

void particles_update(float step) {
    const float now = window_time();
    const float fall = PARTICLE_GRAVITY * step * step;
    // Per step: the air's drag, and the stronger drag of touching a block.
    const float air = (0.413432f * step - 0.916185f) * step + 1.0f;
    // At a step of 1/60 air is about 0.985 and contact about 0.962.
    const float contact = (2.55114f * step - 2.30093f) * step + 0.999991f;
    std::lock_guard<std::mutex> guard(particle_list.lock);
    std::shared_lock<std::shared_mutex> map_guard(map_lock);
    for (unsigned i = 0; i < particle_list.count; i++) {
        Particle& p = particle_list.elements[i];
        const float age = now - p.created;
        // A casing of size 0.1 goes after 1.8 seconds, a cube of 0.5 after 1.96.
        if ((1.0f - age * 0.5f) * p.size < PARTICLE_SMALLEST) {
            locked_list_remove(particle_list, i);
            continue;
        }
        // Nothing pulls a particle resting on a block (or lying at height 0).
        const float floor_bias = p.pos.y == 0.0f ? 1.0f : 0.0f;
        // The probe lies half the birth size plus this step's fall below the centre; it does not
        // rise as the cube shrinks. At height exactly 0 the bias of 1 outweighs the small fall,
        // which switches gravity off; at any other height the second test passes for every
        // positive step.
        if (!solid_at(p.pos.x, p.pos.y - fall - p.size * 0.5f, p.pos.z) && floor_bias - fall < 0.0f)
            p.vel.y -= PARTICLE_GRAVITY * step;

        float dx = p.vel.x * step, dy = p.vel.y * step, dz = p.vel.z * step;
        bool touched = false;
        // The axes are tried in turn, each test including the moves already accepted. A blocked
        // axis adds nothing to the later tests, so a particle can slide along a wall instead of
        // sticking to it.
        if (solid_at(p.pos.x + dx, p.pos.y, p.pos.z)) {
            p.vel.x *= PARTICLE_BOUNCE;
            dx = 0.0f;
            touched = true;
        }
        if (solid_at(p.pos.x + dx, p.pos.y + dy, p.pos.z)) {
            // A particle falling at 5 blocks per second leaves at 3 upward, before the contact
            // drag below.
            p.vel.y *= PARTICLE_BOUNCE;
            dy = 0.0f;
            touched = true;
        }
        if (solid_at(p.pos.x + dx, p.pos.y + dy, p.pos.z + dz)) {
            p.vel.z *= PARTICLE_BOUNCE;
            dz = 0.0f;
            touched = true;
        }
        if (touched) {
            // Contact on one axis slows all three, so a particle sliding over the ground loses its
            // sideways speed too.
            p.vel = {p.vel.x * contact, p.vel.y * contact, p.vel.z * contact};
            // Slow enough against a block: it lies still.
            if (std::fabs(p.vel.x) < PARTICLE_REST) p.vel.x = 0.0f;
            if (std::fabs(p.vel.y) < PARTICLE_REST) p.vel.y = 0.0f;
            if (std::fabs(p.vel.z) < PARTICLE_REST) p.vel.z = 0.0f;
        } else {
            p.vel = {p.vel.x * air, p.vel.y * air, p.vel.z * air};
        }
        p.pos = {p.pos.x + dx, p.pos.y + dy, p.pos.z + dz};
    }
}

void grenades_tick() {
    const float now = window_time();
    std::lock_guard<std::mutex> guard(grenade_list.lock);
    for (unsigned i = 0; i < grenade_list.count; i++) {
        Grenade& g = grenade_list.elements[i];
        if (now - g.created > g.fuse) {
            // explode takes the map and particle locks itself, so neither may be held here. It
            // also has to run before the removal, while g still names this grenade.
            explode(g.pos);
            locked_list_remove(grenade_list, i);
            continue;
        }
        GrenadeStep step;
        {
            // The map is locked for this one flight step only. Held over the whole walk, it would
            // be locked a second time by the same thread in explode, which a shared_mutex does not
            // allow.
            std::shared_lock<std::shared_mutex> map_guard(map_lock);
            step = sim_grenade_step(map_rules_view(), &g.pos, &g.vel);
        }
        // The step has already updated g.pos in place, so the bounce is heard from the new
        // position.
        if (step.sound) play_at(effect_sounds.grenadebounce, g.pos);
    }
}
