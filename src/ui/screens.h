#pragma once
// The six screens (their tables are the Screen of render/screen.h) and what
// start-up and the command line need of them. Main thread only.

#include "render/screen.h"

#include <string>

extern Screen screen_ingame;
extern Screen screen_serverlist;
extern Screen screen_settings;
extern Screen screen_controls;
// The browser's "Demos" tab and a demo playing.
extern Screen screen_demos;
extern Screen screen_demo_playback;

// Allocates the UI-kit contexts of the server browser, the two menus and the
// two demo screens.
void screens_init();

// Joins a server address, or (with `may_open_file`, for what the player typed)
// opens an existing map file for viewing offline and switches to the in-game
// screen at once. Addresses from the downloaded list and the news only ever
// connect, so a server list cannot make the game read a local path. `name` may
// be null. A connection runs over the following frames (serverlist_joining):
// the browser shows it and Escape gives it up; once connected the in-game
// screen takes over, and a failed or abandoned one leaves the browser as it
// was (the reason in the notification). False when nothing was started (an
// unusable address, a map file that cannot be read).
bool serverlist_join(const char* address, const char* name, bool may_open_file);
// A join's connection is under way.
bool serverlist_joining();
// Called by the browser each frame before it draws: a join whose connection
// has ended switches to the in-game screen (connected) or ends (failed).
// Returns serverlist_joining() afterwards.
bool serverlist_join_update();

// Plays a demo file on the playback screen; false with what is wrong.
bool demo_play_open_screen(const char* path, std::string* error);

// In-game screen state.
extern bool exit_confirm;    // the exit prompt is shown, the cursor released
// selection_screen and pending_team are game/gamestate.h's: the state data
// opens the team choice.
