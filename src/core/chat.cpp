#include "core/chat.h"

#include "base/log.h"
#include "core/window.h"

#include <cstring>

ChatLine chat_history[2][CHAT_LINES];
int chat_mode = 0;
char chat_input[256];

namespace {
constexpr size_t CHAT_TEXT_LIMIT = sizeof(ChatLine::text) - 1;
constexpr size_t CHAT_INPUT_LIMIT = 128;
} // namespace

void chat_add(int channel, uint32_t color, const char* text) {
    if (channel != CHAT_MESSAGES && channel != CHAT_EVENTS) return;
    if (!text) text = "";
    ChatLine* lines = chat_history[channel];
    std::memmove(&lines[1], &lines[0], sizeof(ChatLine) * (CHAT_LINES - 1));

    // Longer texts are cut rather than split: a line is one message.
    size_t n = strnlen(text, CHAT_TEXT_LIMIT);
    std::memcpy(lines[0].text, text, n);
    lines[0].text[n] = 0;
    lines[0].color = color;
    lines[0].time = window_time();

    if (channel == CHAT_MESSAGES) log_info("%s", text);
}

void chat_input_append(char c) {
    if (c == 0) return;
    size_t length = strnlen(chat_input, sizeof chat_input - 1);
    if (length >= CHAT_INPUT_LIMIT) return;
    chat_input[length] = c;
    chat_input[length + 1] = 0;
}
