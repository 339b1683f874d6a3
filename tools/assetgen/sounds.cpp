// The 41 sound samples (the game's 40 and the hit marker's), synthesised.
// Short one-shots at 22050 Hz; shots, the explosions and the intro at 44100
// Hz. The intro, both explosions and the debris rumble are stereo (the client
// mixes them down to mono).

#include "assetgen.h"
#include "synth.h"

#include "base/log.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// A buffer mixed into a Sound has to be made at that Sound's rate, because synth_add_panned is
// given no separate rate for it.
constexpr int LO = 22050;
constexpr int HI = 44100;

// Note 69 is A at 440 Hz and 12 steps make an octave, so note 84 gives 440 * 2^(15/12), about
// 1046.5 Hz. The 12.0 keeps the division from truncating to whole octaves.
double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A falling sine thump, the low end of every impact.
Buffer thump(int rate, double f0, double f1, double decay) {
    // The pitch starts at f0 and closes in on f1 with a time constant of 0.6 * decay. For 80 to 42
    // Hz with decay 0.06 it has reached about 56 Hz after 36 ms. The tone runs for seven decay
    // times so that the envelope has room to fade.
    Buffer b = synth_tone(rate, decay * 7.0, [=](double t) { return f1 + (f0 - f1) * std::exp(-t / (decay * 0.6)); },
                          Shape::SINE);
    synth_envelope(b, rate, 0.002, decay);
    return b;
}

// Band-passed noise burst around `centre`.
Buffer crunch(Rng& rng, int rate, double centre, double q, double attack, double decay) {
    // The attack is added to the length so that a slow attack does not eat into the seven decay
    // times of tail.
    Buffer b = synth_noise(rng, attack + decay * 7.0, rate);
    // Filtering goes before the envelope, so the attack and decay shape the filtered sound, the
    // filter's own ringing included.
    synth_bandpass(b, rate, [centre](double) { return centre; }, q);
    synth_envelope(b, rate, attack, decay);
    return b;
}

// A small mechanical click: a tick of noise and two struck resonances.
void click(Sound& s, Rng& rng, double at, double freq, double decay, float gain) {
    synth_add_panned(s, synth_burst(rng, s.rate, 0.0003, 0.0015, 0, 2000), at, gain, 0);
    synth_add_panned(s, synth_mode(s.rate, freq, decay), at, gain * 0.6f, 0);
    // 2.37 is not a whole number, so the two resonances sound like struck metal rather than a
    // pitched note. At the LO rate this upper one stays below half the sample rate for freq up to
    // about 4650.
    synth_add_panned(s, synth_mode(s.rate, freq * 2.37, decay * 0.6), at, gain * 0.35f, 0);
}

// Metal sliding on metal.
void slide(Sound& s, Rng& rng, double at, double length, double centre, float gain) {
    Buffer b = synth_noise(rng, length, s.rate);
    // The band centre climbs by 40% over the length: a slide with centre 1500 ends near 2100 Hz.
    synth_bandpass(b, s.rate, [=](double t) { return centre * (1.0 + 0.4 * t / length); }, 2.0);
    // Half a sine wave as the gain: it starts at zero and returns almost to zero, so neither end
    // of the noise clicks.
    for (size_t i = 0; i < b.size(); i++) b[i] *= static_cast<float>(std::sin(std::numbers::pi * i / b.size()));
    synth_add_panned(s, b, at, gain, 0);
}

// Rising bubble chirps scattered over [from, to).
void bubbles(Sound& s, Rng& rng, int count, double from, double to, float gain) {
    for (int i = 0; i < count; i++) {
        double f0 = rng.range(450, 1200), at = rng.range(from, to);
        // The pitch climbs by 12 times f0 per second, so over its 0.06 s a chirp from 1000 Hz ends
        // near 1720 Hz.
        Buffer b = synth_tone(s.rate, 0.06, [f0](double t) { return f0 * (1.0 + 12.0 * t); }, Shape::SINE);
        synth_envelope(b, s.rate, 0.002, 0.018);
        synth_add_panned(s, b, at, gain * static_cast<float>(rng.range(0.5, 1.0)),
                         static_cast<float>(rng.signed_unit() * 0.6));
    }
}

// Water thrown up: broadband hiss over a lower wash.
void splash(Sound& s, Rng& rng, double at, double size, float gain) {
    synth_add_panned(s, crunch(rng, s.rate, 1100, 0.5, 0.012, 0.09 * size), at, gain, -0.2f);
    synth_add_panned(s, crunch(rng, s.rate, 3800, 0.7, 0.006, 0.05 * size), at, gain * 0.6f, 0.2f);
    synth_add_panned(s, synth_burst(rng, s.rate, 0.02, 0.12 * size, 700, 0), at + 0.01, gain * 0.8f, 0);
}

