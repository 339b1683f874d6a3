/*
 * Pins down how the list, the locked list, the channel and the hash map grow, shrink and keep
 * their contents. Besides contents, the checks read fields such as mem_size, capacity and
 * bucket_count, so a changed growth policy fails here even when the stored values stay right. Each
 * test builds its own containers and shares nothing with the others. A container goes through its
 * create or init call before use, except where list_reset takes that role. Only the blocking test
 * uses a second thread.
 */
#include "base/hashmap.h"
#include "base/list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace {

// Sixteen bytes around a four-byte value, so that mem_size, which counts bytes, cannot be confused
// with a number of elements: 64 items make 1024.
struct Item {
    int value;
    char pad[12];
};

TEST(CoreList, GrowsBySixtyFourAndClearKeepsSixtyFour) {
    List<Item> list;
    list_create(list);
    EXPECT_EQ(list.elements, nullptr);
    EXPECT_EQ(list.mem_size, 0);
    for (int i = 0; i < 64; i++) list_add(list, Item{i, {}});
    EXPECT_EQ(list.mem_size, static_cast<int>(sizeof(Item) * 64));
    // The 65th element no longer fits the first block of 64, so the memory grows to 128 elements.
    Item* last = list_add(list, Item{64, {}});
    EXPECT_EQ(list.mem_size, static_cast<int>(sizeof(Item) * 128));
    EXPECT_EQ(last->value, 64);
    EXPECT_EQ(list_size(list), 65);
    for (int i = 0; i < 65; i++) ASSERT_EQ(list_get(list, i)->value, i);

    // Growth is by a fixed step, not by doubling: 1000 elements need sixteen blocks of 64, since
    // fifteen hold only 960.
    for (int i = 65; i < 1000; i++) list_add(list, Item{i, {}});
    EXPECT_EQ(list.mem_size, static_cast<int>(sizeof(Item) * 1024));
    list_clear(list);
    EXPECT_EQ(list_size(list), 0);
    EXPECT_EQ(list.mem_size, static_cast<int>(sizeof(Item) * 64));
    list_add(list, Item{7, {}});
    EXPECT_EQ(list_get(list, 0)->value, 7);
}

TEST(CoreList, ResetCreatesOrClears) {
    List<int> list;
    // No list_create came before, so element_size is right afterwards only if the reset did the
    // creating.
    list_reset(list);
    EXPECT_EQ(list.element_size, static_cast<int>(sizeof(int)));
    // A hundred ints need two blocks of 64, which gives the second reset something to shrink.
    for (int i = 0; i < 100; i++) list_add(list, i);
    list_reset(list);
    EXPECT_EQ(list_size(list), 0);
    EXPECT_EQ(list.mem_size, static_cast<int>(sizeof(int) * 64));
}

TEST(CoreLockedList, RemovalDuringWalkMovesLastIntoSlot) {
    LockedList<int> list;
    locked_list_init(list, 4);
    for (int i = 0; i < 10; i++) locked_list_add(list, i);
    EXPECT_EQ(list.count, 10u);
    EXPECT_EQ(list.capacity, 16u); // doubled twice from 4

    std::vector<int> visited;
    {
        // The walk holds the lock across the removal. A std::mutex is not recursive, so
        // locked_list_remove must rely on its caller's lock and not take it again.
        std::lock_guard<std::mutex> guard(list.lock);
        // The count is read afresh on each pass: the removal at i = 3 lowers it from 10 to 9, and
        // the walk ends after slot 8.
        for (unsigned i = 0; i < list.count; i++) {
            visited.push_back(list.elements[i]);
            if (i == 3) locked_list_remove(list, i);
        }
    }
    // Element 9 moved into slot 3 and is left for the next walk.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(list.count, 9u);
    EXPECT_EQ(list.elements[3], 9);

    {
        // Removing the last slot moves nothing.
        std::lock_guard<std::mutex> guard(list.lock);
        locked_list_remove(list, list.count - 1);
        EXPECT_EQ(list.count, 8u);
        EXPECT_EQ(list.elements[3], 9);
        EXPECT_EQ(list.elements[7], 7);
        while (list.count) locked_list_remove(list, 0);
    }
    EXPECT_EQ(list.count, 0u);
}

