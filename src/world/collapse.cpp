/*
 * Turns queued support checks into falling groups. A job from collapse_jobs is searched over the
 * map, a detached group is taken out of it block by block and meshed, and its record goes into
 * falling_results. collapse_init must run before jobs are queued or the worker starts. The map
 * lock is held per query and per removal, not across a job, so the map generation and each block's
 * solidity are tested again at removal.
 */
#include "world/collapse.h"

#include "core/coords.h"
#include "base/log.h"
#include "core/random.h"
#include "world/map.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace {

constexpr unsigned CHANNEL_MIN_CAPACITY = 16;
constexpr unsigned FALLING_INITIAL_CAPACITY = 32;
constexpr uint32_t GROUP_BUCKETS = 256;
constexpr uint32_t FACE_ALPHA = 204;
// Stop request of collapse_stop_worker: no real job has this height.
constexpr int32_t STOP_HEIGHT = INT32_MIN;

Immortal<Channel<CollapseJob>> jobs_storage;
Immortal<Channel<FallingBlock>> results_storage;

struct WorkerState {
    std::mutex lock;
    std::condition_variable ended;
    // Guarded by lock. True from just before the thread is created until the worker takes the stop
    // job.
    bool running = false;
};
Immortal<WorkerState> worker_storage;
WorkerState& worker = *worker_storage;

// One side of a member: the neighbour that hides it, the cube face and its shade.
struct FaceShade {
    int dx, dh, dy;
    int face;
    float shade;
};
// Height is the render frame's y and map y its z, so dh pairs with the Y faces and dy with the Z
// faces.
constexpr FaceShade FACES[6] = {
    {0, -1, 0, FACE_NEG_Y, 0.5f}, {0, 1, 0, FACE_POS_Y, 1.0f}, {0, 0, -1, FACE_NEG_Z, 0.7f},
    {0, 0, 1, FACE_POS_Z, 0.6f},  {-1, 0, 0, FACE_NEG_X, 0.9f}, {1, 0, 0, FACE_POS_X, 0.8f},
};

uint32_t shaded(uint32_t color, float shade) {
    auto channel = [&](int shift) {
        // Truncates: 255 at shade 0.5 gives 127. No shade exceeds 1, so the result stays within
        // its byte.
        return static_cast<uint32_t>(static_cast<float>((color >> shift) & 0xFF) * shade);
    };
    return rgba(channel(0), channel(8), channel(16), FACE_ALPHA);
}

// Solidity only: the colours are read when the group is taken out of the map,
// as they are then.
bool probe_map(int x, int h, int y, uint32_t* color) {
    *color = 0;
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return blockmap_is_solid(&block_map, x, y, map_z_from_height(h));
}

// Membership over the group's bounding box, one bit per cell: the six
// neighbour tests per member are the mesher's whole cost, and a box of the
// whole map is 2 MiB.
class MemberGrid {
  public:
    explicit MemberGrid(const std::vector<CollapseMember>& members) {
        for (const CollapseMember& m : members) {
            const int c[3] = {collapse_key_x(m.key), collapse_key_h(m.key), collapse_key_y(m.key)};
            for (int i = 0; i < 3; i++) {
                lo_[i] = std::min(lo_[i], c[i]);
                hi_[i] = std::max(hi_[i], c[i]);
            }
        }
        for (int i = 0; i < 3; i++) size_[i] = std::max(0, hi_[i] - lo_[i] + 1);
        // Rounded up to whole words: 64 cells take one, 65 take two.
        bits_.assign((size_t(size_[0]) * size_t(size_[1]) * size_t(size_[2]) + 63) / 64, 0);
        for (const CollapseMember& m : members) {
            const size_t i = index(collapse_key_x(m.key), collapse_key_h(m.key), collapse_key_y(m.key));
            bits_[i / 64] |= uint64_t(1) << (i % 64);
        }
    }
    bool contains(int x, int h, int y) const {
        // Must come before index: a neighbour of a member on the box's edge lies one cell outside,
        // where the unsigned offsets would wrap.
        if (x < lo_[0] || x > hi_[0] || h < lo_[1] || h > hi_[1] || y < lo_[2] || y > hi_[2]) return false;
        const size_t i = index(x, h, y);
        return (bits_[i / 64] >> (i % 64)) & 1;
    }

