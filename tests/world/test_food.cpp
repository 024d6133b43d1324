// Food: creation, culling, eating and growth, the eaten animation and the cell batches.
#include "world_fixture.h"

namespace {

// The mouth of a snake as the eating rule places it.
std::pair<double, double> mouth(const MyVonk& s) {
    const double d = (0.36 * s.lsz + 31) * s.sp / 4.8;
    return {s.xx + std::cos(s.ang) * d, s.yy + std::sin(s.ang) * d};
}

void clearFood(World& c) {
    while (c.foods_cm1 >= 0) c.removeFoodAt(c.foods_cm1);
}

TEST_F(WorldGame, NewFoodFillsItsFieldsAndAppends) {
    startGame();
    clearFood(*c);
    Mydtem& f = c->newFood(100.5, 200, 16, true, 31);
    EXPECT_EQ(c->foods_cm1, 0);
    EXPECT_EQ(c->foods[0], &f);
    EXPECT_EQ(f.rx, 100.5);
    EXPECT_EQ(f.ry, 200);
    EXPECT_EQ(f.rsp, 2);
    EXPECT_EQ(f.cv, 3) << "colour modulo the 28 colour sets";
    EXPECT_EQ(f.cv2, 0);
    EXPECT_EQ(f.rad, 0.000001);
    EXPECT_EQ(f.lrrad, 0.000001);
    EXPECT_EQ(f.fr, 0);
    EXPECT_EQ(f.eaten_fr, 0);
    EXPECT_FALSE(f.eaten);
    EXPECT_EQ(f.food_batch, nullptr);
    // Removing the only pellet leaves an empty list with a cleared slot.
    c->removeFoodAt(0);
    EXPECT_EQ(c->foods_cm1, -1);
    EXPECT_EQ(c->foods[0], nullptr);
}

TEST_F(WorldGame, RemovalMovesTheLastPelletIntoTheHole) {
    startGame();
    clearFood(*c);
    Mydtem& a = c->newFood(1, 1, 2, false, 0);
    c->newFood(2, 2, 2, false, 0);
    Mydtem& last = c->newFood(3, 3, 2, false, 0);
    (void)a;
    c->removeFoodAt(0);
    EXPECT_EQ(c->foods_cm1, 1);
    EXPECT_EQ(c->foods[0], &last);
    EXPECT_EQ(c->foods[2], nullptr);
}

TEST_F(WorldGame, FarFoodIsCulledAt1600UnitsOnEitherAxis) {
    MyVonk& s = startGame();
    clearFood(*c);
    const double x = s.xx, y = s.yy;
    c->newFood(x + 1599, y - 1599, 5, false, 0);
    c->newFood(x + 1600, y, 5, false, 0);
    c->newFood(x, y - 1600, 5, false, 0);
    c->newFood(x - 1700, y + 10, 5, false, 0);
    c->cullFarFood();
    ASSERT_EQ(c->foods_cm1, 0);
    EXPECT_EQ(c->foods[0]->xx, x + 1599);
}

TEST_F(WorldGame, EatingGrowsOwedLengthAndLaysAPointAfter42Units) {
    MyVonk& s = startGame();
    clearFood(*c);
    auto [mx, my] = mouth(s);
    EXPECT_NEAR(std::hypot(mx - s.xx, my - s.yy), (0.36 * 29 + 31) * 5.39 / 4.8, 1e-9); // about 47
    Mydtem& near = c->newFood(mx + 39 * std::cos(s.ang + 2), my + 39 * std::sin(s.ang + 2), 16, false, 0);
    // Level with the head, beside it: outside the mouth's reach.
    c->newFood(s.xx + 30 * std::cos(s.ang + M_PI / 2), s.yy + 30 * std::sin(s.ang + M_PI / 2), 16, false, 0);
    c->eatFood(s);
    EXPECT_TRUE(near.eaten);
    EXPECT_EQ(c->snake_pool.get(near.eaten_by), &s);
    EXPECT_FALSE(c->foods[1]->eaten);
    const double gain = c->fmlts[2] * 16 * 16 * 25 / 7845;
    EXPECT_DOUBLE_EQ(s.fam, gain);
    EXPECT_NEAR(gain, 0.807, 0.001);
    EXPECT_EQ(s.tl, 2 + gain);
    // Another pellet makes the owed growth pass 1; the next point laid down keeps the tail.
    c->newFood(mx, my, 16.5, false, 0);
    c->eatFood(s);
    ASSERT_GE(s.fam, 1);
    const double x0 = s.xx, y0 = s.yy;
    const MyvonkDari* newest = s.pts.back();
    while (s.pts.back() == newest) g.frames(1);
    EXPECT_GE(std::hypot(s.xx - newest->xx, s.yy - newest->yy), 42);
    EXPECT_LT(std::hypot(s.xx - x0, s.yy - y0), 42 + 5.39 * 2.6 / 4 + 1e-9);
    EXPECT_EQ(s.sct, 3);
    EXPECT_EQ(c->shownLength(s), int32_t((c->fpsls[3] + s.fam / c->fmlts[3] - 1) * 15 - 5));
    for (MyvonkDari* p : s.pts) EXPECT_FALSE(p->dying);
}

TEST_F(WorldGame, OlderSnakeWinsAContestedPellet) {
    MyVonk& p = startGame();
    clearFood(*c);
    auto [mx, my] = mouth(p);
    MyVonk& other = addSnake(20, 3, mx - 30, my, 0);
    auto [ox, oy] = mouth(other);
    Mydtem& f = c->newFood((mx + ox) / 2, (my + oy) / 2, 10, false, 0);
    ASSERT_LT(std::hypot(f.xx - ox, f.yy - oy), 40);
    ASSERT_LT(std::hypot(f.xx - mx, f.yy - my), 40);
    for (size_t i = c->snakes.size(); i-- > 0;) c->eatFood(*c->snakes[i]);
    EXPECT_EQ(c->snake_pool.get(f.eaten_by), &p);
    EXPECT_EQ(other.fam, 0);
}

TEST_F(WorldGame, EatenPelletFliesIntoTheMouthAndIsRemoved) {
    MyVonk& s = startGame();
    clearFood(*c);
    auto [mx, my] = mouth(s);
    Mydtem& f = c->newFood(mx, my, 10, false, 0);
    f.fr = 1;
    f.rad = f.lrrad = 1;
    c->eatFood(s);
    ASSERT_TRUE(f.eaten);
    setStep(2.05);
    c->updateFood();
    const double e = 2.05 / 41;
    EXPECT_DOUBLE_EQ(f.eaten_fr, e);
    EXPECT_DOUBLE_EQ(f.rad, 1 - e * e * e);
    const double ahead = (43 - 24 * e * e) * (1 - e * e);
    const int ai = angleIndex(s.ang, c->pm2);
    EXPECT_DOUBLE_EQ(f.rx, f.xx + (s.xx + c->angx[size_t(ai)] * ahead - f.xx) * e * e);
    for (int k = 0; k < 19; ++k) c->updateFood();
    EXPECT_EQ(c->foods_cm1, -1) << "gone after 41 ticks";
}

TEST_F(WorldGame, PelletOfAnEaterThatLeftTheWorldIsRemovedAtOnce) {
    // The eater only left the list (as the player's snake does); or it was released too and its
    // record came back as a new snake in the world, which the pellet must not follow.
    for (const bool reused : {false, true}) {
        MyVonk& s = startGame();
        clearFood(*c);
        MyVonk& other = addSnake(20, 3, s.xx + 500, s.yy, 0);
        auto [mx, my] = mouth(other);
        c->newFood(mx, my, 10, false, 0);
        c->eatFood(other);
        ASSERT_TRUE(c->foods[0]->eaten);
        c->snakes.erase(c->snakes.begin()); // dropped, e.g. far from view
        c->os.erase("s20");
        if (reused) {
            c->retireSnake(&other);
            ASSERT_EQ(&addSnake(21, 3, mx, my, 0), &other) << "the record is reused";
        }
        setStep(2);
        c->updateFood();
        EXPECT_EQ(c->foods_cm1, -1) << reused;
    }
}

TEST_F(WorldGame, GrowingPelletEasesInAndIsFiledWhenGrown) {
    startGame();
    clearFood(*c);
    Mydtem& f = c->newFood(1000, 1000, 8, false, 0);
    f.sx = 2;
    f.sy = 2;
    c->fpx1 = 0;
    c->fpy1 = 0;
    c->fpx2 = 5000;
    c->fpy2 = 5000;
    setStep(2);
    c->updateFood();
    const double fr = 2.0 / 150;
    EXPECT_DOUBLE_EQ(f.fr, fr);
    const double s = 0.5 * (1 - std::cos(M_PI * fr));
    EXPECT_DOUBLE_EQ(f.rad, s + (0.5 * (1 - std::cos(M_PI * s)) - s) * 0.66);
    EXPECT_EQ(f.lrrad, f.rad);
    EXPECT_TRUE(c->has_moving_food);
    int frames = 1;
    while (f.fr < 1 && frames < 200) {
        c->updateFood();
        ++frames;
    }
    EXPECT_NEAR(frames, 75, 1) << "150 ticks to grow in slowly";
    EXPECT_EQ(f.rad, 1);
    ASSERT_NE(f.food_batch, nullptr);
    EXPECT_EQ(f.food_batch->count, 1);
    EXPECT_EQ(f.food_batch->xx, 900);
    EXPECT_EQ(f.food_batch->yy2, 1350);
    EXPECT_TRUE(f.food_batch->used);
    EXPECT_FALSE(f.food_batch->shown);
    ASSERT_TRUE(f.food_batch->batch);
    EXPECT_FALSE(f.food_batch->batch->visible);
    EXPECT_EQ(f.food_batch->batch->x, 900);
    c->updateFood();
    EXPECT_FALSE(c->has_moving_food) << "a resting pellet is drawn by its batch";
}

TEST_F(WorldGame, BatchesKeepTheirCountsWhenFilingLeavingAndReleasing) {
    MyVonk& s = startGame();
    clearFood(*c);
    const size_t batchesBefore = c->food_batches.size();
    auto [mx, my] = mouth(s);
    Mydtem& a = c->newFood(mx, my, 5, true, 0);
    Mydtem& b = c->newFood(mx + 3, my, 5, true, 0);
    for (Mydtem* f : {&a, &b}) {
        f->sx = int32_t(f->xx / 450);
        f->sy = int32_t(f->yy / 450);
        f->fr = 0.999;
    }
    a.sx = b.sx; // same cell for both
    a.sy = b.sy;
    setStep(1);
    c->updateFood();
    ASSERT_NE(a.food_batch, nullptr);
    ASSERT_EQ(a.food_batch, b.food_batch);
    MyVonktems& batch = *a.food_batch;
    EXPECT_EQ(batch.count, 2);
    EXPECT_EQ(c->food_batches.size(), batchesBefore + 1);
    c->eatFood(s);
    EXPECT_TRUE(a.eaten && b.eaten);
    EXPECT_EQ(batch.count, 0);
    EXPECT_TRUE(batch.regenerating);
    EXPECT_EQ(a.food_batch, nullptr);
    // The drawing releases an emptied batch; a pellet of another cell then reuses it.
    batch.used = false;
    batch.regenerating = false;
    Mydtem& far = c->newFood(s.xx + 1000, s.yy + 1000, 5, true, 0);
    far.sx = int32_t(far.xx / 450);
    far.sy = int32_t(far.yy / 450);
    far.fr = 0.999;
    c->updateFood();
    EXPECT_EQ(far.food_batch, &batch);
    EXPECT_EQ(c->food_batches.size(), batchesBefore + 1);
    EXPECT_EQ(batch.sx, far.sx);
    EXPECT_EQ(batch.xx, far.sx * 450);
    EXPECT_EQ(batch.batch->y, far.sy * 450);
    EXPECT_EQ(batch.count, 1);
    // Culling a filed pellet also leaves its batch.
    s.xx += 5000;
    c->cullFarFood();
    EXPECT_EQ(batch.count, 0);
    EXPECT_EQ(c->foods_cm1, -1);
}

TEST_F(WorldGame, AFreeBatchIsPreferredToANewOneAndAUsedOneOfTheCellFirst) {
    startGame();
    clearFood(*c);
    auto grown = [&](double x, double y) -> Mydtem& {
        Mydtem& f = c->newFood(x, y, 5, false, 0);
        f.sx = int32_t(x / 450);
        f.sy = int32_t(y / 450);
        f.fr = 0.9999;
        return f;
    };
    grown(100, 100);
    grown(1000, 100);
    setStep(1);
    c->updateFood();
    ASSERT_EQ(c->food_batches.size(), 2u);
    MyVonktems& first = *c->food_batches[0];
    MyVonktems& second = *c->food_batches[1];
    // Both pellets go; the drawing then releases their batches.
    clearFood(*c);
    for (MyVonktems* b : {&first, &second}) {
        b->count = 0;
        b->used = false;
    }
    Mydtem& x = grown(2000, 2000);
    c->updateFood();
    EXPECT_EQ(x.food_batch, &second) << "the free batch with the highest index";
    Mydtem& y = grown(2001, 2001);
    c->updateFood();
    EXPECT_EQ(y.food_batch, &second) << "the used batch of the same cell";
    EXPECT_EQ(second.count, 2);
}

} // namespace

