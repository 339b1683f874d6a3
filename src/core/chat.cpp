#include "core/chat.h"

ChatLine chat_history[2][CHAT_LINES];
int chat_mode = 0;
char chat_input[256];