// Voice-like sound: a saw through two formant filters.
Buffer voice(int rate, double seconds, const std::function<double(double)>& pitch, double f1, double f2) {
    Buffer saw = synth_tone(rate, seconds, pitch, Shape::SAW);
    // Each filter gets its own copy of the raw saw and the results are summed. Running one after
    // the other would leave little, as the two pass different bands.
    Buffer a = saw, b = saw;
    synth_bandpass(a, rate, [f1](double) { return f1; }, 4.0);
    synth_bandpass(b, rate, [f2](double) { return f2; }, 5.0);
    Buffer out(saw.size());
    for (size_t i = 0; i < out.size(); i++) {
        double t = static_cast<double>(i) / rate;
        // Rises over 30 ms and falls over the last 150 ms. A voice of 0.42 s is at full level from
        // 0.03 to 0.27 s; one shorter than 0.18 s would never reach it.
        double env = std::min(1.0, t / 0.03) * std::min(1.0, (seconds - t) / 0.15);
        out[i] = static_cast<float>((a[i] + 0.6 * b[i]) * env);
    }
    return out;
}

// k runs from 1 to 4. It is part of the seed, so the variants differ in their noise as well as in
// pitch: the thump starts at 107 Hz for k = 1 and at 143 Hz for k = 4.
Sound footstep(int k) {
    Rng rng(rng_seed("footstep" + std::to_string(k)));
    Sound s(LO, 0.18);
    synth_add_panned(s, thump(LO, 95 + 12 * k, 55, 0.025), 0, 0.7f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.002, 0.035, 650, 0), 0, 0.9f, 0);
    synth_add_panned(s, crunch(rng, LO, 1700 + 260 * k, 0.9, 0.001, 0.028), 0.004, 0.45f, 0);
    // A second, quieter crunch trails the first, 28 ms in for k = 1 and 46 ms for k = 4.
    synth_add_panned(s, crunch(rng, LO, 2600 + 200 * k, 1.2, 0.001, 0.02), 0.022 + 0.006 * k, 0.25f, 0);
    synth_finish(s, 0.5f);
    return s;
}

// Higher k means a longer splash and more bubbles: k = 4 gives size 1.6 and 8 bubbles. The last
// bubble can start just before 0.25 s and lasts 0.06 s, so it ends inside the 0.42 s sound.
Sound wade(int k) {
    Rng rng(rng_seed("wade" + std::to_string(k)));
    Sound s(LO, 0.42);
    splash(s, rng, 0.0, 1.0 + 0.15 * k, 0.8f);
    bubbles(s, rng, 4 + k, 0.03, 0.25, 0.35f);
    synth_finish(s, 0.5f);
    return s;
}

Sound jump() {
    Rng rng(rng_seed("jump"));
    Sound s(LO, 0.25);
    synth_add_panned(s, thump(LO, 110, 60, 0.03), 0, 0.7f, 0);
    synth_add_panned(s, crunch(rng, LO, 2400, 0.6, 0.02, 0.045), 0.01, 0.6f, 0); // cloth
    synth_add_panned(s, synth_burst(rng, LO, 0.002, 0.03, 700, 0), 0, 0.6f, 0);
    synth_finish(s, 0.5f);
    return s;
}

// Built from the same three layers as jump, but the thump is lower and its decay twice as long,
// which makes it heavier.
Sound land() {
    Rng rng(rng_seed("land"));
    Sound s(LO, 0.32);
    synth_add_panned(s, thump(LO, 80, 42, 0.06), 0, 1.0f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.002, 0.06, 420, 0), 0, 1.0f, 0);
    synth_add_panned(s, crunch(rng, LO, 1500, 0.8, 0.001, 0.04), 0.003, 0.45f, 0);
    synth_finish(s, 0.65f);
    return s;
}

Sound waterjump() {
    Rng rng(rng_seed("waterjump"));
    Sound s(LO, 0.5);
    splash(s, rng, 0.0, 1.4, 0.9f);
    bubbles(s, rng, 6, 0.04, 0.3, 0.3f);
    synth_finish(s, 0.55f);
    return s;
}

// A deeper relative of waterjump: the added thump and the larger splash size give it weight, and
// the bubbles start later, once the first hit has passed.
Sound waterland() {
    Rng rng(rng_seed("waterland"));
    Sound s(LO, 0.8);
    synth_add_panned(s, thump(LO, 70, 40, 0.08), 0, 0.8f, 0);
    splash(s, rng, 0.0, 2.4, 1.0f);
    bubbles(s, rng, 10, 0.08, 0.55, 0.3f);
    synth_finish(s, 0.65f);
    return s;
}

