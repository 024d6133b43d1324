// The shared lookup tables, the pool of free body points and the double-to-int32 rule that the
// table indices and every other conversion of the world go through.
#include "world_fixture.h"

namespace {

// Checks number conversion, the lookup tables and the free point pool against values worked out by
// hand. The table tests read what the fixture's constructor has already built, while the
// conversion and pool tests need no world. Angles reach the tables through angleIndex, whose
// result must stay within 0 to 65535 for whatever double comes in.
TEST(ToInt32, TruncatesWrapsAndZeroesWhatIsNotANumber) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {2147483647.9, 2147483647},
        {2147483648.0, -2147483647 - 1},
        {-2147483649.0, 2147483647},
        {6442450943.0, 2147483647},
        {4294967301.7, 5},
        {1e20, 1661992960},
        {-1e20, -1661992960},
        {std::nan(""), 0},
        {INFINITY, 0},
        {-INFINITY, 0},
    };
    // The fraction is cut off first, then the value wraps modulo 2^32: 4294967301.7 becomes
    // 4294967301, less 4294967296 is 5.
    for (const auto& k : cases) EXPECT_EQ(toInt32(k.in), k.out) << k.in;
}

TEST_F(WorldGame, AngleTablesAndTheirIndexCoverTheWholeTurn) {
    ASSERT_EQ(c->angx.size(), 65536u);
    ASSERT_EQ(c->angy.size(), 65536u);
    for (int i : {0, 1, 16384, 32768, 49152, 65535}) {
        EXPECT_DOUBLE_EQ(c->angx[size_t(i)], std::cos(i * World::plm)) << i;
        EXPECT_DOUBLE_EQ(c->angy[size_t(i)], std::sin(i * World::plm)) << i;
    }
    EXPECT_NEAR(c->angy[16384], 1, 1e-12) << "a quarter turn points down the screen";
    // Exactly 2 pi, and angles just below 0, stay inside the table.
    EXPECT_EQ(angleIndex(2 * M_PI, World::pm2), 0);
    EXPECT_EQ(angleIndex(-1e-9, World::pm2), 0);
    // -0.001 * 65536 / (2 pi) is about -10.4, cut to -10 and wrapped to 65526. Two whole turns
    // less, on the next line, land on the same entry.
    EXPECT_EQ(angleIndex(-0.001, World::pm2), 65536 - 10);
    EXPECT_EQ(angleIndex(-4 * M_PI - 0.001, World::pm2), 65536 - 10);
    // At this size the exact entry means little, so only the range is checked: a mask of 16 bits
    // must change nothing.
    EXPECT_EQ(angleIndex(1e30, World::pm2), angleIndex(1e30, World::pm2) & 0xFFFF);
    EXPECT_EQ(angleIndex(std::nan(""), World::pm2), 0);
}

TEST_F(WorldGame, SmallVectorTablesGiveAnglesAndLengths) {
    ASSERT_EQ(c->at2lt.size(), 65536u);
    ASSERT_EQ(c->dist16t.size(), 65536u);
    // Both components are shifted by 128 to start at 0, so (1, 0) is entry 128 * 256 + 129 =
    // 32897.
    auto at = [&](int dx, int dy) { return c->at2lt[size_t((dy + 128) * 256 + dx + 128)]; };
    EXPECT_DOUBLE_EQ(at(1, 0), 0);
    EXPECT_DOUBLE_EQ(at(0, 1), M_PI / 2);
    EXPECT_DOUBLE_EQ(at(-1, 0), M_PI);
    EXPECT_DOUBLE_EQ(at(0, -1), -M_PI / 2);
    EXPECT_DOUBLE_EQ(at(-128, -128), std::atan2(-128.0, -128.0));
    EXPECT_DOUBLE_EQ(at(127, 127), M_PI / 4);
    // Cells are 1/16 wide and measured at their centre. The vector (3, 4) below falls in column
    // 48, row 64, whose centre gives about 5.044, hence the tolerance of 0.05.
    EXPECT_NEAR(c->dist16t[0], 0.0442, 5e-5) << "the centre of the first cell, not 0";
    EXPECT_DOUBLE_EQ(c->dist16t[0], std::sqrt(0.5) / 16);
    // A vector (3, 4) at 1/16 resolution: row dy * 16, column dx * 16.
    EXPECT_NEAR(c->dist16t[size_t((4 * 16) << 8 | (3 * 16))], 5, 0.05);
    EXPECT_DOUBLE_EQ(c->dist16t[65535], std::sqrt(2 * 255.5 * 255.5) / 16);
}

TEST(PointPool, IsAStackWhoseSlotsAreNeverGivenBack) {
    MyVonkMarDone pool;
    EXPECT_EQ(pool.get(), nullptr) << "the caller makes a new point";
    MyvonkDari points[4];
    MyvonkDari* raw[3];
    for (int i = 0; i < 3; ++i) {
        raw[i] = &points[i];
        raw[i]->xx = 7; // the pool keeps what the point holds
        pool.add(raw[i]);
    }
    EXPECT_EQ(pool.len, 3);
    EXPECT_EQ(pool.end_pos, 3);
    for (int i = 2; i >= 0; --i) {
        MyvonkDari* p = pool.get();
        ASSERT_EQ(p, raw[i]) << "last in, first out";
        EXPECT_EQ(p->xx, 7);
        EXPECT_EQ(pool.os[size_t(i)], nullptr) << "the slot lets go";
    }
    EXPECT_EQ(pool.get(), nullptr);
    EXPECT_EQ(pool.len, 3) << "the array never shrinks";
    EXPECT_EQ(pool.end_pos, 0);
    // end_pos is 0 and len 3 here, so the point goes into slot 0.
    pool.add(&points[3]);
    EXPECT_EQ(pool.len, 3) << "a free slot is filled before the array grows";
    EXPECT_EQ(pool.end_pos, 1);
}

} // namespace
