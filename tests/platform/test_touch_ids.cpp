// The touch ids both backends give their fingers.
#include "platform/touch_ids.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

using plat::TouchIds;

TEST(TouchIds, EachTouchGetsTheNextIdWrappingFromIntMaxToOne) {
    // Starting one below INT_MAX puts the wrap at the third begin: INT_MAX - 1, then INT_MAX, then
    // 1.
    TouchIds<long> ids(INT_MAX - 1);
    EXPECT_EQ(ids.begin(10).id, INT_MAX - 1);
    EXPECT_EQ(ids.begin(11).id, INT_MAX);
    EXPECT_EQ(ids.begin(12).id, 1) << "0 stays the mouse's";
    EXPECT_EQ(ids.ended(10), INT_MAX - 1);
    EXPECT_EQ(ids.begin(10).id, 2) << "a finger down again is a new touch";
    EXPECT_EQ(ids.moved(11), INT_MAX);
    EXPECT_EQ(ids.moved(12), 1);
}

TEST(TouchIds, ASecondDownWithoutAnUpEndsTheOldTouch) {
    TouchIds<std::pair<long, long>> ids;
    const auto first = ids.begin({1, 7});
    EXPECT_EQ(first.id, 1);
    EXPECT_FALSE(first.ends);
    ids.begin({2, 7}); // the same finger number on another device is another finger
    // {1, 7} is still down with id 1, so this begin reports 1 in `ends` and hands out 3, as {2, 7}
    // has taken 2.
    const auto again = ids.begin({1, 7});
    EXPECT_EQ(again.ends, 1);
    EXPECT_EQ(again.id, 3);
    // The new touch replaces the old entry under the same key, so three begins leave two entries.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.moved({1, 7}), 3);
    EXPECT_EQ(ids.ended({1, 7}), 3);
    EXPECT_FALSE(ids.live({1, 7}));
    EXPECT_TRUE(ids.live({2, 7}));
}

TEST(TouchIds, MovesAndEndsOfUnseenFingersAreDropped) {
    TouchIds<long> ids;
    EXPECT_FALSE(ids.moved(5));
    EXPECT_FALSE(ids.ended(5));
    ids.begin(5);
    EXPECT_EQ(ids.ended(5), 1);
    EXPECT_FALSE(ids.ended(5)) << "a finger ends once";
    EXPECT_FALSE(ids.moved(5));
    EXPECT_EQ(ids.begin(6).id, 2) << "a dropped event takes no id";
}

TEST(TouchIds, EndAllLetsEveryFingerGoOnce) {
    TouchIds<long> ids;
    ids.begin(30);
    ids.begin(10);
    ids.begin(20);
    // Id 3 is let go here, so endAll below must not report it a second time.
    ids.ended(20);
    // The ids were 30 -> 1, 10 -> 2, 20 -> 3. With 20 gone, key order 10, 30 gives {2, 1}, while
    // order of arrival would give {1, 2}.
    EXPECT_EQ(ids.endAll(), (std::vector<int>{2, 1})) << "in the keys' order";
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_FALSE(ids.moved(10));
    EXPECT_TRUE(ids.endAll().empty());
    EXPECT_EQ(ids.begin(10).id, 4) << "ids go on counting";
}
