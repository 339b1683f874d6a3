// What the listener really hears: every test plays through the file backend in
// a child process and measures the written file afterwards.

#include "sound_fixtures.h"

#include <AL/al.h>

using namespace soundtest;

namespace {

constexpr int RATE = 44100;

// Plays `play` after start-up with a 0.4 s tone of range 32 loaded as `tone`,
// waits until every sound has finished and closes the device.
Level play_and_measure(const std::function<void(const SoundSample&)>& play, int volume = 10) {
    TempDir dir;
    // The child shares no memory with the parent after the fork, so the only result it hands back
    // is the WAV file. It leaves through _exit, which skips the destructor of its copy of `dir`,
    // and the file is still there when the parent measures it.
    run_in_child([&] {
        start_sound(dir);
        // The product is taken first: 44100 * 4 / 10 is 17640 frames, while 4 / 10 alone would be
        // 0 in integer arithmetic.
        ASSERT_TRUE(write_tone(dir.file("tone.wav"), 1, RATE * 4 / 10, RATE, 440, 0.5));
        SoundSample tone{};
        sound_load(&tone, dir.file("tone.wav").c_str(), 32);
        ASSERT_NE(tone.buffer, 0u);
        // This comes after start_sound, which sets the volume to 10 and would override an earlier
        // value.
        sound_set_volume(volume);
        sound_update(); // the listener goes to the camera
        play(tone);
        EXPECT_TRUE(wait_until_quiet(5.0));
        sound_shutdown();
    });
    return measure(dir.file("out.wav"));
}

TEST(SoundPlayback, LocalSoundIsAudible) {
    Level level = play_and_measure([](const SoundSample& tone) {
        sound_play_local(&tone);
        EXPECT_EQ(sound_source_count(), 1);
    });
    ASSERT_TRUE(level.ok);
    EXPECT_GT(level.peak, 0.2);
    // At least the 0.4 s tone on one channel at a quarter of full power.
    EXPECT_GT(level.energy, 0.4 * RATE * 0.5 * 0.5 / 2 / 4);
}

TEST(SoundPlayback, DistanceFadesLinearlyToSilenceAtTheRange) {
    // The camera is at (256, 40, 256) looking along +z; the tone's range is 32.
    Level near = play_and_measure([](const SoundSample& tone) { sound_play_at(&tone, 256, 40, 256.05f); });
    // 16.05 is the midpoint between the reference distance 0.1 and the range 32, so a linear fade
    // gives a gain of 0.5 there. The near sound at 0.05 lies inside the reference distance and
    // plays at full gain.
    Level half = play_and_measure([](const SoundSample& tone) { sound_play_at(&tone, 256, 40, 256 + 16.05f); });
    Level beyond = play_and_measure([](const SoundSample& tone) { sound_play_at(&tone, 256, 40, 256 + 40); });
    Level local = play_and_measure([](const SoundSample& tone) { sound_play_local(&tone); });
    ASSERT_TRUE(near.ok && half.ok && beyond.ok && local.ok);

    EXPECT_GT(near.peak, 0.2);
    // Ratios of peaks are compared because they cancel the scaling that the output applies to
    // every recording alike.
    EXPECT_NEAR(local.peak / near.peak, 1.0, 0.05) << "at the listener both play at full gain";
    EXPECT_NEAR(half.peak / near.peak, 0.5, 0.05);
    EXPECT_LT(beyond.peak, 1e-4) << "beyond its range a positional sound is silent";
}

TEST(SoundPlayback, VolumeSetsTheListenerGain) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        // The gain is the volume divided by 10, with the volume limited to 0 to 10: -3 gives 0 and
        // 25 gives 1.
        const struct {
            int volume;
            float gain;
        } cases[] = {{10, 1.0f}, {0, 0.0f}, {5, 0.5f}, {7, 0.7f}, {-3, 0.0f}, {25, 1.0f}};
        for (const auto& c : cases) {
            sound_set_volume(c.volume);
            // The start value -1 matches no expected gain, so a query that writes nothing can't
            // pass, not even for volume 0.
            ALfloat gain = -1;
            alGetListenerf(AL_GAIN, &gain);
            EXPECT_FLOAT_EQ(gain, c.gain) << "volume " << c.volume;
        }
        sound_shutdown();
    });

    Level muted = play_and_measure([](const SoundSample& tone) { sound_play_local(&tone); }, 0);
    ASSERT_TRUE(muted.ok);
    EXPECT_LT(muted.peak, 1e-4);
}

// A float file stores the tone as values up to 0.5. Converted to 16 bits without scaling they
// would all become 0, and the sound would be silent.
TEST(SoundPlayback, FloatSamplesPlayAsLoudAsIntegerOnes) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        ASSERT_TRUE(write_tone(dir.file("float.wav"), 1, RATE * 4 / 10, RATE, 440, 0.5, SF_FORMAT_FLOAT));
        SoundSample tone{};
        sound_load(&tone, dir.file("float.wav").c_str(), 32);
        sound_play_local(&tone);
        EXPECT_TRUE(wait_until_quiet(5.0));
        sound_shutdown();
    });
    Level from_float = measure(dir.file("out.wav"));
    Level from_int = play_and_measure([](const SoundSample& tone) { sound_play_local(&tone); });
    ASSERT_TRUE(from_float.ok && from_int.ok);
    EXPECT_NEAR(from_float.peak / from_int.peak, 1.0, 0.05);
}

