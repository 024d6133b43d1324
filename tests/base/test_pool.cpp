/*
 * Checks a record pool through its handles, its reuse order and its counts, and then through a map
 * that takes its nodes from one. Records are told apart by address, because a reused record is the
 * same object under a new handle. Each test builds its own pools, so none depends on another
 * having run.
 */
#include "base/pool.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The list's capacity shows whether a record was shaped and whether it kept its buffer through
// reuse.
struct Rec {
    int value = 0;
    std::vector<int> list;
};

TEST(Pool, AHandleIsGoneOnceItsRecordIsReleasedWhateverFollows) {
    struct Case {
        const char* name;
        int reuses;        // acquires after the release
        bool releaseTwice; // a second release of the same record is ignored
    } cases[] = {{"released", 0, false},
                 {"released and reused", 1, false},
                 {"reused twice over", 3, false},
                 {"released twice", 1, true}};
    for (const Case& k : cases) {
        Pool<Rec> pool;
        Rec& a = pool.acquire();
        Rec& b = pool.acquire();
        const Handle<Rec> ha = pool.handleOf(a), hb = pool.handleOf(b);
        ASSERT_EQ(pool.get(ha), &a) << k.name;
        pool.release(a);
        if (k.releaseTwice) pool.release(a);
        // Still one after a double release: a second free entry would let two later acquires hand
        // out the same record.
        EXPECT_EQ(pool.freeCount(), 1u) << k.name;
        EXPECT_FALSE(pool.live(a)) << k.name;
        EXPECT_EQ(pool.get(ha), nullptr) << k.name;
        EXPECT_FALSE(pool.handleOf(a)) << k.name << ": a released record has no handle";
        for (int r = 0; r < k.reuses; ++r) {
            Rec& again = pool.acquire();
            ASSERT_EQ(&again, &a) << k.name << ": the released record comes back";
            const Handle<Rec> now = pool.handleOf(again);
            EXPECT_EQ(pool.get(now), &a) << k.name;
            // Same record, different handle: this difference is what lets the pool turn the old
            // one away.
            EXPECT_NE(now, ha) << k.name;
            EXPECT_EQ(pool.get(ha), nullptr) << k.name << ": the old handle stays gone";
            // The last round keeps the record in use. With 3 reuses it goes out three times and
            // back twice.
            if (r + 1 < k.reuses) pool.release(again);
        }
        EXPECT_EQ(pool.get(hb), &b) << k.name << ": the other record is untouched";
        EXPECT_EQ(pool.get(Handle<Rec>{}), nullptr) << k.name;
    }
}

TEST(Pool, ReusesTheLastReleasedFirstAsItWasLeftAndShapesOnlyNewRecords) {
    Pool<Rec> pool;
    int shaped = 0;
    auto shape = [&](Rec& r) {
        ++shaped;
        r.list.reserve(16);
    };
    std::vector<Rec*> made;
    for (int i = 0; i < 4; ++i) made.push_back(&pool.acquire(shape));
    EXPECT_EQ(shaped, 4);
    made[1]->value = 11;
    made[1]->list.push_back(5);
    // Released in the order 3, 1, 2, so the acquires below must return 2, 1, 3.
    pool.release(*made[3]);
    pool.release(*made[1]);
    pool.release(*made[2]);
    EXPECT_EQ(&pool.acquire(shape), made[2]);
    Rec& r = pool.acquire(shape);
    EXPECT_EQ(&r, made[1]);
    EXPECT_EQ(r.value, 11) << "the owner sets a reused record up again";
    EXPECT_GE(r.list.capacity(), 16u) << "a reused record keeps its room";
    EXPECT_EQ(&pool.acquire(shape), made[3]);
    EXPECT_EQ(shaped, 4) << "reused records are not shaped again";
    // All four records are out again, so this one has to be made, and shaping runs a fifth time.
    pool.acquire(shape);
    EXPECT_EQ(shaped, 5);
    EXPECT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool.inUse(), 5u);

    // Stocked records are made and shaped ahead, free, and taken before any new one.
    Pool<Rec> stocked;
    stocked.stock(100, shape);
    // The counter carries on from the first pool: 5 + 100 = 105.
    EXPECT_EQ(shaped, 105);
    EXPECT_EQ(stocked.freeCount(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_GE(stocked.acquire(shape).list.capacity(), 16u);
    EXPECT_EQ(shaped, 105);
    // The argument is a total to reach, not a number to add: with 100 records already made, asking
    // for 50 makes none.
    stocked.stock(50, shape);
    EXPECT_EQ(stocked.size(), 100u) << "stock counts the records in use too";
}

TEST(Pool, RecordsKeepTheirAddressesAsThePoolGrows) {
    Pool<Rec> pool;
    Rec outside;
    std::vector<Rec*> at;
    std::vector<Handle<Rec>> handles;
    for (int i = 0; i < 5000; ++i) { // many chunks
        Rec& r = pool.acquire();
        r.value = i;
        at.push_back(&r);
        handles.push_back(pool.handleOf(r));
    }
    // A second pass once growth is over, since a check inside the first loop would miss a record
    // moved by a later acquire.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(at[size_t(i)]->value, i);
        ASSERT_EQ(pool.get(handles[size_t(i)]), at[size_t(i)]);
        ASSERT_EQ(handles[size_t(i)].index, uint32_t(i));
    }
    EXPECT_FALSE(pool.live(outside));
    EXPECT_FALSE(pool.handleOf(outside));
    pool.release(outside); // not the pool's: left alone
    EXPECT_EQ(pool.freeCount(), 0u);
}

TEST(PoolAllocator, AMapWhoseEntriesComeAndGoReusesItsNodes) {
    using Nodes = Pool<NodeBlock<64>>;
    using Map = std::unordered_map<std::string, int, std::hash<std::string>, std::equal_to<std::string>,
                                   PoolAllocator<std::pair<const std::string, int>>>;
    // Declared before the map so that it is destroyed after it; the map's allocator refers to this
    // pool.
    Nodes nodes;
    Map m{Map::allocator_type(nodes)};
    // Room for the buckets is made up front. The counts of exactly 30 below show that only entries
    // take pool records, not the bucket array.
    m.reserve(64);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 30; ++i) m.emplace("s" + std::to_string(round * 100 + i), i);
        ASSERT_EQ(nodes.inUse(), 30u);
        // Gives one node back by erase and the other 29 by clear, so both ways of removal must
        // return nodes to the pool.
        m.erase(m.begin());
        m.clear();
        ASSERT_EQ(nodes.inUse(), 0u);
    }
    EXPECT_EQ(nodes.size(), 30u) << "the nodes of the first round serve every later one";
}

} // namespace
