#pragma once
// The pieces of the in-game screen's 2D layer, each drawn by one function in
// the order render_2d (hud_ingame.cpp) calls them. Window pixels, origin at
// the bottom-left, y up; a text's or rectangle's y is its top. Main thread,
// inside the frame's 2D layer.

struct HudFrame {
    float w, h;   // window width and height
    float sx, sy; // w / 800 and h / 600
    float now;    // window_time
};

// Text helpers: centred on x, or ending at x.
void hud_text_centred(const char* text, float x, float y, float size);
void hud_text_right(const char* text, float x, float y, float size);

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
// Chat and event lines with the input line, or in the overview the controls.
void hud_draw_chat(const HudFrame& f);
void hud_draw_controls_overview(const HudFrame& f);
void hud_draw_capture_bar(const HudFrame& f);
// The big map while its toggle is on, else the minimap (hud_map.cpp).
void hud_draw_maps(const HudFrame& f);
void hud_draw_aim_name(const HudFrame& f);
void hud_draw_exit_prompt(const HudFrame& f);
void hud_draw_notification(const HudFrame& f);
void hud_draw_frame_counter(const HudFrame& f);
