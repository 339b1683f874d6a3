// A block edit re-meshes every chunk whose look it changes: the per-block
// mesher's sun shading reaches nine rows along map y, so an edit near a chunk's
// far border darkens blocks of the next chunk, whose mesh must follow.

#include "core/config.h"
#include "render/chunk.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// What a chunk's mesh draws: its quads' positions and colours.
struct Mesh {
    std::vector<int16_t> positions;
    std::vector<uint32_t> colors;
    bool operator==(const Mesh&) const = default;
};

Mesh mesh_of(int chunk_x, int chunk_y) {
    const ChunkJob job{chunk_x, chunk_y, &chunks[chunk_y][chunk_x], 0, 0, 0};
    ChunkResult r;
    chunk_process_job(job, &r);
    const auto* v = static_cast<const int16_t*>(r.tesselator.vertices);
    Mesh m{{v, v + 12 * r.tesselator.quad_count},
           {r.tesselator.colors, r.tesselator.colors + 4 * r.tesselator.quad_count}};
    chunk_result_free(&r);
    return m;
}

class MeshSunDirty : public testing::Test {
  protected:
    // The meshes on show, as the uploads would have left them.
    std::map<std::pair<int, int>, Mesh> shown;

    void SetUp() override {
        config_defaults(settings); // the per-block mesher, no occlusion
        chunk_init(0);
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        blockmap_create(&block_map, 512, 512, 64, nullptr, 0);
    }
    void TearDown() override {
        chunk_stop_workers();
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_free(&block_map);
        blockmap_create(&block_map, 512, 512, 64, nullptr, 0);
    }

    static void set(int x, int y, int z) {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, x, y, z, 0xC08040);
    }
    // An edit as the world makes it: the block, then its column marked.
    static void edit(int x, int y, int z) {
        set(x, y, z);
        chunk_mark_dirty(x, y);
    }
    // The hand-over, each job meshed and shown.
    void remesh_marked() {
        chunk_flush_pending();
        while (channel_size(chunk_jobs) > 0) {
            ChunkJob job;
            channel_take(chunk_jobs, &job);
            shown[{job.x, job.y}] = mesh_of(job.x, job.y);
        }
    }
};

TEST_F(MeshSunDirty, AnEditsShadowInTheNextChunkAlongYIsMeshedAtOnce) {
    // A wall in chunk row 3 (y 48 .. 52) at x = 40 from z = 20 down to the
    // floor: its sides face x +- 1 and catch shadows from chunk row 2.
    for (int y = 48; y <= 52; y++)
        for (int z = 20; z < 63; z++) set(40, y, z);
    struct Case {
        int y; // the edited block's row in chunk row 2 (y 32 .. 47)
        const char* why;
    } cases[] = {
        {39, "row 7: its shadow's last step lands on row 48"},
        {44, "row 12"},
        {47, "row 15, the border row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        shown[{2, 2}] = mesh_of(2, 2);
        const Mesh before = shown[{2, 3}] = mesh_of(2, 3);
        edit(40, c.y, 31);
        remesh_marked();
        const Mesh fresh = mesh_of(2, 3);
        ASSERT_FALSE(before == fresh) << "the edit must shade the next chunk";
        EXPECT_TRUE((shown[{2, 3}] == fresh)) << "the next chunk shows its old shading";
        EXPECT_TRUE((shown[{2, 2}] == mesh_of(2, 2)));
    }
}

TEST_F(MeshSunDirty, AShadowAcrossTheWrapReachesChunkRowZero) {
    for (int y = 0; y <= 3; y++)
        for (int z = 20; z < 63; z++) set(300, y, z);
    const Mesh before = shown[{18, 0}] = mesh_of(18, 0);
    edit(300, 508, 31);
    remesh_marked();
    const Mesh fresh = mesh_of(18, 0);
    ASSERT_FALSE(before == fresh);
    EXPECT_TRUE((shown[{18, 0}] == fresh));
}

} // namespace
