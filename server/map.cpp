/*
 * Holds the server's blocks and produces the compressed copy that players download. Load, generate
 * and flat each build a separate map and pass it to install only on success, so a failure leaves
 * the current one in place. Block actions and lines edit the blocks directly and raise map->edits
 * once per call that changed something. server_map_image compares that counter with the one stored
 * in its cached image, so code that changes blocks must raise it or joining players receive an
 * outdated map.
 */
#include "server/map.h"

#include "base/file.h"
#include "base/log.h"
#include "mapgen/mapgen.h"
#include "protocol/protocol.h"
#include "sim/block_line.h"
#include "sim/collapse.h"
#include "sim/footprint.h"
#include "sim/frames.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

namespace {

// Both the piece size given to the stream and the room made for each read in server_map_image; the
// two must agree.
constexpr size_t STREAM_PIECE = 64 * 1024;

// Red goes to bits 16 to 23 and blue to the low byte, the map's order: red 255, green 128, blue 0
// becomes 0xFF8000.
uint32_t map_color(PacketColor c) {
    return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// The bounds test comes first, so callers may pass neighbours that lie outside the map.
bool solid(const ServerMap* map, int x, int y, int z) {
    return server_map_inside(x, y, z) && blockmap_is_solid(&map->blocks, x, y, z);
}

// Takes over fresh's storage: the old blocks are freed first, and fresh is emptied so that
// map->blocks alone refers to the new ones. The edit counter goes on rising across maps instead of
// restarting, so an image of an earlier map cannot match by number.
void install(ServerMap* map, BlockMap& fresh, std::string name) {
    blockmap_free(&map->blocks);
    map->blocks = fresh;
    fresh = BlockMap{};
    map->name = std::move(name);
    map->edits++;
    map->image.reset();
}

// The collapse search the clients run, on the server's map with the clients'
// cap, so both remove the same groups; a group past the cap stays where it
// is on both sides.
int collapse_from(ServerMap* map, int x, int y, int z) {
    // The start may already be air, or have fallen with a group found from another neighbour.
    if (!solid(map, x, y, z)) return 0;
    CollapseProbe probe = [map](int px, int h, int py, uint32_t* color) {
        const int pz = map_z_from_height(h);
        if (!blockmap_is_solid(&map->blocks, px, py, pz)) return false;
        *color = 0; // the server removes the group; its colours do not matter here
        return true;
    };
    // Only a group reported as detached is removed. The search works in heights and the map in z,
    // so the probe converts one way for each lookup and the loop below converts the found keys
    // back.
    if (collapse_search(x, height_from_map_z(z), y, probe, COLLAPSE_DEFAULT_CAP, &map->collapse_members) !=
        COLLAPSE_DETACHED)
        return 0;
    for (const CollapseMember& m : map->collapse_members)
        blockmap_remove(&map->blocks, collapse_key_x(m.key), collapse_key_y(m.key),
                        map_z_from_height(collapse_key_h(m.key)));
    return int(map->collapse_members.size());
}

// Searches from every solid neighbour of a removed block.
int collapse_around(ServerMap* map, int x, int y, int z) {
    static constexpr int OFFSETS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int removed = 0;
    // A group touching several neighbours is counted once: the first search removes it, and later
    // ones start on air and return 0.
    for (const auto& o : OFFSETS) removed += collapse_from(map, x + o[0], y + o[1], z + o[2]);
    return removed;
}

// Returns 0 or 1 so callers can add up real removals; air and cells outside the map count nothing.
int remove_block(ServerMap* map, int x, int y, int z) {
    if (!solid(map, x, y, z)) return 0;
    blockmap_remove(&map->blocks, x, y, z);
    return 1;
}

} // namespace

bool server_map_load(ServerMap* map, const char* path, std::string* error) {
    FileBuffer file;
    if (!file_try_load(path, file)) {
        *error = std::string("cannot read map file '") + path + "'";
        return false;
    }
    uint32_t size = 0, depth = 0;
    blockmap_size_from_data(&size, &depth, file.bytes(), file.size);
    // The sides must match exactly, while a file with fewer layers than SERVER_MAP_DEPTH is
    // accepted.
    if (size != SERVER_MAP_SIZE || depth > SERVER_MAP_DEPTH) {
        *error = std::string("'") + path + "' is not a 512 x 512 x 64 VXL map";
        return false;
    }
    BlockMap fresh{};
    if (!blockmap_create(&fresh, SERVER_MAP_SIZE, SERVER_MAP_SIZE, SERVER_MAP_DEPTH, file.bytes(), file.size)) {
        blockmap_free(&fresh);
        *error = std::string("'") + path + "' is truncated or damaged";
        return false;
    }
    std::string name = path;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // "maps/hill.vxl" becomes "hill". A file called just ".vxl" keeps its name, since cutting it
    // would leave nothing.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vxl") == 0) name.resize(name.size() - 4);
    // The map stays as its author made it; the operator learns what the first edit nearby would drop.
    FloatingBlocks floating = mapgen_count_floating(&fresh);
    if (floating.blocks)
        log_info("map '%s': %zu blocks in %zu %s held up by nothing and would fall when touched", path,
                 floating.blocks, floating.pieces, floating.pieces == 1 ? "piece are" : "pieces are");
    else
        log_info("map '%s': the ground holds up every block", path);
    // Has to follow the floating count, because install empties fresh.
    install(map, fresh, name);
    return true;
}

bool server_map_generate(ServerMap* map, uint32_t seed, std::string* error) {
    BlockMap fresh{};
    if (!mapgen_generate_sized(&fresh, "playable", seed, SERVER_MAP_SIZE, SERVER_MAP_SIZE, SERVER_MAP_DEPTH)) {
        blockmap_free(&fresh);
        *error = "the terrain generator failed";
        return false;
    }
    install(map, fresh, "terrain-" + std::to_string(seed));
    return true;
}

bool server_map_flat(ServerMap* map, const char* name) {
    BlockMap fresh{};
    if (!blockmap_create(&fresh, SERVER_MAP_SIZE, SERVER_MAP_SIZE, SERVER_MAP_DEPTH, nullptr, 0)) return false;
    install(map, fresh, name);
    return true;
}

std::shared_ptr<const MapImage> server_map_image(ServerMap* map) {
    // While nothing has changed, all callers share one image, and the encoding and compression are
    // skipped.
    if (map->image && map->image->edits == map->edits) return map->image;

    std::vector<uint8_t> vxl;
    BlockMapStream stream;
    blockmap_stream_init(&stream, &map->blocks, STREAM_PIECE);
    for (;;) {
        size_t at = vxl.size();
        // Grows by a full piece, reads, then cuts back to the bytes received; a read of 0 ends the
        // stream. The data pointer is fetched again each round because resize may move the buffer.
        vxl.resize(at + STREAM_PIECE);
        size_t n = blockmap_stream_read(&stream, vxl.data() + at);
        vxl.resize(at + n);
        if (n == 0) break;
    }
    blockmap_stream_free(&stream);

    auto image = std::make_shared<MapImage>();
    image->vxl_size = vxl.size();
    image->crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());
    image->edits = map->edits;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(map->compress_level);
    PM_CHECK_ALLOC(compressor);
    // The bound is the worst case for this input, so the compressor cannot run out of room; the
    // slack is given back below, as a download may hold the image for long.
    image->zlib.resize(libdeflate_zlib_compress_bound(compressor, vxl.size()));
    size_t n = libdeflate_zlib_compress(compressor, vxl.data(), vxl.size(), image->zlib.data(), image->zlib.size());
    libdeflate_free_compressor(compressor);
    image->zlib.resize(n);
    image->zlib.shrink_to_fit();
    map->image = std::move(image);
    return map->image;
}

