// The chunk table, the job and result queues, the worker pool, dirty marking
// and the upload of finished meshes. The meshers live in chunk_mesh.cpp.

#include "render/chunk.h"

#include "core/config.h"
#include "core/coords.h"
#include "base/log.h"
#include "game/gamestate.h"
#include "render/displaylist.h"
#include "render/texture.h"
#include "world/map.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Never destroyed: detached workers may still be blocked on the queues while
// the process runs its exit handlers.
Immortal<Channel<ChunkJob>> jobs_storage;
Immortal<Channel<ChunkResult>> results_storage;
Immortal<HashMap<uint32_t, ChunkJob>> pending_storage;
Immortal<std::mutex> pending_lock_storage;

// Hand-over numbers and the progress of the last whole-map rebuild; main thread.
struct Sequencing {
    uint32_t next = 1;
    uint32_t rebuild_first = 0; // number of the last rebuild's first job
    int rebuild_waiting = 0;    // its chunks not yet uploaded
};
Sequencing sequencing;

// a was handed over no earlier than b, across the numbers' wrap-around.
bool not_before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}

struct WorkerPool {
    std::mutex lock;
    std::condition_variable ended;
    std::condition_variable room; // results were taken, or the workers are stopping
    int running = 0;
    bool stopping = false;
};
Immortal<WorkerPool> pool_storage;
WorkerPool& pool = *pool_storage;

// The meshers' working arrays, one set per thread, kept from job to job so
// that they grow once to the largest chunk instead of in every job.
struct Scratch {
    Tesselator tesselator{};
    Scratch() { tesselator_create(&tesselator, VERTEX_INT, 0); }
    ~Scratch() { tesselator_free(&tesselator); }
};

// Copies the mesh out of the scratch into arrays of its size (at least one
// quad): a whole-map rebuild's results wait by the hundred, and the doubling
// of growing arrays leaves up to half of each unused. With `groups`, ordered
// by face direction (cube-face code 0 first, each direction in the meshers'
// order) and counted in face_quads, when every quad is a cube face; otherwise
// in the meshers' order, ungrouped.
void copy_result(const Tesselator& from, ChunkResult* result, bool groups) {
    Tesselator& t = result->tesselator;
    t = from;
    const uint32_t quads = from.quad_count;
    t.quad_capacity = quads ? quads : 1;
    t.vertices = std::malloc(t.quad_capacity * 12 * sizeof(int16_t));
    t.colors = static_cast<uint32_t*>(std::malloc(t.quad_capacity * 4 * sizeof(uint32_t)));
    if (!t.vertices || !t.colors) PM_OUT_OF_MEMORY();
    t.normals = nullptr;
    const auto* vertices = static_cast<const int16_t*>(from.vertices);
    uint32_t next[6] = {};
    bool by_face = groups;
    for (uint32_t q = 0; by_face && q < quads; q++) {
        const int face = tesselator_quad_face(vertices + q * 12);
        if (face < 0)
            by_face = false;
        else
            result->face_quads[face]++;
    }
    if (!by_face) {
        for (uint32_t& n : result->face_quads) n = 0;
        std::memcpy(t.vertices, from.vertices, quads * 12 * sizeof(int16_t));
        std::memcpy(t.colors, from.colors, quads * 4 * sizeof(uint32_t));
        return;
    }
    result->grouped = 1;
    for (uint32_t f = 1; f < 6; f++) next[f] = next[f - 1] + result->face_quads[f - 1];
    auto* to_vertices = static_cast<int16_t*>(t.vertices);
    for (uint32_t q = 0; q < quads; q++) {
        const uint32_t to = next[tesselator_quad_face(vertices + q * 12)]++;
        std::memcpy(to_vertices + to * 12, vertices + q * 12, 12 * sizeof(int16_t));
        std::memcpy(t.colors + to * 4, from.colors + q * 4, 4 * sizeof(uint32_t));
    }
}

void mark(int chunk_x, int chunk_y) {
    // Numbered and given its mesher flags at the hand-over.
    ChunkJob job{chunk_x, chunk_y, &chunks[chunk_y][chunk_x], 0, 0, 0};
    hashmap_put(chunk_pending, chunk_index(chunk_x, chunk_y), job);
}

// Before a worker takes a job: waits while chunk_results_waiting_max results
// wait already. Whoever takes results wakes it (chunk_upload_results does; any
// other taker within a millisecond).
void wait_for_room() {
    const unsigned most = chunk_results_waiting_max.load(std::memory_order_relaxed);
    if (most == 0) return;
    std::unique_lock<std::mutex> guard(pool.lock);
    while (!pool.stopping && channel_size(chunk_results) >= most)
        pool.room.wait_for(guard, std::chrono::milliseconds(1));
}

