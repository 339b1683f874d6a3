// Arbitrary bytes through the WAV reader, then the mix to mono of whatever it
// accepted. Neither may read outside its input; what it returns must be as
// large as it says.
#include "sound/sound.h"
#include "sound/wav.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is a read past an allocation.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    WavSamples wav;
    if (!wav_decode(copy.get(), size, &wav)) return 0;
    if (wav.channels <= 0 || wav.rate <= 0 || wav.frames < 0 ||
        wav.samples.size() != static_cast<size_t>(wav.frames) * static_cast<size_t>(wav.channels))
        std::abort();
    sound_mix_mono(wav.samples.data(), wav.frames, wav.channels);
    return 0;
}
