#pragma once
// A rate limit for one kind of action of one player: credit flows in at a
// steady rate up to a cap, and each accepted action spends one unit. The cap
// lets a burst through (packets the network held back and then delivered
// together) while a stream faster than the rate runs dry. Times are seconds
// on the game's clock.

#include <algorithm>

struct RateMeter {
    double credit = 0;
    double updated = 0;
};

// Fills the meter to its cap (a fresh spawn may act at once).
inline void meter_fill(RateMeter* m, double cap, double now) {
    m->credit = cap;
    m->updated = now;
}

// Spends one unit when there is one; per_second and cap describe the meter.
inline bool meter_take(RateMeter* m, double per_second, double cap, double now) {
    if (now > m->updated) m->credit = std::min(cap, m->credit + (now - m->updated) * per_second);
    m->updated = std::max(m->updated, now);
    if (m->credit < 1.0 - 1e-9) return false; // a shot exactly one delay later must pass
    m->credit = std::max(0.0, m->credit - 1.0);
    return true;
}
