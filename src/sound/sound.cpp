#include "sound/sound.h"

// Until the audio device is opened the game is silent: every call does nothing.
bool sound_enabled = false;

SoundSample sound_footstep[4], sound_wade[4];
SoundSample sound_jump, sound_land, sound_waterjump, sound_waterland;
SoundSample sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin, sound_fallhurt;
SoundSample sound_pickup, sound_horn;
SoundSample sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
SoundSample sound_shotgunshoot, sound_shotgunreload, sound_cock;
SoundSample sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack, sound_death;
SoundSample sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
SoundSample sound_debris, sound_bounce, sound_impact;

void sound_init() {}
void sound_load(SoundSample*, const char*, float) {}
void sound_play_local(const SoundSample*) {}
void sound_play_at(const SoundSample*, float, float, float) {}
void sound_play_player(const SoundSample*, int) {}
void sound_update() {}
void sound_set_volume(int) {}
