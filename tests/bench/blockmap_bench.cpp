// Map store and VXL codec speed on a generated 512 x 512 x 64 terrain map
// (pitchmoor-map generate terrain 1). Decoding is measured two ways, since a
// heap left by earlier work moves its figure (3.6x to 10.2x memcpy for the
// same code): into fresh memory, each run in a process of its own that has
// allocated nothing before (the first map of a game), and into reused memory,
// in this process right after the previous map was freed (every later map).
// Each is set against a memcpy of the bytes the decoder writes (the bit array
// and the colour entries) into memory as fresh or as reused, in interleaved
// rounds, median against median. The fresh runs also give the map's heap: what
// the decode took from the allocator and from the system (and its resident
// growth) against its theoretical size, the bit array and the entries in use.
// Stream-encode reports MB/s and its time against a memcpy of its input and
// output bytes between warm buffers.
#include "mapgen/mapgen.h"

#include "blockmap/blockmap.h"
#include "interleave.h"
#include "process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of a decoded map a decoder has to write: the bit array and the
// colour entries in use (its theoretical size).
size_t map_bytes(const BlockMap& map) {
    size_t bytes = static_cast<size_t>(map.width) * map.height * map.depth / 8;
    for (size_t i = 0; i < (map.width / 16) * (map.height / 16); i++) bytes += map.chunks[i].count * sizeof(BlockMapEntry);
    return bytes;
}

// Generating the map and encoding it once gives the benchmarks both forms of the same data: the
// map to read or encode, and its VXL bytes to decode and to check lengths against.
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
        // One chunk covers 16 x 16 columns, so the 512 x 512 map has 32 x 32 = 1024 of them.
        // Entries in use count towards the memcpy reference; allocated ones are only reported.
        for (size_t i = 0; i < (512 / 16) * (512 / 16); i++) {
            entry_bytes += map.chunks[i].count * sizeof(BlockMapEntry);
            capacity_bytes += map.chunks[i].capacity * sizeof(BlockMapEntry);
        }
        // One bit per block: 512 * 512 * 64 / 8 = 2097152 bytes, or 2048 KiB in the counter.
        bit_bytes = 512 * 512 * 64 / 8;
    }
    ~Terrain() { blockmap_free(&map); }
};

// Built on the first call and shared by every benchmark after it. Callers fetch it before their
// timing loop, so generation is never part of a figure.
Terrain& terrain() {
    static Terrain t;
    return t;
}

// A plain memcpy of `bytes` between two buffers kept warm across runs: the
// hardest reference for a codec that reads and writes that much.
struct Copier {
    std::vector<uint8_t> from, to;
    // Filling both buffers here touches their pages, so the first timed copy doesn't pay for page
    // faults.
    explicit Copier(size_t bytes) : from(bytes, 1), to(bytes, 0) {}
    double seconds() {
        auto start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        // Nothing reads the copy, so without these two barriers the compiler could drop the
        // memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void report(benchmark::State& state, const std::vector<std::vector<double>>& seconds, size_t throughput_bytes) {
    bench::report(state, seconds, 0, 1, benchmark::kMillisecond);
    state.counters["MB_per_s"] = static_cast<double>(throughput_bytes) / bench::median(seconds[0]) / 1e6;
    state.counters["bytes"] = static_cast<double>(throughput_bytes);
}

// The children of the fresh runs.
struct Fresh {
    std::string self;
    std::string vxl_path; // the terrain's VXL bytes, written once
};
Fresh fresh;

bool write_terrain_file() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    fresh.vxl_path = (dir / ("pitchmoor-blockmap-bench-" + std::to_string(getpid()) + ".vxl")).string();
    std::ofstream out(fresh.vxl_path, std::ios::binary);
    const std::vector<uint8_t>& vxl = terrain().vxl;
    out.write(reinterpret_cast<const char*>(vxl.data()), static_cast<std::streamsize>(vxl.size()));
    return static_cast<bool>(out);
}

// The allocator's bytes in use and taken from the system.
struct HeapFigures {
    double in_use, footprint;
};
HeapFigures heap_now() {
    const struct mallinfo2 m = mallinfo2();
    return {static_cast<double>(m.uordblks + m.hblkhd), static_cast<double>(m.arena + m.hblkhd)};
}

