/*
 * Turns the simulated particles and tracers into geometry. Cubes are only appended to the caller's
 * tesselator, while casings and tracers are drawn at once through matrix_model and kv6_draw. Each
 * list walk holds its lock from the first element to the last, so the elements cannot be changed
 * by code that takes the same lock.
 */
#include "render/effects_draw.h"

#include "core/config.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/effects.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_draw.h"
#include "world/tesselator.h"

#include <algorithm>
#include <mutex>

namespace {

// Models with no team colour.
constexpr int NO_TEAM = 255;

Kv6Model* tracer_model(int weapon) {
    switch (weapon) {
    case 0: return &model_semitracer;
    case 1: return &model_smgtracer;
    case 2: return &model_shotguntracer;
    default: return nullptr;
    }
}

Kv6Model* casing_model(int kind) {
    switch (kind) {
    case 0: return &model_semicasing;
    case 1: return &model_smgcasing;
    case 2: return &model_shotguncasing;
    default: return nullptr;
    }
}

} // namespace

void particle_draw(const Particle& p, Tesselator* t, float now) {
    const float dx = p.pos.x - camera.position.x, dz = p.pos.z - camera.position.z;
    const float reach = settings.render_distance;
    // Height is left out, and comparing squares avoids a square root.
    if (dx * dx + dz * dz > reach * reach) return;
    const float age = now - p.created;
    if (p.kind == PARTICLE_CUBE) {
        // Half the edge length, falling linearly to zero at age 2: size 0.2 gives 0.1 when new and
        // 0.05 at age 1.
        const float h = (1.0f - age * 0.5f) * p.size * 0.5f;
        t->color = p.color;
        for (int face = 0; face < 6; face++)
            tesselator_addf_cube_face(t, face, p.pos.x - h, p.pos.y - h, p.pos.z - h, 2.0f * h);
        return;
    }
    Kv6Model* model = casing_model(p.kind);
    // Leaving before the push keeps the matrix stack balanced.
    if (!model) return;
    matrix_push(matrix_model);
    matrix_identity(matrix_model);
    matrix_translate(matrix_model, p.pos.x, p.pos.y, p.pos.z);
    // The tilt fades out over the first half second: the casing comes to lie level.
    const float k = std::max(1.0f - age * 2.0f, 0.0f);
    player_orient(p.dir.x, k * p.dir.y, p.dir.z);
    matrix_rotate(matrix_model, 90.0f, 0.0f, 1.0f, 0.0f);
    matrix_upload();
    kv6_draw(model, NO_TEAM);
    matrix_pop(matrix_model);
}

void tracer_draw(const Tracer& t) {
    Kv6Model* model = tracer_model(t.weapon);
    if (!model) return;
    matrix_push(matrix_model);
    matrix_translate(matrix_model, t.pos.x, t.pos.y, t.pos.z);
    player_orient(t.dir.x, t.dir.y, t.dir.z);
    matrix_rotate(matrix_model, 90.0f, 0.0f, 1.0f, 0.0f);
    // Has to follow the last matrix change, so that the draw uses the finished transform.
    matrix_upload();
    kv6_draw(model, NO_TEAM);
    matrix_pop(matrix_model);
}

void particles_draw(Tesselator* t) {
    // One clock reading for the walk: a shattered group leaves many thousands.
    const float now = window_time();
    std::lock_guard<std::mutex> guard(particle_list.lock);
    for (unsigned i = 0; i < particle_list.count; i++) particle_draw(particle_list.elements[i], t, now);
}

void tracers_draw() {
    std::lock_guard<std::mutex> guard(tracer_list.lock);
    for (unsigned i = 0; i < tracer_list.count; i++) tracer_draw(tracer_list.elements[i]);
}
