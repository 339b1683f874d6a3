#pragma once
// Positional sound through OpenAL: one buffer per sample, one source per played
// sound. Without an audio device every call does nothing. Main thread only,
// except that sound_sources has its own lock.

#include <cstdint>

struct SoundSample {
    uint32_t buffer; // 0 while not loaded
    float reference_distance;
    float max_distance;
};

extern bool sound_enabled;

// The 40 samples.
extern SoundSample sound_footstep[4], sound_wade[4];
extern SoundSample sound_jump, sound_land, sound_waterjump, sound_waterland;
extern SoundSample sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin, sound_fallhurt;
extern SoundSample sound_pickup, sound_horn;
extern SoundSample sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
extern SoundSample sound_shotgunshoot, sound_shotgunreload, sound_cock;
extern SoundSample sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack, sound_death;
extern SoundSample sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
extern SoundSample sound_debris, sound_bounce, sound_impact;

void sound_init();
void sound_load(SoundSample* sample, const char* path, float range);
void sound_play_local(const SoundSample* sample);
void sound_play_at(const SoundSample* sample, float x, float y, float z); // render frame
void sound_play_player(const SoundSample* sample, int player_id);
void sound_update();
void sound_set_volume(int volume);