TEST(CoreChannel, GrowsWhenFullAndShrinksAtAQuarter) {
    Channel<int> channel;
    ASSERT_TRUE(channel_init(channel, 16));
    for (int i = 0; i < 17; i++) channel_put(channel, i);
    EXPECT_EQ(channel.capacity, 32u);
    EXPECT_EQ(channel_size(channel), 17u);

    for (int i = 0; i < 17; i++) {
        int out = -1;
        channel_take(channel, &out);
        ASSERT_EQ(out, i);
        // What remains after this take. At i = 7 nine are left and the capacity stays 32; at i = 8
        // eight are left, a quarter of 32, and it halves to 16.
        unsigned left = 16 - static_cast<unsigned>(i);
        // Halves once at most 8 remain, never below the minimum of 16.
        EXPECT_EQ(channel.capacity, left <= 8 ? 16u : 32u) << "after taking " << i + 1;
    }
    EXPECT_EQ(channel_size(channel), 0u);
}

TEST(CoreChannel, GrowthAndShrinkOfAWrappedRingKeepOrder) {
    // Random puts and takes against a reference queue, so that the ring wraps
    // at every capacity and both shrink cases and the wrapped growth happen.
    Channel<uint32_t> channel;
    ASSERT_TRUE(channel_init(channel, 4));
    std::deque<uint32_t> expected;
    // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(1234);
    uint32_t next = 0;
    for (int step = 0; step < 20000; step++) {
        // Phases that favour growth, then draining.
        bool grow_phase = (step / 500) % 2 == 0;
        // An empty queue forces a put, because a take would block the only thread here for good.
        // With 70 against 30 percent, a growing phase of 500 steps gains about 200 elements and
        // the next one drains them again.
        bool put = expected.empty() || (random() % 100) < (grow_phase ? 70u : 30u);
        if (put) {
            channel_put(channel, next);
            expected.push_back(next++);
        } else {
            uint32_t out = 0;
            channel_take(channel, &out);
            ASSERT_EQ(out, expected.front()) << "step " << step;
            expected.pop_front();
        }
        // A full ring has count equal to capacity, hence the LE below, while both indices must
        // name an existing slot and so stay strictly less.
        ASSERT_EQ(channel.count, expected.size());
        ASSERT_GE(channel.capacity, 4u);
        ASSERT_LE(channel.count, channel.capacity);
        ASSERT_LT(channel.read_index, channel.capacity);
        ASSERT_LT(channel.write_index, channel.capacity);
    }
}

TEST(CoreChannel, TakeBlocksUntilAnotherThreadPuts) {
    Channel<int> channel;
    ASSERT_TRUE(channel_init(channel, 16));
    std::atomic<bool> returned{false};
    // A plain int is enough: the consumer writes it, and this thread reads it only after join,
    // which orders the two.
    int received = 0;
    std::thread consumer([&] {
        channel_take(channel, &received);
        returned = true;
    });
    // Gives the consumer time to reach the take. If it starts late, returned is still false, so a
    // slow machine cannot make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // Has to come before join, which would otherwise wait for a consumer that is still blocked.
    channel_put(channel, 42);
    consumer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(received, 42);
}

// The hash starts at 5381 and, for each byte, multiplies by 33 and xors the byte in. For 0x61 that
// is 5381 * 33 = 177573, and 177573 ^ 0x61 = 177604.
TEST(CoreHashMap, HashValues) {
    const unsigned char a = 0x61;
    const unsigned char ff = 0xFF;
    EXPECT_EQ(hashmap_hash(nullptr, 0), 5381u);
    EXPECT_EQ(hashmap_hash(&a, 1), 177604u);
    // Bytes are sign-extended before the xor: 0xFF becomes 0xFFFFFFFF, which flips all bits of
    // 177573. Treating them as unsigned would change the hash of bytes from 0x80 up.
    EXPECT_EQ(hashmap_hash(&ff, 1), 4294789722u);
    const unsigned char two[2] = {0x61, 0x80};
    EXPECT_EQ(hashmap_hash(two, 2), (177604u * 33u) ^ 0xFFFFFF80u);
}

