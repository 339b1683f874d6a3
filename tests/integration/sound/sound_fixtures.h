#pragma once
// Helpers of the sound tests: WAV fixtures written with libsndfile, the file
// backend of the audio library, signal measurement, and child processes.
//
// The audio device is process-wide and the library reads its configuration once,
// so every test that opens a device does so in a forked child; the parent
// process never calls into the audio library.

#include "core/config.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/player.h"
#include "sound/sound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace soundtest {

struct TempDir {
    std::string path;
    TempDir() {
        std::string name = (std::filesystem::temp_directory_path() / "pm_sound_XXXXXX").string();
        path = mkdtemp(name.data()) ? name : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A sine tone; every channel carries the same signal. `subformat` is a
// libsndfile SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
inline bool write_tone(const std::string& path, int channels, long frames, int rate, double frequency,
                       double amplitude, int subformat = SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (long i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            data[i * channels + c] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
    sf_count_t written = sf_writef_float(file, data.data(), frames);
    sf_close(file);
    return written == frames;
}

struct Level {
    bool ok = false;
    long frames = 0;
    int rate = 0;
    double peak = 0;       // largest absolute sample over all channels, full scale 1
    double energy = 0;     // sum of squares over all samples
    long last_loud = -1;   // last frame with a sample above 0.01
};

// Measures a WAV file written by the file backend.
inline Level measure(const std::string& path) {
    Level level;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return level;
    level.rate = info.samplerate;
    std::vector<float> chunk(4096 * static_cast<size_t>(info.channels));
    sf_count_t got;
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0) {
        for (sf_count_t f = 0; f < got; f++) {
            for (int c = 0; c < info.channels; c++) {
                double v = std::fabs(chunk[f * info.channels + c]);
                level.energy += v * v;
                if (v > level.peak) level.peak = v;
                if (v > 0.01) level.last_loud = level.frames + f;
            }
        }
        level.frames += got;
    }
    sf_close(file);
    level.ok = true;
    return level;
}

// Points the default device at the file-writing backend; returns the output path.
// Call in the child before the device is opened.
inline std::string use_wave_backend(const TempDir& dir) {
    std::string out = dir.file("out.wav");
    std::string conf = dir.file("alsoft.conf");
    FILE* f = std::fopen(conf.c_str(), "w");
    if (f) {
        std::fprintf(f, "[general]\ndrivers=wave\n[wave]\nfile=%s\n", out.c_str());
        std::fclose(f);
    }
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    return out;
}

// A configuration whose only backend does not exist, so no device opens.
inline void use_no_backend(const TempDir& dir) {
    std::string conf = dir.file("alsoft-none.conf");
    FILE* f = std::fopen(conf.c_str(), "w");
    if (f) {
        std::fprintf(f, "[general]\ndrivers=none\n");
        std::fclose(f);
    }
    setenv("ALSOFT_CONF", conf.c_str(), 1);
}

// The 41 sample files in load order with their ranges.
struct SampleEntry {
    const char* name;
    SoundSample* sample;
    float range;
};
inline const SampleEntry SAMPLE_TABLE[41] = {
    {"footstep1", &sound_footstep[0], 32}, {"footstep2", &sound_footstep[1], 32},
    {"footstep3", &sound_footstep[2], 32}, {"footstep4", &sound_footstep[3], 32},
    {"wade1", &sound_wade[0], 32},         {"wade2", &sound_wade[1], 32},
    {"wade3", &sound_wade[2], 32},         {"wade4", &sound_wade[3], 32},
    {"jump", &sound_jump, 32},             {"land", &sound_land, 32},
    {"waterjump", &sound_waterjump, 32},   {"waterland", &sound_waterland, 32},
    {"explode", &sound_explode, 53},       {"waterexplode", &sound_waterexplode, 53},
    {"grenadebounce", &sound_grenadebounce, 48}, {"pin", &sound_pin, 48},
    {"fallhurt", &sound_fallhurt, 32},     {"pickup", &sound_pickup, 1024},
    {"horn", &sound_horn, 1024},           {"semishoot", &sound_semishoot, 96},
    {"semireload", &sound_semireload, 16}, {"smgshoot", &sound_smgshoot, 96},
    {"smgreload", &sound_smgreload, 16},   {"shotgunshoot", &sound_shotgunshoot, 96},
    {"shotgunreload", &sound_shotgunreload, 16}, {"cock", &sound_cock, 16},
    {"hitground", &sound_hitground, 32},   {"hitplayer", &sound_hitplayer, 32},
    {"build", &sound_build, 32},           {"woosh", &sound_woosh, 32},
    {"whack", &sound_whack, 32},           {"death", &sound_death, 24},
    {"beep1", &sound_beep1, 1024},         {"beep2", &sound_beep2, 1024},
    {"switch", &sound_switch, 1024},       {"empty", &sound_empty, 1024},
    {"intro", &sound_intro, 1024},         {"debris", &sound_debris, 53},
    {"bounce", &sound_bounce, 32},         {"impact", &sound_impact, 53},
    {"hitmark", &sound_hitmark, 1024},
};

// Sample file i gets its own rate, so a test can tell which file a sample holds.
inline int sample_rate_of(int index) {
    return 8000 + 100 * index;
}

// Writes dir/wav/ with the 41 files: short mono tones of distinct rates.
inline bool write_sample_folder(const TempDir& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir.file("wav"), error);
    if (error) return false;
    for (int i = 0; i < static_cast<int>(std::size(SAMPLE_TABLE)); i++) {
        std::string path = dir.file(std::string("wav/") + SAMPLE_TABLE[i].name + ".wav");
        if (!write_tone(path, 1, 400, sample_rate_of(i), 440, 0.5)) return false;
    }
    return true;
}

// The usual start of a device test in its child: fixtures, file backend,
// working directory, full volume, sound_init. Returns the output path.
inline std::string start_sound(const TempDir& dir) {
    EXPECT_TRUE(write_sample_folder(dir));
    std::string out = use_wave_backend(dir);
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    config_defaults(settings);
    settings.volume = 10;
    client_state_reset();
    camera.position = {256, 40, 256};
    camera.pitch = 1.5707963f; // level, looking along +z
    camera.yaw = 0;
    sound_init();
    EXPECT_TRUE(sound_enabled);
    return out;
}

inline void sleep_seconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Runs sound_update every 10 ms until no source is left or `timeout` passed.
inline bool wait_until_quiet(double timeout) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < end) {
        sound_update();
        if (sound_source_count() == 0) return true;
        sleep_seconds(0.01);
    }
    return false;
}

// Runs `body` in a forked child and expects it to finish without a failed
// check. The child's failures print to the shared output; its exit status
// carries them back.
inline void run_in_child(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60); // a hung device must not hang the suite
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check failed in the child (see above)";
}

} // namespace soundtest
