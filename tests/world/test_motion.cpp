// Snake motion: turning, the body step, tightening, boosting and the drawing-only smoothing.
#include "world_fixture.h"

namespace {

double shortest(double from, double to) {
    double v = std::fmod(to - from, 2 * M_PI);
    if (v < 0) v += 2 * M_PI;
    if (v > M_PI) v -= 2 * M_PI;
    return v;
}

TEST_F(WorldGame, TurnAcrossZeroStopsExactlyOnTheWantedHeading) {
    startGame();
    // The long step can cover the whole 0.033 radians at once (0.033 * 2.6 is about 0.086 before
    // the snake's own factors), so it tests the stop at the target; the short one approaches in
    // smaller steps.
    for (double vfr : {2.6, 0.5}) {
        MyVonk& s = addSnake(20 + int(vfr * 10), 3, 21000, 21000, 0);
        s.ang = 0.02;
        s.wang = 6.27;
        // Direction 1 lowers the heading and 2 raises it. It is set by hand here because no
        // command is applied to choose the shorter way.
        s.dir = 1;
        int steps = 0;
        while (s.dir != 0 && steps < 100) {
            setStep(vfr);
            c->moveSnakes();
            ++steps;
            ASSERT_GE(s.ang, 0);
            ASSERT_LT(s.ang, 2 * M_PI);
            // Never past the wanted heading: still between 6.27 and 0.02 going down.
            ASSERT_LE(shortest(s.ang, 6.27), 1e-12) << "overshoot at step " << steps;
        }
        EXPECT_EQ(s.dir, 0);
        // Exact equality holds only if the last step assigns the wanted heading instead of adding
        // up to it.
        EXPECT_EQ(s.ang, 6.27);
    }
}

TEST_F(WorldGame, SnakeGoesStraightWithoutInput) {
    for (int run : {1, 2}) { // two games, two random headings
        MyVonk& s = startGame();
        const double a = s.ang, x0 = s.xx, y0 = s.yy;
        g.frames(400);
        EXPECT_EQ(s.ang, a) << "run " << run;
        EXPECT_EQ(s.dir, 0);
        // The head travels along the direction table's entry for its heading.
        const int ai = angleIndex(a, c->pm2);
        // The expected line uses the table's direction, not cos and sin of the heading: the table
        // is indexed by a rounded angle, and over 400 frames the small difference would exceed the
        // tolerance below.
        const double ux = c->angx[size_t(ai)], uy = c->angy[size_t(ai)];
        const double dx = s.xx - x0, dy = s.yy - y0;
        // At the starting speed a frame covers 5.39 * 2.6 / 4 = 3.5035 units, so 400 frames give
        // about 1401. This is a lower bound, since the speed may rise above that start value.
        EXPECT_GT(std::hypot(dx, dy), 400 * 5.39 * 2.6 / 4 - 1);
        // The cross product with the direction is the sideways distance from the starting line,
        // whatever the distance travelled.
        EXPECT_NEAR(dx * uy - dy * ux, 0, 1e-6) << "head left its line";
        for (MyvonkDari* p : s.pts) EXPECT_NEAR((p->xx - x0) * uy - (p->yy - y0) * ux, 0, 1e-6);
    }
}

TEST_F(WorldGame, FingerSteeringTurnsAtTheTurningRate) {
    MyVonk& s = startGame();
    g.frames(1);
    const double a0 = s.ang;
    const double target = std::fmod(a0 + 0.5, 2 * M_PI);
    fingerAt(*c, 100 * std::cos(target), 100 * std::sin(target));
    g.frames(1);
    EXPECT_NEAR(s.wang, target, 1e-12);
    EXPECT_EQ(s.dir, 2);
    const double m = c->mamu * 2.6 * s.scang * s.spang; // one 16 ms frame in a game
    // The command and the first part of the turn happen in the same frame, which is why the frame
    // count below starts at 1.
    EXPECT_NEAR(shortest(a0, s.ang), m, 1e-12);
    int frames = 1;
    while (s.dir != 0 && frames < 50) {
        g.frames(1);
        ++frames;
        ASSERT_GE(shortest(s.ang, target), -1e-12) << "overshoot";
    }
    // With both snake factors at 1, m is 0.0858 and 0.5 / 0.0858 is about 5.83, so the sixth frame
    // is the shortened one that lands on the target.
    EXPECT_EQ(frames, int(std::ceil(0.5 / m)));
    EXPECT_EQ(s.ang, s.wang);
    // A pointer within 16 units of the centre changes nothing.
    const double wanted = s.wang;
    // The pointer is about 14.1 units from the centre, inside the 16-unit limit.
    fingerAt(*c, 10, -10);
    g.frames(1);
    EXPECT_EQ(s.wang, wanted);
    EXPECT_EQ(s.dir, 0);
}

TEST_F(WorldGame, BodyStepLaysAPointAt42Units) {
    startGame();
    MyVonk& s = addSnake(20, 3, 21000, 21000, 0);
    // The list holds pointers, so this reference still names the third point after a fourth is
    // appended, and both distances are measured from it.
    const MyvonkDari& newest = *s.pts.back();
    s.xx = newest.xx + 41.99;
    s.yy = newest.yy;
    c->bodyStep(s);
    EXPECT_EQ(s.pts.size(), 3u);
    // The limit is inclusive: 41.99 lays nothing, 42 lays a point.
    s.xx = newest.xx + 42;
    c->bodyStep(s);
    ASSERT_EQ(s.pts.size(), 4u);
    EXPECT_EQ(s.pts.back()->xx, s.xx);
    EXPECT_EQ(s.pts.back()->ebx, 42);
    EXPECT_EQ(s.chl, 0);
    EXPECT_EQ(s.ehl, 0);
}

TEST_F(WorldGame, BodyStepGrowsFromOwedGrowthOrGivesUpTheTail) {
    startGame();
    struct Case {
        double fam;
        bool grows;
    } cases[] = {{1.2, true}, {0.5, false}};
    int id = 20;
    for (const Case& k : cases) {
        MyVonk& s = addSnake(id++, 5, 21000, 21000, 0);
        s.fam = k.fam;
        s.xx = s.pts.back()->xx + 42;
        c->bodyStep(s);
        ASSERT_EQ(s.pts.size(), 6u);
        EXPECT_EQ(s.sct, k.grows ? 6 : 5);
        EXPECT_NEAR(s.fam, k.grows ? 0.2 : 0.5, 1e-12);
        EXPECT_EQ(s.pts[0]->dying, !k.grows);
        for (size_t j = 1; j < s.pts.size(); ++j) EXPECT_FALSE(s.pts[j]->dying);
        if (k.grows) {
            EXPECT_EQ(s.tl, s.sct + std::min(1.0, s.fam));
        }
    }
}

TEST_F(WorldGame, LayingTheFifthPointTightensTheTwoOldest) {
    startGame();
    MyVonk& s = addSnake(20, 4, 21000, 21000, 0);
    // A bent body, so the pull is not along a line.
    s.pts[0]->xx += 10;
    s.pts[0]->yy -= 30;
    s.pts[1]->yy += 20;
    std::vector<std::pair<double, double>> before;
    for (MyvonkDari* p : s.pts) before.emplace_back(p->xx, p->yy);
    s.iiv = true;
    s.xx = s.pts.back()->xx + 42;
    c->bodyStep(s);
    ASSERT_EQ(s.pts.size(), 5u);
    // The pull is stronger towards the tail: 0.1075 for the second oldest, 0.215 for the oldest. A
    // gap of 42 would close by 4.515 at the first rate.
    const double p1x = before[1].first + (before[2].first - before[1].first) * 0.1075;
    const double p1y = before[1].second + (before[2].second - before[1].second) * 0.1075;
    EXPECT_NEAR(s.pts[1]->xx, p1x, 1e-9);
    EXPECT_NEAR(s.pts[1]->yy, p1y, 1e-9);
    // The order matters: the oldest point is pulled towards the already moved position of its
    // neighbour, not the one saved before the step.
    EXPECT_NEAR(s.pts[0]->xx, before[0].first + (p1x - before[0].first) * 0.215, 1e-9);
    EXPECT_NEAR(s.pts[0]->yy, before[0].second + (p1y - before[0].second) * 0.215, 1e-9);
    for (int j = 2; j < 4; ++j) {
        EXPECT_EQ(s.pts[size_t(j)]->xx, before[size_t(j)].first);
        EXPECT_EQ(s.pts[size_t(j)]->eiu, 0);
    }
    // In view, the moved points are still drawn where they were, then ease over 92 half ticks.
    for (int j = 0; j < 2; ++j) {
        const MyvonkDari& p = *s.pts[size_t(j)];
        EXPECT_EQ(p.eiu, 1);
        // The offset is the old position minus the new one, so adding it to the point gives the
        // place where it was drawn before.
        EXPECT_NEAR(p.xx + p.fx, before[size_t(j)].first, 1e-9);
        EXPECT_NEAR(p.yy + p.fy, before[size_t(j)].second, 1e-9);
    }
    s.sp = 0; // hold still while the easing runs
    // A step of 1 is two half ticks, so 46 steps make the 92 that the easing lasts.
    for (int k = 0; k < 46; ++k) {
        setStep(1);
        c->moveSnakes();
    }
    EXPECT_EQ(s.pts[0]->eiu, 0);
    EXPECT_EQ(s.pts[0]->fx, 0);
    EXPECT_EQ(s.pts[1]->fy, 0);
}

TEST_F(WorldGame, SnakeOutOfViewGetsNoDrawingSmoothing) {
    startGame();
    MyVonk& s = addSnake(20, 8, 21000, 21000, 0);
    s.fam = 3;
    c->snl(s);
    for (int k = 0; k < 200; ++k) {
        // Read before the step, because laying a point inside it can change the target length.
        const double tl = s.tl;
        setStep(2.6);
        c->moveSnakes();
        EXPECT_EQ(s.cfl, tl) << "drawn at the target length of the frame's start";
    }
    EXPECT_GT(s.sct, 8) << "it still grew";
    for (MyvonkDari* p : s.pts) EXPECT_EQ(p->eiu, 0);
    EXPECT_EQ(s.tsp, 0);
}

TEST_F(WorldGame, SnakeInViewEasesItsDrawnLength) {
    startGame();
    MyVonk& s = addSnake(20, 8, 21000, 21000, 0);
    s.iiv = true;
    setStep(2);
    c->moveSnakes(); // settles the idle rings
    s.fam = 0.6;
    c->snl(s);
    const double target = s.tl;
    // Setting the target does not move the drawn length: the target is 8 + 0.6 = 8.6 while the
    // snake is still drawn at 8. Less than one whole point is owed, so the target holds during the
    // loop.
    EXPECT_DOUBLE_EQ(s.cfl, 8);
    double prev = s.cfl;
    for (int k = 0; k < 70; ++k) {
        setStep(2);
        c->moveSnakes();
        EXPECT_GE(s.cfl, prev - 1e-12);
        prev = s.cfl;
    }
    EXPECT_EQ(s.fltg, -1);
    EXPECT_EQ(s.cfl, target);
    EXPECT_DOUBLE_EQ(s.tsp, s.sp);
}

TEST_F(WorldGame, DeadSnakeTurnsButStaysAndLeavesAfter50Ticks) {
    startGame();
    c->snakes.pop_back(); // only this snake takes from and returns to the pool
    MyVonk& s = addSnake(20, 6, 21000, 21000, 0);
    // A plain pointer to the same snake, used only for lookups by address, so the last check need
    // not read a snake that has left the list.
    MyVonk* keep = c->snakes.front();
    s.pts[0]->dying = true;
    // Almost faded, so the point finishes within the run and moves to the free points. That
    // accounts for five points left, one more pooled, and a cleared dying flag in the slot it
    // took.
    s.pts[0]->da = 0.999;
    s.dead = true;
    s.dead_amt = 0;
    s.wang = 1;
    s.dir = 2;
    const double x = s.xx, y = s.yy;
    const int32_t pooled = c->points_dp.end_pos;
    double ticks = 0;
    while (ticks < 48) {
        setStep(2);
        c->moveSnakes();
        ticks += 2;
        ASSERT_NE(std::find(c->snakes.begin(), c->snakes.end(), keep), c->snakes.end()) << ticks;
    }
    EXPECT_EQ(s.xx, x);
    EXPECT_EQ(s.yy, y);
    EXPECT_EQ(s.ang, 1) << "a dead snake still turns";
    EXPECT_EQ(s.pts.size(), 5u);
    EXPECT_EQ(c->points_dp.end_pos, pooled + 1);
    EXPECT_FALSE(c->points_dp.os[size_t(pooled)]->dying);
    // These two steps bring the total to 52 ticks. The check falls past the 50-tick limit, so it
    // does not depend on rounding at the limit itself.
    setStep(2);
    c->moveSnakes();
    setStep(2);
    c->moveSnakes();
    EXPECT_EQ(std::find(c->snakes.begin(), c->snakes.end(), keep), c->snakes.end());
}

// One boost payment: the living points and owed growth before it, then whether a pellet drops, the
// points after it, and whether the boost goes on.
struct PayCase {
    int32_t sct;
    double fam;
    bool drops;
    int32_t sctAfter;
    bool stillBoosting;
};

class BoostPayment : public WorldGame, public ::testing::WithParamInterface<PayCase> {};

TEST_P(BoostPayment, PaysLengthAndDropsAtTheTail) {
    const PayCase& k = GetParam();
    startGame();
    MyVonk& s = addSnake(20, k.sct, 21000, 21000, 0);
    s.fam = k.fam;
    s.accelerating = true;
    c->ctm = 100000;
    const int32_t foods = c->foods_cm1;
    const double tailX = s.pts[0]->xx, tailY = s.pts[0]->yy;
    // The price depends on the length before the payment, so it is read before the snake can lose
    // a point.
    const double fm = c->fmlts[size_t(k.sct)];
    c->payBoost(s);
    EXPECT_EQ(s.last_poop_tm, 100000);
    EXPECT_EQ(c->foods_cm1, foods + (k.drops ? 1 : 0));
    if (k.drops) {
        const Mydtem& f = *c->foods[size_t(c->foods_cm1)];
        EXPECT_GE(f.sz, 3);
        EXPECT_LT(f.sz, 4);
        EXPECT_EQ(f.rsp, 2);
        EXPECT_EQ(f.xx, std::trunc(tailX));
        EXPECT_EQ(f.yy, std::trunc(tailY));
        EXPECT_EQ(f.sx, int32_t(std::trunc(tailX) / 450));
    }
    EXPECT_EQ(s.sct, k.sctAfter);
    EXPECT_EQ(s.accelerating, k.stillBoosting);
    // When the owed growth cannot cover the price, a point is given up and credited as
    // 0.999999999. With a factor of 1, 0.05 - 0.16 + 0.999999999 would leave 0.889999999. A snake
    // at the two-point minimum has none to give, so its growth becomes 0 and the boost stops.
    if (k.sctAfter < k.sct) {
        EXPECT_TRUE(s.pts[0]->dying);
        EXPECT_NEAR(s.fam, k.fam - 0.16 * fm + 0.999999999, 1e-12);
    } else if (!k.stillBoosting) {
        EXPECT_EQ(s.fam, 0);
    }
    // No second payment within 150 ms.
    c->ctm += 150;
    const double fam = s.fam;
    c->payBoost(s);
    EXPECT_EQ(s.fam, fam);
}

// In order: a minimum-length snake that cannot pay, a longer one that pays with its tail, and a
// minimum-length one whose owed growth covers the price.
INSTANTIATE_TEST_SUITE_P(Cases, BoostPayment,
                         ::testing::Values(PayCase{2, 0.1, false, 2, false}, PayCase{10, 0.05, true, 9, true},
                                           PayCase{2, 0.5, true, 2, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(WorldGame, BoostingPaysDownToTwoPointsAndThenStops) {
    MyVonk& s = startGame();
    s.fam = 4;
    c->snl(s);
    g.frames(200);
    ASSERT_EQ(s.sct, 6);
    holdBoost(*c, true);
    g.frames(1);
    int32_t pellets = 0, frames = 0;
    const int32_t before = c->foods_cm1;
    // Pellets are told apart by address, and two that used the same address at different times
    // count once, so the total is a lower bound.
    std::vector<const Mydtem*> seen;
    while (s.accelerating && frames < 5000) {
        g.frames(1);
        ++frames;
        EXPECT_GE(s.sct, 2);
        for (int32_t i = 0; i <= c->foods_cm1; ++i) {
            const Mydtem* f = c->foods[size_t(i)];
            if (f->rsp == 2 && std::find(seen.begin(), seen.end(), f) == seen.end()) seen.push_back(f);
        }
    }
    pellets = int32_t(seen.size());
    (void)before;
    EXPECT_FALSE(s.accelerating);
    EXPECT_EQ(s.sct, 2);
    EXPECT_EQ(s.fam, 0);
    EXPECT_GE(pellets, 4) << "a pellet at the tail for each payment above the minimum";
    // Stopping the boost only starts the fall in speed; the loop below waits for the ramp to run
    // out.
    EXPECT_GT(s.sp, s.normal_speed);
    while (s.acceleration_amount > 0 && frames < 6000) {
        g.frames(1);
        ++frames;
    }
    EXPECT_EQ(s.acceleration_amount, 0);
    EXPECT_EQ(s.sp, s.normal_speed);
}

TEST_F(WorldGame, BoostRampRisesWithScaleAndFallsToCruising) {
    startGame();
    MyVonk& s = addSnake(20, 2, 21000, 21000, 0);
    s.accelerating = true;
    setStep(1);
    c->boostRamp();
    EXPECT_DOUBLE_EQ(s.acceleration_amount, 0.015);
    // The ramp blends cruising speed with the top speed of 14. From a cruising speed of 5.79, the
    // first step adds 8.21 * 0.015, about 0.123.
    EXPECT_DOUBLE_EQ(s.sp, s.normal_speed + (14 - s.normal_speed) * 0.015);
    // At 0.015 a step the ramp needs 67 steps to fill, so 80 more also show that it stops at 1.
    for (int k = 0; k < 80; ++k) c->boostRamp();
    EXPECT_EQ(s.acceleration_amount, 1);
    EXPECT_EQ(s.sp, 14);
    EXPECT_EQ(s.spang, 1);
    s.accelerating = false;
    // The fall is about 0.02 a step. After 49 steps a little remains, and the two calls that
    // follow allow for a rounding remainder after the fiftieth.
    for (int k = 0; k < 49; ++k) c->boostRamp();
    EXPECT_GT(s.acceleration_amount, 0);
    c->boostRamp();
    c->boostRamp();
    EXPECT_EQ(s.acceleration_amount, 0);
    EXPECT_EQ(s.sp, s.normal_speed);
    const double sp = s.sp;
    s.normal_speed = 7; // growth alone does not change the speed of a cruising snake
    c->boostRamp();
    EXPECT_EQ(s.sp, sp);
}

} // namespace

namespace {

// One frame moves the head sp * vfr / 4 along its heading, at most msl (42) units.
TEST_F(WorldGame, OneFramesAdvanceIsExact) {
    startGame();
    // The first three advances are plain products, such as 4.25 * 2.6 / 4 = 2.7625. The last would
    // be 100 * 2 / 4 = 50 and is cut to 42.
    struct Case {
        double sp, vfr, advance;
    } cases[] = {{5, 2, 2.5}, {4.25, 2.6, 2.7625}, {12, 5, 15}, {100, 2, 42}};
    int32_t id = 20;
    for (const Case& k : cases) {
        MyVonk& s = addSnake(id++, 3, 21000, 21000, 0);
        s.sp = k.sp;
        const double x0 = s.xx, y0 = s.yy;
        setStep(k.vfr);
        c->moveSnakes();
        EXPECT_NEAR(s.xx - x0, k.advance, 1e-9) << "sp " << k.sp << ", vfr " << k.vfr;
        EXPECT_EQ(s.yy, y0);
    }
}

// Laying the fourth point already pulls the oldest one towards its newer neighbour.
TEST_F(WorldGame, LayingTheFourthPointTightensTheOldest) {
    startGame();
    MyVonk& s = addSnake(20, 3, 21000, 21000, 0);
    s.pts[0]->yy -= 30;
    const double x0 = s.pts[0]->xx, y0 = s.pts[0]->yy, x1 = s.pts[1]->xx, y1 = s.pts[1]->yy;
    s.xx = s.pts.back()->xx + 42;
    c->bodyStep(s);
    ASSERT_EQ(s.pts.size(), 4u);
    // With four points the oldest gets 0.1075, the rate the second oldest gets with five: the pull
    // depends on how many newer points there are, not on being the tail.
    EXPECT_NEAR(s.pts[0]->xx, x0 + (x1 - x0) * 0.1075, 1e-9);
    EXPECT_NEAR(s.pts[0]->yy, y0 + (y1 - y0) * 0.1075, 1e-9);
    EXPECT_EQ(s.pts[1]->xx, x1) << "the three newest stay";
}

// A boosting snake pays once more than 150 ms have passed since its last payment.
TEST_F(WorldGame, BoostPaysAfterMoreThan150ms) {
    startGame();
    struct Case {
        double since;
        bool pays;
    } cases[] = {{150, false}, {151, true}};
    int32_t id = 20;
    for (const Case& k : cases) {
        MyVonk& s = addSnake(id++, 6, 21000, 21000, 0);
        s.accelerating = true;
        c->ctm = 50000;
        s.last_poop_tm = c->ctm - k.since;
        const double fam = s.fam;
        c->payBoost(s);
        // A payment shows as a change in owed growth even when a point is given up, because the
        // credit for the point differs from the price.
        EXPECT_EQ(s.fam != fam, k.pays) << k.since << " ms";
        EXPECT_EQ(s.last_poop_tm, k.pays ? c->ctm : c->ctm - k.since) << k.since << " ms";
    }
}

} // namespace