  private:
    size_t index(int x, int h, int y) const {
        // x runs fastest, then h, then y. In a box 4 wide and 3 high, the cell at offset x 1, h 2,
        // y 1 is (1 * 3 + 2) * 4 + 1 = 21.
        return (size_t(y - lo_[2]) * size_t(size_[1]) + size_t(h - lo_[1])) * size_t(size_[0]) + size_t(x - lo_[0]);
    }
    int lo_[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int hi_[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    int size_[3] = {0, 0, 0};
    std::vector<uint64_t> bits_;
};

// For every face of a member that no member covers, one float quad at
// (member - center), the member's colour scaled by the face's shade, alpha 204.
void mesh_members(const std::vector<CollapseMember>& members, Vec3f c, Tesselator* mesh) {
    tesselator_create(mesh, VERTEX_FLOAT, 0);
    const MemberGrid grid(members);
    for (const CollapseMember& m : members) {
        const int x = collapse_key_x(m.key), h = collapse_key_h(m.key), y = collapse_key_y(m.key);
        for (const FaceShade& f : FACES) {
            if (grid.contains(x + f.dx, h + f.dh, y + f.dy)) continue;
            mesh->color = shaded(m.color, f.shade);
            // A lone block at x = 10 has its centre at 10.5, so its offset is -0.5 and the mesh
            // sits around the group's origin.
            tesselator_addf_cube_face(mesh, f.face, static_cast<float>(x) - c.x, static_cast<float>(h) - c.y,
                                      static_cast<float>(y) - c.z, 1.0f);
        }
    }
}

} // namespace

Channel<CollapseJob>& collapse_jobs = *jobs_storage;
Channel<FallingBlock>& falling_results = *results_storage;
size_t collapse_cap = COLLAPSE_DEFAULT_CAP;

void collapse_init() {
    locked_list_init(falling_blocks, FALLING_INITIAL_CAPACITY);
    if (!channel_init(collapse_jobs, CHANNEL_MIN_CAPACITY)) PM_OUT_OF_MEMORY();
    if (!channel_init(falling_results, CHANNEL_MIN_CAPACITY)) PM_OUT_OF_MEMORY();
}

namespace {
void collapse_worker() {
    for (;;) {
        CollapseJob job;
        channel_take(collapse_jobs, &job);
        if (job.h == STOP_HEIGHT) {
            std::lock_guard<std::mutex> guard(worker.lock);
            worker.running = false;
            // The thread is detached and cannot be joined, so this flag is its end signal. The
            // waiter can see it only once the guard is released.
            worker.ended.notify_all();
            return;
        }
        collapse_run_job(job);
    }
}
} // namespace

bool collapse_start_worker() {
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        if (worker.running) return true;
        // Set before the thread exists, so a second call arriving meanwhile does not start another
        // worker.
        worker.running = true;
    }
    try {
        std::thread(collapse_worker).detach();
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> guard(worker.lock);
        // Lets a later call try again, and keeps collapse_stop_worker from waiting for a thread
        // that was never made.
        worker.running = false;
        log_error("Could not start the block collapse worker: %s", e.what());
        return false;
    }
    return true;
}

void collapse_stop_worker() {
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        // A stop job put with no worker would stay queued and end the next worker that reached it.
        if (!worker.running) return;
    }
    channel_put(collapse_jobs, CollapseJob{0, STOP_HEIGHT, 0, 0});
    std::unique_lock<std::mutex> guard(worker.lock);
    // The predicate also covers a worker that ended before this wait began.
    worker.ended.wait(guard, [] { return !worker.running; });
}

void collapse_queue(int x, int h, int y) {
    channel_put(collapse_jobs, CollapseJob{x, h, y, map_generation.load()});
}

