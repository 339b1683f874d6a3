#pragma once
// The world as 32 x 32 chunks of 16 x 16 map columns, each one DisplayList of
// coloured quads, meshed on a pool of worker threads.
//
// Pipeline: block edits mark chunks in the pending set (chunk_mark_dirty, any
// thread) -> once per frame the main thread hands them to the job Channel
// (chunk_flush_pending) -> a worker snapshots the map under the map lock
// (read), copying only the columns its mesh can read, meshes from that copy
// only and puts a ChunkResult -> the main thread uploads, per chunk, the result
// of the job handed over last at the start of the next frame that draws the
// world (chunk_upload_results).
//
// Mesh frame: map block (x, y, z) is the unit box [x, x+1] x [h, h+1] x [y, y+1]
// with h = 63 - z (render frame, y up). Positions are 16-bit integers in map
// units (0 .. 512), not relative to the chunk; colours carry all shading, so
// chunk meshes have no normals.
//
// Memory: a worker takes no job while CHUNK_RESULTS_WAITING_MAX results wait
// (meshing outruns the uploads), so a whole-map rebuild never holds all its
// meshes twice, once waiting and once in the GL.
//
// Lock order: the pending set's mutex, then the job Channel's lock (only in
// chunk_flush_pending); the worker pool's lock, then the result Channel's lock
// (a worker looking for room). Nothing else nests.
//
// Settings: workers never read `settings` (the settings menu replaces it whole
// on the main thread). Each job carries the mesher flags it was handed over
// with, and the flags marking needs off the main thread are atomic copies
// (chunk_marks_corners, chunk_marks_sun).

#include "blockmap/blockmap.h"
#include "base/hashmap.h"
#include "base/list.h"
#include "world/tesselator.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int CHUNK_SIZE = 16;        // map columns per chunk side
constexpr int CHUNKS_PER_SIDE = 32;   // 512 / 16
constexpr unsigned CHUNK_QUEUE_MIN_CAPACITY = 1024;
constexpr uint32_t CHUNK_PENDING_BUCKETS = 64;
constexpr int CHUNK_REBUILD_JOBS = 1088; // 1024 chunks, ring corners twice
constexpr int CHUNK_TILE_PIXELS = CHUNK_SIZE * CHUNK_SIZE;
// Results chunk_upload_results takes in one frame: a quarter of a whole map's
// rebuild, a few milliseconds of uploads.
constexpr unsigned CHUNK_UPLOAD_BATCH = 256;
// Results one frame may take behind the loading screen (the world not shown),
// batch by batch while the workers keep up: nothing else is drawn there, and
// a whole map is in the GL in fewer frames, the loading screen still shown
// for the first.
constexpr unsigned CHUNK_UPLOAD_LOADING = 2 * CHUNK_UPLOAD_BATCH;
// Waiting results at which the workers pause (they may overshoot it by one
// each): two frames' uploads, so the uploads never wait for the meshing.
constexpr unsigned CHUNK_RESULTS_WAITING_MAX = CHUNK_UPLOAD_BATCH;

struct Chunk {
    DisplayList display_list; // has_normal 0, has_color 1; valid once created
    int32_t max_height;       // 1 + world height of the highest block; 1 when empty
    uint8_t created;          // display_list exists
    int32_t x;                // chunk column 0 .. 31 (map x / 16)
    int32_t y;                // chunk row 0 .. 31 (map y / 16)
    uint8_t grouped;          // display_list holds one group per face direction (cube-face codes 0 .. 5)
    uint32_t sequence;        // hand-over number of the job whose mesh is uploaded
};

// Indexed [chunk y][chunk x]. Main thread only (workers carry the pointer
// through the queues but never touch the record).
extern Chunk chunks[CHUNKS_PER_SIDE][CHUNKS_PER_SIDE];

struct ChunkJob {
    int32_t x; // chunk column
    int32_t y; // chunk row
    Chunk* chunk; // null only for the stop request of chunk_stop_workers
    uint32_t sequence; // numbered at the hand-over, in the order jobs are queued
    // The mesher flags, copied from settings at the hand-over (main thread).
    uint8_t greedy;    // chunk_mesh_greedy rather than chunk_mesh_naive
    uint8_t occlusion; // the per-block mesher's ambient occlusion
};

