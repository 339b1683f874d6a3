#pragma once
// The one notification: a centred message shown for a while (drawn by the
// in-game screen). Main thread only.

#include <cstdint>

struct Notification {
    char text[256];
    uint32_t color; // red in the low byte
    float duration; // seconds
    float start;    // window_time when set
};
extern Notification notification;

// Sets the notification, shown from now for `duration` seconds.
void notification_show(const char* text, uint32_t color, float duration);
