// The WAV reader on files built byte by byte: each sample form's conversion
// to 16 bits, the container's chunk walk, and what it refuses.

#include "sound/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits, low byte first, as RIFF stores its numbers. The other builders write
// their numbers through this one, so the files come out the same on any host.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// The size field takes `claimed`, not the body's real length, so a test can build a chunk that
// promises more than it holds. The id must have at least four characters.
void put_chunk(Bytes& b, const char* id, const Bytes& body, size_t claimed) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<uint32_t>(claimed));
    b.insert(b.end(), body.begin(), body.end());
    // Chunks start on even offsets; the pad byte is not part of the claimed size.
    if (body.size() & 1) b.push_back(0);
}

// The cases fill this by position (tag, channels, rate, bits, extensible), so the field order
// matters. The defaults give 16-bit mono PCM.
struct Format {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    bool extensible = false;
};

Bytes fmt_body(const Format& f) {
    Bytes b;
    // Bytes per frame, each sample rounded up to whole bytes: 16-bit stereo gives 2 * 2 = 4, and
    // 4-bit mono gives 1.
    const uint16_t block = static_cast<uint16_t>(f.channels * ((f.bits + 7) / 8));
    // 0xFFFE marks the extensible form, where the real tag moves into the sub-format GUID below.
    put16(b, f.extensible ? 0xFFFE : f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    put32(b, f.rate * block);
    put16(b, block);
    put16(b, f.bits);
    if (f.extensible) {
        // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID make 22.
        put16(b, 22);
        put16(b, f.bits);
        put32(b, 0);
        put16(b, f.tag); // the sub-format GUID: the tag, then the fixed tail
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), tail, tail + 14);
    }
    return b;
}

// RIFF/WAVE with `before` chunks, "fmt ", then "data" holding `samples`
// (claiming `claimed` bytes when not -1).
Bytes wav(const Format& f, const Bytes& samples, long claimed = -1, const Bytes& before = {}) {
    Bytes body;
    body.insert(body.end(), before.begin(), before.end());
    put_chunk(body, "fmt ", fmt_body(f), fmt_body(f).size());
    put_chunk(body, "data", samples, claimed < 0 ? samples.size() : static_cast<size_t>(claimed));
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size covers the "WAVE" id as well, hence the 4. It counts the bytes really present,
    // even when the data chunk claims more.
    put32(out, static_cast<uint32_t>(body.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        uint32_t u;
        // Copies the bit pattern; a cast would convert the value instead.
        std::memcpy(&u, &v, 4);
        put32(b, u);
    }
    return b;
}

Bytes doubles(std::initializer_list<double> values) {
    Bytes b;
    for (double v : values) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        // Low half first, which makes the eight bytes one little-endian double.
        put32(b, static_cast<uint32_t>(u));
        put32(b, static_cast<uint32_t>(u >> 32));
    }
    return b;
}

TEST(SoundWav, EverySampleFormBecomesSixteenBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Format format;
        Bytes data;
        std::vector<int16_t> samples;
    } cases[] = {
        {"16-bit stereo", {1, 2, 44100, 16}, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, {1, -1, -32768, 32767}},
        {"8-bit, unsigned around 128", {1, 1, 8000, 8}, {0, 128, 255, 1}, {-32768, 0, 32512, -32512}},
        {"24-bit keeps its top 16 bits", {1, 1, 8000, 24}, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0x34, 0x12},
         {-32768, 32767, 0x1234}},
        {"32-bit keeps its top 16 bits", {1, 1, 8000, 32}, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80},
         {32767, -32768}},
        {"float, clamped, NaN as -1", {3, 1, 8000, 32}, floats({1.0f, -1.0f, 0.25f, 2.0f, -3.0f, nan}),
         {32767, -32767, 8192, 32767, -32767, -32767}},
        {"double", {3, 1, 8000, 64}, doubles({0.5, -0.25}), {16384, -8192}},
        {"extensible 16-bit, six channels", {1, 6, 48000, 16, true}, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0},
         {1, 2, 3, 4, 5, 6}},
        {"extensible float", {3, 1, 8000, 32, true}, floats({-0.5f}), {-16384}},
    };
    for (const auto& c : cases) {
        WavSamples out;
        const Bytes file = wav(c.format, c.data);
        ASSERT_TRUE(wav_decode(file.data(), file.size(), &out)) << c.what;
        // Integer forms keep their top bits: 8-bit 255 becomes (255 - 128) * 256 = 32512. Floats
        // are scaled by 32767 and rounded: 0.25 gives 8191.75, so 8192, and -0.5 gives -16383.5,
        // so -16384.
        EXPECT_EQ(out.samples, c.samples) << c.what;
        EXPECT_EQ(out.channels, c.format.channels) << c.what;
        EXPECT_EQ(out.rate, static_cast<int>(c.format.rate)) << c.what;
        // A frame is one sample for each channel: the stereo case's four samples are two frames.
        EXPECT_EQ(out.frames, static_cast<long>(c.samples.size() / c.format.channels)) << c.what;
    }
}

