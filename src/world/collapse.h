#pragma once
// The collapse worker: one detached thread that takes support checks queued by
// block edits, searches each for a path to the ground (sim/collapse.h) and,
// when there is none, removes the group from the map itself (one write lock
// per block) and hands it to the main thread as a FallingBlock with its mesh.
//
// The worker holds the map's read lock only for single queries, so the main
// thread keeps rendering while a large group is searched; the map may change
// meanwhile and the search works with what each query sees. Removal checks
// each member again, so a block that vanished during the search is neither
// removed twice nor carried by the group, and a map replaced during the
// search is left untouched.

#include "sim/collapse.h"
#include "world/blocks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A block whose support is to be tested, world coordinates.
struct CollapseJob {
    int32_t x, h, y;
    uint32_t generation; // map_generation when queued: a job for an older map is dropped
};

// Never destroyed (the detached worker may still wait on them at exit).
// collapse_jobs: main thread to worker; falling_results: worker to main thread.
extern Channel<CollapseJob>& collapse_jobs;
extern Channel<FallingBlock>& falling_results;

// Largest group the worker follows, in blocks (COLLAPSE_DEFAULT_CAP). A larger
// one stays in the map, with a warning in the log. Set before jobs run.
extern size_t collapse_cap;

// Start-up, main thread: the falling-block list (room for 32) and both
// channels (minimum capacity 16), emptied when called again.
void collapse_init();
// Starts the worker thread (detached; the program never stops it). False, with
// an error in the log, when the thread cannot be made: blocks then never fall.
bool collapse_start_worker();
// Tests and benchmarks: stops the worker started above and waits for it.
// Queued jobs are left in the channel.
void collapse_stop_worker();

// Queues one check of (x, h, y) against the current map. Any thread.
void collapse_queue(int x, int h, int y);

// The worker's loop body, for any thread: drops the job when its map is gone,
// when the block is air, ground or outside the map; otherwise searches and, for
// a detached group, removes it and puts it into falling_results. Returns
// whether a group was put.
bool collapse_run_job(const CollapseJob& job);
// Runs every queued job on the calling thread (tests, with no worker running).
// Returns the number of groups put.
int collapse_run_queued();

// Removes the members that are still solid (each under its own write lock,
// taking its colour as it is now, then reporting its column) and builds their
// record: centre and position at their mean + 0.5, velocity and angles 0, a
// random spin, and the mesh: one float quad per member face no member covers,
// at (member - center), in the member's colour shaded per side (below 0.5,
// above 1, y - 1 0.7, y + 1 0.6, x - 1 0.9, x + 1 0.8) with alpha 204. False
// when no member was left or the map was replaced meanwhile (nothing further
// removed, *out untouched).
bool collapse_detach(const std::vector<CollapseMember>& members, uint32_t generation, FallingBlock* out);

