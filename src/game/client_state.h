#pragma once
// The client's play state as a whole, for a fresh start: what a test, a
// benchmark or a fuzz target sets up before each run. Main thread only, with
// no worker touching the lists.

// Back to how the program starts: every player slot empty and the local slot
// 0, the local player's start inventory (health 100, 50 blocks, 3 grenades,
// no ammunition yet), the camera's start, the game state (gamestate_reset),
// the tools (tools_reset) and an empty damage table, empty tracer, particle
// and grenade lists (room for 256, 256 and 32), no chat history, chat closed
// and empty, no notification, no key held, mouse look on. The map, the
// settings and the hooks app wires are left as they are.
void client_state_reset();
