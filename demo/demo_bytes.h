#pragma once
// Little-endian byte packing for the demo modules, and the keyframe sections'
// codecs they share. Not part of the library's interface.

#include "demo/demo.h"

#include <cstring>
#include <string>
#include <vector>

namespace demo_detail {

struct Out {
    std::vector<uint8_t>& b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    void f32s(const float* v, int n) {
        for (int i = 0; i < n; i++) f32(v[i]);
    }
    void bytes(const void* p, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    // A fixed field: the text cut to size - 1 bytes, NUL-padded.
    void field(const std::string& s, size_t size) {
        size_t n = s.size() < size - 1 ? s.size() : size - 1;
        bytes(s.data(), n);
        b.insert(b.end(), size - n, 0);
    }
    // A NUL-terminated text of at most limit bytes.
    void text(const std::string& s, size_t limit) {
        size_t n = s.size() < limit ? s.size() : limit;
        bytes(s.data(), n);
        b.push_back(0);
    }
};

// Reads stop at the end: once past it, `ok` is false and every value is 0.
struct In {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    bool have(size_t k) {
        if (!ok || n - at < k) ok = false;
        return ok;
    }
    uint8_t u8() { return have(1) ? p[at++] : 0; }
    uint16_t u16() {
        if (!have(2)) return 0;
        uint16_t v = uint16_t(p[at] | p[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t u32() {
        if (!have(4)) return 0;
        uint32_t v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint64_t u64() {
        uint64_t lo = u32();
        uint64_t hi = u32();
        return lo | hi << 32;
    }
    float f32() {
        uint32_t u = u32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    void f32s(float* v, int k) {
        for (int i = 0; i < k; i++) v[i] = f32();
    }
    void bytes(void* out, size_t k) {
        if (have(k)) {
            std::memcpy(out, p + at, k);
            at += k;
        } else {
            std::memset(out, 0, k);
        }
    }
    std::string field(size_t size) {
        if (!have(size)) return {};
        const char* c = reinterpret_cast<const char*>(p + at);
        at += size;
        return std::string(c, strnlen(c, size));
    }
    // Up to the NUL; a text without one, or longer than limit, is malformed.
    std::string text(size_t limit) {
        if (!ok) return {};
        const void* nul = std::memchr(p + at, 0, n - at);
        if (!nul) {
            ok = false;
            return {};
        }
        size_t k = size_t(static_cast<const uint8_t*>(nul) - (p + at));
        if (k > limit) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p + at), k);
        at += k + 1;
        return s;
    }
    bool done() const { return ok && at == n; }
};

uint32_t crc32_of(const uint8_t* p, size_t n);
void header_encode(const DemoHeader& h, std::vector<uint8_t>* out);
void view_encode(const DemoView& v, Out& o);
void view_read(In& in, DemoView* v);
// A keyframe's sections besides the map.
void state_encode(const DemoKeyframe& k, Out& o);
// One section of a keyframe (tag and body) into the state; false on a
// malformed body. Unknown tags are skipped by the caller.
bool state_section_decode(uint8_t tag, const uint8_t* body, size_t length, DemoKeyframe* k);
// zlib compression (libdeflate) of a whole buffer at a level.
bool zlib_compress(const uint8_t* in, size_t n, int level, std::vector<uint8_t>* out);
// Inflates into exactly `expected` bytes; false when the stream is damaged or
// has another size.
bool zlib_inflate(const uint8_t* in, size_t n, size_t expected, std::vector<uint8_t>* out);

} // namespace demo_detail
