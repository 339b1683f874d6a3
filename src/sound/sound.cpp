/*
 * Plays WAV samples through OpenAL, from reading the files to freeing the sources. A worker thread
 * may open the device and decode the files early; sound_init joins it, makes the context current
 * and uploads the samples, or does the whole job itself. The play functions each end in
 * sound_create, which starts a new source and records it in sound_sources. sound_update then walks
 * that list to drop ended sounds and move those tied to a player. The context pointer in the
 * shared state is the switch: while it is null, playing, loading and updating return at once.
 */
#include "sound/sound.h"

#include "core/config.h"
#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/player.h"
#include "game/weapon.h"
#include "sound/openal.h"
#include "sound/wav.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

bool sound_enabled = true;
LockedList<SoundSource> sound_sources;

SoundSample sound_footstep[4], sound_wade[4];
SoundSample sound_jump, sound_land, sound_waterjump, sound_waterland;
SoundSample sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin, sound_fallhurt;
SoundSample sound_pickup, sound_horn;
SoundSample sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
SoundSample sound_shotgunshoot, sound_shotgunreload, sound_cock;
SoundSample sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack, sound_death;
SoundSample sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
SoundSample sound_debris, sound_bounce, sound_impact;
SoundSample sound_hitmark;

namespace {

// OpenAL units per block.
constexpr float SOUND_SCALE = 0.6f;
// With the linear clamped model a sound has full gain up to this distance and fades to nothing at
// its range. For range 32 a listener 16 blocks away hears 1 - 15.9 / 31.9, about half; SOUND_SCALE
// multiplies both distances and cancels out.
constexpr float SAMPLE_REFERENCE_DISTANCE = 0.1f;
constexpr float LOCAL_MAX_DISTANCE = 2048.0f;
constexpr unsigned SOURCES_INITIAL_CAPACITY = 256;

// A sample read and mixed to mono, not yet in an OpenAL buffer.
struct DecodedWav {
    bool ok = false;
    WavSamples wav; // mono once decoded
};

// The device, its context and the decoded samples, made on a thread of
// their own from sound_prefetch while the window opens; sound_init takes them.
struct SoundPrefetch {
    std::thread thread;
    // True from sound_prefetch until the thread is joined; whoever joins it clears this, so the
    // thread is joined once and its device has one owner.
    bool started = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // One slot per SAMPLE_FILES entry, at the same index.
    std::vector<DecodedWav> samples;
};

struct SoundState {
    // Can be set while context is null: when entering the context fails, the device is kept and
    // sound_shutdown closes it.
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr; // non-null exactly while sound is usable
    // Set on the first sound_init even if that fails, and not cleared by sound_shutdown, so sound
    // is neither retried nor restarted.
    bool init_done = false;
    List<uint32_t> buffers; // every buffer made, so sound_shutdown can free them
    SoundPrefetch prefetch;
};

// Never destroyed: a process that ends before sound_init must not destroy a
// prefetch thread still at work.
SoundState& state() {
    static Immortal<SoundState> s;
    return *s;
}

// Ties a global sample to its file below the data folder and to its audible range in blocks, which
// becomes max_distance.
struct SampleFile {
    SoundSample* sample;
    const char* path;
    float range;
};

const SampleFile SAMPLE_FILES[] = {
    {&sound_footstep[0], "wav/footstep1.wav", 32},
    {&sound_footstep[1], "wav/footstep2.wav", 32},
    {&sound_footstep[2], "wav/footstep3.wav", 32},
    {&sound_footstep[3], "wav/footstep4.wav", 32},
    {&sound_wade[0], "wav/wade1.wav", 32},
    {&sound_wade[1], "wav/wade2.wav", 32},
    {&sound_wade[2], "wav/wade3.wav", 32},
    {&sound_wade[3], "wav/wade4.wav", 32},
    {&sound_jump, "wav/jump.wav", 32},
    {&sound_land, "wav/land.wav", 32},
    {&sound_waterjump, "wav/waterjump.wav", 32},
    {&sound_waterland, "wav/waterland.wav", 32},
    {&sound_explode, "wav/explode.wav", 53},
    {&sound_waterexplode, "wav/waterexplode.wav", 53},
    {&sound_grenadebounce, "wav/grenadebounce.wav", 48},
    {&sound_pin, "wav/pin.wav", 48},
    {&sound_fallhurt, "wav/fallhurt.wav", 32},
    {&sound_pickup, "wav/pickup.wav", 1024},
    {&sound_horn, "wav/horn.wav", 1024},
    {&sound_semishoot, "wav/semishoot.wav", 96},
    {&sound_semireload, "wav/semireload.wav", 16},
    {&sound_smgshoot, "wav/smgshoot.wav", 96},
    {&sound_smgreload, "wav/smgreload.wav", 16},
    {&sound_shotgunshoot, "wav/shotgunshoot.wav", 96},
    {&sound_shotgunreload, "wav/shotgunreload.wav", 16},
    {&sound_cock, "wav/cock.wav", 16},
    {&sound_hitground, "wav/hitground.wav", 32},
    {&sound_hitplayer, "wav/hitplayer.wav", 32},
    {&sound_build, "wav/build.wav", 32},
    {&sound_woosh, "wav/woosh.wav", 32},
    {&sound_whack, "wav/whack.wav", 32},
    {&sound_death, "wav/death.wav", 24},
    {&sound_beep1, "wav/beep1.wav", 1024},
    {&sound_beep2, "wav/beep2.wav", 1024},
    {&sound_switch, "wav/switch.wav", 1024},
    {&sound_empty, "wav/empty.wav", 1024},
    {&sound_intro, "wav/intro.wav", 1024},
    {&sound_debris, "wav/debris.wav", 53},
    {&sound_bounce, "wav/bounce.wav", 32},
    {&sound_impact, "wav/impact.wav", 53},
    {&sound_hitmark, "wav/hitmark.wav", 1024},
};
static_assert(sizeof SAMPLE_FILES / sizeof SAMPLE_FILES[0] == 41);

// The gate before OpenAL calls. A non-null context implies that the library was loaded, so the
// entry points in `openal` are not null.
bool sound_ready() {
    return sound_enabled && state().context != nullptr;
}

[[noreturn]] void sound_load_failed(const char* path) {
    log_fatal("Could not load sound %s", path);
    log_flush();
    std::exit(1);
}

// Callers check sound_ready and the sample first. `player` is the id sound_update will follow, or
// -1; the coordinates are in blocks and ignored for a local sound.
void sound_create(bool local, const SoundSample* sample, int player, float x, float y, float z) {
    // OpenAL keeps an error until it is read. Reading it here drops an older one that would
    // otherwise make the check below reject a good source.
    openal.alGetError();
    ALuint source = 0;
    openal.alGenSources(1, &source);
    if (openal.alGetError() != AL_NO_ERROR) return;

    openal.alSourcef(source, AL_PITCH, 1.0f);
    openal.alSourcef(source, AL_GAIN, 1.0f);
    // A local sound has distance 0, so a reference of 0 and any larger maximum give it full gain.
    openal.alSourcef(source, AL_REFERENCE_DISTANCE, local ? 0.0f : sample->reference_distance * SOUND_SCALE);
    openal.alSourcef(source, AL_MAX_DISTANCE, local ? LOCAL_MAX_DISTANCE : sample->max_distance * SOUND_SCALE);
    if (local)
        openal.alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    else
        openal.alSource3f(source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
    openal.alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // Relative to the listener, position 0, 0, 0 stays at the ear however the camera moves.
    openal.alSourcei(source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
    openal.alSourcei(source, AL_LOOPING, AL_FALSE);
    openal.alSourcei(source, AL_BUFFER, static_cast<ALint>(sample->buffer));
    openal.alSourcePlay(source);

    // One check covers all the calls since the source was made, because the first error is held
    // until read. The source is not in the list yet, so it has to be deleted here.
    if (openal.alGetError() != AL_NO_ERROR) {
        openal.alDeleteSources(1, &source);
        return;
    }
    locked_list_add(sound_sources, SoundSource{source, static_cast<uint8_t>(local ? 1 : 0), player});
}

} // namespace

void sound_mix_mono(int16_t* samples, long frames, int channels) {
    if (channels <= 1) return;
    // In place: output i is written after inputs i * channels.. have been read.
    for (long i = 0; i < frames; i++) {
        const int16_t* frame = samples + i * channels;
        // An int holds the sum where 16 bits would overflow: 32767 + 32767 averages to 32767.
        // Division truncates toward zero, so -3 and 0 give -1.
        int sum = 0;
        for (int c = 0; c < channels; c++) sum += frame[c];
        samples[i] = static_cast<int16_t>(sum / channels);
    }
}

namespace {

// Reads a WAV file as 16-bit mono; false when it cannot be read. Any thread.
bool decode_wav(const char* path, DecodedWav* out) {
    FileBuffer file;
    if (!file_try_load(path, file) || !wav_decode(file.bytes(), file.size, &out->wav)) return false;
    sound_mix_mono(out->wav.samples.data(), out->wav.frames, out->wav.channels);
    // Only the first `frames` values are mono now; the rest are leftovers of the interleaved data.
    // A stereo file of 1000 frames shrinks from 2000 values to 1000.
    out->wav.samples.resize(static_cast<size_t>(out->wav.frames));
    out->ok = true;
    return true;
}

// Fills one OpenAL buffer from decoded samples. Main thread (the context).
void upload_sample(SoundSample* sample, const char* path, float range, const DecodedWav& wav);

// Body of the prefetch thread. It writes the prefetch state without a lock, which holds because
// the main thread reads the results only after joining. The context is created but not made
// current, since that is left to sound_init on the main thread.
void prefetch_run() {
    SoundPrefetch& p = state().prefetch;
    if (!openal_load()) return;
    p.device = openal.alcOpenDevice(nullptr);
    if (p.device) {
        p.context = openal.alcCreateContext(p.device, nullptr);
    }
    // Without a device nothing is loaded, as sound_init would load nothing.
    if (!p.context) return;
    // A failed read is not reported here: its slot keeps ok false and sound_init tries that file
    // again.
    for (size_t i = 0; i < std::size(SAMPLE_FILES); i++) decode_wav(paths_data(SAMPLE_FILES[i].path).c_str(), &p.samples[i]);
}

} // namespace

void sound_prefetch() {
    SoundState& s = state();
    if (s.init_done || s.prefetch.started) return;
    s.prefetch.started = true;
    // Sized before the thread starts, so the worker only fills existing slots and never moves the
    // vector.
    s.prefetch.samples.resize(std::size(SAMPLE_FILES));
    try {
        s.prefetch.thread = std::thread(prefetch_run);
    } catch (const std::system_error&) {
        s.prefetch.started = false; // sound_init does it all itself
    }
}

void sound_prefetch_join() {
    SoundPrefetch& p = state().prefetch;
    if (!p.started) return;
    // The join comes first, as the worker may still be setting the device and context read below.
    p.thread.join();
    p.started = false;
    // The context goes before its device, because OpenAL refuses to close a device that still has
    // one. A non-null pointer also shows that the entry points were loaded.
    if (p.context) openal.alcDestroyContext(p.context);
    if (p.device) openal.alcCloseDevice(p.device);
    p.context = nullptr;
    p.device = nullptr;
    p.samples.clear();
}

void sound_init() {
    if (state().init_done) return;
    state().init_done = true;

    // Done before anything can fail, because sound_source_count uses the list and its lock even
    // when there is no device.
    locked_list_init(sound_sources, SOURCES_INITIAL_CAPACITY);

    SoundPrefetch& p = state().prefetch;
    const bool prefetched = p.started;
    if (prefetched) {
        p.thread.join();
        p.started = false;
        // The device now belongs to the sound state. With `started` cleared, sound_prefetch_join
        // does nothing and cannot close it a second time.
        state().device = p.device;
    } else {
        state().device = openal_load() ? openal.alcOpenDevice(nullptr) : nullptr;
    }
    if (!state().device) {
        sound_enabled = false;
        log_warn("Could not open sound device!");
        return;
    }
    // A prefetch that got a device but no context counts as a failure; creation is not tried
    // again.
    ALCcontext* context = prefetched ? p.context : openal.alcCreateContext(state().device, nullptr);
    if (!context || !openal.alcMakeContextCurrent(context)) {
        if (context) openal.alcDestroyContext(context);
        // The device stays open: like the rest of sound it lives until the process ends.
        sound_enabled = false;
        log_warn("Could not enter sound device context!");
        return;
    }
    // Must be set before the volume and the samples: sound_set_volume and sound_load both return
    // early while the context is null.
    state().context = context;

    openal.alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    sound_set_volume(settings.volume);

    for (size_t i = 0; i < std::size(SAMPLE_FILES); i++) {
        const SampleFile& file = SAMPLE_FILES[i];
        // A sample the prefetch could not read is read again here, which
        // ends the program with the message naming it.
        if (prefetched && p.samples[i].ok)
            upload_sample(file.sample, file.path, file.range, p.samples[i]);
        else
            sound_load(file.sample, paths_data(file.path).c_str(), file.range);
    }
    // alBufferData has copied the samples into OpenAL's own buffers, so the decoded data can go.
    p.samples.clear();
}

void sound_load(SoundSample* sample, const char* path, float range) {
    if (!sound_ready() || !sample) return;
    // A null path is as fatal as an unreadable file, but only while sound is on, since the check
    // above returns first.
    if (!path) sound_load_failed("(null)");
    DecodedWav wav;
    if (!decode_wav(path, &wav)) sound_load_failed(path);
    upload_sample(sample, path, range, wav);
}

namespace {

// Unlike an unreadable file, an OpenAL failure here is only logged. The sample is written last,
// after the buffer is filled, so on failure it keeps its former values.
void upload_sample(SoundSample* sample, const char* path, float range, const DecodedWav& wav) {
    const long frames = wav.wav.frames;
    openal.alGetError();
    ALuint buffer = 0;
    openal.alGenBuffers(1, &buffer);
    if (openal.alGetError() != AL_NO_ERROR) {
        log_error("Could not create a sound buffer for %s", path);
        return;
    }
    // The size is in bytes, two for each mono 16-bit frame: 22050 frames take 44100 bytes.
    openal.alBufferData(buffer, AL_FORMAT_MONO16, wav.wav.samples.data(), static_cast<ALsizei>(frames * 2),
                        wav.wav.rate);
    if (openal.alGetError() != AL_NO_ERROR) {
        log_error("Could not fill the sound buffer for %s", path);
        openal.alDeleteBuffers(1, &buffer);
        return;
    }
    list_add(state().buffers, static_cast<uint32_t>(buffer));

    sample->buffer = buffer;
    sample->reference_distance = SAMPLE_REFERENCE_DISTANCE;
    sample->max_distance = range;
}

} // namespace

void sound_play_local(const SoundSample* sample) {
    if (!sound_ready() || !sample) return;
    sound_create(true, sample, -1, 0.0f, 0.0f, 0.0f);
}

void sound_play_at(const SoundSample* sample, float x, float y, float z) {
    if (!sound_ready() || !sample) return;
    // With player -1 sound_update leaves the source where it started.
    sound_create(false, sample, -1, x, y, z);
}

void sound_play_player(const SoundSample* sample, int player_id) {
    if (!sound_ready() || !sample) return;
    // Checked before players is indexed; an id outside 0 to PLAYERS_MAX - 1 drops the sound.
    if (player_id < 0 || player_id >= PLAYERS_MAX) return;
    const Vec3f& p = players[player_id].position;
    sound_create(false, sample, player_id, p.x, p.y, p.z);
}

void sound_update() {
    if (!sound_ready()) return;

    openal.alListener3f(AL_POSITION, camera.position.x * SOUND_SCALE, camera.position.y * SOUND_SCALE,
                 camera.position.z * SOUND_SCALE);
    openal.alListener3f(AL_VELOCITY, camera.velocity.x * SOUND_SCALE, camera.velocity.y * SOUND_SCALE,
                 camera.velocity.z * SOUND_SCALE);
    // The forward vector followed by the up vector. Pitch is measured from straight up: pitch 0
    // gives (0, 1, 0), and a quarter turn with yaw 0 gives (0, 0, 1), level along z.
    const float orientation[6] = {
        std::sin(camera.pitch) * std::sin(camera.yaw),
        std::cos(camera.pitch),
        std::sin(camera.pitch) * std::cos(camera.yaw),
        0.0f,
        1.0f,
        0.0f,
    };
    openal.alListenerfv(AL_ORIENTATION, orientation);

    // Held for the whole walk, so no sound can be appended while entries are read and removed.
    std::lock_guard<std::mutex> guard(sound_sources.lock);
    for (unsigned i = 0; i < sound_sources.count; i++) {
        SoundSource& s = sound_sources.elements[i];
        // Starts as stopped so that a source whose state cannot be queried is treated as finished
        // and dropped.
        ALint state = AL_STOPPED;
        openal.alGetSourcei(s.source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            openal.alDeleteSources(1, &s.source);
            locked_list_remove(sound_sources, i);
            continue;
        }
        if (s.player < 0) continue;
        const Player& p = players[s.player];
        // The sound is cut off even if it is still playing, since there is no longer a player to
        // follow.
        if (!p.connected) {
            openal.alDeleteSources(1, &s.source);
            locked_list_remove(sound_sources, i);
            continue;
        }
        // A local source's position is relative to the listener, so world coordinates would move
        // it away from the ear.
        if (!s.local) {
            openal.alSource3f(s.source, AL_POSITION, p.position.x * SOUND_SCALE, p.position.y * SOUND_SCALE,
                       p.position.z * SOUND_SCALE);
            openal.alSource3f(s.source, AL_VELOCITY, p.velocity.x * SOUND_SCALE, p.velocity.y * SOUND_SCALE,
                       p.velocity.z * SOUND_SCALE);
        }
    }
}

void sound_set_volume(int volume) {
    if (!sound_ready()) return;
    if (volume < 0) volume = 0;
    if (volume > 10) volume = 10;
    // Volume 7 gives gain 0.7; values outside 0 to 10 have been clamped, so the gain stays between
    // 0 and 1.
    openal.alListenerf(AL_GAIN, static_cast<float>(volume) / 10.0f);
}

// Sounds that have ended still count until sound_update removes them.
int sound_source_count() {
    std::lock_guard<std::mutex> guard(sound_sources.lock);
    return static_cast<int>(sound_sources.count);
}

// The order matters: OpenAL will not delete a buffer that a source still uses, so sources go
// first, then buffers, then the context and last the device.
void sound_shutdown() {
    if (state().context) {
        {
            std::lock_guard<std::mutex> guard(sound_sources.lock);
            for (unsigned i = 0; i < sound_sources.count; i++)
                openal.alDeleteSources(1, &sound_sources.elements[i].source);
            sound_sources.count = 0;
        }
        for (int i = 0; i < list_size(state().buffers); i++) {
            ALuint buffer = *list_get(state().buffers, i);
            openal.alDeleteBuffers(1, &buffer);
        }
        // The buffer names are gone, so no sample may keep one.
        for (const SampleFile& file : SAMPLE_FILES) file.sample->buffer = 0;
        list_create(state().buffers);
        // The context is released before it is destroyed, as a current context must not be.
        openal.alcMakeContextCurrent(nullptr);
        openal.alcDestroyContext(state().context);
        state().context = nullptr;
    }
    // Outside the block above because sound_init can leave a device open without a context.
    if (state().device) {
        openal.alcCloseDevice(state().device);
        state().device = nullptr;
    }
}

// Hands out the addresses of the global samples, not their contents, so the table may be filled
// before sound_init has loaded them. The same holds for the three functions below.
void sound_movement_samples(MovementSounds* out) {
    for (int i = 0; i < 4; i++) {
        out->footstep[i] = &sound_footstep[i];
        out->wade[i] = &sound_wade[i];
    }
    out->jump = &sound_jump;
    out->waterjump = &sound_waterjump;
    out->land = &sound_land;
    out->waterland = &sound_waterland;
    out->fallhurt = &sound_fallhurt;
}

void sound_event_samples(EventSounds* out) {
    out->hitplayer = &sound_hitplayer;
    out->death = &sound_death;
    out->beep1 = &sound_beep1;
    out->beep2 = &sound_beep2;
    out->horn = &sound_horn;
    out->pickup = &sound_pickup;
    out->switch_tool = &sound_switch;
    out->intro = &sound_intro;
    // Index 0 is semi, 1 smg and 2 shotgun, the order sound_weapon_samples also uses for shoot and
    // reload.
    out->reload[0] = &sound_semireload;
    out->reload[1] = &sound_smgreload;
    out->reload[2] = &sound_shotgunreload;
}

void sound_effect_samples(EffectSounds* out) {
    out->impact = &sound_impact;
    out->explode = &sound_explode;
    out->waterexplode = &sound_waterexplode;
    out->grenadebounce = &sound_grenadebounce;
}

// Several samples, such as the reloads, hitplayer and switch_tool, are also in the event table;
// both point to the same global sample.
void sound_weapon_samples(WeaponSounds* out) {
    out->shoot[0] = &sound_semishoot;
    out->shoot[1] = &sound_smgshoot;
    out->shoot[2] = &sound_shotgunshoot;
    out->reload[0] = &sound_semireload;
    out->reload[1] = &sound_smgreload;
    out->reload[2] = &sound_shotgunreload;
    out->cock = &sound_cock;
    out->empty = &sound_empty;
    out->pin = &sound_pin;
    out->switch_tool = &sound_switch;
    out->hitground = &sound_hitground;
    out->hitplayer = &sound_hitplayer;
    out->whack = &sound_whack;
    out->woosh = &sound_woosh;
    out->hit_mark = &sound_hitmark;
}

// Only the position route reads render_pos, and only the player route reads player_id. Any route
// value other than the two named ones follows the player, where an id out of range drops the
// sound.
void sound_play_routed(const SoundSample* sample, int route, int player_id, Vec3f render_pos) {
    if (!sound_enabled) return;
    switch (route) {
    case PLAYER_SOUND_LOCAL: sound_play_local(sample); break;
    case PLAYER_SOUND_AT: sound_play_at(sample, render_pos.x, render_pos.y, render_pos.z); break;
    default: sound_play_player(sample, player_id); break;
    }
}
