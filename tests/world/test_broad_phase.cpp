// The collision broad phase gives exactly the plain scan's outcome: link by link on random
// bodies (dying tails, NaN and infinite points, sweeps near and far), and frame by frame in a
// crowded game where snakes die on each other.
#include "world_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

// A snake of n points along a wobbly line from (x, y), the oldest `dying` ones marked dying.
MyVonk* bodyOf(World& c, std::mt19937& rng, double x, double y, int n, int dying) {
    std::uniform_real_distribution<double> step(-30, 30), turn(-0.6, 0.6);
    std::vector<MyvonkDari*> pts;
    double a = turn(rng) * 5, px = x, py = y;
    for (int j = 0; j < n; ++j) {
        MyvonkDari* p = c.newPoint();
        a += turn(rng);
        px -= 42 * std::cos(a) + step(rng) * 0.1;
        py -= 42 * std::sin(a) + step(rng) * 0.1;
        p->xx = px;
        p->yy = py;
        pts.insert(pts.begin(), p); // the newest point is the last
    }
    for (int j = 0; j < dying && j < n; ++j) pts[size_t(j)]->dying = true;
    MyVonk* s = c.newSnake(int32_t(100 + rng() % 60000), x, y, 0, 0, std::move(pts));
    s->sc = 1 + double(rng() % 40) / 10;
    s->ltipx = x + step(rng);
    s->ltipy = y + step(rng);
    return s;
}