// Child: decodes the file once; prints seconds, the heap's growth in use and
// in footprint, the resident growth (bytes), and the map's theoretical size.
[[noreturn]] void child_fresh_decode(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> vxl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const HeapFigures before = heap_now();
    const double rss_before = bench::rss_kib();
    BlockMap map;
    const auto start = Clock::now();
    const int ok = blockmap_create(&map, 512, 512, 64, vxl.data(), vxl.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const HeapFigures after = heap_now();
    const double rss = (bench::rss_kib() - rss_before) * 1024.0;
    if (!ok) std::_Exit(1);
    bench::child_report({seconds, after.in_use - before.in_use, after.footprint - before.footprint, rss,
                         static_cast<double>(map_bytes(map))});
}

// Child: a memcpy of `bytes` from a warm buffer into freshly allocated memory.
[[noreturn]] void child_fresh_copy(size_t bytes) {
    std::vector<uint8_t> from(bytes, 1);
    auto* to = static_cast<uint8_t*>(std::malloc(bytes));
    const auto start = Clock::now();
    std::memcpy(to, from.data(), bytes);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bench::child_report({seconds});
}

// Decode into fresh memory against a memcpy into fresh memory, each run a
// process of its own; counters: the heap the map takes against its size.
void BM_VxlDecodeFresh(benchmark::State& state) {
    Terrain& t = terrain();
    const size_t written = t.bit_bytes + t.entry_bytes;
    std::vector<std::vector<double>> heap(4);
    bool ok = true;
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(20), 1, [&](int config) {
            const bench::ChildRun run =
                config == 0 ? bench::run_child({fresh.self, "--fresh-decode", fresh.vxl_path})
                            : bench::run_child({fresh.self, "--fresh-copy", std::to_string(written)});
            ok = ok && run.ok && run.figures.size() == (config == 0 ? 5u : 1u);
            if (!ok) return 0.0;
            if (config == 0)
                for (size_t i = 0; i < 4; i++) heap[i].push_back(run.figures[i + 1]);
            return run.figures[0];
        });
        if (!ok) break;
        report(state, seconds, t.vxl.size());
    }
    if (!ok) {
        state.SkipWithError("a child process failed");
        return;
    }
    const double theoretical = bench::median(heap[3]);
    state.counters["theoretical_MiB"] = theoretical / 1048576.0;
    state.counters["heap_in_use_ratio"] = bench::median(heap[0]) / theoretical;
    state.counters["heap_footprint_ratio"] = bench::median(heap[1]) / theoretical;
    state.counters["resident_ratio"] = bench::median(heap[2]) / theoretical;
    state.SetLabel("into fresh memory; reference: memcpy of the bytes written, into fresh memory");
}
BENCHMARK(BM_VxlDecodeFresh)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// The heap a decoded map takes in a fresh process (the medians of the fresh
// decode's children) against its theoretical size: the goal's figure.
void BM_VxlHeap(benchmark::State& state) {
    std::vector<double> footprint, theoretical;
    for (auto _ : state) {
        for (int i = 0; i < bench::rounds(5); i++) {
            const bench::ChildRun run = bench::run_child({fresh.self, "--fresh-decode", fresh.vxl_path});
            if (!run.ok || run.figures.size() != 5) {
                state.SkipWithError("a child process failed");
                return;
            }
            footprint.push_back(run.figures[2]);
            theoretical.push_back(run.figures[4]);
        }
        state.SetIterationTime(0);
    }
    const double value = bench::median(footprint) / 1048576.0, ref = bench::median(theoretical) / 1048576.0;
    state.counters["value_MiB"] = value;
    state.counters["reference_MiB"] = ref;
    state.counters["ratio"] = value / ref;
    state.counters["runs"] = static_cast<double>(footprint.size());
    state.SetLabel("heap taken from the system by a decode; reference: bits and entries in use");
}
BENCHMARK(BM_VxlHeap)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Decode into reused memory (the previous map freed just before) against a
// memcpy of the bytes written between warm buffers, in this process.
void BM_VxlDecodeReused(benchmark::State& state) {
    Terrain& t = terrain();
    Copier copier(t.bit_bytes + t.entry_bytes);
    bool ok = true;
    BlockMap map;
    ok = blockmap_create(&map, 512, 512, 64, t.vxl.data(), t.vxl.size()) && ok;
    for (auto _ : state) {
        const auto seconds = bench::interleaved(2, bench::rounds(30), 2, [&](int config) {
            if (config == 1) return copier.seconds();
            blockmap_free(&map);
            auto start = Clock::now();
            ok = blockmap_create(&map, 512, 512, 64, t.vxl.data(), t.vxl.size()) && ok;
            return std::chrono::duration<double>(Clock::now() - start).count();
        });
        report(state, seconds, t.vxl.size());
    }
    blockmap_free(&map);
    state.counters["entries_KiB"] = static_cast<double>(t.entry_bytes) / 1024.0;
    state.counters["bits_KiB"] = static_cast<double>(t.bit_bytes) / 1024.0;
    state.SetLabel("into reused memory; reference: memcpy of the bytes written, warm");
    if (!ok) state.SkipWithError("decode failed");
}
BENCHMARK(BM_VxlDecodeReused)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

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
    state.SetLabel("reference: memcpy of the bytes read and written, warm");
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
        // Both coordinates wrap at 512 and stay multiples of 16, so the origins repeat after 32
        // snapshots: i = 11 gives (176, 16).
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
        // x spans 0 to 1023 and y starts at -300, so lookups outside the map are part of the mix;
        // z stays within 0 to 63.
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
        // The block's state picks the order, so that the first call changes the map and the second
        // undoes it. A block that was solid keeps the colour 0x808080.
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

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--fresh-decode") == 0) child_fresh_decode(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--fresh-copy") == 0) child_fresh_copy(std::strtoull(argv[2], nullptr, 10));
    fresh.self = bench::self_path(argv[0]);
    if (!write_terrain_file()) {
        std::fprintf(stderr, "blockmap bench: could not write the terrain file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(fresh.vxl_path.c_str());
    return 0;
}
