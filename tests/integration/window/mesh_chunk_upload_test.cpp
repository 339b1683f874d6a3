// chunk_upload_results on a real context: newest result per chunk, the chunk's
// DisplayList and the overview tile in texture_map.

#include "gl_window_fixture.h"
#include "core/config.h"
#include "game/gamestate.h"
#include "render/chunk.h"
#include "render/displaylist.h"
#include "render/texture.h"

#include <cstdlib>
#include <vector>

namespace {

// Runs the upload with no chunk workers: the tests build results themselves, put them into
// chunk_results and call chunk_upload_results on the thread that owns the GL context. What
// arrives, and in which order, is therefore exact. The fixture's own 512 x 512 texture stands in
// for the overview map once a test stores its name in texture_map.id.
class MeshChunkUploadTest : public MeshGlTest {
protected:
    GLuint map_texture_ = 0;

    void SetUp() override {
        MeshGlTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the GL calls below would run without a usable context.
        if (HasFatalFailure()) return;
        chunk_init(0);
        glGenTextures(1, &map_texture_);
        glBindTexture(GL_TEXTURE_2D, map_texture_);
        // Starts all texels at 0, so a texel that no tile covers can be recognised later.
        std::vector<uint8_t> zero(512 * 512 * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override {
        // texture_map is global and outlives the test, so it must not keep the name of a deleted
        // texture.
        texture_map.id = 0;
        if (map_texture_) glDeleteTextures(1, &map_texture_);
        displaylist_choose_path(1, 0);
        chunk_init(0);
        // Comes last because it destroys the context that glDeleteTextures above needs.
        MeshGlTest::TearDown();
    }

    // A result for chunk (cx, cy): `quads` squares of 4 x 4 pixels in one colour
    // along the bottom row, its tile filled with `tile_color`.
    static ChunkResult result(int cx, int cy, int quads, uint32_t color, uint32_t tile_color, int max_height) {
        // Zeroed, so sequence is 0 unless the test sets it afterwards.
        ChunkResult r{};
        r.chunk = &chunks[cy][cx];
        r.max_height = max_height;
        tesselator_create(&r.tesselator, VERTEX_INT, 0);
        r.tesselator.color = color;
        // Squares start every 8 pixels and are 4 wide: x 0-3, 8-11, 16-19. Pixels 2, 10 and 18
        // therefore fall inside the first, second and third square. Each square adds 4 vertices,
        // so the vertex count tells which result was uploaded.
        for (int i = 0; i < quads; i++) tesselator_addi_cube_face(&r.tesselator, FACE_POS_Z, static_cast<int16_t>(i * 8), 0, 0, 4, 4, 0);
        // Heap memory, because the tile travels on with the result after this function has
        // returned.
        r.tile = static_cast<uint32_t*>(std::malloc(CHUNK_TILE_PIXELS * sizeof(uint32_t)));
        for (int i = 0; i < CHUNK_TILE_PIXELS; i++) r.tile[i] = tile_color;
        return r;
    }

    static std::vector<uint32_t> map_texels() {
        std::vector<uint32_t> texels(512 * 512);
        glBindTexture(GL_TEXTURE_2D, texture_map.id);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
};

TEST_F(MeshChunkUploadTest, LaterResultOfAChunkWinsOnBothPaths) {
    for (int force = 0; force < 2; force++) {
        displaylist_choose_path(gl_major(), force);
        chunk_init(0);
        texture_map.id = map_texture_;
        const uint32_t older = rgba(255, 0, 0), newer = rgba(0, 0, 255);
        // All three results have sequence 0. Between the two for chunk (2, 3) the order in the
        // channel decides, and the blue one with two squares comes last.
        channel_put(chunk_results, result(2, 3, 3, older, rgba(9, 9, 9), 10));
        channel_put(chunk_results, result(5, 1, 1, rgba(0, 255, 0), rgba(1, 2, 3), 7));
        channel_put(chunk_results, result(2, 3, 2, newer, rgba(40, 50, 60), 20));
        chunk_upload_results();
        EXPECT_EQ(channel_size(chunk_results), 0u);

        // The row comes first: chunk (2, 3) is chunks[3][2].
        Chunk& c = chunks[3][2];
        ASSERT_EQ(c.created, 1);
        EXPECT_EQ(c.max_height, 20);
        // Two squares of 4 vertices; the older mesh would give 12.
        EXPECT_EQ(c.display_list.vertex_count, 8u);
        EXPECT_EQ(chunks[1][5].max_height, 7);
        EXPECT_EQ(chunks[0][0].created, 0);

        clear();
        displaylist_draw(&c.display_list, DISPLAYLIST_INT_QUADS);
        auto p = pixels();
        EXPECT_EQ(pixel(p, 2, 2), newer) << "force " << force;
        EXPECT_EQ(pixel(p, 10, 2), newer);
        EXPECT_EQ(pixel(p, 18, 2), rgba(0, 0, 0)); // the older mesh's third square
        EXPECT_EQ(lit_pixels(p), 2 * 16);

        auto texels = map_texels();
        // A chunk's tile starts at texel (cx * 16, cy * 16), here (32, 48). The next check takes
        // its opposite corner, (47, 63).
        EXPECT_EQ(texels[(3 * 16) * 512 + 2 * 16], rgba(40, 50, 60));
        EXPECT_EQ(texels[(3 * 16 + 15) * 512 + 2 * 16 + 15], rgba(40, 50, 60));
        EXPECT_EQ(texels[(1 * 16 + 4) * 512 + 5 * 16 + 4], rgba(1, 2, 3));
        // Texel (31, 48) belongs to chunk (1, 3), which gets no result in either pass and so keeps
        // the zero from SetUp.
        EXPECT_EQ(texels[(3 * 16) * 512 + 2 * 16 - 1], 0u); // just outside the tile
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // The next frame reuses the chunk's GL object.
        uint32_t list = c.display_list.list, buffer = c.display_list.buffer;
        channel_put(chunk_results, result(2, 3, 1, older, rgba(7, 7, 7), 5));
        chunk_upload_results();
        EXPECT_EQ(c.display_list.list, list);
        EXPECT_EQ(c.display_list.buffer, buffer);
        EXPECT_EQ(c.display_list.vertex_count, 4u);
        EXPECT_EQ(c.max_height, 5);
    }
}

// A worker can finish a job after one handed over later (it was slow, or the
// job dates from before a map change): the later job's mesh stays, whichever
// arrives last, within one upload or across two.
TEST_F(MeshChunkUploadTest, AnEarlierJobsMeshNeverReplacesALaterOnes) {
    displaylist_choose_path(gl_major(), 0);
    const uint32_t earlier = rgba(255, 0, 0), later = rgba(0, 0, 255), latest = rgba(0, 255, 0);
    auto numbered = [](ChunkResult r, uint32_t sequence) {
        r.sequence = sequence;
        return r;
    };
    // The later job arrives first. Number 6 then loses within the same upload and number 5 in a
    // separate one, while 8 replaces the mesh. Squares and heights differ in each step, so a wrong
    // winner shows: 3 squares would give 12 vertices instead of 8.
    channel_put(chunk_results, numbered(result(2, 3, 2, later, 0, 10), 7));
    channel_put(chunk_results, numbered(result(2, 3, 3, earlier, 0, 11), 6));
    chunk_upload_results();
    Chunk& c = chunks[3][2];
    EXPECT_EQ(c.display_list.vertex_count, 8u);
    EXPECT_EQ(c.max_height, 10);
    channel_put(chunk_results, numbered(result(2, 3, 3, earlier, 0, 12), 5));
    chunk_upload_results();
    EXPECT_EQ(c.display_list.vertex_count, 8u);
    EXPECT_EQ(c.max_height, 10);
    channel_put(chunk_results, numbered(result(2, 3, 1, latest, 0, 13), 8));
    chunk_upload_results();
    EXPECT_EQ(c.display_list.vertex_count, 4u);
    EXPECT_EQ(c.max_height, 13);
    clear();
    displaylist_draw(&c.display_list, DISPLAYLIST_INT_QUADS);
    EXPECT_EQ(pixel(pixels(), 2, 2), latest);
    EXPECT_EQ(channel_size(chunk_results), 0u);
}

// A rebuild is done once each of the 1024 chunks has a mesh from one of its
// jobs: the ring corners queued twice count once, and a mesh from a job of
// before the rebuild counts for nothing.
TEST_F(MeshChunkUploadTest, RebuildEndsWhenEveryChunkHasItsNewMesh) {
    displaylist_choose_path(gl_major(), 0);
    ChunkJob before{4, 4, &chunks[4][4], 0, 0, 0};
    hashmap_put(chunk_pending, chunk_index(4, 4), before);
    chunk_flush_pending();
    channel_take(chunk_jobs, &before);
    chunk_rebuild_all();
    EXPECT_EQ(gamestate.map_meshing, 1);
    EXPECT_EQ(chunk_rebuild_waiting(), CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    std::vector<ChunkJob> jobs;
    for (ChunkJob job; channel_size(chunk_jobs) > 0;) {
        channel_take(chunk_jobs, &job);
        jobs.push_back(job);
    }
    ASSERT_EQ(jobs.size(), static_cast<size_t>(CHUNK_REBUILD_JOBS));
    auto deliver = [this](const ChunkJob& job) {
        ChunkResult r = result(job.x, job.y, 1, rgba(9, 9, 9), 0, 2);
        r.sequence = job.sequence;
        channel_put(chunk_results, r);
    };
    deliver(before);
    chunk_upload_results();
    EXPECT_EQ(chunk_rebuild_waiting(), CHUNKS_PER_SIDE * CHUNKS_PER_SIDE);
    for (size_t i = 0; i < jobs.size(); i++) {
        if (jobs[i].chunk == &chunks[0][0]) continue;
        deliver(jobs[i]);
        if (i % 100 == 0) chunk_upload_results();
    }
    chunk_upload_results();
    EXPECT_EQ(chunk_rebuild_waiting(), 1);
    EXPECT_EQ(gamestate.map_meshing, 1);
    for (const ChunkJob& job : jobs)
        if (job.chunk == &chunks[0][0]) deliver(job);
    chunk_upload_results();
    EXPECT_EQ(chunk_rebuild_waiting(), 0);
    EXPECT_EQ(gamestate.map_meshing, 0);
}

// A frame takes the oldest CHUNK_UPLOAD_BATCH results and leaves the rest to
// the next ones, so no frame stalls on a whole map's meshes; behind the
// loading screen, where nothing else is drawn, CHUNK_UPLOAD_LOADING.
TEST_F(MeshChunkUploadTest, AFrameUploadsOneBatchOldestFirstAndMoreBehindTheLoadingScreen) {
    displaylist_choose_path(gl_major(), 0);
    const unsigned more = 44;
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "loading" : "world shown");
        chunk_init(0);
        gamestate.map_meshing = loading;
        const unsigned taken = loading ? CHUNK_UPLOAD_LOADING : CHUNK_UPLOAD_BATCH;
        for (unsigned i = 0; i < taken + more; i++)
            channel_put(chunk_results,
                        result(static_cast<int>(i % 32), static_cast<int>(i / 32), 1, rgba(9, 9, 9), 0, 2));
        chunk_upload_results();
        EXPECT_EQ(channel_size(chunk_results), more);
        const Chunk& last_taken = chunks[(taken - 1) / 32][(taken - 1) % 32];
        const Chunk& first_left = chunks[taken / 32][taken % 32];
        EXPECT_EQ(last_taken.created, 1);
        EXPECT_EQ(first_left.created, 0);
        chunk_upload_results();
        EXPECT_EQ(channel_size(chunk_results), 0u);
        EXPECT_EQ(first_left.created, 1);
    }
    gamestate.map_meshing = 0;
}

TEST_F(MeshChunkUploadTest, WithoutTheMapTextureOnlyTheMeshIsUploaded) {
    displaylist_choose_path(gl_major(), 0);
    texture_map.id = 0;
    // The result still carries a tile, although there is no texture to receive it.
    channel_put(chunk_results, result(0, 0, 1, rgba(0, 255, 0), rgba(5, 5, 5), 3));
    chunk_upload_results();
    EXPECT_EQ(chunks[0][0].created, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    chunk_upload_results(); // nothing waiting
    // An upload with an empty channel leaves the mesh as it was: one square, 4 vertices.
    EXPECT_EQ(chunks[0][0].display_list.vertex_count, 4u);
}

} // namespace