bool map_image_inflate(const MapImage& image, std::vector<uint8_t>* vxl) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    PM_CHECK_ALLOC(d);
    // The buffer has exactly the recorded size: a stream holding more fails to decompress, and one
    // holding less shows up in actual.
    vxl->resize(image.vxl_size);
    size_t actual = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d, image.zlib.data(), image.zlib.size(), vxl->data(), vxl->size(), &actual);
    libdeflate_free_decompressor(d);
    vxl->resize(actual);
    return r == LIBDEFLATE_SUCCESS && actual == image.vxl_size;
}

int server_map_surface_z(const ServerMap* map, int x, int y) {
    if (!server_map_inside(x, y, 0)) return SERVER_MAP_DEPTH;
    // Stands as the answer for a column without a solid block, the same value given for one
    // outside the map.
    int z = SERVER_MAP_DEPTH;
    blockmap_column_top(&map->blocks, x, y, nullptr, &z);
    return z;
}

void server_map_find_ground(const ServerMap* map, int x, int y, int radius, int* out_x, int* out_y, int* out_z) {
    for (int r = 0; r <= radius; r++) {
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                // Radius 1 visits 8 columns and radius 2 visits 16, so none is looked at twice and
                // nearer squares come first.
                if (std::abs(dx) != r && std::abs(dy) != r) continue; // the ring of this radius only
                int z = server_map_surface_z(map, x + dx, y + dy);
                // Turns down the bottom layer (63) as well as empty or outside columns (64). If
                // every column fails, the starting point is returned, and its z may be either of
                // these.
                if (z < SERVER_MAP_DEPTH - 1) {
                    *out_x = x + dx;
                    *out_y = y + dy;
                    *out_z = z;
                    return;
                }
            }
        }
    }
    *out_x = x;
    *out_y = y;
    *out_z = server_map_surface_z(map, x, y);
}

