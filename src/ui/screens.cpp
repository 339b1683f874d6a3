/*
 * Gives each of three screens its own kit context.
 */
#include "ui/screens.h"

#include "ui/page.h"

void screens_init() {
    hud_serverlist.ctx = page_context_create();
    hud_settings.ctx = page_context_create();
    hud_controls.ctx = page_context_create();
}
