/*
 * Turns the bytes of a WAV file into interleaved 16-bit samples. wav_decode walks the chunks in
 * file order, keeps what the format chunk says in local variables and returns once the first data
 * chunk is converted, so the format has to come before the data. Samples are copied in one block
 * where the file's layout and the machine's agree; otherwise they go one at a time through
 * sample_at, which hands floats on to from_float.
 */
#include "sound/wav.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int16_t from_float(double v) {
    if (!(v >= -1.0)) v = -1.0; // NaN too
    if (v > 1.0) v = 1.0;
    // The scale is the same on both sides of zero, so results run from -32767 to 32767 and a float
    // never gives -32768.
    return static_cast<int16_t>(std::lrint(v * 32767.0));
}

// One sample of `bytes` bytes in `format` (PCM or FLOAT) as 16 bits.
int16_t sample_at(const uint8_t* p, uint16_t format, int bytes) {
    if (format == FORMAT_FLOAT) {
        if (bytes == 4) {
            float f;
            // Copied out because the sample may lie at an address where a float cannot be read
            // directly.
            std::memcpy(&f, p, 4);
            return from_float(f);
        }
        double d;
        std::memcpy(&d, p, 8);
        return from_float(d);
    }
    switch (bytes) {
    // Unsigned with silence at 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
    case 1: return static_cast<int16_t>((p[0] - 128) * 256);
    case 2: return static_cast<int16_t>(u16(p));
    // The lowest byte comes first and is skipped, which cuts the value off without rounding.
    case 3: return static_cast<int16_t>(u16(p + 1));
    default: return static_cast<int16_t>(u16(p + 2));
    }
}

} // namespace

bool wav_decode(const uint8_t* data, size_t size, WavSamples* out) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    uint16_t format = 0;
    int channels = 0, bytes = 0, block = 0;
    uint32_t rate = 0;
    bool have_format = false;
    // Chunks from the RIFF header on, whatever the header claims the file's
    // length to be; each is padded to an even length.
    for (size_t at = 12; at + 8 <= size;) {
        const uint8_t* chunk = data + at;
        const size_t length = u32(chunk + 4);
        const size_t body = at + 8;
        // Cannot wrap below zero, since the loop runs only while a whole 8-byte chunk header fits.
        const size_t left = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || left < 16) return false;
            format = u16(chunk + 8);
            channels = u16(chunk + 10);
            rate = u32(chunk + 12);
            block = u16(chunk + 20);
            const int bits = u16(chunk + 22);
            if (format == FORMAT_EXTENSIBLE) {
                // The sub-format GUID's first two bytes are the plain format tag.
                if (length < 40 || left < 40) return false;
                format = u16(chunk + 32);
            }
            bytes = (bits + 7) / 8;
            const bool known = (format == FORMAT_PCM && bytes >= 1 && bytes <= 4) ||
                               (format == FORMAT_FLOAT && (bytes == 4 || bytes == 8));
            // With channels and bytes at least 1, the last test also keeps block above zero for
            // the division by it below.
            if (!known || channels <= 0 || rate == 0 || rate > INT_MAX || block < channels * bytes) return false;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return false;
            const size_t held = length < left ? length : left;
            const size_t frames = held / static_cast<size_t>(block);
            // A chunk that claims less than one frame, such as an empty one, still succeeds with
            // no samples.
            if (frames == 0 && length >= static_cast<size_t>(block)) return false;
            // OpenAL takes the mono buffer's byte count as an int.
            if (frames > static_cast<size_t>(INT_MAX / 2)) return false;
            out->channels = channels;
            out->rate = static_cast<int>(rate);
            out->frames = static_cast<long>(frames);
            out->samples.resize(frames * static_cast<size_t>(channels));
            int16_t* to = out->samples.data();
            // The game's own files: 16-bit samples packed as this machine keeps them.
            if (std::endian::native == std::endian::little && format == FORMAT_PCM && bytes == 2 &&
                block == 2 * channels) {
                std::memcpy(to, data + body, out->samples.size() * sizeof(int16_t));
                return true;
            }
            for (size_t f = 0; f < frames; f++) {
                const uint8_t* frame = data + body + f * static_cast<size_t>(block);
                for (int c = 0; c < channels; c++) *to++ = sample_at(frame + c * bytes, format, bytes);
            }
            return true;
        }
        if (length > left) return false;
        // A body of 5 bytes moves the position on by 6, to the next even length.
        at = body + length + (length & 1);
    }
    return false;
}
