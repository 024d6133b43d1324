// The world reset between games, and replays: the same seed and input give the same world.
#include "world_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

TEST_F(WorldGame, ResetEmptiesTheWorldAndKeepsPoolBatchesAndArena) {
    MyVonk& s = startGame();
    addSnake(20, 30, s.xx + 300, s.yy, 0);
    s.fam = 3;
    holdBoost(*c, true);
    c->fpx1 = c->fpy1 = 0;
    c->fpx2 = c->fpy2 = 50000;
    g.frames(600);
    ASSERT_FALSE(c->food_batches.empty());
    // Computer snakes born during the run may have taken every free point; the reset must keep
    // whatever the pool holds.
    if (c->points_dp.end_pos == 0) c->points_dp.add(c->newPoint());
    ASSERT_GT(c->points_dp.end_pos, 0);
    c->lspfmtm = 1234;
    c->gsc = 0.6;
    MyVonk* player = c->snake;
    const int32_t pooled = c->points_dp.end_pos;
    const size_t batches = c->food_batches.size();

    c->RestartVonkGame();
    EXPECT_EQ(c->snake, nullptr);
    EXPECT_TRUE(c->snakes.empty());
    EXPECT_TRUE(c->os.empty());
    EXPECT_EQ(c->foods_cm1, -1);
    EXPECT_TRUE(c->foods.empty());
    EXPECT_EQ(c->rank, 0);
    EXPECT_EQ(c->snake_count, 0);
    EXPECT_FALSE(c->playing);
    EXPECT_FALSE(c->single_player);
    EXPECT_EQ(c->gsc, 1.01);
    EXPECT_FALSE(c->has_moving_food);
    EXPECT_EQ(c->food_batches.size(), batches);
    for (const auto& b : c->food_batches) {
        EXPECT_FALSE(b->used);
        EXPECT_FALSE(b->shown);
        EXPECT_EQ(b->count, 0);
        EXPECT_FALSE(b->batch->visible);
        EXPECT_EQ(b->batch->numQuads(), 0);
    }
    EXPECT_EQ(c->points_dp.end_pos, pooled) << "the pool keeps what it holds";
    EXPECT_EQ(c->grd, 21600);
    EXPECT_EQ(c->sector_size, 450);
    EXPECT_EQ(c->nsp1, 5.39);
    EXPECT_EQ(c->lspfmtm, 1234);
    // Every snake, pellet and body point went back to its pool, apart from the free points.
    EXPECT_FALSE(c->snake_pool.live(*player));
    EXPECT_TRUE(player->pts.empty()) << "its points went to the point pool, not to points_dp";
    EXPECT_EQ(c->snake_pool.inUse(), 0u);
    EXPECT_EQ(c->food_pool.inUse(), 0u);
    EXPECT_EQ(c->point_pool.inUse(), size_t(pooled));

    // The next game starts clean and reuses the pooled points.
    c->startSinglePlayer();
    EXPECT_EQ(c->snakes.size(), 1u);
    EXPECT_EQ(c->foods_cm1, 99);
    EXPECT_EQ(c->points_dp.end_pos, std::max(0, pooled - 2));
}

TEST_F(WorldGame, PlayersSnakeStaysValidAfterLeavingTheList) {
    MyVonk& s = startGame();
    s.dead = true;
    s.dead_amt = 0;
    g.frames(60);
    EXPECT_EQ(std::find(c->snakes.begin(), c->snakes.end(), c->snake), c->snakes.end());
    ASSERT_TRUE(c->snake);
    EXPECT_EQ(c->snake->dead_amt, 1);
    g.frames(20); // culling and seeding go on around the dead snake's last position
    EXPECT_GE(c->foods_cm1, 0);
}

// Everything a frame changes, as raw bits.
void digest(const World& c, std::vector<uint64_t>& out) {
    auto put = [&](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        out.push_back(u);
    };
    for (MyVonk* s : c.snakes) {
        for (double v : {s->xx, s->yy, s->ang, s->wang, s->sp, s->fam, s->tl, s->cfl, s->chl, s->fchl,
                         s->ehang, s->rex, s->rey, s->acceleration_amount, s->tsp, s->sfr, s->alive_amt})
            put(v);
        out.push_back(uint64_t(s->sct));
        for (MyvonkDari* p : s->pts)
            for (double v : {p->xx, p->yy, p->fx, p->fy, p->da}) put(v);
    }
    for (int32_t i = 0; i <= c.foods_cm1; ++i) {
        const Mydtem& f = *c.foods[size_t(i)];
        for (double v : {f.xx, f.yy, f.rx, f.ry, f.sz, f.fr, f.rad, f.eaten_fr}) put(v);
        out.push_back(f.food_batch ? uint64_t(f.food_batch->sx) << 32 | uint32_t(f.food_batch->sy) : 0);
    }
}

std::vector<uint64_t> replay(uint64_t seed) {
    WorldAlone g;
    g.stage.rng.reseed(seed);
    World& c = g.world;
    c.startSinglePlayer();
    c.snake->iiv = true; // exercise the drawing smoothing too
    c.fpx1 = c.fpy1 = 0;
    c.fpx2 = c.fpy2 = 50000;
    for (int f = 0; f < 4000; ++f) {
        if (f % 90 == 0) {
            const double a = f * 0.37;
            fingerAt(c, 200 * std::cos(a), 200 * std::sin(a));
        }
        if (f % 700 == 300) holdBoost(c, true);
        if (f % 700 == 450) holdBoost(c, false);
        g.frames(1, f % 7 == 0 ? 25 : 16);
        if (c.snake->dead) break; // the world as the player's death left it, before the reset
    }
    std::vector<uint64_t> out;
    digest(c, out);
    return out;
}

TEST(WorldReplay, SameSeedAndInputGiveTheSameWorldBitForBit) {
    const std::vector<uint64_t> a = replay(11), b = replay(11), other = replay(12);
    ASSERT_GT(a.size(), 100u);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other) << "the seed matters";
}

} // namespace
