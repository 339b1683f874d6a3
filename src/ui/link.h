#pragma once
// Opening a web address with the system's handler for addresses. Main thread.
//
// The handler is "xdg-open", or the program named by the environment variable
// PITCHMOOR_URL_OPENER (tests point it at a script that records its argument).
// It is started directly with the address as its only argument, never through
// a command interpreter, so nothing in the address is ever run.

// Whether the address is one this program hands to the handler: "http://" or
// "https://", with no control characters or blanks.
bool link_is_web(const char* url);

// Starts the handler for a web address; false (logged) for any other address
// or when the handler could not be started. Does not wait for it.
bool link_open(const char* url);

// Collects every handler that has finished, however many were started
// (link_open does this too; the browser calls it each frame).
void link_reap();