Sound explode() {
    Rng rng(rng_seed("explode"));
    Sound s(HI, 1.8, true);
    synth_add_panned(s, synth_burst(rng, HI, 0.0005, 0.015, 0, 900), 0, 1.0f, 0);
    synth_add_panned(s, thump(HI, 58, 26, 0.28), 0, 1.0f, 0);
    for (float pan : {-0.8f, 0.8f}) { // decorrelated rumble on each side
        // The burst is made inside the loop so that each side draws fresh noise. One buffer used
        // for both pans would put the same signal on each side and lose the width.
        Buffer rumble = synth_burst(rng, HI, 0.006, 0.42, 190, 0);
        synth_add_panned(s, rumble, 0.002, 2.2f, pan);
    }
    for (int i = 0; i < 60; i++) { // debris crackle, thinning out
        // The power crowds the crackles towards the start: a draw of 0.5 lands at about 0.37 s
        // instead of 0.6 s. Times stay below 1.15 s, which keeps the 1.2 - at in the gain below
        // positive; change these numbers together.
        double at = 0.05 + 1.1 * std::pow(rng.uniform(), 1.8);
        synth_add_panned(s, crunch(rng, HI, rng.range(1500, 4500), 1.5, 0.0003, 0.004),
                         at, static_cast<float>(0.35 * (1.2 - at)), static_cast<float>(rng.signed_unit()));
    }
    synth_finish(s, 0.97f);
    return s;
}

Sound waterexplode() {
    Rng rng(rng_seed("waterexplode"));
    Sound s(HI, 1.9, true);
    synth_add_panned(s, thump(HI, 50, 24, 0.3), 0, 1.0f, 0);
    // The two hisses start 60 and 80 ms after the thump and have slow attacks, so the water seems
    // to rise after the blast. As in explode, each side gets its own noise.
    for (float pan : {-0.7f, 0.7f}) {
        synth_add_panned(s, synth_burst(rng, HI, 0.01, 0.3, 120, 0), 0, 1.6f, pan);
        synth_add_panned(s, crunch(rng, HI, 1000, 0.4, 0.04, 0.35), 0.06, 0.8f, pan);
        synth_add_panned(s, crunch(rng, HI, 3200, 0.6, 0.05, 0.2), 0.08, 0.35f, pan);
    }
    bubbles(s, rng, 30, 0.2, 1.4, 0.25f);
    synth_finish(s, 0.95f);
    return s;
}

Sound grenadebounce() {
    Rng rng(rng_seed("grenadebounce"));
    Sound s(LO, 0.3);
    synth_add_panned(s, thump(LO, 140, 90, 0.02), 0, 0.7f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.0003, 0.003, 0, 1500), 0, 0.6f, 0);
    // Three ringing modes whose frequencies are not whole multiples of each other, which suggests
    // a small metal body. The higher ones are quieter and die sooner, in 50, 35 and 25 ms.
    synth_add_panned(s, synth_mode(LO, 1350, 0.05), 0, 0.35f, 0);
    synth_add_panned(s, synth_mode(LO, 2870, 0.035), 0, 0.25f, 0);
    synth_add_panned(s, synth_mode(LO, 4230, 0.025), 0, 0.18f, 0);
    synth_finish(s, 0.6f);
    return s;
}

Sound pin() {
    Rng rng(rng_seed("pin"));
    Sound s(LO, 0.35);
    click(s, rng, 0.0, 3200, 0.02, 0.8f);
    synth_add_panned(s, synth_mode(LO, 5100, 0.09), 0.0, 0.2f, 0);
    click(s, rng, 0.09, 2400, 0.04, 0.6f); // the lever springs
    // Rings at 3600 Hz from the same instant as the second click, so the two are heard as one
    // event; move both times together.
    synth_add_panned(s, synth_mode(LO, 2400 * 1.5, 0.1), 0.09, 0.2f, 0);
    synth_finish(s, 0.6f);
    return s;
}

Sound fallhurt() {
    Rng rng(rng_seed("fallhurt"));
    Sound s(LO, 0.65);
    synth_add_panned(s, thump(LO, 80, 40, 0.07), 0, 1.0f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.002, 0.07, 400, 0), 0, 0.9f, 0);
    // The groan enters 40 ms after the impact and its pitch drops from 150 to about 95 Hz over its
    // 0.42 s.
    synth_add_panned(s, voice(LO, 0.42, [](double t) { return 150.0 - 130.0 * t; }, 650, 1150), 0.04, 0.6f, 0);
    synth_finish(s, 0.7f);
    return s;
}

