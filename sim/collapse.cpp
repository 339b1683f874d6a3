#include "sim/collapse.h"

#include <array>

namespace {

// Visited keys: open addressing with linear probing, kept at most half full.
// Keys fit in 29 bits, so all ones marks an empty slot.
class KeySet {
  public:
    KeySet() : slots_(512, EMPTY), mask_(511) {}

    // False when the key was already present.
    bool insert(uint32_t key) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        if (!place(slots_, mask_, key)) return false;
        count_++;
        return true;
    }

    bool contains(uint32_t key) const {
        for (size_t i = slot_of(key, mask_);; i = (i + 1) & mask_) {
            if (slots_[i] == key) return true;
            if (slots_[i] == EMPTY) return false;
        }
    }

  private:
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;

    static size_t slot_of(uint32_t key, size_t mask) { return (key * 2654435761u) & mask; }

    static bool place(std::vector<uint32_t>& slots, size_t mask, uint32_t key) {
        for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
            if (slots[i] == key) return false;
            if (slots[i] == EMPTY) {
                slots[i] = key;
                return true;
            }
        }
    }

    void grow() {
        std::vector<uint32_t> fresh(slots_.size() * 2, EMPTY);
        size_t mask = fresh.size() - 1;
        for (uint32_t key : slots_)
            if (key != EMPTY) place(fresh, mask, key);
        slots_.swap(fresh);
        mask_ = mask;
    }

    std::vector<uint32_t> slots_;
    size_t mask_;
    size_t count_ = 0;
};

// The open set as a priority queue on height: one queue per height and the
// lowest height that may hold an entry. Heights are only 64, so this is a
// min-heap on the key's low byte without the log factor. Ties leave in the
// order they came, so support close to the start is found before the search
// wanders across a wide floor.
class OpenSet {
  public:
    void push(uint32_t key) {
        const int h = collapse_key_h(key);
        by_height_[size_t(h)].keys.push_back(key);
        if (h < lowest_) lowest_ = h;
    }

    bool pop(uint32_t* key) {
        while (lowest_ < COLLAPSE_SIZE_H && by_height_[size_t(lowest_)].empty()) lowest_++;
        if (lowest_ >= COLLAPSE_SIZE_H) return false;
        *key = by_height_[size_t(lowest_)].take();
        return true;
    }

  private:
    struct Queue {
        std::vector<uint32_t> keys;
        size_t head = 0;
        bool empty() const { return head == keys.size(); }
        uint32_t take() {
            const uint32_t key = keys[head++];
            if (head == keys.size()) {
                keys.clear();
                head = 0;
            }
            return key;
        }
    };
    std::array<Queue, COLLAPSE_SIZE_H> by_height_;
    int lowest_ = COLLAPSE_SIZE_H;
};

constexpr int OFFSETS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

} // namespace

CollapseResult collapse_search(int x, int h, int y, const CollapseProbe& probe, size_t cap,
                               std::vector<CollapseMember>* members) {
    members->clear();
    if (!collapse_inside(x, h, y) || h < COLLAPSE_GROUND) return COLLAPSE_SUPPORTED;
    uint32_t color = 0;
    if (!probe(x, h, y, &color)) return COLLAPSE_SUPPORTED;
    if (cap == 0) return COLLAPSE_TOO_LARGE;

    KeySet visited;
    OpenSet open;
    const uint32_t start = collapse_key(x, h, y);
    visited.insert(start);
    open.push(start);
    members->push_back({start, color});

    uint32_t key;
    while (open.pop(&key)) {
        const int kx = collapse_key_x(key), kh = collapse_key_h(key), ky = collapse_key_y(key);
        for (const auto& o : OFFSETS) {
            const int nx = kx + o[0], nh = kh + o[1], ny = ky + o[2];
            if (!collapse_inside(nx, nh, ny)) continue;
            const uint32_t next = collapse_key(nx, nh, ny);
            if (visited.contains(next)) continue;
            if (!probe(nx, nh, ny, &color)) continue;
            // A solid ground block proves support at once: it would be the
            // lowest open block and so the next one expanded anyway.
            if (nh < COLLAPSE_GROUND) {
                members->clear();
                return COLLAPSE_SUPPORTED;
            }
            if (members->size() >= cap) {
                members->clear();
                return COLLAPSE_TOO_LARGE;
            }
            visited.insert(next);
            open.push(next);
            members->push_back({next, color});
        }
    }
    return COLLAPSE_DETACHED;
}
