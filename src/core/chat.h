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
// are also logged at the info level.
void chat_add(int channel, uint32_t color, const char* text);
// Appends one typed byte while the input holds at most 127 characters.
void chat_input_append(char c);
