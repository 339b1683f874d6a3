#pragma once
// Helpers shared by the kit's source files; not part of the interface.

#include "uikit/uikit.h"

namespace uikit::detail {

// Prints "uikit: <message>" to stderr and aborts.
[[noreturn]] void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

template <typename T, int N>
void push(Stack<T, N>& stack, const T& value, const char* what) {
    if (stack.idx >= N) fail("%s overflow (capacity %d)", what, N);
    stack.items[stack.idx++] = value;
}

template <typename T, int N>
void pop(Stack<T, N>& stack, const char* what) {
    if (stack.idx <= 0) fail("%s underflow (pop without push)", what);
    stack.idx--;
}

template <typename T, int N>
T& top(Stack<T, N>& stack, const char* what) {
    if (stack.idx <= 0) fail("%s is empty", what);
    return stack.items[stack.idx - 1];
}

constexpr Rect UNCLIPPED = {0, 0, 0x1000000, 0x1000000};

inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline Rect expand(Rect r, int n) { return {r.x - n, r.y - n, r.w + n * 2, r.h + n * 2}; }
inline bool rect_contains(Rect r, Vec2 p) { return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h; }
Rect intersect(Rect a, Rect b);

// Retained-state pools keyed by id.
int pool_get(const PoolItem* items, int len, Id id);
int pool_init(Context* ctx, PoolItem* items, int len, Id id, const char* what);
void pool_update(Context* ctx, PoolItem* items, int idx);

Layout& current_layout(Context* ctx);

// Byte length of the character at s: a whole valid UTF-8 sequence, else 1.
int utf8_char_len(const char* s);
// Byte length of the last character of s[0..len): a valid UTF-8 sequence, else 1.
int utf8_last_char_len(const char* s, int len);

} // namespace uikit::detail
