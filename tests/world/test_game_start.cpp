// Starting a game: arena, the player's snake, name and skin, first food; seeding near the player.
#include "world/heading.h"
#include "world_fixture.h"

namespace {

TEST_F(WorldGame, GameStartsWithTheListedState) {
    MyVonk& s = startGame();
    EXPECT_EQ(c->grd, 21600);
    EXPECT_EQ(c->grd98, 21600 * 0.98);
    EXPECT_EQ(c->sector_size, 450);
    EXPECT_EQ(c->nsp1, 5.39);
    EXPECT_EQ(c->nsp2, 0.4);
    EXPECT_EQ(c->nsp3, 14);
    EXPECT_EQ(c->spangdv, 4.8);
    EXPECT_EQ(c->mamu, 0.033);
    EXPECT_EQ(c->cst, 0.43);
    EXPECT_EQ(c->mscps, 411);
    EXPECT_TRUE(c->playing);
    EXPECT_TRUE(c->single_player);
    EXPECT_EQ(c->rank, 500);
    EXPECT_GE(c->snake_count, 484);
    EXPECT_LE(c->snake_count, 515);

    ASSERT_EQ(c->snakes.size(), 1u);
    EXPECT_EQ(c->snakes[0], &s);
    EXPECT_EQ(c->os.at("s1"), &s);
    EXPECT_EQ(s.id, 1);
    const double a = s.ang;
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * M_PI);
    EXPECT_EQ(s.wang, a);
    EXPECT_EQ(s.eang, a);
    EXPECT_EQ(s.sct, 2);
    EXPECT_EQ(s.fam, 0);
    EXPECT_EQ(s.sc, 1);
    EXPECT_EQ(s.sc13, 1);
    EXPECT_EQ(s.lsz, 29);
    EXPECT_EQ(s.scang, 1);
    EXPECT_EQ(s.sp, 5.39);
    EXPECT_DOUBLE_EQ(s.normal_speed, 5.79);
    EXPECT_DOUBLE_EQ(s.ssp, 5.79);
    EXPECT_DOUBLE_EQ(s.fsp, 5.89);
    EXPECT_DOUBLE_EQ(s.spang, 1);
    EXPECT_EQ(s.wsep, 8.5);
    EXPECT_EQ(s.sep, 8.5);
    EXPECT_EQ(s.tl, 2);
    EXPECT_EQ(c->shownLength(s), 10);

    // Two points behind the centre; the head sits on the second.
    ASSERT_EQ(s.pts.size(), 2u);
    const double dx = std::cos(a), dy = std::sin(a);
    EXPECT_NEAR(s.pts[0]->xx, 21600 - 42 * dx, 1e-9);
    EXPECT_NEAR(s.pts[0]->yy, 21600 - 42 * dy, 1e-9);
    EXPECT_NEAR(s.pts[1]->xx, 21600 - 84 * dx, 1e-9);
    EXPECT_EQ(s.xx, s.pts[1]->xx);
    EXPECT_EQ(s.yy, s.pts[1]->yy);
    EXPECT_NEAR(s.pts[1]->ebx, -42 * dx, 1e-12);
    EXPECT_EQ(c->view_xx, s.xx);
    EXPECT_EQ(c->lvy, s.yy);

    // A hundred pellets in the square around the head, growing in slowly.
    ASSERT_EQ(c->foods_cm1, 99);
    for (int32_t i = 0; i <= c->foods_cm1; ++i) {
        const Mydtem& f = *c->foods[size_t(i)];
        EXPECT_LE(std::fabs(f.xx - s.xx), 800);
        EXPECT_LE(std::fabs(f.yy - s.yy), 800);
        EXPECT_EQ(f.xx, std::trunc(f.xx));
        EXPECT_GE(f.sz, 2);
        EXPECT_LT(f.sz, 16.5);
        EXPECT_EQ(f.rsp, 1);
        EXPECT_GE(f.cv, 0);
        EXPECT_LE(f.cv, 8);
        EXPECT_EQ(f.sx, int32_t(f.xx / 450));
        EXPECT_EQ(f.sy, int32_t(f.yy / 450));
        EXPECT_EQ(f.fr, 0);
        EXPECT_EQ(f.rad, 0.000001);
    }
}

// A command's heading turns the snake the shorter way and points its eyes there, NaN keeps the
// last wish; the boost starts on a press and stops on a release (and a boost the length rule
// stopped stays off while held).
TEST_F(WorldGame, CommandsSteerAndBoostIsAHeldButton) {
    MyVonk& s = startGame();
    const double a = s.ang;
    issue(s.cmd, a + 3, false);
    c->applyCommand(s);
    EXPECT_EQ(s.wang, wrapHeading(a + 3));
    EXPECT_EQ(s.eang, a + 3) << "the eyes take the heading as sent";
    EXPECT_EQ(s.dir, 2);
    const double wanted = s.wang;
    c->applyCommand(s);
    EXPECT_EQ(s.wang, wanted) << "the same command again changes nothing";
    EXPECT_EQ(s.dir, 2);
    issue(s.cmd, kNaN, true);
    c->applyCommand(s);
    EXPECT_EQ(s.wang, wanted) << "NaN keeps the last wish";
    EXPECT_TRUE(s.accelerating);
    s.accelerating = false; // the length rule stopped it
    issue(s.cmd, a - 1, true);
    c->applyCommand(s);
    EXPECT_FALSE(s.accelerating) << "still held: no new press";
    EXPECT_EQ(s.wang, wrapHeading(a - 1));
    EXPECT_EQ(s.dir, 1);
    issue(s.cmd, kNaN, false);
    c->applyCommand(s);
    issue(s.cmd, kNaN, true);
    c->applyCommand(s);
    EXPECT_TRUE(s.accelerating);
}

TEST_F(WorldGame, SeedingRateDependsOnHowMuchFoodThereIs) {
    startGame();
    struct Case {
        int32_t pellets;
        double rate;
    } cases[] = {{10, 0.3}, {100, 0.1}, {151, 0}};
    // Each case first brings the world to its exact pellet count, since the seeding chance depends
    // on it.
    for (const Case& k : cases) {
        while (c->foods_cm1 + 1 > k.pellets) c->removeFoodAt(c->foods_cm1);
        while (c->foods_cm1 + 1 < k.pellets) c->newFood(21600, 21600, 2, false, 0);
        int made = 0;
        const int tries = 4000;
        for (int t = 0; t < tries; ++t) {
            c->seedFoodNearPlayer();
            // A new pellet goes to the end of the list. It is removed again at once, so every try
            // starts from the same count and the chance does not drift.
            if (c->foods_cm1 + 1 > k.pellets) {
                const Mydtem& f = *c->foods[size_t(c->foods_cm1)];
                const double d = std::hypot(f.xx - c->snake->xx, f.yy - c->snake->yy);
                EXPECT_GE(d, 299);
                EXPECT_LE(d, 1251);
                EXPECT_EQ(f.sx, int32_t(f.xx / 450));
                ++made;
                c->removeFoodAt(c->foods_cm1);
            }
        }
        // For a rate of 0.3 about 1200 of the 4000 tries should succeed, with a standard deviation
        // near 29. The tolerance of 0.03 allows 120 either way, about four deviations.
        EXPECT_NEAR(double(made) / tries, k.rate, 0.03) << k.pellets << " pellets";
    }
}

} // namespace