Sound pickup() {
    Sound s(LO, 0.7);
    // A rising C major arpeggio ending on the octave. No noise is used, so this sound needs no
    // Rng.
    const int notes[] = {84, 88, 91, 96};
    for (int i = 0; i < 4; i++) {
        double f = midi_hz(notes[i]);
        // Notes start 90 ms apart and the first three last 120 ms, so they overlap slightly. The
        // last is held for 0.35 s and ends at 0.62 s, inside the 0.7 s buffer.
        double length = i == 3 ? 0.35 : 0.12;
        Buffer a = synth_tone(LO, length, [f](double) { return f; }, Shape::SINE);
        Buffer b = synth_tone(LO, length, [f](double) { return 3 * f; }, Shape::SINE);
        // The third harmonic is mixed in at a quarter before the envelope, so both partials fade
        // together.
        synth_add(a, b, 0, 0.25f);
        synth_envelope(a, LO, 0.004, i == 3 ? 0.12 : 0.06);
        synth_add_panned(s, a, 0.09 * i, 0.6f, 0);
    }
    synth_finish(s, 0.6f);
    return s;
}

Sound horn() {
    Sound s(LO, 1.4);
    // Root, fifth and octave, with no third. The first two lie below 300 Hz and get the gain 0.5
    // at the end of the loop; the octave gets 0.3.
    for (double f : {196.0, 293.66, 392.0}) {
        Buffer b = synth_tone(LO, 1.35, [f](double t) { return f * (1.0 + 0.006 * std::sin(2 * std::numbers::pi * 5.0 * t)); },
                              Shape::SAW);
        // The filter opens from 600 to 1800 Hz in 0.3 s and then closes by 500 Hz per second. Both
        // branches give 1800 at 0.3 s, so the sweep has no jump.
        synth_bandpass(b, LO, [](double t) { return t < 0.3 ? 600 + 4000 * t : 1800 - 500 * (t - 0.3); }, 0.7);
        for (size_t i = 0; i < b.size(); i++) {
            double t = static_cast<double>(i) / LO;
            // 1.35 has to match the length given to synth_tone above: the fall is timed to reach
            // zero at the buffer's end, and a smaller value would turn the gain negative there.
            b[i] *= static_cast<float>(std::min(1.0, t / 0.08) * std::min(1.0, (1.35 - t) / 0.25));
        }
        synth_add_panned(s, b, 0, f < 300 ? 0.5f : 0.3f, 0);
    }
    synth_finish(s, 0.8f);
    return s;
}

// A gunshot: a sharp crack, the body of the blast, a low boom and a tail.
Sound shot(const char* name, double seconds, double crack, double body_hz, double body_decay, double boom_hz,
           double boom_decay, double tail) {
    // `name` only seeds the noise. Two weapons given the same name would share their noise and
    // differ by the other parameters alone.
    Rng rng(rng_seed(name));
    Sound s(HI, seconds);
    synth_add_panned(s, synth_burst(rng, HI, 0.0003, crack, 0, 1800), 0, 1.0f, 0);
    synth_add_panned(s, crunch(rng, HI, body_hz, 0.7, 0.0008, body_decay), 0, 1.4f, 0);
    // The boom falls towards 0.55 of its starting pitch, for example from 90 to about 50 Hz.
    synth_add_panned(s, thump(HI, boom_hz, boom_hz * 0.55, boom_decay), 0, 0.9f, 0);
    synth_add_panned(s, synth_burst(rng, HI, 0.004, tail, 1300, 0), 0.004, 0.5f, 0);
    synth_finish(s, 0.95f);
    return s;
}

// The layers sit on a timeline in seconds, and each slide leads into a click: the one at 1.0 lasts
// 0.1 and stops exactly at the click at 1.1. When moving a step, move its partners too, such as
// the thump that shares 0.68 with the magazine click.
Sound semireload() {
    Rng rng(rng_seed("semireload"));
    Sound s(LO, 1.45);
    click(s, rng, 0.05, 1800, 0.02, 0.7f); // magazine release
    slide(s, rng, 0.08, 0.14, 1500, 0.35f);
    click(s, rng, 0.68, 900, 0.035, 1.0f); // new magazine seated
    synth_add_panned(s, thump(LO, 140, 90, 0.02), 0.68, 0.5f, 0);
    slide(s, rng, 1.0, 0.1, 2200, 0.4f);   // bolt back
    click(s, rng, 1.1, 1400, 0.02, 0.7f);
    click(s, rng, 1.26, 2100, 0.025, 1.0f); // bolt home
    synth_finish(s, 0.7f);
    return s;
}

