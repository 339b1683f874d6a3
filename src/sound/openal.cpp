/*
 * Opens the OpenAL library with dlopen and looks up each entry point by name. The table the rest
 * of the sound code calls through is filled only when every lookup succeeds, so it is either
 * complete or all null.
 */
#include "sound/openal.h"

#include "base/log.h"

#include <dlfcn.h>

#include <mutex>

OpenAl openal{};

namespace {

// The library's name for its users: its major version, as the package ships it.
constexpr const char* OPENAL_LIBRARY = "libopenal.so.1";

template <typename F>
bool find(void* library, F* entry, const char* name) {
    *entry = reinterpret_cast<F>(dlsym(library, name));
    if (!*entry) log_warn("The sound library has no %s", name);
    return *entry != nullptr;
}

bool load() {
    // Never closed: its threads and device live until the process ends.
    void* library = dlopen(OPENAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        log_warn("Could not load the sound library %s: %s", OPENAL_LIBRARY, why ? why : "");
        return false;
    }
    // Collected in a local table first, so a library lacking one function never leaves `openal`
    // half filled.
    OpenAl found{};
    bool all = true;
// One name serves as both field and symbol. find stands before `&& all` so that it still runs
// after a failure and each missing function is logged.
#define PM_OPENAL_FIND(name) all = find(library, &found.name, #name) && all
    PM_OPENAL_FIND(alcOpenDevice);
    PM_OPENAL_FIND(alcCloseDevice);
    PM_OPENAL_FIND(alcCreateContext);
    PM_OPENAL_FIND(alcDestroyContext);
    PM_OPENAL_FIND(alcMakeContextCurrent);
    PM_OPENAL_FIND(alGetError);
    PM_OPENAL_FIND(alDistanceModel);
    PM_OPENAL_FIND(alListenerf);
    PM_OPENAL_FIND(alListener3f);
    PM_OPENAL_FIND(alListenerfv);
    PM_OPENAL_FIND(alGenBuffers);
    PM_OPENAL_FIND(alDeleteBuffers);
    PM_OPENAL_FIND(alBufferData);
    PM_OPENAL_FIND(alGenSources);
    PM_OPENAL_FIND(alDeleteSources);
    PM_OPENAL_FIND(alSourcef);
    PM_OPENAL_FIND(alSource3f);
    PM_OPENAL_FIND(alSourcei);
    PM_OPENAL_FIND(alSourcePlay);
    PM_OPENAL_FIND(alGetSourcei);
#undef PM_OPENAL_FIND
    if (all) openal = found;
    return all;
}

} // namespace

bool openal_load() {
    static std::once_flag once;
    static bool loaded = false;
    // Callers arriving during the first load wait here until it ends, so `loaded` is final when it
    // is read.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}
