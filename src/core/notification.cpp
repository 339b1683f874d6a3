/*
 * Overwrites the single shared notification, so a new message replaces the current one at once and
 * restarts its time.
 */
#include "core/notification.h"

#include "core/window.h"

#include <cstdio>

Notification notification;

void notification_show(const char* text, uint32_t color, float duration) {
    // Text beyond 255 characters is cut, and percent signs in it stay literal.
    std::snprintf(notification.text, sizeof notification.text, "%s", text);
    notification.color = color;
    notification.duration = duration;
    notification.start = window_time();
}