// Follows the same sequence as semireload at a quicker pace, but the last stage is two clicks with
// no slide between them.
Sound smgreload() {
    Rng rng(rng_seed("smgreload"));
    Sound s(LO, 1.25);
    click(s, rng, 0.04, 2100, 0.015, 0.7f);
    slide(s, rng, 0.07, 0.1, 1800, 0.3f);
    click(s, rng, 0.55, 1100, 0.03, 1.0f);
    synth_add_panned(s, thump(LO, 160, 100, 0.02), 0.55, 0.45f, 0);
    click(s, rng, 0.9, 1600, 0.015, 0.8f); // charging handle back
    click(s, rng, 1.02, 2500, 0.02, 1.0f); // and forward
    synth_finish(s, 0.7f);
    return s;
}

Sound shotgunreload() {
    Rng rng(rng_seed("shotgunreload"));
    Sound s(LO, 0.35);
    // The slide lasts 0.07 s, ending where the click and the thump begin, so the movement seems to
    // stop against something.
    slide(s, rng, 0.0, 0.07, 1300, 0.4f);
    click(s, rng, 0.07, 1700, 0.03, 1.0f);
    synth_add_panned(s, thump(LO, 170, 110, 0.018), 0.07, 0.4f, 0);
    synth_finish(s, 0.65f);
    return s;
}

// Two strokes, each a slide closed by a click. The second is pitched higher, 1150 against 700 Hz,
// so the strokes sound like opposite movements.
Sound cock() {
    Rng rng(rng_seed("cock"));
    Sound s(LO, 0.5);
    slide(s, rng, 0.0, 0.12, 900, 0.6f);
    click(s, rng, 0.12, 700, 0.04, 1.0f);
    slide(s, rng, 0.2, 0.1, 1100, 0.6f);
    click(s, rng, 0.31, 1150, 0.035, 1.0f);
    synth_finish(s, 0.75f);
    return s;
}

Sound hitground() {
    Rng rng(rng_seed("hitground"));
    Sound s(LO, 0.28);
    synth_add_panned(s, thump(LO, 170, 110, 0.03), 0, 0.8f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.001, 0.045, 1200, 0), 0, 1.0f, 0);
    for (int i = 0; i < 8; i++)
        synth_add_panned(s, crunch(rng, LO, rng.range(2200, 4200), 1.5, 0.0005, 0.006), rng.range(0.01, 0.13),
                         0.3f, 0);
    synth_finish(s, 0.7f);
    return s;
}

// A single dull blow: the crunch is centred at 800 Hz, whereas hitground scatters grains from 2200
// Hz upwards. That keeps the two hits easy to tell apart.
Sound hitplayer() {
    Rng rng(rng_seed("hitplayer"));
    Sound s(LO, 0.26);
    synth_add_panned(s, synth_burst(rng, LO, 0.001, 0.04, 500, 0), 0, 1.2f, 0);
    synth_add_panned(s, crunch(rng, LO, 800, 1.5, 0.001, 0.025), 0, 0.8f, 0);
    synth_add_panned(s, thump(LO, 95, 60, 0.05), 0, 0.7f, 0);
    synth_finish(s, 0.75f);
    return s;
}

// The hit marker: a short bright double tick, heard over the fight's noise
// and unlike any shot, step or hurt sound.
Sound hitmark() {
    Rng rng(rng_seed("hitmark"));
    Sound s(LO, 0.12);
    synth_add_panned(s, synth_mode(LO, 2600, 0.018), 0, 0.7f, 0);
    synth_add_panned(s, synth_mode(LO, 3900, 0.012), 0, 0.35f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.0002, 0.004, 0, 3000), 0, 0.5f, 0);
    // The second tick comes 45 ms later at the same pitch, but quieter and without the noise or
    // the upper mode, so it sounds like an echo of the first.
    synth_add_panned(s, synth_mode(LO, 2600, 0.016), 0.045, 0.5f, 0);
    synth_finish(s, 0.6f);
    return s;
}

Sound build() {
    Rng rng(rng_seed("build"));
    Sound s(LO, 0.28);
    synth_add_panned(s, synth_burst(rng, LO, 0.0003, 0.003, 0, 800), 0, 0.6f, 0);
    // Three resonances at uneven ratios, each higher one quieter and shorter than the one before,
    // give the knock of a solid block instead of a note.
    synth_add_panned(s, synth_mode(LO, 320, 0.06), 0, 0.7f, 0);
    synth_add_panned(s, synth_mode(LO, 760, 0.04), 0, 0.4f, 0);
    synth_add_panned(s, synth_mode(LO, 1510, 0.02), 0, 0.25f, 0);
    synth_add_panned(s, thump(LO, 90, 60, 0.04), 0, 0.6f, 0);
    synth_finish(s, 0.7f);
    return s;
}

