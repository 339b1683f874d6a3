#pragma once
// OpenAL's entry points, found at run time: the library is opened by the
// sound loading thread while the window opens, instead of by the loader
// before main, so that neither it nor the audio system libraries it brings
// stand on the path to the first frame. The OpenAL headers give the types and
// constants; sound calls through `openal` only.

#include <AL/al.h>
#include <AL/alc.h>

struct OpenAl {
    LPALCOPENDEVICE alcOpenDevice;
    LPALCCLOSEDEVICE alcCloseDevice;
    LPALCCREATECONTEXT alcCreateContext;
    LPALCDESTROYCONTEXT alcDestroyContext;
    LPALCMAKECONTEXTCURRENT alcMakeContextCurrent;
    LPALGETERROR alGetError;
    LPALDISTANCEMODEL alDistanceModel;
    LPALLISTENERF alListenerf;
    LPALLISTENER3F alListener3f;
    LPALLISTENERFV alListenerfv;
    LPALGENBUFFERS alGenBuffers;
    LPALDELETEBUFFERS alDeleteBuffers;
    LPALBUFFERDATA alBufferData;
    LPALGENSOURCES alGenSources;
    LPALDELETESOURCES alDeleteSources;
    LPALSOURCEF alSourcef;
    LPALSOURCE3F alSource3f;
    LPALSOURCEI alSourcei;
    LPALSOURCEPLAY alSourcePlay;
    LPALGETSOURCEI alGetSourcei;
};

// Filled by openal_load; all null before, or when the library could not be
// opened or lacks one of them. Read-only once loaded.
extern OpenAl openal;

// Opens the library and finds every entry point, once (later calls return the
// first answer). True when all are there. Any thread; thread-safe.
bool openal_load();
