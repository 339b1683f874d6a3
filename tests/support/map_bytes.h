#pragma once
// Maps as a server sends them, for the tests that play the server's part: a
// block map encoded to VXL bytes, and those bytes in the zlib stream of the
// map transfer. Header only; the caller links pm_blockmap, libdeflate and,
// for generated maps, pm_mapgen.

#include <blockmap/blockmap.h>
#include <libdeflate.h>

#include <cstdint>
#include <vector>

namespace map_bytes {

// `map`'s VXL bytes; the map is left as it is.
inline std::vector<uint8_t> vxl(const BlockMap* map) {
    std::vector<uint8_t> data(blockmap_encode_bound(map));
    size_t length = 0;
    blockmap_encode(map, data.data(), &length);
    data.resize(length);
    return data;
}

// `data` in one zlib stream at the level the server uses.
inline std::vector<uint8_t> zlib(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

} // namespace map_bytes
