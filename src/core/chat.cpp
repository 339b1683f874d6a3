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

// What chat has written to the log in the current window of window_time.
struct ChatState {
    float window_start = 0;
    bool started = false;
    int logged = 0;
    long left_out = 0;
};

ChatState& state() {
    static ChatState s;
    return s;
}

bool log_allowed(float now) {
    ChatState& s = state();
    // A clock that went back (a new window clock) starts a window too.
    if (!s.started || now < s.window_start || now - s.window_start >= CHAT_LOG_WINDOW) {
        s.started = true;
        s.window_start = now;
        s.logged = 0;
        if (s.left_out > 0) {
            log_info("(%ld chat lines were left out of the log)", s.left_out);
            s.left_out = 0;
            s.logged = 1;
        }
    }
    if (s.logged >= CHAT_LOG_LINES) {
        s.left_out++;
        return false;
    }
    s.logged++;
    return true;
}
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

    if (channel == CHAT_MESSAGES && log_allowed(lines[0].time)) log_info("%s", text);
}

void chat_log_reset() {
    state() = ChatState{};
}

long chat_log_left_out() {
    return state().left_out;
}

void chat_input_append(char c) {
    if (c == 0) return;
    size_t length = strnlen(chat_input, sizeof chat_input - 1);
    // With 127 bytes held, one more goes to index 127 and the terminator to 128.
    if (length >= CHAT_INPUT_LIMIT) return;
    chat_input[length] = c;
    chat_input[length + 1] = 0;
}
