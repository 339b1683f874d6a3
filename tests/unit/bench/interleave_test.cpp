// The benchmarks' interleaved rounds: a configuration measured always first
// (or always after the same one) would carry the machine's warm-up alone.

#include "bench/interleave.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Passes bench::interleaved a callback that logs the configuration it is given and returns a
// made-up time, then studies the log round by round. Over 2 * configs measured rounds, each
// configuration must lead at least once and directly follow each of the others at least once.
TEST(Interleave, EveryConfigurationLeadsAndFollowsEveryOther) {
    for (int configs : {2, 3, 4}) {
        for (int warmup : {0, 1, 2}) {
            std::vector<int> runs;
            const auto seconds = bench::interleaved(configs, 2 * configs, warmup, [&](int c) {
                runs.push_back(c);
                return 0.001 * c;
            });
            // Warm-up rounds call the callback too: 3 configurations with 2 warm-ups make 3 * (6 +
            // 2) = 24 runs, and the loop below skips the first 6.
            ASSERT_EQ(runs.size(), static_cast<size_t>(configs * (2 * configs + warmup)));
            std::set<int> first;
            std::set<std::pair<int, int>> successions;
            for (size_t at = static_cast<size_t>(configs * warmup); at < runs.size(); at += static_cast<size_t>(configs)) {
                const std::vector<int> round(runs.begin() + static_cast<long>(at),
                                             runs.begin() + static_cast<long>(at) + configs);
                EXPECT_EQ(std::set<int>(round.begin(), round.end()).size(), static_cast<size_t>(configs))
                    << configs << " configurations: a round runs each once";
                first.insert(round[0]);
                // Only neighbours within a round count, not the step from one round into the next.
                for (int k = 0; k + 1 < configs; k++) successions.insert({round[k], round[k + 1]});
            }
            EXPECT_EQ(first.size(), static_cast<size_t>(configs)) << configs << " configurations, warm-up " << warmup;
            // Ordered pairs: 3 configurations have 3 * 2 = 6.
            EXPECT_EQ(successions.size(), static_cast<size_t>(configs * (configs - 1)))
                << configs << " configurations, warm-up " << warmup << ": not every one follows every other";
            for (int c = 0; c < configs; c++) {
                // The returned times leave out the warm-up rounds.
                ASSERT_EQ(seconds[static_cast<size_t>(c)].size(), static_cast<size_t>(2 * configs));
                EXPECT_DOUBLE_EQ(seconds[static_cast<size_t>(c)][0], 0.001 * c) << "kept under its own configuration";
            }
        }
    }
}

} // namespace
