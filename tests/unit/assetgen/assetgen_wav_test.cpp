// The sounds: every sample of the sound table opens with libsndfile as 16-bit
// PCM, is short, and carries a real (non-silent, unclipped) signal.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Reads the listed samples from the build's run directory and measures format, length, loudness,
// peak and ending, then compares the channels of two stereo ones. read_wav() does the loading for
// both tests; a file that won't open is recorded as a failure and returns false, so the loops go
// on to the next name. Samples holds interleaved 16-bit values, which the channel comparison
// relies on.
const char* const SAMPLES[] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1",       "wade2",     "wade3",        "wade4",
    "jump",      "land",      "waterjump", "waterland", "explode",     "waterexplode", "grenadebounce", "pin",
    "fallhurt",  "pickup",    "horn",      "semishoot", "semireload",  "smgshoot",  "smgreload",    "shotgunshoot",
    "shotgunreload", "cock",  "hitground", "hitplayer", "build",       "woosh",     "whack",        "death",
    "beep1",     "beep2",     "switch",    "empty",     "intro",       "debris",    "bounce",       "impact",
    "hitmark",
};

struct Samples {
    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading.
    SF_INFO info{};
    std::vector<short> data;
};

bool read_wav(const std::string& name, Samples& out) {
    std::string path = std::string(PM_RUN_DIR) + "/wav/" + name + ".wav";
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &out.info);
    if (!f) {
        // There is no handle after a failed open; passing null asks libsndfile for the error of
        // that last open.
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return false;
    }
    out.data.resize(static_cast<size_t>(out.info.frames) * out.info.channels);
    // Counts frames, not single values: a stereo frame fills two shorts, hence the buffer of
    // frames * channels.
    sf_count_t got = sf_readf_short(f, out.data.data(), out.info.frames);
    sf_close(f);
    EXPECT_EQ(got, out.info.frames) << name;
    return true;
}

TEST(AssetgenWav, EverySampleIsShort16BitPcmWithSound) {
    ASSERT_EQ(std::size(SAMPLES), 41u);
    int stereo = 0;
    for (const char* name : SAMPLES) {
        SCOPED_TRACE(name);
        Samples s;
        if (!read_wav(name, s)) continue;
        EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_TRUE(s.info.samplerate == 22050 || s.info.samplerate == 44100) << s.info.samplerate;
        ASSERT_TRUE(s.info.channels == 1 || s.info.channels == 2);
        stereo += s.info.channels == 2;
        double seconds = static_cast<double>(s.info.frames) / s.info.samplerate;
        EXPECT_GT(seconds, 0.05);
        EXPECT_LE(seconds, std::string(name) == "intro" ? 5.0 : 2.0);
        double energy = 0;
        int peak = 0;
        for (short v : s.data) {
            energy += static_cast<double>(v) * v;
            // Widened to int first, so -32768 gives 32768 and fails the clipping check as 32767
            // does.
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        double rms = std::sqrt(energy / s.data.size()) / 32768.0;
        // On the 16-bit scale this is an RMS of about 328; the peak must exceed 8192.
        EXPECT_GT(rms, 0.01);
        EXPECT_GT(peak, 32768 / 4);
        EXPECT_LT(peak, 32767) << "clipped";
        // Fades out instead of stopping with a click.
        EXPECT_LT(std::abs(static_cast<int>(s.data.back())), 200);
    }
    EXPECT_GE(stereo, 2) << "some samples exercise the stereo-to-mono mixing";
}

TEST(AssetgenWav, StereoSamplesHaveDifferentChannels) {
    for (const char* name : {"intro", "explode"}) {
        SCOPED_TRACE(name);
        Samples s;
        if (!read_wav(name, s)) continue;
        ASSERT_EQ(s.info.channels, 2);
        double difference = 0, total = 0;
        for (size_t i = 0; i + 1 < s.data.size(); i += 2) {
            difference += std::fabs(s.data[i] - s.data[i + 1]);
            total += std::fabs(s.data[i]) + std::fabs(s.data[i + 1]);
        }
        // Identical channels give 0. A pair of 1000 and 700 adds 300 to the difference and 1700 to
        // the total, well over the tenth required.
        EXPECT_GT(difference, 0.1 * total) << "left and right differ";
    }
}

} // namespace