TEST(BroadPhase, EveryLinkTestAgreesWithThePlainScan) {
    WorldAlone g;
    World& c = g.world;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(-1500, 1500), unit(-1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    int crossings = 0, tests = 0;
    for (int round = 0; round < 300; ++round) {
        MyVonk* b = bodyOf(c, rng, at(rng), at(rng), 1 + int(rng() % 80), int(rng() % 5));
        // Odd points: NaN or infinite coordinates now and then, in one axis or both.
        if (round % 7 == 0) b->pts[rng() % b->pts.size()]->xx = nan;
        if (round % 11 == 0) b->pts[rng() % b->pts.size()]->yy = inf;
        if (round % 13 == 0) b->pts[rng() % b->pts.size()]->xx = -inf;
        if (round % 17 == 0) b->xx = nan;
        MyVonk* s = bodyOf(c, rng, 0, 0, 2, 0);
        for (int k = 0; k < 60; ++k) {
            // Sweeps near the body (through its points) and anywhere.
            double t2x = at(rng), t2y = at(rng);
            if (k % 2 == 0 && !b->pts.empty()) {
                const MyvonkDari& p = *b->pts[rng() % b->pts.size()];
                t2x = p.xx + unit(rng) * 60;
                t2y = p.yy + unit(rng) * 60;
            }
            if (k == 59) t2x = nan;
            const double ang = unit(rng) * 3.2, ux = std::cos(ang), uy = std::sin(ang);
            // Sweeps as short as a frame's and as long as a jump, so the reach gate decides.
            const double len = k % 3 == 0 ? 40 : 300 * (1 + unit(rng));
            const double t1x = t2x - ux * len + unit(rng) * 10, t1y = t2y - uy * len + unit(rng) * 10;
            c.collision_broad_phase = false;
            c.refreshBodyBox(*b);
            ASSERT_FALSE(b->body_box_ok);
            const bool plain = c.crossesBody(*s, t1x, t1y, t2x, t2y, ux, uy, *b);
            c.collision_broad_phase = true;
            c.refreshBodyBox(*b);
            ASSERT_TRUE(b->body_box_ok);
            const bool boxed = c.crossesBody(*s, t1x, t1y, t2x, t2y, ux, uy, *b);
            ASSERT_EQ(plain, boxed) << "round " << round << " sweep " << k;
            crossings += plain;
            ++tests;
        }
        b->body_box_ok = false;
    }
    EXPECT_GT(crossings, 50) << "the sweeps must cross bodies often for the comparison to mean anything";
    EXPECT_LT(crossings, tests / 2);
}

// Every snake's state as raw bits.
void digest(const World& c, std::vector<uint64_t>& out) {
    auto put = [&](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        out.push_back(u);
    };
    out.push_back(c.snakes.size());
    for (MyVonk* s : c.snakes) {
        for (double v : {s->xx, s->yy, s->ang, s->sp, s->fam, s->dead_amt, s->alive_amt}) put(v);
        out.push_back(uint64_t(s->sct) << 2 | uint64_t(s->dead) << 1 | uint64_t(s->collided));
        for (MyvonkDari* p : s->pts) {
            put(p->xx);
            put(p->yy);
        }
    }
    out.push_back(uint64_t(c.foods_cm1));
}

// A crowded game: the player and 19 snakes of 150 points in lanes 120 units apart, each heading
// across the lanes of its neighbours; returns the digests every 10 frames and the number of deaths seen.
std::vector<uint64_t> crowdedGame(bool broadPhase, bool computerPlayers, int& deaths,
                                  double gridCell = 1024) {
    WorldAlone g;
    g.stage.rng.reseed(21);
    World& c = g.world;
    c.collision_broad_phase = broadPhase;
    c.body_grid_cell = gridCell;
    c.body_grid_from = 0; // the grid also for these 20 snakes
    c.startSinglePlayer();
    const double x0 = c.grd - 3000, y0 = c.grd;
    for (int k = 1; k < 20; ++k) {
        const double y = y0 + 120.0 * ((k + 1) / 2) * (k % 2 ? 1 : -1);
        std::vector<MyvonkDari*> pts;
        for (int j = 150; j >= 1; --j) {
            MyvonkDari* p = c.newPoint();
            p->xx = x0 - 42.0 * j;
            p->yy = y;
            pts.push_back(p);
        }
        MyVonk* s = c.newSnake(10 + k, x0 + (k % 3) * 30, y, k % 8, k % 2 ? -1.2 : 1.2, std::move(pts));
        s->sp = c.nsp1;
        c.applySizeRule(*s);
        s->ltipx = s->xx;
        s->ltipy = s->yy;
        s->iiv = true;
        // What a birth gives a computer player: how near a threat may come, and its veer.
        s->spang = std::min(1.0, s->sp / c.spangdv);
        s->fam = 0;
        s->cowardice = 84 * (1.5 + (k % 5));
        s->last_avoidance_dir_change_mtm = 0;
        s->avoidance_dir = 0;
    }
    std::vector<uint64_t> out;
    std::set<const MyVonk*> dead;
    deaths = 0;
    for (int f = 0; f < 400; ++f) {
        c.spx1 = c.fpx1 = c.grd - 20000;
        c.spx2 = c.fpx2 = c.grd + 20000;
        c.spy1 = c.fpy1 = c.grd - 20000;
        c.spy2 = c.fpy2 = c.grd + 20000;
        if (f % 40 == 0) {
            fingerAt(c, 200 * std::cos(f * 0.1), 200 * std::sin(f * 0.1));
        }
        // Without the computer players the snakes keep their headings: the 100-millisecond pass
        // (steering, eating, births) is held off, so the crossings happen whatever they would do.
        if (!computerPlayers) {
            c.lspfmtm = HUGE_VAL;
            for (MyVonk* s : c.snakes)
                if (s != c.snake) {
                    s->wang = s->id % 2 ? -1.2 : 1.2;
                    s->dir = 0;
                }
        }
        g.frames(1, f % 5 == 0 ? 25 : 16);
        for (MyVonk* s : c.snakes)
            if (s->dead && dead.insert(s).second) ++deaths;
        if (f % 10 == 0) digest(c, out);
        EXPECT_FALSE(std::any_of(c.snakes.begin(), c.snakes.end(), [](MyVonk* s) { return s->body_box_ok; }))
            << "boxes are dropped after the walk";
    }
    return out;
}

TEST(BroadPhase, ACrowdedGameRunsBitForBitAsWithThePlainScan) {
    int deathsPlain = 0;
    const std::vector<uint64_t> plain = crowdedGame(false, false, deathsPlain);
    EXPECT_GT(deathsPlain, 0) << "snakes must die on each other for the comparison to mean anything";
    // The grid's usual cells, and cells so small that its widening of each box alone decides
    // which snakes a tip looks at.
    for (double cell : {1024.0, 96.0}) {
        int deathsBoxed = 0;
        const std::vector<uint64_t> boxed = crowdedGame(true, false, deathsBoxed, cell);
        EXPECT_EQ(deathsPlain, deathsBoxed) << "cells of " << cell;
        ASSERT_EQ(plain.size(), boxed.size());
        EXPECT_TRUE(plain == boxed) << "cells of " << cell;
    }
}

// The computer players see the same threats: their choices (and the random numbers they draw on
// a threat) come out the same.
TEST(BroadPhase, ComputerPlayersDecideAsWithThePlainScan) {
    int deathsPlain = 0, deathsBoxed = 0;
    const std::vector<uint64_t> plain = crowdedGame(false, true, deathsPlain);
    const std::vector<uint64_t> boxed = crowdedGame(true, true, deathsBoxed);
    EXPECT_EQ(deathsPlain, deathsBoxed);
    ASSERT_EQ(plain.size(), boxed.size());
    EXPECT_TRUE(plain == boxed);
}

} // namespace
