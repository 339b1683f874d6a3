#pragma once
// Meshing the whole map on the chunk workers, as the drawing tests and the
// frame benchmark need it: needs a GL context and chunk_init with workers.

#include "render/chunk.h"

#include <chrono>
#include <thread>

// Queues every chunk and uploads results until each chunk has its mesh; false
// when that takes longer than `limit`.
inline bool mesh_all(std::chrono::seconds limit = std::chrono::seconds(120)) {
    chunk_rebuild_all();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        chunk_upload_results();
        bool all = true;
        for (auto& row : chunks)
            for (Chunk& c : row) all = all && c.created;
        if (all && channel_size(chunk_jobs) == 0) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Jobs taken just before the queue emptied.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    chunk_upload_results();
    return true;
}
