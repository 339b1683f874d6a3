#pragma once
// Drawing the effects game/effects.h simulates, inside the world pass: the
// particles into the pass's tesselator and the tracers as models. Until the
// particles and tracers exist it draws nothing. Main thread only.

struct Tesselator;

// Walks the particles under their lock, adding their quads to `t` and
// dropping ended ones.
void particles_draw(Tesselator* t);
// Walks the tracers under their lock, drawing them and dropping ended ones.
void tracers_draw();
