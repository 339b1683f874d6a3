// Map store and VXL codec speed on a generated 512 x 512 x 64 terrain map
// (pitchmoor-map generate terrain 1). Decode and stream-encode report MB/s of
// VXL data and their time against a plain memcpy of the same input and output
// bytes (the VXL bytes plus the bit array and the colour entries in use), in
// interleaved rounds, median against median (the decode goal is at most 4).
// The memcpy runs between warm buffers, the hardest reference.
#include "mapgen/mapgen.h"

#include "blockmap/blockmap.h"
#include "interleave.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Terrain {
    BlockMap map{};
    std::vector<uint8_t> vxl;
    size_t entry_bytes = 0;    // colour entries in use
    size_t capacity_bytes = 0; // colour entries allocated
    size_t bit_bytes = 0;
    Terrain() {
        mapgen_generate(&map, "terrain", 1);
        BlockMapStream stream;
        blockmap_stream_init(&stream, &map, 1024);
        uint8_t piece[1024];
        for (size_t n; (n = blockmap_stream_read(&stream, piece)) > 0;) vxl.insert(vxl.end(), piece, piece + n);
        blockmap_stream_free(&stream);
        for (size_t i = 0; i < (512 / 16) * (512 / 16); i++) {
            entry_bytes += map.chunks[i].count * sizeof(BlockMapEntry);
            capacity_bytes += map.chunks[i].capacity * sizeof(BlockMapEntry);
        }
        bit_bytes = 512 * 512 * 64 / 8;
    }
    ~Terrain() { blockmap_free(&map); }
};

Terrain& terrain() {
    static Terrain t;
    return t;
}

// A plain memcpy of `bytes` between two buffers kept warm across runs: the
// hardest reference for a codec that reads and writes that much.
struct Copier {
    std::vector<uint8_t> from, to;
    explicit Copier(size_t bytes) : from(bytes, 1), to(bytes, 0) {}
    double seconds() {
        auto start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void report(benchmark::State& state, const std::vector<std::vector<double>>& seconds, size_t throughput_bytes) {
    bench::report(state, seconds, 0, 1, benchmark::kMillisecond);
    state.counters["MB_per_s"] = static_cast<double>(throughput_bytes) / bench::median(seconds[0]) / 1e6;
    state.counters["bytes"] = static_cast<double>(throughput_bytes);
    state.SetLabel("reference: memcpy of the bytes read and written");
}

// In: the VXL bytes; out: the bit array and the colour entries.
void BM_VxlDecode(benchmark::State& state) {
    Terrain& t = terrain();
    Copier copier(t.vxl.size() + t.bit_bytes + t.entry_bytes);
    bool ok = true;
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(30), 2, [&](int config) {
            if (config == 1) return copier.seconds();
            BlockMap map;
            auto start = Clock::now();
            ok = blockmap_create(&map, 512, 512, 64, t.vxl.data(), t.vxl.size()) && ok;
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            blockmap_free(&map);
            return s;
        });
        report(state, seconds, t.vxl.size());
    }
    state.counters["entries_KiB"] = static_cast<double>(t.entry_bytes) / 1024.0;
    state.counters["entries_allocated_KiB"] = static_cast<double>(t.capacity_bytes) / 1024.0;
    state.counters["bits_KiB"] = static_cast<double>(t.bit_bytes) / 1024.0;
    if (!ok) state.SkipWithError("decode failed");
}
BENCHMARK(BM_VxlDecode)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_VxlStreamEncode(benchmark::State& state) {
    Terrain& t = terrain();
    std::vector<uint8_t> out(t.vxl.size() + 1024);
    Copier copier(t.vxl.size() + t.bit_bytes + t.entry_bytes);
    bool ok = true;
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(30), 2, [&](int config) {
            if (config == 1) return copier.seconds();
            auto start = Clock::now();
            BlockMapStream stream;
            blockmap_stream_init(&stream, &t.map, 1024);
            size_t fill = 0;
            for (size_t n; (n = blockmap_stream_read(&stream, out.data() + fill)) > 0;) fill += n;
            blockmap_stream_free(&stream);
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            ok = ok && fill == t.vxl.size();
            benchmark::DoNotOptimize(out.data());
            return s;
        });
        report(state, seconds, t.vxl.size());
    }
    if (!ok) state.SkipWithError("wrong length");
}
BENCHMARK(BM_VxlStreamEncode)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_VxlEncode(benchmark::State& state) {
    Terrain& t = terrain();
    std::vector<uint8_t> out(blockmap_encode_bound(&t.map));
    for (auto _ : state) {
        size_t length = 0;
        blockmap_encode(&t.map, out.data(), &length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.vxl.size()));
}
BENCHMARK(BM_VxlEncode)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
    Terrain& t = terrain();
    int i = 0;
    for (auto _ : state) {
        BlockMapSnapshot snap;
        blockmap_snapshot(&t.map, &snap, (i * 16) & 511, (i * 48) & 511);
        benchmark::DoNotOptimize(snap.solid);
        blockmap_snapshot_free(&snap);
        i++;
    }
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_IsSolid(benchmark::State& state) {
    Terrain& t = terrain();
    uint32_t r = 12345, hits = 0;
    for (auto _ : state) {
        r = r * 1664525u + 1013904223u;
        hits += blockmap_is_solid(&t.map, static_cast<int>(r >> 8) & 1023, static_cast<int>(r >> 18) - 300,
                                  static_cast<int>(r & 63));
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_IsSolid);

void BM_SetRemove(benchmark::State& state) {
    Terrain& t = terrain();
    uint32_t r = 777;
    for (auto _ : state) {
        r = r * 1664525u + 1013904223u;
        int x = static_cast<int>(r >> 8) & 511, y = static_cast<int>(r >> 17) & 511, z = 20 + static_cast<int>(r & 31);
        if (blockmap_is_solid(&t.map, x, y, z)) {
            blockmap_remove(&t.map, x, y, z);
            blockmap_set(&t.map, x, y, z, 0x808080);
        } else {
            blockmap_set(&t.map, x, y, z, 0x808080);
            blockmap_remove(&t.map, x, y, z);
        }
    }
}
BENCHMARK(BM_SetRemove);

} // namespace

BENCHMARK_MAIN();