void drop_waiting_results() {
    while (channel_size(chunk_results) > 0) {
        ChunkResult result;
        channel_take(chunk_results, &result);
        chunk_result_free(&result);
    }
}

} // namespace

Chunk chunks[CHUNKS_PER_SIDE][CHUNKS_PER_SIDE];
std::atomic<bool> chunk_full_snapshots{false};
std::atomic<bool> chunk_direction_groups{true};
std::atomic<bool> chunk_marks_corners{false};
std::atomic<bool> chunk_marks_sun{true};
std::atomic<unsigned> chunk_results_waiting_max{CHUNK_RESULTS_WAITING_MAX};
Channel<ChunkJob>& chunk_jobs = *jobs_storage;
Channel<ChunkResult>& chunk_results = *results_storage;
HashMap<uint32_t, ChunkJob>& chunk_pending = *pending_storage;
std::mutex& chunk_pending_lock = *pending_lock_storage;

int chunk_worker_count(int logical_processors) {
    if (logical_processors >= 32) return 16;
    if (logical_processors >= 4) return logical_processors / 2;
    return 1;
}

void chunk_init(int worker_count) {
    chunk_stop_workers();

    for (int y = 0; y < CHUNKS_PER_SIDE; y++) {
        for (int x = 0; x < CHUNKS_PER_SIDE; x++) {
            Chunk& c = chunks[y][x];
            std::memset(&c, 0, sizeof c);
            c.max_height = 1;
            c.created = 0;
            c.x = x;
            c.y = y;
        }
    }
    sequencing = Sequencing{};
    gamestate.map_meshing = 0;
    chunk_follow_settings();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.stopping = false;
    }
    if (!channel_init(chunk_jobs, CHUNK_QUEUE_MIN_CAPACITY)) PM_OUT_OF_MEMORY();
    if (!channel_init(chunk_results, CHUNK_QUEUE_MIN_CAPACITY)) PM_OUT_OF_MEMORY();
    {
        std::lock_guard<std::mutex> guard(chunk_pending_lock);
        if (hashmap_create(chunk_pending, CHUNK_PENDING_BUCKETS) == 0) PM_OUT_OF_MEMORY();
    }

    if (worker_count < 0) worker_count = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    log_info("%i cores enabled for chunk generation", worker_count);
    for (int i = 0; i < worker_count; i++) {
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.running++;
        }
        try {
            std::thread(chunk_worker).detach();
        } catch (const std::system_error& e) {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.running--;
            log_error("Could not start chunk worker %i of %i: %s", i + 1, worker_count, e.what());
            break;
        }
    }
}

void chunk_worker() {
    for (;;) {
        wait_for_room();
        ChunkJob job;
        channel_take(chunk_jobs, &job);
        if (!job.chunk) {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.running--;
            pool.ended.notify_all();
            return;
        }
        ChunkResult result;
        chunk_process_job(job, &result);
        channel_put(chunk_results, result);
    }
}

void chunk_stop_workers() {
    int running;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        running = pool.running;
        pool.stopping = true;
    }
    pool.room.notify_all();
    if (running > 0) {
        channel_clear(chunk_jobs);
        for (int i = 0; i < running; i++) channel_put(chunk_jobs, ChunkJob{0, 0, nullptr, 0, 0, 0});
        std::unique_lock<std::mutex> guard(pool.lock);
        pool.ended.wait(guard, [] { return pool.running == 0; });
    }
    drop_waiting_results();
}

void chunk_process_job(const ChunkJob& job, ChunkResult* result) {
    result->chunk = job.chunk;
    result->sequence = job.sequence;
    result->tile = static_cast<uint32_t*>(std::malloc(CHUNK_TILE_PIXELS * sizeof(uint32_t)));
    PM_CHECK_ALLOC(result->tile);
    thread_local Scratch scratch;
    Tesselator& mesh = scratch.tesselator;
    tesselator_clear(&mesh);
    mesh.color = rgba(255, 255, 255); // as a fresh tesselator starts

    const bool greedy = job.greedy != 0;
    const bool occlusion = job.occlusion != 0;
    const int x0 = job.x * CHUNK_SIZE;
    const int y0 = job.y * CHUNK_SIZE;

    const bool full = chunk_full_snapshots.load(std::memory_order_relaxed);
    const bool groups = chunk_direction_groups.load(std::memory_order_relaxed);
    result->grouped = 0;
    for (uint32_t& n : result->face_quads) n = 0;
    BlockMapSnapshot snapshot{};
    {
        std::shared_lock<std::shared_mutex> guard(map_lock);
        if (full)
            blockmap_snapshot(&block_map, &snapshot, x0, y0);
        else
            blockmap_snapshot_region(&block_map, &snapshot, x0, y0, x0 - CHUNK_REACH_SIDE, y0 - CHUNK_REACH_SUN,
                                     CHUNK_REGION_COLUMNS, CHUNK_REGION_ROWS);
    }
    // The store ends the process itself when a copy cannot be allocated, so no
    // bits means no map. The meshers wrap at 512 and stop at 64: any other
    // shape would be read out of bounds, so such a map meshes as empty.
    if (!snapshot.solid || snapshot.width != MAP_SIZE_X || snapshot.height != MAP_SIZE_Y ||
        snapshot.depth != MAP_SIZE_Z) {
        log_error("Chunk (%i, %i) not meshed: no 512 x 512 x 64 map", job.x, job.y);
        result->max_height = 1;
        std::memset(result->tile, 0, CHUNK_TILE_PIXELS * sizeof(uint32_t));
    } else {
        result->max_height = greedy ? chunk_mesh_greedy(&snapshot, x0, y0, &mesh)
                                    : chunk_mesh_naive(&snapshot, x0, y0, &mesh, occlusion);
        chunk_map_tile(&snapshot, x0, y0, result->tile);
    }
    blockmap_snapshot_free(&snapshot);
    copy_result(mesh, result, groups);
}

