#pragma once
// What the server keeps about strangers: a rate meter per source address (a
// browser's datagrams, connection attempts, HTTP connections) and a budget
// for the log lines their refusals cost. The table has a fixed size, so a
// flood from many addresses costs no memory: when the slots an address may
// use are all taken, the one idle longest is forgotten (its meter would be
// full, or nearly, by now, and a forgotten address starts full again).
// Addresses are IPv4 as the sockets give them (network byte order); times are
// seconds on the caller's monotonic clock. One thread owns each record.

#include "server/meter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t GUARD_TABLE_SIZE = 1024; // a power of two
constexpr size_t GUARD_PROBES = 8;        // slots an address may use

struct GuardEntry {
    uint32_t address = 0;
    bool used = false;
    RateMeter meter;
};

struct SourceMeters {
    double per_second = 1, cap = 1;
    std::vector<GuardEntry> entries = std::vector<GuardEntry>(GUARD_TABLE_SIZE);
};

inline SourceMeters guard_meters(double per_second, double cap) {
    SourceMeters m;
    m.per_second = per_second;
    m.cap = cap;
    return m;
}

// Spends one unit of address's meter; false when it has none left.
inline bool guard_take(SourceMeters* m, uint32_t address, double now) {
    size_t home = (address * 2654435761u) & (GUARD_TABLE_SIZE - 1);
    GuardEntry* victim = nullptr; // a free slot, else the one idle longest
    for (size_t i = 0; i < GUARD_PROBES; i++) {
        GuardEntry& e = m->entries[(home + i) & (GUARD_TABLE_SIZE - 1)];
        if (e.used && e.address == address) return meter_take(&e.meter, m->per_second, m->cap, now);
        if (!e.used) {
            if (!victim || victim->used) victim = &e;
        } else if (!victim || (victim->used && e.meter.updated < victim->meter.updated)) {
            victim = &e;
        }
    }
    victim->used = true;
    victim->address = address;
    meter_fill(&victim->meter, m->cap, now);
    return meter_take(&victim->meter, m->per_second, m->cap, now);
}

// A log budget: refusals come in floods, and a line for each would fill the
// disk. guard_log says whether this one may be written; the ones it holds
// back are counted, and guard_held hands their number to the next line
// written, or guard_held_due to a line of their own once the flood is over.
struct LogBudget {
    double per_second = 1, cap = 10;
    RateMeter meter{10, 0};
    uint64_t held = 0;
};

inline bool guard_log(LogBudget* b, double now) {
    if (meter_take(&b->meter, b->per_second, b->cap, now)) return true;
    b->held++;
    return false;
}

// The lines held back since the last call (0 when none).
inline uint64_t guard_held(LogBudget* b) {
    uint64_t n = b->held;
    b->held = 0;
    return n;
}

// The lines held back, when the budget allows a line saying so now (0 when
// none are held or it does not).
inline uint64_t guard_held_due(LogBudget* b, double now) {
    if (b->held == 0 || !meter_take(&b->meter, b->per_second, b->cap, now)) return 0;
    return guard_held(b);
}
