/*
 * Appends values to a byte vector by shifting, so the output doesn't depend on the host's byte
 * order.
 */
#pragma once
// Little-endian writers for the binary files the generator makes (KV6, WAV).

#include <cstdint>
#include <cstring>
#include <vector>

inline void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (const char* c = tag; *c; c++) out.push_back(static_cast<uint8_t>(*c));
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Stores the float's bits unchanged: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
inline void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    put_u32(out, v);
}