struct ChunkResult {
    Chunk* chunk;
    int32_t max_height;
    Tesselator tesselator; // 16-bit positions, no normals; arrays owned by the result, as
                           // large as its quads (capacity = count, at least one)
    uint32_t* tile;        // 16 x 16 overview pixels (rgba() byte order), row = map y
                           // within the chunk; malloc'd, owned by the result
    uint8_t grouped;          // the quads are ordered by face direction, cube-face code 0 first
    uint32_t face_quads[6];   // grouped: quads of each direction
    uint32_t sequence;        // the job's
};

// The queues and the pending set are never destroyed (detached workers may
// still wait on them while the process exits).
extern Channel<ChunkJob>& chunk_jobs; // FIFO, no priority
extern Channel<ChunkResult>& chunk_results;
// Chunks waiting for the next hand-over, keyed by chunk index (chunk_index), so
// a chunk is queued at most once per hand-over. Guarded by chunk_pending_lock.
extern HashMap<uint32_t, ChunkJob>& chunk_pending;
extern std::mutex& chunk_pending_lock;

// Key of the pending set: unique per chunk whatever the pointer size.
constexpr uint32_t chunk_index(int chunk_x, int chunk_y) {
    return static_cast<uint32_t>(chunk_y) * CHUNKS_PER_SIDE + static_cast<uint32_t>(chunk_x);
}

// Workers for a machine with `logical_processors` processors: 16 for 32 or
// more, half for 4 to 31, one for 3 or fewer.
int chunk_worker_count(int logical_processors);

// Start-up, main thread: fills the chunk table (max_height 1, created 0), creates
// both Channels (minimum capacity 1024), the pending set (64 buckets), then
// starts `worker_count` detached workers; -1 means chunk_worker_count of this
// machine. Logs "%i cores enabled for chunk generation". Called again (tests,
// benchmarks) it first stops the previous workers and drops waiting results.
void chunk_init(int worker_count);

// Body of each worker thread: takes jobs forever, pausing while
// chunk_results_waiting_max results wait.
void chunk_worker();

// Drops queued jobs, stops every worker, waits until all have ended and frees
// the results they left. For tests and benchmarks; the program never calls it
// (the process exit ends the workers). Main thread; must not race with
// chunk_rebuild_all.
void chunk_stop_workers();

// Records every chunk whose mesh a change in map column (x, y) can alter: its
// own, the neighbours across a chunk border (and, with chunk_marks_corners,
// across a chunk corner), the far side at the map's wrap-around edges, and,
// with chunk_marks_sun, the next chunk along y (wrapping) for rows 7 .. 15 of
// a chunk, whose blocks the column's shadow reaches. Columns outside the map
// are ignored. Any thread.
void chunk_mark_dirty(int x, int y);

// settings.ambient_occlusion as chunk_mark_dirty reads it on any thread (the
// occlusion of a corner vertex reads the chunk across that corner). Copied
// from settings by chunk_follow_settings.
extern std::atomic<bool> chunk_marks_corners;
// Whether the per-block mesher, the one with sun shading, is in use
// (settings.greedy_meshing off), likewise.
extern std::atomic<bool> chunk_marks_sun;

// Copies what the pipeline follows of `settings` into chunk_marks_corners and
// chunk_marks_sun.
// Main thread; chunk_init, chunk_flush_pending and chunk_rebuild_all call it,
// so a settings change reaches the marking by the next hand-over.
void chunk_follow_settings();

// Hands every pending chunk to the workers, each job with the mesher flags of
// `settings` now, and empties the set. Main thread, once per frame.
void chunk_flush_pending();

// Drops every queued job and queues the whole map centre-out (1088 jobs, with
// the mesher flags of `settings` now), all at once so that every worker starts
// on them together, and sets map_meshing (game/gamestate.h) until every
// chunk's new mesh is uploaded. Main thread, after a map replacement with the
// map lock released.
void chunk_rebuild_all();

// Chunks of the last chunk_rebuild_all whose new mesh has not been uploaded
// yet; 0 once the map is whole. Main thread.
int chunk_rebuild_waiting();

