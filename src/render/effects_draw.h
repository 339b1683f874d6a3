#pragma once
// Drawing the effects game/effects.h simulates, inside the world pass: cube
// particles into the pass's tesselator, casings and tracers as models. The
// walks take each list's lock and never remove anything (the updates do).
// Main thread only (GL context); times are window_time seconds.

struct Particle;
struct Tesselator;
struct Tracer;

// One particle, unless it lies horizontally farther from the camera than the
// render distance (it is still simulated). A cube adds its six faces to `t`
// in its colour, centred on its position and shrinking with age; a casing is
// drawn as its weapon's model along its direction, whose tilt flattens to
// lying level over its first half second. Any other kind draws nothing.
// `now` is window_time, read once for the whole walk.
void particle_draw(const Particle& particle, Tesselator* t, float now);
// One tracer: its weapon's model at its position, pointing along its flight.
// Tracers are drawn at any distance.
void tracer_draw(const Tracer& tracer);

// Walks the particles under their lock into `t` (the caller clears and draws
// it).
void particles_draw(Tesselator* t);
// Walks the tracers under their lock.
void tracers_draw();
