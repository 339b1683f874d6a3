#pragma once
// Sound synthesis from noise, filters, envelopes and oscillators, and the WAV
// encoder (16-bit PCM, mono or stereo). Times are seconds, frequencies Hz.

#include "rng.h"

#include <cstdint>
#include <functional>
#include <vector>

using Buffer = std::vector<float>;

struct Sound {
    int rate = 22050;
    Buffer left;
    Buffer right; // empty for a mono sound

    Sound(int rate, double seconds, bool stereo = false);
    bool stereo() const { return !right.empty(); }
    int at(double seconds) const { return static_cast<int>(seconds * rate); }
};

enum class Shape { SINE, SAW, SQUARE, TRIANGLE };

Buffer synth_noise(Rng& rng, double seconds, int rate);
// Linear attack, then exponential decay with time constant `decay`.
void synth_envelope(Buffer& b, int rate, double attack, double decay);
// One-pole filters, applied `passes` times for a steeper slope.
void synth_lowpass(Buffer& b, int rate, double cutoff, int passes = 1);
void synth_highpass(Buffer& b, int rate, double cutoff, int passes = 1);
// Band-pass with 0 dB at the centre, which may move with time.
void synth_bandpass(Buffer& b, int rate, const std::function<double(double t)>& centre, double q);
// An oscillator whose frequency follows freq(t).
Buffer synth_tone(int rate, double seconds, const std::function<double(double t)>& freq, Shape shape);
// A struck resonance: a sine at `freq` decaying with time constant `decay`.
Buffer synth_mode(int rate, double freq, double decay);

// Noise burst: band-limited noise with a fast attack and an exponential tail,
// long enough for the tail to die away. lo/hi of 0 skip that filter.
Buffer synth_burst(Rng& rng, int rate, double attack, double decay, double lowpass_hz, double highpass_hz);

// dst += src * gain, src starting at sample `offset` (clipped to dst's length).
void synth_add(Buffer& dst, const Buffer& src, int offset, float gain);
// Into both channels of a sound, panned -1 (left) .. 1 (right).
void synth_add_panned(Sound& s, const Buffer& src, double start, float gain, float pan);
// Scales the sound so its largest sample is `peak`, with a short fade at the end.
void synth_finish(Sound& s, float peak);

std::vector<uint8_t> wav_encode(const Sound& s);
