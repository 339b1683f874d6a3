#pragma once
// The first start's question: while the player name is still the program's
// default, a small window over the server browser asks for a name and saves
// it to config.ini (or is put off until the next start). Main thread, inside
// the browser's 2D layer.

namespace uikit {
struct Context;
}

// Draws the window when it is due and handles its answer; sy = window height / 600.
void name_prompt(uikit::Context* ctx, float sy);
// Whether it shows this frame (tests, and the browser's own keys).
bool name_prompt_open();