Sound woosh() {
    Rng rng(rng_seed("woosh"));
    const double T = 0.34;
    Sound s(LO, T);
    Buffer b = synth_noise(rng, T, LO);
    // The band centre starts and ends at 300 Hz. The factor 1.2 - u pulls the peak ahead of the
    // middle, to roughly 1290 Hz, so the sweep rises faster than it falls.
    synth_bandpass(b, LO, [T](double t) { double u = t / T; return 300 + 1300 * std::sin(std::numbers::pi * u) * (1.2 - u); }, 1.2);
    for (size_t i = 0; i < b.size(); i++) {
        // Squaring the half sine makes both ends flatter than in slide, so the swing fades in and
        // out without an audible edge.
        double e = std::sin(std::numbers::pi * static_cast<double>(i) / b.size());
        b[i] *= static_cast<float>(e * e);
    }
    synth_add_panned(s, b, 0, 1.0f, 0);
    synth_finish(s, 0.6f);
    return s;
}

// All five layers start at time 0 so that they merge into one blow; an offset on one of them would
// split it into two.
Sound whack() {
    Rng rng(rng_seed("whack"));
    Sound s(LO, 0.26);
    synth_add_panned(s, synth_burst(rng, LO, 0.0004, 0.006, 0, 1200), 0, 1.0f, 0);
    synth_add_panned(s, synth_mode(LO, 1100, 0.04), 0, 0.6f, 0);
    synth_add_panned(s, synth_mode(LO, 2300, 0.02), 0, 0.35f, 0);
    synth_add_panned(s, thump(LO, 110, 70, 0.035), 0, 0.8f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.001, 0.03, 600, 0), 0, 0.6f, 0);
    synth_finish(s, 0.85f);
    return s;
}

Sound death() {
    Rng rng(rng_seed("death"));
    Sound s(LO, 0.95);
    // The pitch starts at 190 Hz and sinks towards 70, passing about 114 Hz after 0.3 s and ending
    // near 77 Hz.
    synth_add_panned(s, voice(LO, 0.85, [](double t) { return 70.0 + 120.0 * std::exp(-t / 0.3); }, 600, 1000), 0, 1.0f,
                     0);
    Buffer breath = synth_burst(rng, LO, 0.05, 0.25, 1500, 300);
    synth_add_panned(s, breath, 0.02, 0.15f, 0);
    synth_finish(s, 0.7f);
    return s;
}

Sound beep(double freq, double length) {
    // Leaves 50 ms of room after the tone.
    Sound s(LO, length + 0.05);
    Buffer a = synth_tone(LO, length, [freq](double) { return freq; }, Shape::SINE);
    Buffer b = synth_tone(LO, length, [freq](double) { return 2 * freq; }, Shape::SINE);
    synth_add(a, b, 0, 0.2f);
    for (size_t i = 0; i < a.size(); i++) {
        // The level is held flat between a 5 ms rise and a 30 ms fall, unlike the decaying
        // envelopes elsewhere. A beep of 0.11 s is at full level from 5 to 80 ms; without the
        // ramps the tone would click at both ends.
        double t = static_cast<double>(i) / LO;
        a[i] *= static_cast<float>(std::min(1.0, t / 0.005) * std::min(1.0, (length - t) / 0.03));
    }
    synth_add_panned(s, a, 0, 1.0f, 0);
    synth_finish(s, 0.55f);
    return s;
}

// `switch` is a C++ keyword, so the function needs a longer name than its seed and its file.
Sound switch_tool() {
    Rng rng(rng_seed("switch"));
    Sound s(LO, 0.16);
    click(s, rng, 0.0, 2500, 0.012, 1.0f);
    click(s, rng, 0.05, 1700, 0.015, 0.8f);
    synth_finish(s, 0.55f);
    return s;
}

Sound empty() {
    Rng rng(rng_seed("empty"));
    Sound s(LO, 0.1);
    synth_add_panned(s, synth_burst(rng, LO, 0.0002, 0.0008, 0, 2500), 0, 1.0f, 0);
    synth_add_panned(s, synth_mode(LO, 3000, 0.008), 0, 0.5f, 0);
    synth_add_panned(s, synth_mode(LO, 1200, 0.01), 0, 0.4f, 0);
    synth_finish(s, 0.6f);
    return s;
}

