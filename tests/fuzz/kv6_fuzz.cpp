// Arbitrary bytes through the KV6 loader, then the face builder over whatever
// it accepted. Neither may read outside its input; no GL is touched.
#include "base/log.h"
#include "render/model.h"
#include "world/tesselator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        log_set_threshold(LOG_FATAL);
        return true;
    }();
    (void)quiet;
    // An exact-size copy, so a read past the end is a read past an allocation.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    Kv6Model model;
    if (!kv6_load_data(&model, copy.get(), size, 0.1f)) return 0;
    // Keep the mesh build small enough for quick replay of large inputs.
    if (model.voxel_count > 4096) return 0;
    Tesselator body, team;
    tesselator_create(&body, VERTEX_INT, 1);
    tesselator_create(&team, VERTEX_INT, 1);
    kv6_build_faces(&model, (size & 1) != 0, &body, &team);
    tesselator_free(&body);
    tesselator_free(&team);
    return 0;
}
