// Start-up, sample loading, the listener and the silent game without a device.

#include "sound_fixtures.h"

#include <AL/al.h>

#include <fstream>
#include <sstream>

using namespace soundtest;

namespace {

// The mix works in place, and each frame becomes the sum of its channels divided by their count.
// The frame (-3, 0) sums to -3 and gives -1, where rounding down would give -2. The frame (32767,
// 32767) sums to 65534, which does not fit in 16 bits, so the sum needs a wider type.
TEST(SoundMix, AveragesEachFrameTruncatingTowardZero) {
    const struct {
        int channels;
        std::vector<int16_t> in;
        std::vector<int16_t> out;
    } cases[] = {
        {2, {100, 200, -3, 0, 3, 0, -1, -2}, {150, -1, 1, -1}},
        {2, {32767, 32767, -32768, -32768, 32767, -32768}, {32767, -32768, 0}},
        {3, {3, 3, 4, -10, 0, 0, 30000, 30000, 30000}, {3, -3, 30000}},
        {1, {5, -7, 9}, {5, -7, 9}},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> data = c.in;
        long frames = static_cast<long>(data.size()) / c.channels;
        sound_mix_mono(data.data(), frames, c.channels);
        // The means fill only the first `frames` entries. The rest of the vector is left from the
        // interleaved input and is cut off before the comparison.
        data.resize(static_cast<size_t>(frames));
        EXPECT_EQ(data, c.out) << c.channels << " channels";
    }
}

TEST(SoundInit, LoadsEverySampleAndSetsUpTheListener) {
    TempDir dir;
    run_in_child([&] {
        // The steps of start_sound are spelled out here because the volume must be 7 before
        // sound_init runs; the gain of 0.7 checked below then shows that start-up applies the
        // configured volume.
        ASSERT_TRUE(write_sample_folder(dir));
        use_wave_backend(dir);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        config_defaults(settings);
        settings.volume = 7;
        sound_init();
        ASSERT_TRUE(sound_enabled);

        for (int i = 0; i < static_cast<int>(std::size(SAMPLE_TABLE)); i++) {
            const SampleEntry& e = SAMPLE_TABLE[i];
            ASSERT_NE(e.sample->buffer, 0u) << e.name;
            ALint rate = 0, size = 0;
            alGetBufferi(e.sample->buffer, AL_FREQUENCY, &rate);
            alGetBufferi(e.sample->buffer, AL_SIZE, &size);
            // The rate identifies the file: "jump" is entry 8, so its buffer must report 8800 Hz.
            // Two swapped names in the load order would show up here.
            EXPECT_EQ(rate, sample_rate_of(i)) << e.name << " holds another file";
            // 400 mono frames of 16 bits each take 800 bytes.
            EXPECT_EQ(size, 800) << e.name;
            EXPECT_FLOAT_EQ(e.sample->reference_distance, 0.1f) << e.name;
            EXPECT_FLOAT_EQ(e.sample->max_distance, e.range) << e.name;
        }
        EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);
        ALfloat gain = 0;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, 0.7f);

        // Position and velocity reach the listener scaled by 0.6, so x = 100 becomes 60 and a
        // velocity of -2 becomes -1.2.
        camera.position = {100, 40, 200};
        camera.velocity = {1, -2, 3};
        camera.pitch = 1.2f;
        camera.yaw = 0.7f;
        sound_update();
        ALfloat pos[3], vel[3], orient[6];
        alGetListenerfv(AL_POSITION, pos);
        alGetListenerfv(AL_VELOCITY, vel);
        alGetListenerfv(AL_ORIENTATION, orient);
        const float expected[] = {60, 24, 120, 0.6f, -1.2f, 1.8f};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(pos[i], expected[i], 1e-4);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(vel[i], expected[3 + i], 1e-5);
        // The first three values are the view direction, with pitch measured from the +y axis and
        // yaw turning from +z towards +x. The last three are the up vector, which stays +y however
        // the camera is pitched.
        EXPECT_NEAR(orient[0], std::sin(1.2f) * std::sin(0.7f), 1e-5);
        EXPECT_NEAR(orient[1], std::cos(1.2f), 1e-5);
        EXPECT_NEAR(orient[2], std::sin(1.2f) * std::cos(0.7f), 1e-5);
        EXPECT_NEAR(orient[3], 0, 1e-6);
        EXPECT_NEAR(orient[4], 1, 1e-6);
        EXPECT_NEAR(orient[5], 0, 1e-6);
        sound_shutdown();
    });
}