// A short fanfare in C: melody on the right, chords on the left, bass in the
// middle, with a little stereo echo.
Sound intro() {
    Sound s(HI, 3.4, true);
    // `at` and `length` are in seconds, `midi` goes through midi_hz, and a positive pan is to the
    // right.
    struct Note {
        double at, length;
        int midi;
        float gain, pan;
    };
    // The last notes end at 1.35 + 1.40 = 2.75 s, and the later echo adds 0.26 s, so all of it
    // fits in the 3.4 s buffer. Longer notes need a longer Sound.
    const Note notes[] = {
        {0.00, 0.18, 67, 0.5f, 0.4f}, {0.20, 0.18, 72, 0.5f, 0.4f}, {0.40, 0.18, 76, 0.5f, 0.4f},
        {0.60, 0.50, 79, 0.55f, 0.4f}, {1.15, 0.18, 76, 0.5f, 0.4f}, {1.35, 1.40, 79, 0.6f, 0.4f},
        {1.35, 1.40, 84, 0.25f, 0.2f}, {0.00, 1.10, 60, 0.22f, -0.5f}, {0.00, 1.10, 64, 0.2f, -0.5f},
        {0.60, 0.50, 62, 0.2f, -0.5f}, {0.60, 0.50, 67, 0.2f, -0.5f}, {1.35, 1.40, 64, 0.22f, -0.5f},
        {1.35, 1.40, 67, 0.2f, -0.5f}, {0.00, 0.55, 48, 0.4f, 0.0f},  {0.60, 0.50, 43, 0.4f, 0.0f},
        {1.35, 1.40, 48, 0.45f, 0.0f},
    };
    for (const Note& n : notes) {
        double f = midi_hz(n.midi);
        Buffer tone(static_cast<size_t>(n.length * HI), 0.0f);
        for (int h = 1; h <= 7; h += 2) { // odd harmonics: a soft square
            Buffer partial = synth_tone(HI, n.length, [f, h](double) { return f * h; }, Shape::SINE);
            // Partials 1, 3, 5 and 7 get the weights 1, 1/9, 1/25 and 1/49. A true square wave
            // falls only as 1/h, so this is much mellower.
            synth_add(tone, partial, 0, 1.0f / (h * h));
        }
        for (size_t i = 0; i < tone.size(); i++) {
            double t = static_cast<double>(i) / HI;
            // Three factors: a 10 ms rise, a settling from full level towards 0.65 that accents
            // the start of the note, and an 80 ms release that ends with the note.
            double env = std::min(1.0, t / 0.01) * (0.65 + 0.35 * std::exp(-t / 0.08)) *
                         std::min(1.0, (n.length - t) / 0.08);
            tone[i] *= static_cast<float>(env);
        }
        synth_add_panned(s, tone, n.at, n.gain, n.pan);
    }
    // Echo: each side hears the other, delayed.
    Buffer l = s.left, r = s.right;
    // Both sides were copied before either line runs. Reading s.left directly in the second line
    // would also send the echo just added there back to the right.
    synth_add(s.left, r, s.at(0.19), 0.3f);
    synth_add(s.right, l, s.at(0.26), 0.3f);
    synth_finish(s, 0.8f);
    return s;
}

Sound debris() {
    Rng rng(rng_seed("debris"));
    Sound s(LO, 1.4, true);
    // Each pass makes its own burst, so the rumble differs between the sides.
    for (float pan : {-0.6f, 0.6f}) synth_add_panned(s, synth_burst(rng, LO, 0.03, 0.5, 220, 0), 0, 1.6f, pan);
    for (int i = 0; i < 45; i++) { // blocks knocking together as they go
        // The power 1.5 puts more knocks early: a draw of 0.5 gives about 0.39 s. `at` stays below
        // 1.1, so the gain falls from 0.72 to no less than 0.06.
        double at = 1.1 * std::pow(rng.uniform(), 1.5);
        float gain = static_cast<float>(0.6 * (1.2 - at));
        float pan = static_cast<float>(rng.signed_unit());
        double f = rng.range(180, 620);
        // The knock and its noise share `at` and `pan`, drawn once above, so they come from the
        // same place at the same moment.
        synth_add_panned(s, synth_mode(LO, f, rng.range(0.02, 0.05)), at, gain, pan);
        synth_add_panned(s, synth_burst(rng, LO, 0.0005, 0.006, 3000, 0), at, gain * 0.7f, pan);
    }
    synth_finish(s, 0.85f);
    return s;
}

// The low thump carries the weight, and the six short modes between 250 and 700 Hz add a loose
// rattle over its first 0.12 s.
Sound bounce() {
    Rng rng(rng_seed("bounce"));
    Sound s(LO, 0.38);
    synth_add_panned(s, thump(LO, 78, 48, 0.07), 0, 1.0f, 0);
    synth_add_panned(s, synth_burst(rng, LO, 0.002, 0.06, 500, 0), 0, 0.9f, 0);
    for (int i = 0; i < 6; i++)
        synth_add_panned(s, synth_mode(LO, rng.range(250, 700), 0.025), rng.range(0.0, 0.12), 0.25f, 0);
    synth_finish(s, 0.75f);
    return s;
}

