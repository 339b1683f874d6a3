// The flight of detached groups: gravity, the collision test against the map,
// bounces and the final shatter into debris.

#include "core/random.h"
#include "sim/collapse.h"
#include "world/blocks.h"
#include "world/collapse.h"
#include "world/map.h"

#include <cglm/cglm.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr float BOUNCE_KEEP = 0.85f;
constexpr float REST_SPEED = 0.1f; // a bounce slower than this shatters the group
constexpr float SPIN_DEGREES_PER_SECOND = 75.0f;
constexpr int SHATTER_PIECES = 2;
constexpr float SHATTER_SPEED = 2.5f;

// A member's offset from the group's centre, plus d (a displacement in the
// group's own frame).
Vec3f member_point(uint32_t key, Vec3f c, Vec3f d) {
    return {static_cast<float>(collapse_key_x(key)) + d.x - c.x + 0.5f,
            static_cast<float>(collapse_key_h(key)) + d.y - c.y + 0.5f,
            static_cast<float>(collapse_key_y(key)) + d.z - c.z + 0.5f};
}

// Whether a member of the group, moved by d and transformed by t, lands in a
// solid block. One read lock for the whole test: the group is tested against
// one state of the map.
bool collides(const FallingBlock& group, const float t[16], Vec3f d) {
    bool hit = false;
    std::shared_lock<std::shared_mutex> guard(map_lock);
    for (uint32_t b = 0; !hit && b < group.blocks->bucket_count; b++) {
        for (auto* entry = group.blocks->buckets[b]; entry; entry = entry->next) {
            const Vec3f p = falling_block_apply(t, member_point(entry->key, group.center, d));
            const int x = static_cast<int>(p.x), h = static_cast<int>(p.y), y = static_cast<int>(p.z);
            if (blockmap_is_solid(&block_map, x, y, map_z_from_height(h))) {
                hit = true;
                break;
            }
        }
    }
    return hit;
}

Vec3f random_direction() {
    const float x = random_signed();
    const float y = random_signed();
    const float z = random_signed();
    const float length = std::sqrt(x * x + y * y + z * z);
    // Three draws of exactly 0.5 each cannot happen (32767 is odd), but a zero
    // vector must never become NaN.
    if (length == 0.0f) return {0.0f, 1.0f, 0.0f};
    return {x / length, y / length, z / length};
}

void shatter(const FallingBlock& group, const float t[16]) {
    if (!block_hooks.particle_add) return;
    hashmap_for_each(*group.blocks, [&](uint32_t key, uint32_t color) {
        const Vec3f q = falling_block_apply(t, member_point(key, group.center, {0, 0, 0}));
        for (int i = 0; i < SHATTER_PIECES; i++) {
            const Vec3f d = random_direction();
            const float size = random_fraction() * 0.15f + 0.25f;
            block_hooks.particle_add(q, {d.x * SHATTER_SPEED, d.y * SHATTER_SPEED, d.z * SHATTER_SPEED}, size, color);
        }
    });
}

} // namespace

void falling_block_transform(const FallingBlock& group, float out[16]) {
    // The same cglm calls as the matrix stack's translate and rotate.
    mat4 m;
    glm_mat4_identity(m);
    vec3 position = {group.position.x, group.position.y, group.position.z};
    glm_translate(m, position);
    vec3 x_axis = {1.0f, 0.0f, 0.0f};
    glm_rotate(m, glm_rad(group.angle_x), x_axis);
    vec3 y_axis = {0.0f, 1.0f, 0.0f};
    glm_rotate(m, glm_rad(group.angle_y), y_axis);
    std::memcpy(out, m, sizeof m);
}

Vec3f falling_block_apply(const float t[16], Vec3f p) {
    mat4 m;
    std::memcpy(m, t, sizeof m);
    vec4 v = {p.x, p.y, p.z, 1.0f};
    vec4 r;
    glm_mat4_mulv(m, v, r);
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

void falling_block_free(FallingBlock* group) {
    delete group->blocks;
    group->blocks = nullptr;
    if (group->built) {
        if (block_hooks.release_display_list) block_hooks.release_display_list(&group->display_list);
        group->built = 0;
    } else {
        tesselator_free(&group->mesh);
    }
}

void falling_blocks_update(float s) {
    for (unsigned n = channel_size(falling_results); n > 0; n--) {
        FallingBlock group;
        channel_take(falling_results, &group);
        if (block_hooks.play_sound) block_hooks.play_sound(BLOCK_SOUND_DEBRIS, group.position);
        locked_list_add(falling_blocks, group);
    }

    std::lock_guard<std::mutex> guard(falling_blocks.lock);
    for (unsigned i = 0; i < falling_blocks.count; i++) {
        FallingBlock& group = falling_blocks.elements[i];
        group.velocity.y -= s; // 32 blocks per second squared

        float t[16];
        falling_block_transform(group, t);
        const Vec3f step = {group.velocity.x * 32.0f * s, group.velocity.y * 32.0f * s, group.velocity.z * 32.0f * s};
        if (collides(group, t, step)) {
            group.velocity.x *= BOUNCE_KEEP;
            group.velocity.y *= -BOUNCE_KEEP;
            group.velocity.z *= BOUNCE_KEEP;
            group.spin = (group.spin + 1) & 3;
            if (block_hooks.play_sound) block_hooks.play_sound(BLOCK_SOUND_BOUNCE, group.position);
            if (group.velocity.y > -REST_SPEED && group.velocity.y < REST_SPEED) {
                shatter(group, t);
                falling_block_free(&group);
                // The last group moves into slot i; the next walk visits it.
                locked_list_remove(falling_blocks, i);
                continue;
            }
        } else {
            group.position.x += step.x;
            group.position.y += step.y;
            group.position.z += step.z;
        }
        group.angle_x += (group.spin & 1 ? 1.0f : -1.0f) * SPIN_DEGREES_PER_SECOND * s;
        group.angle_y += (group.spin & 2 ? 1.0f : -1.0f) * SPIN_DEGREES_PER_SECOND * s;
    }
}
