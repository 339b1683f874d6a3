#pragma once
// The server's copy of the block map: loading or generating it, the compressed
// image that joining players download, surface queries for placing bases and
// spawns, and the block edits of the block-action and block-line packets,
// applied with the same rules every client applies, so a late joiner receives
// the map everyone else sees.
//
// Map frame throughout: x, y horizontal, z down (z = 0 top, z = 63 bottom).
// Player colours are the wire's PacketColor; the map keeps blue in the low
// byte. One thread (the server loop) owns a ServerMap; nothing here locks.

#include "blockmap/blockmap.h"
#include "protocol/protocol.h"
#include "sim/collapse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int SERVER_MAP_SIZE = 512;
constexpr int SERVER_MAP_DEPTH = 64;

// The bytes a download sends: the map encoded as VXL and compressed in zlib
// format. Immutable once made; downloads in progress keep theirs alive while
// the map moves on.
struct MapImage {
    std::vector<uint8_t> zlib;
    uint32_t crc32 = 0;    // of the uncompressed VXL bytes, so an edited map never matches a cached copy
    size_t vxl_size = 0;
    uint64_t edits = 0;    // ServerMap::edits when the image was made
};

struct ServerMap {
    BlockMap blocks{};
    std::string name;
    uint64_t edits = 0; // number of edits so far; the image is current when it matches
    std::shared_ptr<const MapImage> image;
    int compress_level = 4; // most of level 6's gain at two thirds of its time
    int last_collapse = 0; // blocks the last edit's collapse removed

    // The last collapse search's group, kept so its storage is reused.
    std::vector<CollapseMember> collapse_members;

    ServerMap() = default;
    ServerMap(const ServerMap&) = delete;
    ServerMap& operator=(const ServerMap&) = delete;
    ~ServerMap() { blockmap_free(&blocks); }
};

// Replaces the map with a VXL file's 512 x 512 x 64 map; the name becomes the
// file's base name without ".vxl". False with a message in *error (map
// unchanged) when the file cannot be read, has another size or is truncated.
// Floating blocks are kept; the log says how many there are.
bool server_map_load(ServerMap* map, const char* path, std::string* error);
// Replaces the map with mapgen's playable terrain ("terrain-SEED").
bool server_map_generate(ServerMap* map, uint32_t seed, std::string* error);
// An empty map with a flat floor (tests).
bool server_map_flat(ServerMap* map, const char* name);

// The image of the map as it is now; re-encoded and compressed only after edits.
std::shared_ptr<const MapImage> server_map_image(ServerMap* map);

// Decompresses an image back into VXL bytes (tests and tools); false on bad data.
bool map_image_inflate(const MapImage& image, std::vector<uint8_t>* vxl);

// z of the topmost solid block of the column (x, y), SERVER_MAP_DEPTH when the
// column is all air or outside the map.
int server_map_surface_z(const ServerMap* map, int x, int y);
// A column near (x, y) whose top is dry land (above the bottom layer), searched
// in growing squares up to radius; the point itself when none is found.
// Writes the column and its surface z.
void server_map_find_ground(const ServerMap* map, int x, int y, int radius, int* out_x, int* out_y, int* out_z);

// Block edits, as clients apply the packets. Each returns the number of blocks
// that changed (0: the packet would change nothing and need not be relayed).
// Coordinates outside the map change nothing. Removals run the collapse search,
// which removes blocks left without a path to the ground at once.
// action is a block-action code of the protocol (build, destroy, spade, grenade).
int server_map_block_action(ServerMap* map, uint8_t action, int x, int y, int z, PacketColor color);
int server_map_block_line(ServerMap* map, int sx, int sy, int sz, int ex, int ey, int ez, PacketColor color);

inline bool server_map_inside(int x, int y, int z) {
    return x >= 0 && x < SERVER_MAP_SIZE && y >= 0 && y < SERVER_MAP_SIZE && z >= 0 && z < SERVER_MAP_DEPTH;
}
