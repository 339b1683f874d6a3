#pragma once
// Receiving the map a server sends: map start (size, and usually the map's
// CRC-32 and name), the pieces of its zlib stream, then the state data, which
// also brings both sides' names and colours, the game mode's records, the fog
// colour and the local player's id. A map whose CRC names a file in "cache"
// is read from there instead (the folder is only ever read). Main thread only,
// from network_update; the map is replaced under the map lock (written). The
// decompression alone runs on a thread of its own, started by the state data.
//
// Progress for the loading screen is in game/gamestate.h: map_loading,
// map_download_size and map_total_size.

#include <cstddef>
#include <cstdint>

// The download grows in steps of this size.
constexpr size_t MAP_GROWTH = 1048576;
// The largest a 512 x 512 x 64 VXL map can be (every column a span header per
// layer and a colour per block). The download never grows past it, and the
// map is decompressed in one pass into a buffer of this size (only the part a
// map fills is ever touched): a stream that would inflate further is damaged
// or hostile, and the previous map stays.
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

// The last finished decompression: how many runs it took (one), the output
// buffer it had and whether the map was replaced. For tests and measurements.
struct MapInflateStats {
    int attempts;
    size_t capacity;
    size_t size; // decompressed bytes on success
    bool installed;
};
MapInflateStats map_transfer_last_inflate();

// Main thread, before the next packet is dispatched (network_update asks; a
// demo's playback finishes the decompression at once): puts a map whose
// decompression has finished in play (unless another map was put in play
// meanwhile) and ends the loading screen. True when no decompression is under
// way any more; false while one is, and then the packets after the state data
// must wait, since they apply to the new map.
bool map_transfer_update();
// Waits for a decompression under way and finishes it as map_transfer_update
// does. The next map start and state data call it first; so can tests.
void map_transfer_finish();

// The cache file of a CRC-32: "%02X%02X%02X%02X.vxl" from its lowest byte to
// its highest in the cache folder (base/paths.h; 0x12345678 is
// "cache/78563412.vxl" in portable mode). A path that does not fit `size` is
// cut and will not be found.
void map_cache_path(uint32_t crc32, char* path, size_t size);

// A download that receives nothing (no piece, no state data) for this long
// is given up: the player would otherwise watch a bar that never fills.
constexpr float MAP_STALL_SECONDS = 15.0f;
// Whether a download is in progress (map start seen, state data not yet) and
// its last piece, or the map start, is at least MAP_STALL_SECONDS older than
// `now` (seconds of window_time).
bool map_transfer_stalled(float now);
// A new connection: a download the last one left unfinished is dropped, and
// so is a decompression it left under way (waited for, nothing put in play).
void map_transfer_abandon();

// Packet 18: a new download (the old one is dropped), not joined, loading;
// with a CRC the cache is looked up and the server told whether it was used;
// every player slot reset and the camera over the map.
void read_PacketMapStart(const uint8_t* payload, size_t length);
// Packet 19: appends the piece.
void read_PacketMapChunk(const uint8_t* payload, size_t length);
// Packet 15: applies the game state and opens the team choice; then, unless
// the map came from the cache (the loading ends at once), hands the download
// to the decompression thread, and map_transfer_update ends the loading and
// puts the map in play. Damaged data keeps the previous map; the state is
// applied all the same. An unknown game mode is logged and keeps the old mode
// records. Points off the map (net/handlers.h) keep the previous ones.
void read_PacketStateData(const uint8_t* payload, size_t length);