TEST(SoundPlayback, AttachedSoundFollowsItsPlayerAndStopsWhenItLeaves) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        // Three seconds are far longer than the waits below, so the tone can't end by itself
        // before the player leaves.
        ASSERT_TRUE(write_tone(dir.file("long.wav"), 1, RATE * 3, RATE, 440, 0.5));
        SoundSample shot{};
        sound_load(&shot, dir.file("long.wav").c_str(), 96);
        Player& p = players[3];
        p.connected = 1;
        p.alive = 1;
        p.position = {256, 40, 260};
        sound_update();

        sound_play_player(&shot, 3);
        ASSERT_EQ(sound_source_count(), 1);
        // The source name is kept because the list entry is gone after the removal, and alIsSource
        // must still be asked about it.
        ALuint source = sound_sources.elements[0].source;
        EXPECT_EQ(sound_sources.elements[0].player, 3);
        // Real time has to pass here so that the backend writes an audible part of the tone before
        // the cut.
        sleep_seconds(0.3);

        p.position = {250, 41, 262};
        p.velocity = {0.5f, 0, -1};
        sound_update();
        ASSERT_EQ(sound_source_count(), 1);
        ALfloat pos[3], vel[3];
        alGetSourcefv(source, AL_POSITION, pos);
        alGetSourcefv(source, AL_VELOCITY, vel);
        EXPECT_FLOAT_EQ(pos[0], 250 * 0.6f);
        EXPECT_FLOAT_EQ(pos[1], 41 * 0.6f);
        EXPECT_FLOAT_EQ(pos[2], 262 * 0.6f);
        EXPECT_FLOAT_EQ(vel[0], 0.3f);
        EXPECT_FLOAT_EQ(vel[2], -0.6f);

        p.connected = 0;
        sound_update();
        EXPECT_EQ(sound_source_count(), 0);
        EXPECT_FALSE(alIsSource(source));
        sleep_seconds(0.6); // silence after the cut, well before the 3 s sample would end
        sound_shutdown();
    });
    Level level = measure(dir.file("out.wav"));
    ASSERT_TRUE(level.ok);
    EXPECT_GT(level.peak, 0.05) << "the shot was heard before the player left";
    ASSERT_GT(level.rate, 0);
    // `last_loud` is -1 when no frame was loud, which would pass the final check trivially. The
    // peak check above reports that case, since a peak over 0.05 implies a loud frame.
    double last_loud = static_cast<double>(level.last_loud) / level.rate;
    double length = static_cast<double>(level.frames) / level.rate;
    // The child kept the device open for 0.6 s after the cut. Asking for only 0.4 s of silence
    // leaves 0.2 s for audio that was already queued.
    EXPECT_LT(last_loud, length - 0.4) << "the sound went on after its player left";
}

TEST(SoundPlayback, BadPlayerIdsAreDropped) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        // A player id selects an entry of `players`, so one outside the table must be refused
        // without creating a source.
        for (int id : {-1, 256, 100000, -7}) sound_play_player(&sound_jump, id);
        EXPECT_EQ(sound_source_count(), 0);
        sound_shutdown();
    });
}

TEST(SoundPlayback, UpdateRemovesFinishedSourcesOnly) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        ASSERT_TRUE(write_tone(dir.file("long.wav"), 1, RATE * 3, RATE, 440, 0.5));
        SoundSample long_tone{};
        sound_load(&long_tone, dir.file("long.wav").c_str(), 32);

        // The fixtures of the 41 samples last 400 frames at 8 to 12 kHz.
        sound_play_local(&sound_jump);
        sound_play_at(&sound_land, 256, 40, 257);
        sound_play_local(&long_tone);
        sound_play_at(&sound_build, 256, 40, 258);
        ASSERT_EQ(sound_source_count(), 4);
        ALuint first = sound_sources.elements[0].source;
        ALint state = 0;
        alGetSourcei(first, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);

        // The longest of the three short fixtures, "jump", lasts 400 / 8800 s, about 45 ms, so all
        // three have ended by now while the long tone has over two seconds left.
        sleep_seconds(0.4);
        // A removal moves the last entry into the freed slot, which the next walk visits.
        for (int i = 0; i < 3 && sound_source_count() > 1; i++) sound_update();
        ASSERT_EQ(sound_source_count(), 1);
        EXPECT_FALSE(alIsSource(first));
        // The long tone was started third but must now be entry 0, because removals move entries.
        // Its source is therefore read from the list again.
        alGetSourcei(sound_sources.elements[0].source, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING) << "the long tone is still playing";
        sound_shutdown();
    });
}

} // namespace
