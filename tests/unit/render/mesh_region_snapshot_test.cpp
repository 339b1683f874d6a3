// A chunk job copies only the columns its mesh can read. Whatever the mesher,
// every chunk must come out exactly as it does from the whole map: the same
// quads in the same order, the same maximum height, the same tile.

#include "core/config.h"
#include "base/log.h"
#include "render/chunk.h"
#include "world/map.h"

#include "mapgen/mapgen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <shared_mutex>
#include <string>

namespace {

enum Mesher { NAIVE, NAIVE_AO, GREEDY };
const char* const MESHER_NAMES[] = {"per-block", "per-block with occlusion", "greedy"};

// The first difference between two results of one chunk, or "".
std::string difference(const ChunkResult& a, const ChunkResult& b) {
    if (a.max_height != b.max_height)
        return "max height " + std::to_string(a.max_height) + " vs " + std::to_string(b.max_height);
    if (a.tesselator.quad_count != b.tesselator.quad_count)
        return "quads " + std::to_string(a.tesselator.quad_count) + " vs " + std::to_string(b.tesselator.quad_count);
    const size_t quads = a.tesselator.quad_count;
    if (std::memcmp(a.tesselator.vertices, b.tesselator.vertices, quads * 12 * sizeof(int16_t)) != 0)
        return "vertices";
    if (std::memcmp(a.tesselator.colors, b.tesselator.colors, quads * 4 * sizeof(uint32_t)) != 0) return "colours";
    if (std::memcmp(a.tile, b.tile, CHUNK_TILE_PIXELS * sizeof(uint32_t)) != 0) return "tile";
    return "";
}

class MeshRegionSnapshot : public testing::Test {
protected:
    void SetUp() override {
        log_set_threshold(LOG_WARN);
        config_defaults(settings);
        chunk_init(0);
    }
    void TearDown() override {
        chunk_direction_groups = true;
        config_defaults(settings);
    }

    static void install(BlockMap* map) {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        block_map = *map;
        *map = BlockMap{};
    }

    // The meshers and the tile on the whole map's own bits and the chunk's own
    // entries: what a whole-map copy holds, without copying 2 MiB per chunk.
    static void mesh_whole(int mesher, int cx, int cy, ChunkResult* r) {
        const BlockMapChunk& c = block_map.chunks[cy * CHUNKS_PER_SIDE + cx];
        const BlockMapSnapshot whole = {block_map.width, block_map.depth, block_map.solid, c.entries, c.count,
                                        block_map.height, 0, 0, block_map.width, block_map.height};
        const int x0 = cx * CHUNK_SIZE, y0 = cy * CHUNK_SIZE;
        *r = ChunkResult{};
        tesselator_create(&r->tesselator, VERTEX_INT, 0);
        r->tile = static_cast<uint32_t*>(std::malloc(CHUNK_TILE_PIXELS * sizeof(uint32_t)));
        r->max_height = mesher == GREEDY ? chunk_mesh_greedy(&whole, x0, y0, &r->tesselator)
                                         : chunk_mesh_naive(&whole, x0, y0, &r->tesselator, mesher == NAIVE_AO);
        chunk_map_tile(&whole, x0, y0, r->tile);
    }

    // Every chunk, every mesher: a job's region copy against the whole map.
    static void expect_region_meshes_like_full() {
        chunk_direction_groups = false; // the meshers' own order, as mesh_whole leaves it
        for (int mesher : {NAIVE, NAIVE_AO, GREEDY}) {
            const uint8_t greedy = mesher == GREEDY;
            const uint8_t occlusion = mesher == NAIVE_AO;
            int quads = 0;
            for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++) {
                for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
                    const ChunkJob job{cx, cy, &chunks[cy][cx], 0, greedy, occlusion};
                    ChunkResult region{}, full{};
                    chunk_process_job(job, &region);
                    mesh_whole(mesher, cx, cy, &full);
                    const std::string diff = difference(region, full);
                    quads += static_cast<int>(region.tesselator.quad_count);
                    chunk_result_free(&region);
                    chunk_result_free(&full);
                    ASSERT_EQ(diff, "") << MESHER_NAMES[mesher] << " mesher, chunk (" << cx << ", " << cy << ")";
                }
            }
            EXPECT_GT(quads, 0) << MESHER_NAMES[mesher];
        }
    }
};

TEST_F(MeshRegionSnapshot, GeneratedTerrainMeshesAsFromTheWholeMap) {
    BlockMap map{};
    ASSERT_TRUE(mapgen_generate(&map, "terrain", 3));
    install(&map);
    expect_region_meshes_like_full();
}

// Everything the border of a region must hold: shapes across chunk borders,
// chunk corners and the map's wrap-around edges, overhangs (bottom faces and
// their occlusion), and the sun's shadows falling from up to nine rows away,
// also from the far side of the map.
TEST_F(MeshRegionSnapshot, EdgeCaseMapMeshesAsFromTheWholeMap) {
    BlockMap map{};
    ASSERT_EQ(blockmap_create(&map, 512, 512, 64, nullptr, 0), 1);
    std::mt19937 random(11);
    auto colour = [&random] { return static_cast<uint32_t>(random() & 0xFFFFFF); };
    auto set = [&](int x, int y, int z) { blockmap_set(&map, x & 511, y & 511, z, colour()); };

    // Pillars on every chunk corner and across the wrap-around corner, of
    // varied heights, so neighbours' sides, corners and shadows all meet.
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy += 3)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx += 3)
            for (int dy = -1; dy <= 0; dy++)
                for (int dx = -1; dx <= 0; dx++)
                    for (int z = 63 - static_cast<int>(random() % 40); z < 63; z++)
                        set(cx * 16 + dx, cy * 16 + dy, z);
    // Walls along the four map edges, with an overhanging roof across them.
    for (int i = 0; i < 512; i += 1 + static_cast<int>(random() % 3)) {
        for (int z = 40; z < 63; z++) {
            set(0, i, z);
            set(511, i, z);
            set(i, 0, z);
            set(i, 511, z);
        }
        for (int d = -3; d <= 3; d++) {
            set(d, i, 38);
            set(i, d, 37);
        }
    }
    // Shadow casters: a high block k rows before a chunk row, for k up to and
    // past the sun's reach, above a low floor in the next chunk.
    for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
        const int x = cx * 16 + static_cast<int>(random() % 16);
        const int k = 1 + cx % 11;
        for (int cy = 0; cy < CHUNKS_PER_SIDE; cy += 2) set(x, cy * 16 - k, 63 - k);
    }
    // A floating slab crossing a chunk corner: bottom faces over air.
    for (int y = 100; y < 140; y++)
        for (int x = 100; x < 140; x++) set(x, y, 20 + (x + y) % 3);
    // Noise in the top layer and scattered everywhere, mostly near borders.
    for (int i = 0; i < 30000; i++) {
        const int x = static_cast<int>(random() % 512), y = static_cast<int>(random() % 512);
        const int near_x = (x & ~15) + static_cast<int>(random() % 3) - 1;
        const int near_y = (y & ~15) + static_cast<int>(random() % 3) - 1;
        const int z = static_cast<int>(random() % 64);
        if (i % 3 == 0)
            set(x, y, z);
        else
            set(near_x, near_y, z);
        if (i % 7 == 0) blockmap_remove(&map, x, y, 63);
    }
    install(&map);
    expect_region_meshes_like_full();
}

} // namespace
