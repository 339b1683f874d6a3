#pragma once
// WAV files read into 16-bit samples: the RIFF/WAVE container with its
// integer PCM forms (8-bit unsigned, 16, 24 and 32-bit signed) and its float
// forms (32 and 64 bits), plain or in the extensible format record. The
// game's own sounds are such files (tools/assetgen writes 16-bit PCM); a
// reader of these forms replaces a general sound-file library, whose codecs
// were loaded before main for files the game never reads. Any thread; pure.

#include <cstddef>
#include <cstdint>
#include <vector>

struct WavSamples {
    std::vector<int16_t> samples; // interleaved, frames * channels
    long frames = 0;
    int channels = 0;
    int rate = 0; // frames per second
};

// Decodes a whole file's bytes. Integer samples keep their top 16 bits (8-bit
// ones are re-centred and scaled up), float ones are clamped to [-1, 1] (NaN
// to -1) and scaled by 32767, rounded. A data chunk cut short by the end of
// the file gives the whole frames it holds. False, *out unspecified, for
// anything else: no RIFF/WAVE header, no format or data chunk before the end,
// a format other than these, no channels or no rate, a frame count whose
// byte size does not fit an int, or a data chunk that holds no whole frame
// although it claims some.
bool wav_decode(const uint8_t* data, size_t size, WavSamples* out);
