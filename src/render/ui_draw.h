#pragma once
// Draws a UI-kit context's command list of this frame with OpenGL, in window
// pixels (the kit counts y from the top, the 2D layer from the bottom). Main
// thread, inside the 2D layer of the frame.

namespace uikit {
struct Context;
}
struct Screen;

// Clip rectangles become scissor boxes, rectangles plain quads, texts
// font_text_draw at the context's text height, icons from 63 up cells of the
// flag atlas and icons below 63 the screen's ui_image (when it has one).
// Blending and scissoring are off afterwards.
void ui_draw_commands(uikit::Context* ctx, const Screen* hud);

// Icon ids from ICON_FLAG_UNKNOWN up are flags of the atlas; below it they are
// the screen's own (its ui_image).
enum FlagIcon {
    ICON_FLAG_UNKNOWN = 63, // a country code not in the table
    ICON_FLAG_FIRST = 64,   // 64 + i: the i-th country code's flag
};

// Atlas region (u, v) of a flag icon id (63 and above) in "png/ui/flags.png";
// cells are 0.0703125 wide and 0.046875 high.
void ui_flag_cell(int icon, float* u, float* v);