namespace {

TEST_F(WorldGame, ATargetOfAGonePelletNeverSeesANewOne) {
    startGame();
    const Handle<Mydtem> target = c->food_pool.handleOf(*c->foods[0]);
    Mydtem* record = c->foods[0];
    c->removeFoodAt(0);
    Mydtem& next = c->newFood(100, 100, 2, false, 0);
    ASSERT_EQ(&next, record) << "the record is recycled";
    for (int k = 0; k < 50; ++k) c->newFood(100, 100, 2, false, 0);
    EXPECT_EQ(c->food_pool.get(target), nullptr);
}

} // namespace

namespace {

// Pellets straight ahead of a snake heading along +x, just inside and just outside what its mouth
// takes in. With lsz 29 at speed 4.8 the mouth sits 41.44 units ahead (82.88 at speed 9.6); the
// eating circle has a radius of 40 at sc13 1, and at sc13 0.25 the box of +-17.5 is the tighter.
TEST_F(WorldGame, PelletsJustInsideAndJustOutsideTheMouthsReach) {
    startGame();
    struct Case {
        double sp, sc13, ahead;
        bool eaten;
    } cases[] = {
        {4.8, 1, 81.4, true},     {4.8, 1, 81.5, false},    // far edge of the circle, 41.44 + 40
        {4.8, 1, 1.5, true},      {4.8, 1, 1.4, false},     // near edge, 41.44 - 40
        {9.6, 1, 122.8, true},    {9.6, 1, 122.9, false},   // twice as fast, twice as far ahead
        {4.8, 0.25, 58.9, true},  {4.8, 0.25, 59.0, false}, // the box, 41.44 + 17.5
        {4.8, 0.25, 23.99, true}, {4.8, 0.25, 23.9, false}, // and its near side, 41.44 - 17.5
    };
    int32_t id = 20;
    for (const Case& k : cases) {
        clearFood(*c);
        MyVonk& s = addSnake(id++, 3, 21000, 21000, 0);
        s.lsz = 29;
        s.sp = k.sp;
        s.sc13 = k.sc13;
        Mydtem& f = c->newFood(21000 + k.ahead, 21000, 5, false, 0);
        c->eatFood(s);
        EXPECT_EQ(f.eaten, k.eaten) << "speed " << k.sp << ", sc13 " << k.sc13 << ", " << k.ahead << " ahead";
    }
}

// A pellet grows in over 150 ticks, a fast one (dropped by a boost or by remains) twice as fast.
TEST_F(WorldGame, FastAndSlowPelletsGrowInAtTheirRates) {
    startGame();
    struct Case {
        bool fast;
        double firstStep;                                        // fr after one step of 2 ticks
        int frames;                                              // steps of 2 ticks until it is grown
    } cases[] = {{false, 2.0 / 150, 76}, {true, 4.0 / 150, 38}}; // 75 x 2/150 falls short of 1 by a rounding
    for (const Case& k : cases) {
        clearFood(*c);
        Mydtem& f = c->newFood(1000, 1000, 8, k.fast, 0);
        setStep(2);
        c->updateFood();
        EXPECT_DOUBLE_EQ(f.fr, k.firstStep) << (k.fast ? "fast" : "slow");
        int frames = 1;
        while (f.fr < 1 && frames < 200) {
            c->updateFood();
            ++frames;
        }
        EXPECT_EQ(frames, k.frames) << (k.fast ? "fast" : "slow");
    }
}

} // namespace
