#include "render/effects_draw.h"

void particles_draw(Tesselator*) {}

void tracers_draw() {}
