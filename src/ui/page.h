#pragma once
// The page frame the server browser and the two menus share: the drifting
// background, the "Main" window and the tab row. Main thread only.

namespace uikit {
struct Context;
}
struct Screen;
struct Texture;

// Draws the background and opens the "Main" window with the tab row, the tab
// of `current` shown pressed; `status` is the right-aligned text of the fourth
// cell. Returns false when the window is not open (then nothing must be ended).
bool page_begin(uikit::Context* ctx, Screen* current, const char* status);
// The drifting background alone (page_begin draws it first).
void page_draw_background();
void page_end(uikit::Context* ctx);

// Icon ids the pages assign besides the kit's own (uikit::ICON_*); ids from
// ICON_FLAG_UNKNOWN (render/ui_draw.h) up are flags.
enum PageIcon { ICON_JOIN = 16, ICON_WAIT = 17 };

// The icons every page maps: the kit's check mark, collapsed and expanded.
Texture* page_icon(int id, bool* resize);

// Allocates a screen's UI-kit context for the life of the process.
uikit::Context* page_context_create();
