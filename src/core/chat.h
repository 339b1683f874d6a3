#pragma once
// Chat and event history and the chat input line. Main thread only.

#include <cstdint>

struct ChatLine {
    char text[256];
    uint32_t color; // red in the low byte
    float time;     // window_time when added
};

enum { CHAT_MESSAGES = 0, CHAT_EVENTS = 1 };
constexpr int CHAT_LINES = 9;

extern ChatLine chat_history[2][CHAT_LINES]; // index 0 newest
extern int chat_mode;                        // 0 closed, 1 global, 2 team
extern char chat_input[256];                 // at most 128 typed characters

// Adds a line (texts longer than 255 characters are cut); CHAT_MESSAGES lines
// are also logged at the info level, at most CHAT_LOG_LINES in a window of
// CHAT_LOG_WINDOW seconds (of window_time): a full server's join lines at once,
// but no flood. Lines beyond are left out of the log and counted; the next
// window's first log line says how many (and counts towards that window).
void chat_add(int channel, uint32_t color, const char* text);
constexpr int CHAT_LOG_LINES = 64;
constexpr float CHAT_LOG_WINDOW = 10.0f;
// Lines left out of the log since the last one logged.
long chat_log_left_out();
// The log's allowance full again, nothing counted (a fresh client state).
void chat_log_reset();
// Appends one typed byte while the input holds at most 127 characters.
void chat_input_append(char c);
