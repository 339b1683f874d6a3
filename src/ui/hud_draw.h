#pragma once
// The pieces of the in-game screen's 2D layer, each drawn by one function in
// the order render_2d (hud_ingame.cpp) calls them. Window pixels, origin at
// the bottom-left, y up; a text's or rectangle's y is its top. Main thread,
// inside the frame's 2D layer.

#include <cstdint>

struct HudFrame {
    float w, h;   // window width and height
    float sx, sy; // w / 800 and h / 600
    float now;    // window_time
};

// Text helpers: centred on x, or ending at x.
void hud_text_centred(const char* text, float x, float y, float size);
void hud_text_right(const char* text, float x, float y, float size);
// A text in a packed colour (red in the low byte) at (x, y); with `outline` a
// black rim around its strokes first, so it reads on any background.
void hud_text_outlined(const char* text, float x, float y, float size, uint32_t color, bool outline);

void hud_draw_network_graph(const HudFrame& f);
void hud_draw_loading_screen(const HudFrame& f);
void hud_draw_selection_prompts(const HudFrame& f);
void hud_draw_score_board(const HudFrame& f);
// The followed player's name, "Click to switch players" and the respawn
// countdown (spectator modes only; the game step beeps it).
void hud_draw_spectator(const HudFrame& f);
// The status of player `id` (the local one in first person, else the one
// followed): scope or crosshair, hit indicator, health, tool count, palette.
void hud_draw_status(const HudFrame& f, int id);
// Who killed the local player and with what, while it is dead and the death
// camera (falling, then orbiting the body) shows.
void hud_draw_death(const HudFrame& f);
// Chat and event lines with the input line. With the chat_shadow setting
// each of the two histories has a dark box behind it and their texts a
// shadow. The chat lines wait while a team or weapon choice is open.
void hud_draw_chat(const HudFrame& f);
// The overview's logo and controls (the controls not during the weapon
// choice, whose guns stand there), the logo clear of the scores.
void hud_draw_controls_overview(const HudFrame& f);
void hud_draw_capture_bar(const HudFrame& f);
// The big map while its toggle is on, else the minimap (hud_map.cpp).
void hud_draw_maps(const HudFrame& f);
void hud_draw_aim_name(const HudFrame& f);
void hud_draw_exit_prompt(const HudFrame& f);
void hud_draw_notification(const HudFrame& f);
void hud_draw_frame_counter(const HudFrame& f);
