/*
 * Gives each of five screens its own context, so their widget state stays apart.
 */
#include "ui/screens.h"

#include "ui/page.h"

void screens_init() {
    screen_serverlist.ctx = page_context_create();
    screen_settings.ctx = page_context_create();
    screen_controls.ctx = page_context_create();
    screen_demos.ctx = page_context_create();
    screen_demo_playback.ctx = page_context_create();
}