int server_map_block_action(ServerMap* map, uint8_t action, int x, int y, int z, PacketColor color) {
    int changed = 0;
    int collapsed = 0;
    switch (action) {
    case BLOCK_ACTION_BUILD:
        if (server_map_inside(x, y, z)) {
            uint32_t want = map_color(color);
            bool was = blockmap_is_solid(&map->blocks, x, y, z);
            // Building over a block of the same colour counts as no change. The mask drops the
            // stored colour's top byte, which the packet's colour does not have.
            if (!was || (blockmap_get_color(&map->blocks, x, y, z) & 0xFFFFFF) != want) {
                blockmap_set(&map->blocks, x, y, z, want);
                changed = 1;
            }
        }
        break;
    case BLOCK_ACTION_DESTROY:
    case BLOCK_ACTION_SPADE:
    case BLOCK_ACTION_GRENADE: {
        const BlockFootprint kind = action == BLOCK_ACTION_DESTROY ? FOOTPRINT_BLOCK
                                    : action == BLOCK_ACTION_SPADE ? FOOTPRINT_SPADE
                                                                   : FOOTPRINT_GRENADE;
        BlockLineCell cells[BLOCK_FOOTPRINT_MAX];
        const int n = block_footprint(kind, x, y, z, cells);
        for (int i = 0; i < n; i++) changed += remove_block(map, cells[i].x, cells[i].y, cells[i].z);
        // Searched once all are gone, so a group the action cut loose falls whole.
        if (changed) {
            // Looks around every cell of the footprint, including those that were already air.
            for (int i = 0; i < n; i++) collapsed += collapse_around(map, cells[i].x, cells[i].y, cells[i].z);
        }
        break;
    }
    default:
        break;
    }
    map->last_collapse = collapsed;
    if (changed) map->edits++;
    // Includes the fallen blocks: a spade that removes 3 and cuts 5 loose returns 8, with
    // last_collapse at 5, yet edits rises by one.
    return changed + collapsed;
}

int server_map_block_line(ServerMap* map, int sx, int sy, int sz, int ex, int ey, int ez, PacketColor color) {
    map->last_collapse = 0;
    uint32_t want = map_color(color);
    int changed = 0;
    // A line of one cell acts like a build and may recolour a solid block; a longer line fills air
    // only and leaves solid blocks as they are.
    if (sx == ex && sy == ey && sz == ez) {
        if (server_map_inside(sx, sy, sz)) {
            if (!blockmap_is_solid(&map->blocks, sx, sy, sz) ||
                (blockmap_get_color(&map->blocks, sx, sy, sz) & 0xFFFFFF) != want) {
                blockmap_set(&map->blocks, sx, sy, sz, want);
                changed = 1;
            }
        }
    } else {
        BlockLineCell cells[BLOCK_LINE_MAX];
        int n = block_line({sx, sy, sz}, {ex, ey, ez}, cells);
        for (int i = n - 1; i >= 0; i--) {
            const BlockLineCell& c = cells[i];
            if (server_map_inside(c.x, c.y, c.z) && !blockmap_is_solid(&map->blocks, c.x, c.y, c.z)) {
                blockmap_set(&map->blocks, c.x, c.y, c.z, want);
                changed++;
            }
        }
    }
    if (changed) map->edits++;
    return changed;
}
