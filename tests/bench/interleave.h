#pragma once
// Figures that compare like with like. The configurations of a comparison run
// in interleaved rounds, each round every configuration once, so that a slow
// spell of the machine (other builds, the first run of a process warming its
// caches) hits them all alike; a figure is the median of its runs, set against
// the median of as many runs of its reference from the same rounds.
//
// A comparison is one Google Benchmark benchmark of a single iteration: its
// time is the measured configuration's median, and its counters are
// "reference" (the reference's median, in the benchmark's time unit), "ratio"
// (measured / reference) and "runs" (per configuration). scripts/bench.sh
// prints them in its table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

// Rounds of a comparison: `fallback`, or PM_BENCH_ROUNDS when set (scripts/
// bench.sh --quick sets it low).
inline int rounds(int fallback) {
    const char* text = std::getenv("PM_BENCH_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The order of configurations in round `round` (counted from the first
// warm-up round, 0 up) of a comparison of `configs`: a balanced Latin square
// (0, 1, n-1, 2, n-2, ... shifted by the round), read backwards in every other
// cycle of n rounds. Over 2n rounds each configuration runs first twice and
// follows each other one equally often, so none carries the warm-up of a
// process or the wake of another alone. (Reversing every other round of a
// plain rotation undid it for two configurations: always 0 then 1.)
inline std::vector<int> round_order(int configs, int round) {
    std::vector<int> order(static_cast<size_t>(configs));
    const bool backwards = (round / configs) % 2 == 1;
    for (int k = 0; k < configs; k++) {
        const int base = k == 0 ? 0 : (k % 2 ? (k + 1) / 2 : configs - k / 2);
        const int at = backwards ? configs - 1 - k : k;
        order[static_cast<size_t>(at)] = (base + round) % configs;
    }
    return order;
}

// Seconds of every kept run, by configuration, in the rounds of round_order.
// `warmup` rounds run first and are dropped. run(c) does one run of
// configuration c and returns its seconds.
inline std::vector<std::vector<double>> interleaved(int configs, int rounds, int warmup,
                                                    const std::function<double(int)>& run) {
    std::vector<std::vector<double>> seconds(static_cast<size_t>(configs));
    for (int r = 0; r < warmup + rounds; r++)
        for (int c : round_order(configs, r)) {
            const double s = run(c);
            if (r >= warmup) seconds[static_cast<size_t>(c)].push_back(s);
        }
    return seconds;
}

inline double unit_factor(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kSecond: return 1.0;
    case benchmark::kMillisecond: return 1e3;
    case benchmark::kMicrosecond: return 1e6;
    default: return 1e9;
    }
}

// Reports configuration `measured` against `reference` (one iteration, manual
// time): see the header comment.
inline void report(benchmark::State& state, const std::vector<std::vector<double>>& seconds, int measured,
                   int reference, benchmark::TimeUnit unit) {
    const double value = median(seconds[static_cast<size_t>(measured)]);
    const double ref = median(seconds[static_cast<size_t>(reference)]);
    state.SetIterationTime(value);
    state.counters["reference"] = ref * unit_factor(unit);
    state.counters["ratio"] = ref > 0 ? value / ref : 0.0;
    state.counters["runs"] = static_cast<double>(seconds[static_cast<size_t>(measured)].size());
}

// The median of one configuration alone, for figures without a reference.
inline void report_alone(benchmark::State& state, const std::vector<double>& seconds) {
    state.SetIterationTime(median(seconds));
    state.counters["runs"] = static_cast<double>(seconds.size());
}

} // namespace bench