Sound impact() {
    Rng rng(rng_seed("impact"));
    Sound s(LO, 0.3);
    synth_add_panned(s, synth_burst(rng, LO, 0.0003, 0.004, 0, 2500), 0, 0.9f, 0);
    synth_add_panned(s, thump(LO, 200, 120, 0.015), 0, 0.5f, 0);
    for (int i = 0; i < 10; i++)
        synth_add_panned(s, crunch(rng, LO, rng.range(2000, 5000), 1.5, 0.0004, 0.005), rng.range(0.008, 0.16),
                         static_cast<float>(rng.range(0.15, 0.4)), 0);
    synth_finish(s, 0.7f);
    return s;
}

// `path` is relative to the output directory and uses forward slashes.
struct SoundFile {
    std::string path;
    Sound sound;
};

} // namespace

// Synthesises every sound in memory before touching the disk. The first failed write ends the run
// with false, and files written before it stay in place.
bool sounds_write(const std::string& out_dir) {
    std::vector<SoundFile> files;
    // k starts at 1 and goes into both the file name and the seed name, so renumbering changes the
    // sound as well as the path.
    for (int k = 1; k <= 4; k++) files.push_back({"wav/footstep" + std::to_string(k) + ".wav", footstep(k)});
    for (int k = 1; k <= 4; k++) files.push_back({"wav/wade" + std::to_string(k) + ".wav", wade(k)});
    files.push_back({"wav/jump.wav", jump()});
    files.push_back({"wav/land.wav", land()});
    files.push_back({"wav/waterjump.wav", waterjump()});
    files.push_back({"wav/waterland.wav", waterland()});
    files.push_back({"wav/explode.wav", explode()});
    files.push_back({"wav/waterexplode.wav", waterexplode()});
    files.push_back({"wav/grenadebounce.wav", grenadebounce()});
    files.push_back({"wav/pin.wav", pin()});
    files.push_back({"wav/fallhurt.wav", fallhurt()});
    files.push_back({"wav/pickup.wav", pickup()});
    files.push_back({"wav/horn.wav", horn()});
    // After the name come the length, crack, body pitch and decay, boom pitch and decay, and tail.
    // Of the three guns the shotgun is the longest and lowest, and the smg the shortest and
    // highest.
    files.push_back({"wav/semishoot.wav", shot("semishoot", 0.6, 0.008, 900, 0.05, 90, 0.09, 0.2)});
    files.push_back({"wav/semireload.wav", semireload()});
    files.push_back({"wav/smgshoot.wav", shot("smgshoot", 0.32, 0.005, 1400, 0.03, 130, 0.04, 0.09)});
    files.push_back({"wav/smgreload.wav", smgreload()});
    files.push_back({"wav/shotgunshoot.wav", shot("shotgunshoot", 0.9, 0.012, 650, 0.11, 70, 0.16, 0.33)});
    files.push_back({"wav/shotgunreload.wav", shotgunreload()});
    files.push_back({"wav/cock.wav", cock()});
    files.push_back({"wav/hitground.wav", hitground()});
    files.push_back({"wav/hitplayer.wav", hitplayer()});
    files.push_back({"wav/build.wav", build()});
    files.push_back({"wav/woosh.wav", woosh()});
    files.push_back({"wav/whack.wav", whack()});
    files.push_back({"wav/death.wav", death()});
    // beep1 is the higher and longer of the two, 0.25 s against 0.11 s.
    files.push_back({"wav/beep1.wav", beep(1318.5, 0.25)});
    files.push_back({"wav/beep2.wav", beep(880.0, 0.11)});
    files.push_back({"wav/switch.wav", switch_tool()});
    files.push_back({"wav/empty.wav", empty()});
    files.push_back({"wav/intro.wav", intro()});
    files.push_back({"wav/debris.wav", debris()});
    files.push_back({"wav/bounce.wav", bounce()});
    files.push_back({"wav/impact.wav", impact()});
    files.push_back({"wav/hitmark.wav", hitmark()});
    // The directory has to exist before the first file is written.
    if (!assetgen_make_dirs(out_dir + "/wav")) return false;
    for (const SoundFile& f : files)
        if (!assetgen_write_file(out_dir + "/" + f.path, wav_encode(f.sound))) return false;
    // Reached only when every file was written, so the count is never a partial one.
    log_info("assetgen: %zu sounds written", files.size());
    return true;
}