TEST(SoundWav, WalksPastOtherChunksAndKeepsWhatACutFileHolds) {
    Bytes odd;
    put_chunk(odd, "LIST", {'a', 'b', 'c'}, 3); // odd length: padded
    // Reused for each decode below, so every call must replace the samples of the one before.
    WavSamples out;
    Bytes file = wav({1, 1, 22050, 16}, {7, 0, 8, 0}, -1, odd);
    ASSERT_TRUE(wav_decode(file.data(), file.size(), &out));
    EXPECT_EQ(out.samples, (std::vector<int16_t>{7, 8}));

    // Claims 100 frames, holds two and a half: the two whole ones.
    file = wav({1, 1, 8000, 16}, {1, 0, 2, 0, 3, 0}, 200);
    // Leaves five data bytes: two whole 16-bit frames and half of a third, which must be dropped.
    file.pop_back();
    ASSERT_TRUE(wav_decode(file.data(), file.size(), &out));
    EXPECT_EQ(out.samples, (std::vector<int16_t>{1, 2}));

    // The data chunk is present but claims 0 bytes, unlike a file without one, which is refused.
    file = wav({1, 2, 8000, 16}, {});
    ASSERT_TRUE(wav_decode(file.data(), file.size(), &out)) << "an empty sound is a sound";
    EXPECT_EQ(out.frames, 0);
}

TEST(SoundWav, RefusesWhatItCannotRead) {
    // The layout the cuts below rely on: 12 bytes of RIFF header, 24 of "fmt " chunk and 10 of
    // data chunk, 46 in all. Keeping 20 ends right after the "fmt " chunk's own header, and
    // dropping the last 10 removes the data chunk exactly.
    const Bytes good = wav({1, 1, 8000, 16}, {1, 0});
    // Changes one byte in a copy, so `good` stays intact for the other cases. Offset 0 is the
    // first letter of "RIFF" and 8 that of "WAVE".
    auto with = [&](size_t at, uint8_t byte) {
        Bytes b = good;
        b[at] = byte;
        return b;
    };
    Bytes data_first = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // The chunk itself is well formed; only the format that should come before it is absent.
    put_chunk(data_first, "data", {1, 0}, 2);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", with(0, 'X')},
        {"not WAVE", with(8, 'X')},
        {"header only", Bytes(good.begin(), good.begin() + 20)},
        {"data before its format", data_first},
        {"compressed (ADPCM)", wav({2, 1, 8000, 4}, {1, 0})},
        {"12-bit float", wav({3, 1, 8000, 16}, {1, 0})},
        {"no channels", wav({1, 0, 8000, 16}, {1, 0})},
        {"no rate", wav({1, 1, 0, 16}, {1, 0})},
        {"half a frame of a claimed one", wav({1, 2, 8000, 16}, {1, 0}, 4)},
        {"no data chunk", Bytes(good.begin(), good.end() - 10)},
    };
    for (const auto& c : cases) {
        WavSamples out;
        // The half-frame case holds 2 of the 4 bytes a 16-bit stereo frame needs, so no whole
        // frame is left to keep. For the empty file, data() may be null with size 0.
        EXPECT_FALSE(wav_decode(c.file.data(), c.file.size(), &out)) << c.what;
    }
}

} // namespace
