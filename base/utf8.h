#pragma once
// UTF-8 sequences in text from outside: names, configuration files.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the valid UTF-8 sequence at text[i] (1 for ASCII), 0 when
// there is none: a stray or cut byte, an overlong form, a surrogate or a code
// point past U+10FFFF.
inline size_t utf8_length(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    unsigned c = at(0);
    if (c < 0x80) return 1;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0) return 0;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80, high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (at(1) < low || at(1) > high) return 0;
    for (size_t k = 2; k < n; k++)
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    return n;
}

// The code point of the valid sequence of `length` bytes at text[i] (utf8_length).
inline uint32_t utf8_code_point(std::string_view text, size_t i, size_t length) {
    uint32_t code = static_cast<unsigned char>(text[i]) & (0x7Fu >> (length > 1 ? length : 0));
    for (size_t k = 1; k < length; k++) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return code;
}