TEST(CoreHashMap, GrowsBeforeTheInsertThatWouldOverfill) {
    HashMap<uint32_t, uint32_t> map;
    ASSERT_EQ(hashmap_create(map, 8), 8u);
    // Eight entries fill eight buckets without growth; only the ninth put doubles them.
    for (uint32_t k = 0; k < 8; k++) hashmap_put(map, k, k * 10);
    EXPECT_EQ(map.bucket_count, 8u);
    EXPECT_EQ(map.count, 8);
    uint32_t* stored = hashmap_get(map, 3u);
    hashmap_put(map, 8u, 80u);
    EXPECT_EQ(map.bucket_count, 16u);
    EXPECT_EQ(map.count, 9);
    // Entries are re-chained, not copied: a value's address survives the growth.
    EXPECT_EQ(hashmap_get(map, 3u), stored);
    for (uint32_t k = 0; k < 9; k++) {
        ASSERT_NE(hashmap_get(map, k), nullptr);
        EXPECT_EQ(*hashmap_get(map, k), k * 10);
    }
    EXPECT_EQ(hashmap_get(map, 9u), nullptr);
}

TEST(CoreHashMap, ReplacingInAFullTableDoublesAndKeepsCount) {
    HashMap<uint32_t, uint32_t> map;
    hashmap_create(map, 8);
    for (uint32_t k = 0; k < 8; k++) hashmap_put(map, k, k);
    uint32_t* before = hashmap_get(map, 5u);
    // The key exists, yet the table still doubles, because being full is enough whether or not the
    // put adds an entry. The value is overwritten in place, so its address stays the same.
    hashmap_put(map, 5u, 500u);
    EXPECT_EQ(map.bucket_count, 16u);
    EXPECT_EQ(map.count, 8);
    EXPECT_EQ(*hashmap_get(map, 5u), 500u);
    EXPECT_EQ(hashmap_get(map, 5u), before);
}

TEST(CoreHashMap, RemovingTheLastEntryFallsBackToEightBuckets) {
    HashMap<uint32_t, uint64_t> map;
    hashmap_create(map, 8);
    // The buckets double at the 9th, 17th and 33rd put, from 8 to 64.
    for (uint32_t k = 0; k < 40; k++) hashmap_put(map, k, uint64_t{k});
    EXPECT_EQ(map.bucket_count, 64u);
    // One entry in 64 buckets still does not shrink the table; only reaching zero does.
    for (uint32_t k = 0; k < 39; k++) hashmap_remove(map, k);
    EXPECT_EQ(map.bucket_count, 64u);
    hashmap_remove(map, 1000u); // absent: nothing happens
    EXPECT_EQ(map.count, 1);
    hashmap_remove(map, 39u);
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.bucket_count, 8u);

    HashMap<uint32_t, uint64_t> small;
    hashmap_create(small, 8);
    hashmap_put(small, 1u, uint64_t{1});
    hashmap_remove(small, 1u);
    EXPECT_EQ(small.bucket_count, 8u);
    EXPECT_EQ(hashmap_get(small, 1u), nullptr);
}

TEST(CoreHashMap, FloatKeysDifferingInTheLastBitAreDistinct) {
    struct FontKey {
        int32_t type;
        float size;
    };
    FontKey a{1, 16.0f};
    // The next float above 16, about 0.0000019 away. Comparing keys with a tolerance would merge
    // the two and leave a count of 1.
    FontKey b{1, std::nextafter(16.0f, 100.0f)};
    HashMap<FontKey, int> map;
    hashmap_create(map, 8);
    hashmap_put(map, a, 1);
    hashmap_put(map, b, 2);
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*hashmap_get(map, a), 1);
    EXPECT_EQ(*hashmap_get(map, b), 2);
}

TEST(CoreHashMap, ManyKeysSurviveGrowthRemovalAndWalks) {
    HashMap<uint32_t, uint32_t> map;
    hashmap_create(map, 8);
    // The keys are multiples of eight, so they agree in their lowest three bits.
    for (uint32_t k = 0; k < 200; k++) hashmap_put(map, k * 8, k);
    for (uint32_t k = 0; k < 200; k += 2) hashmap_remove(map, k * 8);
    EXPECT_EQ(map.count, 100);
    for (uint32_t k = 0; k < 200; k++) {
        uint32_t* v = hashmap_get(map, k * 8);
        if (k % 2) {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, k);
        } else {
            EXPECT_EQ(v, nullptr);
        }
    }
    int walked = 0;
    hashmap_for_each(map, [&](const uint32_t&, uint32_t&) { walked++; });
    EXPECT_EQ(walked, 100);
    // Emptying the map through the predicate must fall back to eight buckets just as single
    // removals do.
    hashmap_remove_if(map, [](const uint32_t&, const uint32_t&) { return true; });
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.bucket_count, 8u);
}

} // namespace