// Uploads the oldest waiting results, at most CHUNK_UPLOAD_BATCH of them, so
// that a frame never stalls on a whole map's meshes (the rest wait for the
// next frames); behind the loading screen (gamestate_world_shown false) it
// goes on batch by batch while results wait, up to CHUNK_UPLOAD_LOADING. Per
// chunk, the mesh of the job handed over last wins (a result of an earlier job
// arriving later, from a slow worker or from before a map change, is dropped;
// results of one hand-over number, the newest), in its direction groups when
// it has them; the tile goes into texture_map (skipped while texture_map.id is
// 0); every result is freed, each as soon as it is uploaded or dropped. Main
// thread with the GL context.
void chunk_upload_results();

// What a chunk's mesh reads around its own 16 x 16 columns, so what a job
// snapshots: one column on every side (face visibility, occlusion, the greedy
// mesher's border) and the sun's nine rows towards smaller map y (shadows
// falling in from the neighbouring chunk). With the map's wrap-around these
// are columns x0 - 1 .. x0 + 16 and rows y0 - 9 .. y0 + 16, modulo 512.
constexpr int CHUNK_REACH_SIDE = 1;
constexpr int CHUNK_REACH_SUN = 9;
constexpr int CHUNK_REGION_COLUMNS = CHUNK_SIZE + 2 * CHUNK_REACH_SIDE;
constexpr int CHUNK_REGION_ROWS = CHUNK_REACH_SUN + CHUNK_SIZE + CHUNK_REACH_SIDE;

// Off (the default): a job copies only the region above. On: it copies the
// whole 2 MiB bit array, the former design, kept so that the benchmarks can
// compare the two in one run. Read once per job.
extern std::atomic<bool> chunk_full_snapshots;

// The pause above, CHUNK_RESULTS_WAITING_MAX by default; 0 lets the workers
// run free (benchmarks that time the meshing alone, results left waiting).
// Read by each worker before each job.
extern std::atomic<unsigned> chunk_results_waiting_max;

// On (the default): a job orders its quads by face direction, so that a frame
// can leave out the directions that face away from the camera. Off: the
// meshers' own order in one group, drawn whole, as a reference for tests and
// benchmarks. Read once per job.
extern std::atomic<bool> chunk_direction_groups;

// One job without the queues: snapshot of the chunk's region under the map
// lock (read), the mesher and occlusion the job names, the overview tile.
// Any thread; the result owns its arrays (chunk_result_free).
void chunk_process_job(const ChunkJob& job, ChunkResult* result);
void chunk_result_free(ChunkResult* result);

// ---- Meshers: read only the snapshot, so any thread. x0, y0 are the map
// coordinates of the chunk's first column (chunk x * 16, chunk y * 16). Both
// append quads to a 16-bit tesselator and return the chunk's max height
// (1 + highest world height, 1 for an empty chunk).

// Per-block mesher over the chunk's coloured entries: sun shading, face
// factors, and with `ambient_occlusion` per-vertex occlusion.
int chunk_mesh_naive(const BlockMapSnapshot* snapshot, int x0, int y0, Tesselator* tesselator,
                     bool ambient_occlusion);
// Merges equal-coloured faces of one direction into rectangles within the chunk;
// no sun shading, no occlusion.
int chunk_mesh_greedy(const BlockMapSnapshot* snapshot, int x0, int y0, Tesselator* tesselator);

// Solidity as the meshers see it: x and y wrap modulo 512, z < 0 air, z > 63 solid.
bool chunk_solid(const BlockMapSnapshot* snapshot, int x, int y, int z);
// Sun factor s (127 lit .. 37) of block (x, y, z): 20 - 2k off for every solid
// block k = 1 .. 9 steps up the diagonal towards smaller map y.
int chunk_sun_shade(const BlockMapSnapshot* snapshot, int x, int y, int z);
// Occlusion factor (1, 0.75, 0.5 or 0.25) of a face vertex: n is the face's
// outward neighbour cell, u and v the in-plane unit steps towards the vertex
// (map frame).
float chunk_vertex_ao(const BlockMapSnapshot* snapshot, const int n[3], const int u[3], const int v[3]);

// The chunk's 16 x 16 overview tile: the topmost coloured block of each column,
// opaque white on every 64th map row and column, transparent black (0) for
// columns without a coloured block.
void chunk_map_tile(const BlockMapSnapshot* snapshot, int x0, int y0, uint32_t* tile);
