// Snake creation, the size rule, length tables, shown length and the drawn-length target.
#include "world_fixture.h"

namespace {

// One row of the table: a point count and the three values it must give. The sc column fits 1 +
// (sct - 2) / 106, so 50 points give 1 + 48 / 106 = 1.4528.
struct LengthRow {
    int32_t sct;
    double fmlts;
    int32_t shown;
    double sc;
};

class ShownLength : public WorldGame, public ::testing::WithParamInterface<LengthRow> {};

TEST_P(ShownLength, FollowsTheLengthTables) {
    const LengthRow& row = GetParam();
    c->setMscps(411);
    MyVonk& s = addSnake(20, 2, 20000, 20000, 0);
    // The count is written straight into the field, so the body is still the one addSnake built.
    // applySizeRule has to run afterwards, or sc would still belong to the old count.
    s.sct = row.sct;
    s.fam = 0;
    c->applySizeRule(s);
    // The tolerances are half a unit in the last digit of the row's figures: six decimals for
    // fmlts, four for sc.
    EXPECT_NEAR(c->fmlts[size_t(row.sct)], row.fmlts, 5e-7);
    EXPECT_EQ(c->shownLength(s), row.shown);
    EXPECT_NEAR(s.sc, row.sc, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownLength,
                         ::testing::Values(LengthRow{2, 0.989084, 10, 1}, LengthRow{3, 0.983652, 25, 1.0094},
                                           LengthRow{10, 0.946086, 133, 1.0755},
                                           LengthRow{50, 0.746874, 845, 1.4528},
                                           LengthRow{100, 0.534031, 2029, 1.9245},
                                           LengthRow{200, 0.223096, 6371, 2.8679},
                                           LengthRow{300, 0.052581, 20245, 3.8113}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(WorldGame, LengthTablesAreBuiltOnceAndStayFlatPastTheEnd) {
    c->setMscps(411);
    ASSERT_EQ(c->fmlts.size(), 411u + 2049u);
    ASSERT_EQ(c->fpsls.size(), 411u + 2049u);
    EXPECT_EQ(c->fmlts[411], c->fmlts[410]);
    EXPECT_EQ(c->fmlts[2000], c->fmlts[410]);
    // The last slot is 411 + 2049 - 1 = 2459. This table is level from index 411, one later than
    // fmlts, which is level from 410.
    EXPECT_EQ(c->fpsls[2459], c->fpsls[411]);
    EXPECT_NEAR(c->fmlts[410], 1.3e-6, 1e-7);
    c->fmlts[5] = 123; // a second build of the same size would overwrite this
    c->setMscps(411);
    EXPECT_EQ(c->fmlts[5], 123);
    // A different size does rebuild the tables, and a smaller one also shrinks them.
    c->setMscps(300);
    EXPECT_EQ(c->fmlts.size(), 300u + 2049u);
}

TEST_F(WorldGame, SizeRuleReachesFullScaleAt532Points) {
    MyVonk& s = addSnake(20, 2, 20000, 20000, 0);
    // One point short of the cap: 1 + 529 / 106 is about 5.991, while 532 gives exactly 1 + 530 /
    // 106 = 6.
    s.sct = 531;
    c->applySizeRule(s);
    EXPECT_LT(s.sc, 6);
    s.sct = 532;
    c->applySizeRule(s);
    EXPECT_EQ(s.sc, 6);
    EXPECT_NEAR(s.scang, 0.13 + 0.87 / 36, 1e-12);
    EXPECT_DOUBLE_EQ(s.lsz, 174);
    EXPECT_DOUBLE_EQ(s.wsep, 51);
    // A far zoomed-out camera keeps drawn images at least 4.5 screen units apart.
    c->gsc = 0.3;
    s.sct = 2;
    c->applySizeRule(s);
    // At this count the scale is back near 1, so the minimum spacing decides: 4.5 / 0.3 = 15.
    EXPECT_DOUBLE_EQ(s.wsep, 15);
}

TEST_F(WorldGame, NewSnakeMapsSkinCodesAndRegisters) {
    struct Case {
        int32_t asked, got;
    } cases[] = {{45, 5},  {42, 42}, {39, 39}, {0, 0},
                 {40, 40}, {41, 41}, {43, 3}}; // the chooser shows 40 and 41
    int32_t id = 10;
    for (const Case& k : cases) {
        MyVonk* s = c->newSnake(id, 100, 200, k.asked, 1.0, {});
        EXPECT_EQ(s->rcv, k.got) << k.asked;
        EXPECT_EQ(c->snakes.front(), s) << "new snakes go to the front";
        // The registry key is the letter s followed by the id, so each case needs an id of its
        // own.
        EXPECT_EQ(c->os.at("s" + std::to_string(id)), s);
        EXPECT_EQ(s->sct, 0);
        EXPECT_TRUE(s->pts.empty());
        EXPECT_EQ(s->sp, 2);
        EXPECT_EQ(s->fls.size(), 128u);
        EXPECT_EQ(s->fchls.size(), 42u);
        EXPECT_NEAR(s->ltipx, 100 + std::cos(1.0) * 14.5, 1e-12);
        EXPECT_GE(s->rr, 0);
        EXPECT_LE(s->rr, 255);
        ++id;
    }
    EXPECT_EQ(c->snakes.size(), std::size(cases));
}

TEST_F(WorldGame, NewSnakeDoesNotCountADyingTailPoint) {
    auto pts = line(5, 1000, 1000, 0);
    // Index 0 is the tail end of the body, where dying points belong.
    pts[0]->dying = true;
    MyVonk* s = c->newSnake(11, 1000, 1000, 0, 0, std::move(pts));
    EXPECT_EQ(s->sct, 4);
    EXPECT_EQ(s->tl, 4);
}

TEST_F(WorldGame, TargetLengthSmoothsOnlyInView) {
    c->setMscps(411);
    MyVonk& s = addSnake(20, 10, 20000, 20000, 0);
    // fam above 1 still counts one point at most.
    s.fam = 2.5;
    c->snl(s);
    // The target is the point count plus the growing fraction capped at one: 10 + min(1, 2.5) =
    // 11.
    EXPECT_EQ(s.tl, 11);
    EXPECT_EQ(s.fltg, 0) << "out of view: no smoothing";
    EXPECT_EQ(s.fl, 0);
    s.iiv = true;
    s.fam = 0;
    c->snl(s); // 11 -> 10
    EXPECT_EQ(s.tl, 10);
    EXPECT_EQ(s.fltg, 128);
    // The target fell by one, so an offset of 1 makes up for it: 10 + 1 is still the 11 shown
    // before. The offsets run down to 0 in the last of the 128 steps.
    EXPECT_DOUBLE_EQ(s.fl, 1) << "the drawn length stays where it was at first";
    EXPECT_DOUBLE_EQ(s.fls[127], 0);
}

TEST_F(WorldGame, PlayersLengthChangeAsksForTheScoreText) {
    MyVonk& p = startGame();
    // Cleared by hand, so only the snl calls below can raise it.
    c->wumsts = false;
    MyVonk& other = addSnake(20, 5, 20000, 20000, 0);
    c->snl(other);
    EXPECT_FALSE(c->wumsts);
    c->snl(p);
    EXPECT_TRUE(c->wumsts);
}

TEST_F(WorldGame, CommandsWaitWhileChoosingSkin) {
    MyVonk& p = startGame();
    p.last_poop_tm = 1e12; // no payment for the boost ends it
    c->choosing_skin = true;
    holdBoost(*c, true);
    g.frames(1);
    EXPECT_FALSE(p.accelerating);
    c->choosing_skin = false;
    // The boost is not pressed again: the hold made during the choice takes effect on the first
    // frame after it.
    g.frames(1);
    EXPECT_TRUE(p.accelerating);
    holdBoost(*c, false);
    g.frames(1);
    EXPECT_FALSE(p.accelerating);
}

} // namespace
