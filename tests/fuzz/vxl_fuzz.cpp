// VXL decoding of arbitrary bytes. The first byte picks the map size (the
// client's 512 x 512 x 64, and small ones that reach deep spans quickly, one
// with a depth that does not fill whole words, one at the deepest 256); the
// rest is the data. Whatever
// decodes must encode, and the encoding must be stable: decoding it and
// encoding again gives the same bytes, and the stream gives them too.
#include "blockmap/blockmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Size {
    uint32_t width, height, depth;
};
constexpr Size SIZES[] = {{512, 512, 64}, {16, 16, 64}, {4, 4, 64}, {32, 16, 20}, {8, 4, 256}};

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<uint8_t> stream_encode(const BlockMap* map, size_t piece) {
    BlockMapStream stream;
    blockmap_stream_init(&stream, map, piece);
    std::vector<uint8_t> out, buffer(piece);
    for (size_t n; (n = blockmap_stream_read(&stream, buffer.data())) > 0;) {
        check(n <= piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    blockmap_stream_free(&stream);
    return out;
}

// The one-shot encoder needs a buffer of the (generous) bound: used on small maps only.
std::vector<uint8_t> encode(const BlockMap* map) {
    if (map->width > 64) return stream_encode(map, 4096);
    std::vector<uint8_t> out(blockmap_encode_bound(map));
    size_t length = 0;
    blockmap_encode(map, out.data(), &length);
    check(length <= out.size());
    out.resize(length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Size& s = SIZES[data[0] % (sizeof SIZES / sizeof SIZES[0])];
    // Exact-size copy, so reading one byte too far is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t* vxl = bytes.empty() ? nullptr : bytes.data();
    uint32_t side = 0, depth = 0;
    blockmap_size_from_data(&side, &depth, vxl, bytes.size());

    BlockMap map;
    int ok = blockmap_create(&map, s.width, s.height, s.depth, vxl ? vxl : data, bytes.size());
    // A failed decode still leaves a usable map.
    check(map.solid != nullptr);
    (void)blockmap_is_solid(&map, -1, -1, 3);
    if (ok) {
        std::vector<uint8_t> first = encode(&map);
        BlockMap again;
        check(blockmap_create(&again, s.width, s.height, s.depth, first.data(), first.size()) == 1);
        std::vector<uint8_t> second = encode(&again);
        // A depth of 256 cannot write an air block at z = 255 (see the header),
        // so exact stability is checked below that depth only.
        if (s.depth < 256) {
            size_t words = (static_cast<size_t>(s.width) * s.height * s.depth) / 32;
            check(std::memcmp(map.solid, again.solid, words * 4) == 0);
            check(second == first);
        }
        size_t piece = (s.width > 64 ? 1024 : 1) + (size > 1 ? data[1] % 97 : 0);
        check(stream_encode(&again, piece) == second);
        blockmap_free(&again);
    }
    blockmap_free(&map);
    return 0;
}
