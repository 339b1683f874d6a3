#pragma once
// Positional sound through OpenAL: one buffer per sample, one source per played
// sound. Without an audio device every call does nothing. Main thread only (the
// OpenAL context is current there), except that sound_sources has its own lock.
//
// Units: positions and velocities are given in the render frame (blocks, y up);
// OpenAL sees them scaled by 0.6. Ranges are in blocks.

#include "core/coords.h"
#include "base/list.h"

#include <cstdint>

struct MovementSounds;
struct EventSounds;
struct EffectSounds;
struct WeaponSounds;

struct SoundSample {
    uint32_t buffer; // OpenAL buffer name, 0 while not loaded
    float reference_distance;
    float max_distance; // audible range in blocks
};

// One playing sound. Sources are never reused: sound_update deletes each one
// once it has stopped or its player has left.
struct SoundSource {
    uint32_t source; // OpenAL source name
    uint8_t local;   // 1: played at the listener, no position
    int32_t player;  // the player the source follows, -1 for none
};

// Starts set; cleared for good when sound_init cannot open the device or context.
extern bool sound_enabled;

// Every playing sound. Appends and the walk of sound_update take its lock.
extern LockedList<SoundSource> sound_sources;

// The 41 samples: the 40 of the game's events and the hit marker's.
extern SoundSample sound_footstep[4], sound_wade[4];
extern SoundSample sound_jump, sound_land, sound_waterjump, sound_waterland;
extern SoundSample sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin, sound_fallhurt;
extern SoundSample sound_pickup, sound_horn;
extern SoundSample sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
extern SoundSample sound_shotgunshoot, sound_shotgunreload, sound_cock;
extern SoundSample sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack, sound_death;
extern SoundSample sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
extern SoundSample sound_debris, sound_bounce, sound_impact;
extern SoundSample sound_hitmark; // a shot of the local player hit an enemy

// Opens the default device and a context, sets the distance model and the
// listener gain from settings.volume, and loads the 41 samples from "wav/..."
// in the data folder (paths_data). Without a device or context (or without
// the OpenAL library, sound/openal.h) it logs a warning, clears sound_enabled
// and leaves the samples unloaded. Runs once; later calls do nothing. A sample
// file that cannot be read ends the process (status 1).
void sound_init();
// Opens the OpenAL library, the device and its context and reads the 41
// samples on a thread of its own, so that this overlaps the window's
// creation; sound_init then only makes the context current and fills the
// buffers. Any thread, before sound_init, at most once; optional.
void sound_prefetch();
// Waits for sound_prefetch's thread and closes the device it opened, for a
// start that ends before sound_init: the audio library must not be at work
// while the process exits. Main thread; nothing when none runs.
void sound_prefetch_join();

// Loads one WAV file (sound/wav.h: integer or float PCM) into `sample` as
// 16-bit mono at the file's rate (several channels are averaged). Ends the
// process with status 1 when the file cannot be read. Does nothing while sound
// is off or before sound_init opened the device.
void sound_load(SoundSample* sample, const char* path, float range);

// The three ways to play. Each does nothing while sound is off; a sound whose
// source cannot be made or started is dropped silently.
void sound_play_local(const SoundSample* sample);                          // at the listener
void sound_play_at(const SoundSample* sample, float x, float y, float z); // render frame
void sound_play_player(const SoundSample* sample, int player_id);         // follows players[id]

// Once per frame: puts the listener at the camera, deletes finished sources and
// those whose player is no longer connected, and moves the others with their player.
void sound_update();

// Listener gain = volume / 10 (volume 0..10, clamped) while sound is on.
void sound_set_volume(int volume);

// The samples the movement rules ask for (game/player.h), for app to hand over.
void sound_movement_samples(MovementSounds* out);
// The samples of the game events (game/player.h EventSounds), likewise.
void sound_event_samples(EventSounds* out);
// The samples of the effects (game/effects.h EffectSounds), likewise.
void sound_effect_samples(EffectSounds* out);
// The samples of the tools and weapons (game/weapon.h WeaponSounds), likewise.
void sound_weapon_samples(WeaponSounds* out);
// Plays a sound the game asked for along its PlayerSoundRoute: at the listener,
// at render_pos, or following player_id. Nothing while sound is off.
void sound_play_routed(const SoundSample* sample, int route, int player_id, Vec3f render_pos);

// Number of entries of sound_sources (takes its lock).
int sound_source_count();

// Deletes every source and loaded buffer (the samples go back to buffer 0) and
// closes the context and the device, so a file-writing backend completes its
// file. Used by tests and by the end of the process only; afterwards every call
// does nothing.
void sound_shutdown();

// Mixes `frames` interleaved frames of `channels` channels in place into
// `frames` mono samples: each frame's samples averaged, truncating toward zero
// (for two channels, (left + right) / 2). Exposed for tests.
void sound_mix_mono(int16_t* samples, long frames, int channels);