bool collapse_run_job(const CollapseJob& job) {
    // A cheap early exit; collapse_detach compares again under the write lock, since the map can
    // be replaced during the search.
    if (job.generation != map_generation.load()) return false;
    std::vector<CollapseMember> members;
    switch (collapse_search(job.x, job.h, job.y, probe_map, collapse_cap, &members)) {
    case COLLAPSE_SUPPORTED:
        return false;
    case COLLAPSE_TOO_LARGE:
        log_warn("Blocks at (%i, %i, %i) may hang without support, but the group is larger than %zu blocks: "
                 "it stays in the map",
                 job.x, job.y, map_z_from_height(job.h), collapse_cap);
        return false;
    case COLLAPSE_DETACHED:
        break;
    }
    FallingBlock group;
    if (!collapse_detach(members, job.generation, &group)) return false;
    // The record is copied, and ownership of its blocks and mesh goes with it; falling_block_free
    // releases them.
    channel_put(falling_results, group);
    return true;
}

int collapse_run_queued() {
    int groups = 0;
    // Asking for the size first avoids a take from an empty channel, which holds only while no
    // other thread takes jobs.
    while (channel_size(collapse_jobs) > 0) {
        CollapseJob job;
        channel_take(collapse_jobs, &job);
        if (job.h != STOP_HEIGHT && collapse_run_job(job)) groups++;
    }
    return groups;
}

bool collapse_detach(const std::vector<CollapseMember>& members, uint32_t generation, FallingBlock* out) {
    auto* blocks = new (std::nothrow) HashMap<uint32_t, uint32_t>();
    if (!blocks || hashmap_create(*blocks, GROUP_BUCKETS) == 0) PM_OUT_OF_MEMORY();
    // The members really taken, with their current colours. The mesh is built from these because
    // probe_map reports colour 0.
    std::vector<CollapseMember> kept;
    kept.reserve(members.size());
    // In double, because float stops holding every whole number above 16777216, which 40000 blocks
    // near x = 500 already exceed.
    double sum_x = 0, sum_h = 0, sum_y = 0;
    bool replaced = false;
    for (const CollapseMember& member : members) {
        const int x = collapse_key_x(member.key), h = collapse_key_h(member.key), y = collapse_key_y(member.key);
        const int z = map_z_from_height(h);
        uint32_t color;
        {
            // One lock spans the generation test, the solidity test, the colour read and the
            // removal, so no other writer can change the block in between.
            std::unique_lock<std::shared_mutex> guard(map_lock);
            if (map_generation.load() != generation) {
                replaced = true;
                break;
            }
            // Removed by an edit since the search saw it: not part of the group.
            if (!blockmap_is_solid(&block_map, x, y, z)) continue;
            // Read before the block is removed, and swapped to red in the low byte, as the record
            // and shaded expect: 0x112233 becomes 0x332211.
            color = block_color_swap(blockmap_get_color(&block_map, x, y, z));
            blockmap_remove(&block_map, x, y, z);
        }
        // Reported after the write lock is released, as in block_set, so a hook that reads the map
        // does not block on it.
        if (block_hooks.column_changed) block_hooks.column_changed(x, y);
        hashmap_put(*blocks, member.key, color);
        kept.push_back({member.key, color});
        sum_x += x;
        sum_h += h;
        sum_y += y;
    }
    // Also keeps an empty group from reaching the division by n below.
    if (replaced || blocks->count == 0) {
        // The blocks taken so far belonged to a map that is gone.
        delete blocks;
        return false;
    }

    FallingBlock group{};
    group.blocks = blocks;
    group.block_count = blocks->count;
    const double n = group.block_count;
    // The half moves from block coordinates to block centres: members at x = 10 and 11 average
    // 10.5, giving 11.0, the plane between them.
    group.center = {static_cast<float>(sum_x / n + 0.5), static_cast<float>(sum_h / n + 0.5),
                    static_cast<float>(sum_y / n + 0.5)};
    group.position = group.center;
    group.velocity = {0, 0, 0};
    group.angle_x = group.angle_y = 0;
    // Two random bits, 0 to 3, one for the direction of each spin.
    group.spin = random_draw() & 3;
    group.built = 0;
    // Needs the final centre, since vertices are stored relative to it.
    mesh_members(kept, group.center, &group.mesh);
    *out = group;
    return true;
}

