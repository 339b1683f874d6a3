#pragma once
// The in-game screen's rules that need no window: chat completion and the
// edits of the chat input, palette steps, which chat lines show, the scope's
// size after a shot, the territory capture bar and the minimap's window. The
// drawing (hud_draw.cpp, hud_map.cpp) and the keys (hud_ingame.cpp) use them. Main thread only; times are window_time
// seconds, sizes window pixels.

#include <cstdint>

struct ChatLine;

// The best candidate for a typed word among the connected players' names (in
// id order), the two team names and the server commands, scored over the
// first min(candidate, word) characters: 2 per exact character, 1 per
// case-insensitive one or '*' in the word, and 0 for the candidate at the
// first other character. Null when no candidate scores above 0. The text
// belongs to the player slots, teams or the command table.
const char* chat_complete(const char* word);
// Tab in the open chat: the text after chat_input's last space (or the whole
// input) becomes the candidate, when candidate and input together are at
// most 127 characters. Nothing for an empty input.
void chat_input_complete();
// Appends pasted text to chat_input, as much as keeps it within the 128
// characters it may hold; line breaks, tabs and other control bytes become
// spaces (the input is one line, like what is typed).
void chat_input_paste(const char* text);
// Removes the last character of chat_input, if any.
void chat_input_backspace();

// The palette cell (column, row) of a colour (r, g, b), scanning rows, then
// columns; false when no cell has it.
bool palette_find(const uint8_t color[3], int* column, int* row);
// One cell up (dy -1), down (+1), left (dx -1) or right (+1), wrapping
// around from 0 to 7 and from 7 to 0.
void palette_step(int* column, int* row, int dx, int dy);

// A chat line shows while it is younger than 10 s or the chat is open, and
// only when it holds text.
bool chat_line_visible(const ChatLine& line, float now, bool chat_open);
// Rows of the chat's shadow box: 1 + the index of the last visible line (0
// when none) of the first `count`, 2 more while the chat is open.
int chat_shadow_rows(const bool visible[], int count, bool chat_open);

// How much larger the scope picture is drawn at `now` after a shot at
// `last_shot`: 1.25 right after, shrinking linearly to 1 over the weapon's
// shot delay; 1 for a delay that is not positive.
float scope_zoom(float now, float last_shot, float delay);
// Where the scope picture and its stretched edges go in a w x h window: the
// picture is zoom * h high, as wide as its texture's aspect gives, centred;
// the margins reach from the window's sides to the picture (width 0 when the
// picture covers the window).
struct ScopeLayout {
    float x, top, width, height; // the picture; top = h (0.5 zoom + 0.5)
    float left_width;            // the margin from x = 0
    float right_x, right_width;  // the margin up to x = w
};
ScopeLayout scope_layout(float w, float h, int texture_width, int texture_height, float zoom);

// The territory capture bar: true when the progress record names a territory
// below the count that a team other than its owner is taking, its progress
// extrapolated to `now` (value + 0.05 rate elapsed, 0 at least) is below 1,
// and the local player is within 20 blocks of it. fraction is the captured
// share, owner and capturer the two teams (0, 1 or another value: neutral).
struct CaptureBar {
    float fraction;
    int owner;
    int capturer;
};
bool capture_bar(float now, CaptureBar* bar);

// The minimap shows the 128 x 128 map window from (ox, oy). Mode markers
// outside it are moved onto its border; players and tracers outside it
// (offsets dx, dy not strictly between 0 and 128) are left out.
void minimap_clamp(float ox, float oy, float* x, float* y);
bool minimap_inside(float dx, float dy);

// Where the score board puts each team's score and name in a window w wide
// (sy = height / 600), given their widths (the score at 53 sy, the name at 18
// sy): beside each other centred on w/4 and 3w/4, moved out of the way of the
// logo the controls overview shows at the middle (logo_width wide, when
// shown), the name stacked above its score when there is no room beside it,
// and the logo narrowed when even that does not fit. Nothing crosses the
// window's sides or the logo, as far as the window is wide enough for the two
// teams at all.
struct ScoreBoardLayout {
    float score_x[2]; // left edge of each team's score
    float name_x[2];  // left edge of each team's name
    bool stacked;     // names above the scores rather than left of them
    float logo_x, logo_width;
};
constexpr float SCORE_BOARD_LOGO_WIDTH = 240; // in sy units
ScoreBoardLayout score_board_layout(float w, float sy, const float score_width[2], const float name_width[2],
                                    bool logo_shown);

// The connected slots by kills, most first; returns how many (at most 256).
int score_board_order(int ids[256]);
