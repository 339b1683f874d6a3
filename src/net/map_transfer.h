#pragma once
// Receiving the map a server sends: map start (size, and usually the map's
// CRC-32 and name), the pieces of its zlib stream, then the state data, which
// also brings both sides' names and colours, the game mode's records, the fog
// colour and the local player's id. A map whose CRC names a file in "cache"
// is read from there instead (the folder is only ever read). Main thread only,
// from network_update; the map is replaced under the map lock (written).
//
// Progress for the loading screen is in game/gamestate.h: map_loading,
// map_download_size and map_total_size.

#include <cstddef>
#include <cstdint>

// Both the download and the decompressed map grow in steps of this size.
constexpr size_t MAP_GROWTH = 1048576;
// The largest a 512 x 512 x 64 VXL map can be (every column a span header per
// layer and a colour per block). Neither buffer grows past it: a stream that
// would is damaged or hostile, and the previous map stays.
constexpr size_t MAP_DATA_LIMIT = 512u * 512u * (8u * 64u + 4u);

// The compressed bytes received since the last map start.
struct MapDownload {
    const uint8_t* data; // null before the first map start
    size_t size;
    size_t capacity; // a multiple of MAP_GROWTH
};
MapDownload map_download();

// 1 when the announced map was loaded from the cache.
extern int map_cached;

// The last decompression: how many runs it took, the output buffer it ended
// with and whether the map was replaced. For tests and measurements.
struct MapInflateStats {
    int attempts;
    size_t capacity;
    size_t size; // decompressed bytes on success
    bool installed;
};
MapInflateStats map_transfer_last_inflate();

// The cache file of a CRC-32: "cache/%02X%02X%02X%02X.vxl" from its lowest byte
// to its highest (0x12345678 is "cache/78563412.vxl"). `path` holds at least 24 bytes.
void map_cache_path(uint32_t crc32, char* path, size_t size);

// A download that receives nothing (no piece, no state data) for this long
// is given up: the player would otherwise watch a bar that never fills.
constexpr float MAP_STALL_SECONDS = 15.0f;
// Whether a download is in progress (map start seen, state data not yet) and
// its last piece, or the map start, is at least MAP_STALL_SECONDS older than
// `now` (seconds of window_time).
bool map_transfer_stalled(float now);
// A new connection: a download the last one left unfinished is dropped.
void map_transfer_abandon();

// Packet 18: a new download (the old one is dropped), not joined, loading;
// with a CRC the cache is looked up and the server told whether it was used;
// every player slot reset and the camera over the map.
void read_PacketMapStart(const uint8_t* payload, size_t length);
// Packet 19: appends the piece.
void read_PacketMapChunk(const uint8_t* payload, size_t length);
// Packet 15: applies the game state, opens the team choice, ends the loading,
// then decompresses the download and puts the map in play (unless it came
// from the cache). Damaged data keeps the previous map; the state is applied
// all the same. An unknown game mode is logged and keeps the old mode records.
void read_PacketStateData(const uint8_t* payload, size_t length);
