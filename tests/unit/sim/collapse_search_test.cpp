// The collapse search over small hand-built worlds (a set of solid blocks),
// counting the queries it makes.

#include "sim/collapse.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Runs the collapse search on worlds held as a set of block keys, and checks the verdict, the
// reported members and how much was asked. A test fills solid first; search then hands
// collapse_search a new probe that answers from solid and counts in asked. The counts are never
// reset, so they add up over every search made on the same World.
struct World {
    std::set<uint32_t> solid;
    std::map<uint32_t, int> asked;

    void column(int x, int y, int h0, int h1) {
        for (int h = h0; h <= h1; h++) solid.insert(collapse_key(x, h, y));
    }
    CollapseProbe probe() {
        // The lambda keeps a pointer to this World, so the World must outlive the probe. Height is
        // the middle argument, as in collapse_key.
        return [this](int x, int h, int y, uint32_t* color) {
            const uint32_t key = collapse_key(x, h, y);
            asked[key]++;
            *color = key ^ 0xABCDEF;
            return solid.count(key) > 0;
        };
    }
    CollapseResult search(int x, int h, int y, size_t cap, std::vector<CollapseMember>* members) {
        return collapse_search(x, h, y, probe(), cap, members);
    }
};

TEST(CollapseSearch, NothingToDoForAirGroundOrOutside) {
    World w;
    w.column(3, 3, 0, 1);
    // Starts with a stale entry, so the first case also proves that the search empties the list.
    std::vector<CollapseMember> members{{1, 1}};
    struct Case {
        const char* why;
        int x, h, y;
    } cases[] = {{"air", 3, 5, 3}, {"ground", 3, 1, 3}, {"outside", -1, 5, 3}, {"above", 3, 64, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(w.search(c.x, c.h, c.y, COLLAPSE_DEFAULT_CAP, &members), COLLAPSE_SUPPORTED) << c.why;
        EXPECT_TRUE(members.empty()) << c.why;
    }
    // Counts distinct positions over all four cases, so the other three must be settled without
    // the probe.
    EXPECT_EQ(w.asked.size(), 1u) << "only the air block is worth a query";
}

TEST(CollapseSearch, AFloatingGroupIsFoundWholeEachBlockOnce) {
    World w;
    w.column(10, 10, 5, 7);
    w.solid.insert(collapse_key(11, 6, 10)); // a side branch
    std::vector<CollapseMember> members;
    ASSERT_EQ(w.search(10, 6, 10, COLLAPSE_DEFAULT_CAP, &members), COLLAPSE_DETACHED);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, collapse_key(10, 6, 10)) << "the start first";
    std::set<uint32_t> keys;
    for (const CollapseMember& m : members) {
        keys.insert(m.key);
        EXPECT_EQ(m.color, m.key ^ 0xABCDEF) << "the probe's colour is carried";
    }
    EXPECT_EQ(keys, w.solid);
    // A block never asked about reads as 0 here and fails as well.
    for (uint32_t key : w.solid) EXPECT_EQ(w.asked[key], 1) << "block " << key << " asked again";
}

TEST(CollapseSearch, TheMapEdgesDoNotWrap) {
    World w;
    w.solid.insert(collapse_key(0, 5, 5));
    w.column(511, 5, 0, 5); // grounded, beside it only across the wrap
    w.solid.insert(collapse_key(5, 5, 0));
    w.column(5, 511, 0, 5);
    std::vector<CollapseMember> members;
    EXPECT_EQ(w.search(0, 5, 5, COLLAPSE_DEFAULT_CAP, &members), COLLAPSE_DETACHED);
    EXPECT_EQ(members.size(), 1u);
    // The same check along y. The list is reused, so a size of 1 also shows that the earlier
    // result was replaced, not added to.
    EXPECT_EQ(w.search(5, 5, 0, COLLAPSE_DEFAULT_CAP, &members), COLLAPSE_DETACHED);
    EXPECT_EQ(members.size(), 1u);
}

// The lowest block is expanded first, so a wide slab on a pillar under the
// start is proven held without touching most of the slab.
TEST(CollapseSearch, ASupportedSlabIsProvenHeldInFewSteps) {
    World w;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) w.solid.insert(collapse_key(x, 20, y));
    w.column(50, 50, 0, 19);
    std::vector<CollapseMember> members;
    EXPECT_EQ(w.search(52, 20, 50, COLLAPSE_DEFAULT_CAP, &members), COLLAPSE_SUPPORTED);
    EXPECT_TRUE(members.empty());
    // Air neighbours and pillar blocks count towards this bound too.
    EXPECT_LT(w.asked.size(), 200u) << "of 10 000 slab blocks";
}

TEST(CollapseSearch, TheCapStopsTheSearchWithNothingReported) {
    World w;
    w.column(10, 10, 5, 9); // five floating blocks
    std::vector<CollapseMember> members;
    // The cap is inclusive: five blocks pass with a cap of 5 and fail with 4.
    EXPECT_EQ(w.search(10, 7, 10, 5, &members), COLLAPSE_DETACHED) << "a group of exactly the cap";
    EXPECT_EQ(members.size(), 5u);
    EXPECT_EQ(w.search(10, 7, 10, 4, &members), COLLAPSE_TOO_LARGE);
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(w.search(10, 7, 10, 0, &members), COLLAPSE_TOO_LARGE);
    // Held groups are still recognised as held when they are larger than the cap.
    w.column(10, 10, 0, 4);
    EXPECT_EQ(w.search(10, 9, 10, 3, &members), COLLAPSE_TOO_LARGE) << "the ground is six blocks down";
    // The column now runs unbroken from 0 to 9, and height 1 is already ground, so from 3 it is
    // two steps down, within the cap.
    EXPECT_EQ(w.search(10, 3, 10, 3, &members), COLLAPSE_SUPPORTED);
}

} // namespace
