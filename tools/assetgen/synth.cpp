/*
 * Builds sounds as float sample buffers and packs the result into WAV bytes. Oscillators or random
 * noise fill a Buffer, filters and envelopes rewrite it in place, and synth_add_panned mixes it
 * into a Sound at a start time. Mixing does not limit the level, so sums may pass 1.0 until
 * synth_finish rescales them; wav_encode clamps whatever is still out of range. Filter state lives
 * in locals, so every call starts from rest.
 */
#include "synth.h"

#include "bytes_out.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double TAU = 2.0 * std::numbers::pi;
}

Sound::Sound(int r, double seconds, bool is_stereo) : rate(r), left(static_cast<size_t>(seconds * r), 0.0f) {
    if (is_stereo) right.assign(left.size(), 0.0f);
}

Buffer synth_noise(Rng& rng, double seconds, int rate) {
    Buffer b(static_cast<size_t>(seconds * rate));
    for (float& v : b) v = static_cast<float>(rng.signed_unit());
    return b;
}

void synth_envelope(Buffer& b, int rate, double attack, double decay) {
    for (size_t i = 0; i < b.size(); i++) {
        double t = static_cast<double>(i) / rate;
        // With attack 0 the first branch is never taken, so nothing divides by zero and the sound
        // starts at full level.
        double e = t < attack ? t / attack : std::exp(-(t - attack) / decay);
        b[i] *= static_cast<float>(e);
    }
}

void synth_lowpass(Buffer& b, int rate, double cutoff, int passes) {
    // Keeps a between 0 and 1 for any positive cutoff, so y moves towards the input without
    // overshooting. At 22050 Hz a 1000 Hz cutoff gives about 0.25.
    double a = 1.0 - std::exp(-TAU * cutoff / rate);
    for (int p = 0; p < passes; p++) {
        double y = 0;
        for (float& v : b) {
            y += a * (v - y);
            v = static_cast<float>(y);
        }
    }
}

void synth_highpass(Buffer& b, int rate, double cutoff, int passes) {
    double a = 1.0 - std::exp(-TAU * cutoff / rate);
    for (int p = 0; p < passes; p++) {
        double low = 0;
        for (float& v : b) {
            low += a * (v - low);
            v = static_cast<float>(v - low);
        }
    }
}

void synth_bandpass(Buffer& b, int rate, const std::function<double(double t)>& centre, double q) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < b.size(); i++) {
        // Held below half the rate, where sin(w0) would reach 0 and the band would collapse.
        double f = std::clamp(centre(static_cast<double>(i) / rate), 20.0, rate * 0.45);
        double w0 = TAU * f / rate;
        double alpha = std::sin(w0) / (2.0 * q);
        double a0 = 1.0 + alpha;
        double x0 = b[i];
        double y0 = (alpha * x0 - alpha * x2 + 2.0 * std::cos(w0) * y1 - (1.0 - alpha) * y2) / a0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        b[i] = static_cast<float>(y0);
    }
}

Buffer synth_tone(int rate, double seconds, const std::function<double(double t)>& freq, Shape shape) {
    Buffer b(static_cast<size_t>(seconds * rate));
    double phase = 0;
    for (size_t i = 0; i < b.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double v = 0;
        switch (shape) {
        case Shape::SINE: v = std::sin(TAU * phase); break;
        case Shape::SAW: v = 2.0 * phase - 1.0; break;
        case Shape::SQUARE: v = phase < 0.5 ? 1.0 : -1.0; break;
        case Shape::TRIANGLE: v = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
        }
        b[i] = static_cast<float>(v);
        // Phase is accumulated instead of computed as freq * t, so a changing frequency bends the
        // pitch without jumps in the wave.
        phase += freq(t) / rate;
        phase -= std::floor(phase);
    }
    return b;
}

Buffer synth_mode(int rate, double freq, double decay) {
    // After seven time constants the tail is at exp(-7), about 0.0009, so the buffer ends near
    // silence.
    Buffer b = synth_tone(rate, decay * 7.0, [freq](double) { return freq; }, Shape::SINE);
    synth_envelope(b, rate, 0.0005, decay);
    return b;
}

Buffer synth_burst(Rng& rng, int rate, double attack, double decay, double lowpass_hz, double highpass_hz) {
    Buffer b = synth_noise(rng, attack + decay * 7.0, rate);
    if (lowpass_hz > 0) synth_lowpass(b, rate, lowpass_hz, 2);
    if (highpass_hz > 0) synth_highpass(b, rate, highpass_hz, 2);
    // Shaping comes after the filters, which would otherwise smear the attack.
    synth_envelope(b, rate, attack, decay);
    return b;
}

void synth_add(Buffer& dst, const Buffer& src, int offset, float gain) {
    for (size_t i = 0; i < src.size(); i++) {
        long j = offset + static_cast<long>(i);
        // A negative offset drops the head of src and keeps the rest in time.
        if (j < 0) continue;
        if (j >= static_cast<long>(dst.size())) break;
        dst[j] += src[i] * gain;
    }
}

void synth_add_panned(Sound& s, const Buffer& src, double start, float gain, float pan) {
    int offset = s.at(start);
    if (!s.stereo()) {
        synth_add(s.left, src, offset, gain);
        return;
    }
    // Constant-power panning.
    double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
    synth_add(s.left, src, offset, gain * static_cast<float>(std::cos(angle) * std::numbers::sqrt2));
    synth_add(s.right, src, offset, gain * static_cast<float>(std::sin(angle) * std::numbers::sqrt2));
}

void synth_finish(Sound& s, float peak) {
    float largest = 0;
    for (float v : s.left) largest = std::max(largest, std::fabs(v));
    for (float v : s.right) largest = std::max(largest, std::fabs(v));
    // One factor for both channels keeps the stereo balance, and silence avoids a division by
    // zero.
    float k = largest > 0 ? peak / largest : 0.0f;
    size_t fade = static_cast<size_t>(s.rate * 0.008);
    for (Buffer* b : {&s.left, &s.right}) {
        for (float& v : *b) v *= k;
        // Counts back from the end: i = 0 mutes the last sample. At 22050 Hz the ramp covers 176
        // samples.
        for (size_t i = 0; i < fade && i < b->size(); i++) (*b)[b->size() - 1 - i] *= static_cast<float>(i) / fade;
    }
}


std::vector<uint8_t> wav_encode(const Sound& s) {
    const uint16_t channels = s.stereo() ? 2 : 1;
    const uint32_t frames = static_cast<uint32_t>(s.left.size());
    const uint32_t data_bytes = frames * channels * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes - 8 = 36.
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVEfmt ");
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, channels);
    put_u32(out, static_cast<uint32_t>(s.rate));
    put_u32(out, static_cast<uint32_t>(s.rate) * channels * 2);
    put_u16(out, static_cast<uint16_t>(channels * 2));
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    auto sample = [](float v) {
        // Clamping first keeps the cast in range; -1.0 becomes -32767, so -32768 is never written.
        return static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    };
    for (uint32_t i = 0; i < frames; i++) {
        put_u16(out, sample(s.left[i]));
        if (channels == 2) put_u16(out, sample(s.right[i]));
    }
    return out;
}