TEST(SoundLoad, AnyChannelCountBecomesMonoAtTheFileRate) {
    TempDir dir;
    run_in_child([&] {
        start_sound(dir);
        // The cases cover integer and float encodings, up to six channels, and a file with no
        // frames, which must still yield a valid buffer.
        const struct {
            int channels;
            long frames;
            int rate;
            int subformat;
        } cases[] = {
            {1, 1000, 8000, SF_FORMAT_PCM_16},   {2, 1234, 22050, SF_FORMAT_PCM_16},
            {3, 777, 11025, SF_FORMAT_PCM_16},   {6, 300, 48000, SF_FORMAT_PCM_16},
            {2, 500, 44100, SF_FORMAT_FLOAT},    {1, 640, 16000, SF_FORMAT_PCM_U8},
            {2, 321, 32000, SF_FORMAT_PCM_24},   {1, 0, 8000, SF_FORMAT_PCM_16},
        };
        int n = 0;
        for (const auto& c : cases) {
            std::string path = dir.file("in" + std::to_string(n++) + ".wav");
            ASSERT_TRUE(write_tone(path, c.channels, c.frames, c.rate, 440, 0.5, c.subformat));
            SoundSample s{};
            sound_load(&s, path.c_str(), 48);
            ASSERT_NE(s.buffer, 0u) << path;
            ALint size = -1, rate = -1, channels = -1, bits = -1;
            alGetBufferi(s.buffer, AL_SIZE, &size);
            alGetBufferi(s.buffer, AL_FREQUENCY, &rate);
            alGetBufferi(s.buffer, AL_CHANNELS, &channels);
            alGetBufferi(s.buffer, AL_BITS, &bits);
            // Two bytes per frame whatever the channel count: the stereo file of 1234 frames must
            // give 2468 bytes. A size of 4936 would mean that both channels were kept.
            EXPECT_EQ(size, c.frames * 2) << c.channels << " channels";
            EXPECT_EQ(rate, c.rate);
            EXPECT_EQ(channels, 1);
            EXPECT_EQ(bits, 16);
            EXPECT_FLOAT_EQ(s.reference_distance, 0.1f);
            EXPECT_FLOAT_EQ(s.max_distance, 48.0f);
        }
        sound_shutdown();
    });
}

// The fatal path: each case damages one file that sound_init or sound_load reads.
TEST(SoundLoad, UnreadableFileEndsTheProcessWithStatusOne) {
    // `content` and `truncate_to` together choose the damage. With a null `content` and a negative
    // `truncate_to` the file stays missing, while an empty string creates a file of zero bytes.
    const struct {
        const char* what;
        const char* file; // relative to the folder
        const char* content; // nullptr: the file is missing
        bool through_init;
        long truncate_to; // >= 0: a valid tone cut to this many bytes
    } cases[] = {
        {"missing sample", "wav/pin.wav", nullptr, true, -1},
        {"garbage sample", "wav/impact.wav", "this is not a wave file at all", true, -1},
        {"empty sample", "wav/footstep1.wav", "", true, -1},
        {"truncated header", "own.wav", nullptr, false, 20},
        {"missing own file", "nowhere/own.wav", nullptr, false, -1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The folder is complete before one file is damaged, so in the cases that load their own
        // file sound_init succeeds and the failure comes from the explicit sound_load.
        ASSERT_TRUE(write_sample_folder(dir));
        std::string path = dir.file(c.file);
        std::remove(path.c_str());
        if (c.content) std::ofstream(path, std::ios::binary) << c.content;
        if (c.truncate_to >= 0) {
            ASSERT_TRUE(write_tone(path, 1, 1000, 8000, 440, 0.5));
            // 20 bytes end inside the WAV header, before any sample data.
            std::filesystem::resize_file(path, static_cast<uintmax_t>(c.truncate_to));
        }
        std::string message = std::string("Could not load sound ") + c.file;
        // EXPECT_EXIT runs the block in a child process, which keeps the device out of the parent.
        // The other ways out have their own codes, 3 for a failed chdir and 0 when loading
        // returned normally, so status 1 can't come from them. The message is matched as a pattern
        // against the child's stderr.
        EXPECT_EXIT(
            {
                use_wave_backend(dir);
                if (chdir(dir.path.c_str()) != 0) _exit(3);
                config_defaults(settings);
                sound_init();
                if (!c.through_init) sound_load(&sound_jump, c.file, 32);
                _exit(0);
            },
            ::testing::ExitedWithCode(1), message)
            << c.what;
    }
}

TEST(SoundNoDevice, WarnsOnceAndEveryCallDoesNothing) {
    TempDir dir;
    run_in_child([&] {
        use_no_backend(dir);
        // No wav folder here: without a device nothing may be loaded.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        std::string log_path = dir.file("sound.log");
        FILE* log = std::fopen(log_path.c_str(), "w");
        ASSERT_NE(log, nullptr);
        log_set_file(log);
        config_defaults(settings);
        client_state_reset();
        // Player 2 is connected, so the sound_play_player call below names a player who is
        // present.
        players[2].connected = 1;

        // The second call must stay silent about the missing device; the log is searched for
        // exactly one warning at the end.
        sound_init();
        sound_init();
        EXPECT_FALSE(sound_enabled);

        SoundSample own{};
        sound_load(&own, "missing.wav", 32); // would be fatal with a device
        EXPECT_EQ(own.buffer, 0u);
        sound_play_local(&sound_jump);
        sound_play_at(&sound_explode, 256, 40, 256);
        sound_play_player(&sound_semishoot, 2);
        sound_set_volume(3);
        sound_update();
        EXPECT_EQ(sound_source_count(), 0);
        for (const SampleEntry& e : SAMPLE_TABLE) EXPECT_EQ(e.sample->buffer, 0u) << e.name;

        // The log is written through a stdio stream, so it is closed before being read back;
        // otherwise lines could still sit in the buffer.
        log_close_file();
        std::ifstream in(log_path);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        int warnings = 0;
        for (size_t at = all.find("Could not open sound device!"); at != std::string::npos;
             at = all.find("Could not open sound device!", at + 1))
            warnings++;
        EXPECT_EQ(warnings, 1) << all;
        EXPECT_NE(all.find("WARN"), std::string::npos);
        sound_shutdown();
    });
}

} // namespace