void chunk_result_free(ChunkResult* result) {
    tesselator_free(&result->tesselator);
    std::free(result->tile);
    result->tile = nullptr;
}

void chunk_mark_dirty(int x, int y) {
    // Nothing outside the map can change; its chunks do not exist.
    if (x < 0 || x >= MAP_SIZE_X || y < 0 || y >= MAP_SIZE_Y) return;
    const bool occlusion = chunk_marks_corners.load(std::memory_order_relaxed);
    const bool sun = chunk_marks_sun.load(std::memory_order_relaxed);
    const int cx = x / CHUNK_SIZE;
    const int cy = y / CHUNK_SIZE;
    const int last = MAP_SIZE_X - 2; // 510: a neighbour x + 1 still inside the map
    const bool low_x = x > 0 && x % CHUNK_SIZE == 0;
    const bool low_y = y > 0 && y % CHUNK_SIZE == 0;
    const bool high_x = x <= last && x % CHUNK_SIZE == CHUNK_SIZE - 1;
    const bool high_y = y <= last && y % CHUNK_SIZE == CHUNK_SIZE - 1;

    std::lock_guard<std::mutex> guard(chunk_pending_lock);
    mark(cx, cy);
    if (low_x) mark(cx - 1, cy);
    if (low_y) mark(cx, cy - 1);
    if (high_x) mark(cx + 1, cy);
    if (high_y) mark(cx, cy + 1);
    // The shadow of a block falls up to nine rows towards larger map y, into
    // the next chunk row from row 7 of a chunk on (across the wrap for the last).
    if (sun && y % CHUNK_SIZE >= CHUNK_SIZE - CHUNK_REACH_SUN) mark(cx, (cy + 1) % CHUNKS_PER_SIDE);
    if (occlusion) {
        if (low_x && low_y) mark(cx - 1, cy - 1);
        if (high_x && high_y) mark(cx + 1, cy + 1);
        if (low_x && high_y) mark(cx - 1, cy + 1);
        if (high_x && low_y) mark(cx + 1, cy - 1);
    }
    if (x == 0) mark(CHUNKS_PER_SIDE - 1, cy);
    if (x == MAP_SIZE_X - 1) mark(0, cy);
    if (y == 0) mark(cx, CHUNKS_PER_SIDE - 1);
    if (y == MAP_SIZE_Y - 1) mark(cx, 0);
}

void chunk_follow_settings() {
    chunk_marks_corners.store(settings.ambient_occlusion != 0, std::memory_order_relaxed);
    chunk_marks_sun.store(settings.greedy_meshing == 0, std::memory_order_relaxed);
}

void chunk_flush_pending() {
    chunk_follow_settings();
    const uint8_t greedy = settings.greedy_meshing != 0;
    const uint8_t occlusion = settings.ambient_occlusion != 0;
    // Lock order: the pending set, then (inside channel_put) the job queue.
    std::lock_guard<std::mutex> guard(chunk_pending_lock);
    hashmap_for_each(chunk_pending, [&](const uint32_t&, const ChunkJob& job) {
        ChunkJob numbered = job;
        numbered.sequence = sequencing.next++;
        numbered.greedy = greedy;
        numbered.occlusion = occlusion;
        channel_put(chunk_jobs, numbered);
    });
    hashmap_reset(chunk_pending, 8);
}

void chunk_rebuild_all() {
    chunk_follow_settings();
    const uint8_t greedy = settings.greedy_meshing != 0;
    const uint8_t occlusion = settings.ambient_occlusion != 0;
    channel_clear(chunk_jobs);
    ChunkJob jobs[CHUNK_REBUILD_JOBS];
    int n = 0;
    sequencing.rebuild_first = sequencing.next;
    auto add = [&](int x, int y) {
        jobs[n++] = ChunkJob{x, y, &chunks[y][x], sequencing.next++, greedy, occlusion};
    };
    const int centre = CHUNKS_PER_SIDE / 2 - 1; // 15
    for (int r = 0; r < CHUNKS_PER_SIDE / 2; r++) {
        const int low = centre - r;
        const int high = centre + 1 + r;
        for (int k = 0; k <= 2 * r + 1; k++) {
            add(low + k, low);
            add(low + k, high);
            add(low, low + k);
            add(high, low + k);
        }
    }
    sequencing.rebuild_waiting = CHUNKS_PER_SIDE * CHUNKS_PER_SIDE;
    gamestate.map_meshing = 1;
    channel_put_all(chunk_jobs, jobs, static_cast<unsigned>(n));
}

int chunk_rebuild_waiting() {
    return sequencing.rebuild_waiting;
}

namespace {

// Takes and uploads the n oldest results (n of them wait).
void upload_batch(unsigned n) {
    // Only this thread takes results, so none of these takes can block.
    std::vector<ChunkResult> results(n);
    for (unsigned i = 0; i < n; i++) channel_take(chunk_results, &results[i]);
    pool.room.notify_all();
    // Per chunk the result of the job handed over last; of equal numbers, the
    // newest. Newest first, so a later equal one never displaces it.
    int best[CHUNKS_PER_SIDE * CHUNKS_PER_SIDE];
    for (int& b : best) b = -1;
    for (unsigned i = n; i-- > 0;) {
        const Chunk* c = results[i].chunk;
        if (!c) continue;
        int& b = best[chunk_index(c->x, c->y)];
        if (b < 0 || !not_before(results[static_cast<unsigned>(b)].sequence, results[i].sequence))
            b = static_cast<int>(i);
    }
    // Each result is freed as soon as it is uploaded or passed over, so that
    // the meshes in the GL and those still waiting are not all held twice.
    for (unsigned i = 0; i < n; i++) {
        ChunkResult& r = results[i];
        Chunk* c = r.chunk;
        const bool chosen = c && best[chunk_index(c->x, c->y)] == static_cast<int>(i);
        // A job handed over before the uploaded one saw an older map.
        if (!chosen || (c->created && !not_before(r.sequence, c->sequence))) {
            chunk_result_free(&r);
            continue;
        }
        // The chunk's first mesh from the last rebuild on counts it as done.
        const bool counted = c->created && not_before(c->sequence, sequencing.rebuild_first);
        c->sequence = r.sequence;
        if (sequencing.rebuild_waiting > 0 && !counted && not_before(r.sequence, sequencing.rebuild_first) &&
            --sequencing.rebuild_waiting == 0) {
            gamestate.map_meshing = 0;
            // A whole map's install and meshing leave many MB free in the
            // workers' and decoders' malloc arenas; give those pages back.
            malloc_trim(0);
        }
        if (!c->created) {
            displaylist_create_grouped(&c->display_list, 0, 1, DISPLAYLIST_GROUPS_MAX);
            c->created = 1;
        }
        c->max_height = r.max_height;
        // An ungrouped mesh is one group, drawn whatever the view.
        uint32_t group_vertices[DISPLAYLIST_GROUPS_MAX] = {r.tesselator.quad_count * 4};
        if (r.grouped)
            for (int g = 0; g < DISPLAYLIST_GROUPS_MAX; g++) group_vertices[g] = r.face_quads[g] * 4;
        c->grouped = r.grouped;
        displaylist_upload_grouped(&c->display_list, group_vertices, r.tesselator.vertex_type, r.tesselator.colors,
                                   r.tesselator.vertices, r.tesselator.normals);
        if (texture_map.id != 0) {
            glBindTexture(GL_TEXTURE_2D, texture_map.id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, c->x * CHUNK_SIZE, c->y * CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE, GL_RGBA,
                            GL_UNSIGNED_BYTE, r.tile);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        chunk_result_free(&r);
    }
}

} // namespace

void chunk_upload_results() {
    // Behind the loading screen nothing else is drawn: what the workers
    // finish while this frame uploads goes in too, in batches of the usual size.
    unsigned budget = gamestate_world_shown() ? CHUNK_UPLOAD_BATCH : CHUNK_UPLOAD_LOADING;
    for (unsigned n; budget > 0 && (n = std::min({channel_size(chunk_results), CHUNK_UPLOAD_BATCH, budget})) > 0;) {
        upload_batch(n);
        budget -= n;
    }
}
