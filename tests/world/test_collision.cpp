// Collisions: the crossing test, which snake dies in a meeting, the border, remains, and what
// is no obstacle.
#include "world/sweep.h"
#include "world_fixture.h"

#include <random>

namespace {

struct CrossingCase {
    const char* name;
    double t1x, t1y, t3x, t3y; // the sweep
    double p0x, p0y, p1x, p1y; // the obstacle segment
    bool crosses;
};

TEST(Crossing, SegmentsCrossOnlyWithinBothBoundsIncluded) {
    const CrossingCase cases[] = {
        {"plain crossing", 0, 0, 10, 10, 0, 10, 10, 0, true},
        {"lines meet past the sweep's end", 0, 0, 4, 4, 0, 10, 10, 0, false},
        {"lines meet past the segment's end", 0, 0, 10, 10, 6, 4, 10, 0, false},
        {"parallel", 0, 0, 10, 0, 0, 1, 10, 1, false},
        {"parallel on the same line", 0, 0, 10, 0, 5, 0, 15, 0, false},
        {"touching at the sweep's end", 0, 0, 5, 5, 0, 10, 10, 0, true},
        {"touching at the segment's end", 0, 0, 10, 10, 5, 5, 10, 0, true},
        {"axis-aligned: horizontal sweep, vertical segment", -5, 3, 5, 3, 0.1, -10, 0.1, 10, true},
        {"axis-aligned: meeting at a corner", 0, 0, 10, 0, 10, 0, 10, 10, true},
        {"axis-aligned: segment just beyond the sweep", 0, 0, 10, 0, 10.000001, -1, 10.000001, 1, false},
        // The lines meet at x = -24.376...; computed along the slanted sweep the crossing
        // point's x comes out a rounding error off the vertical segment's x.
        {"vertical segment, slanted sweep", -77.55158867460801, -80.47288964481729, -14.912164304979342,
         -61.794461237563844, -24.376008256347028, -200, -24.376008256347028, 200, true},
        {"horizontal segment, slanted sweep", -80.47288964481729, -77.55158867460801, -61.794461237563844,
         -14.912164304979342, -200, -24.376008256347028, 200, -24.376008256347028, true},
    };
    for (const CrossingCase& k : cases) {
        EXPECT_EQ(sweepCrossesSegment(k.t1x, k.t1y, k.t3x, k.t3y, k.p0x, k.p0y, k.p1x, k.p1y), k.crosses)
            << k.name;
        // Which segment is the sweep does not matter, nor the direction of either.
        EXPECT_EQ(sweepCrossesSegment(k.p1x, k.p1y, k.p0x, k.p0y, k.t3x, k.t3y, k.t1x, k.t1y), k.crosses)
            << k.name;
    }
}

struct Collisions : WorldGame {
    MyVonk* player = nullptr;
    void SetUp() override {
        WorldGame::SetUp();
        player = &startGame();
        openView();
    }
    // Moves the tip of `s` from (x1, y1) to where its head (hx, hy) puts it and runs the test.
    bool sweep(MyVonk& s, double x1, double y1, double hx, double hy) {
        s.ltipx = x1;
        s.ltipy = y1;
        s.xx = hx;
        s.yy = hy;
        return c->collideAndDie(s);
    }
    int pellets() const { return c->foods_cm1 + 1; }
};

// A wall: a vertical body from (x, y0) down to (x, y0 + 42 * (n - 1)), head at the bottom.
MyVonk& wall(Collisions& t, int32_t id, double x, double y0, int n) {
    std::vector<std::pair<double, double>> body;
    for (int k = 0; k < n; ++k) body.emplace_back(x, y0 + 42 * k);
    return t.addSnakeAt(id, x, y0 + 42 * n, M_PI / 2, body);
}

TEST_F(Collisions, TipCrossingABodyKillsAndLeavesRemains) {
    const double X = c->grd + 2000, Y = c->grd;
    MyVonk& w = wall(*this, 20, X, Y, 10);
    MyVonk& s = addSnake(21, 30, X - 30, Y + 100, 0);
    const int before = pellets();
    ASSERT_EQ(s.sct, 30);

    EXPECT_TRUE(sweep(s, X - 5, Y + 100, X - 10, Y + 100)); // tip from x - 5 to x + 4.5
    EXPECT_TRUE(s.dead);
    EXPECT_EQ(s.id, -1234);
    EXPECT_EQ(s.dead_amt, 0);
    EXPECT_EQ(s.edir, 0);
    EXPECT_FALSE(s.collided) << "nobody else ever sees it set";
    EXPECT_EQ(c->os.count("s21"), 0u);
    EXPECT_FALSE(w.dead);
    EXPECT_EQ(s.ltipx, X - 10 + s.sc * 29 / 2);

    // Two pellets per body point walked, size 16, fast, colours 0..7, around the body.
    ASSERT_EQ(pellets() - before, 60);
    for (int32_t i = before; i <= c->foods_cm1; ++i) {
        const Mydtem& f = *c->foods[size_t(i)];
        EXPECT_EQ(f.sz, 16);
        EXPECT_EQ(f.rsp, 2);
        EXPECT_GE(f.cv, 0);
        EXPECT_LE(f.cv, 7);
        EXPECT_EQ(f.sx, int32_t(f.xx / c->sector_size));
        EXPECT_EQ(f.sy, int32_t(f.yy / c->sector_size));
        EXPECT_LE(std::fabs(f.yy - (Y + 100)), s.lsz / 2) << "within half a body width of the line";
        EXPECT_GE(f.xx, X - 30 - 42 * 30 - s.lsz / 2);
        EXPECT_LE(f.xx, X - 10 + s.lsz / 2);
    }
    // A pellet on the head and one halfway to the newest point.
    const Mydtem& first = *c->foods[size_t(before)];
    const Mydtem& second = *c->foods[size_t(before + 1)];
    EXPECT_LE(std::fabs(first.xx - (X - 10)), s.lsz / 2);
    EXPECT_LE(std::fabs(second.xx - ((X - 10) + (X - 72)) / 2), s.lsz / 2);
}

TEST_F(Collisions, NearMissesAndParallelMovesAreHarmless) {
    const double X = c->grd + 2000, Y = c->grd;
    MyVonk& w = wall(*this, 20, X, Y, 10); // body on x = X, y from Y to Y + 420
    // A horizontal body on y = Y + 1000 from x = X to X + 378, head at the east end.
    std::vector<std::pair<double, double>> flat;
    for (int k = 0; k < 10; ++k) flat.emplace_back(X + 42 * k, Y + 1000);
    addSnakeAt(21, X + 420, Y + 1000, 0, flat);
    const double hw = w.sc * 29 / 2; // the sweep reaches this far past the tip
    struct Move {
        const char* name;
        double x1, hx, y; // heading along +x at height y; the tip runs from x1 to hx + 14.5 + hw
        bool dies;
    };
    const Move moves[] = {
        {"stops short of the body", X - 40, X - 0.5 - hw - 14.5, Y + 100, false},
        {"just reaches it", X - 40, X + 0.5 - hw - 14.5, Y + 100, true},
        {"passes beyond its tail", X - 40, X - 10, Y - 10, false},
        {"parallel, beside it", X - 200, X - 150, Y + 1005, false},
        {"parallel, on its line", X - 200, X - 150, Y + 1000, false},
        {"parallel, along it", X + 50, X + 60, Y + 1000, false},
    };
    int32_t id = 30;
    for (const Move& m : moves) {
        MyVonk& s = addSnakeAt(id++, m.hx, m.y, 0, {{m.hx - 84, m.y}, {m.hx - 42, m.y}});
        EXPECT_EQ(sweep(s, m.x1, m.y, m.hx, m.y), m.dies) << m.name;
    }
}

TEST_F(Collisions, DyingTailPointsAndDeadSnakesAreNoObstacle) {
    const double X = c->grd + 2000, Y = c->grd;
    MyVonk& w = wall(*this, 20, X, Y, 10);
    for (int k = 0; k < 4; ++k) w.pts[size_t(k)]->dying = true; // y from Y to Y + 126
    w.sct = 6;
    MyVonk& a = addSnake(21, 3, X - 20, Y + 60, 0);
    EXPECT_FALSE(sweep(a, X - 10, Y + 60, X - 5, Y + 60)) << "across the dying tail";
    MyVonk& b = addSnake(22, 3, X - 20, Y + 200, 0);
    EXPECT_TRUE(sweep(b, X - 10, Y + 200, X - 5, Y + 200)) << "across the live body";
    ASSERT_TRUE(w.dead == false && b.dead);
    // The dead one's body is still there, fading, and harmless: a sweep straight across it.
    MyVonk& d = addSnakeAt(23, X - 80, Y + 120, M_PI / 2, {{X - 80, Y + 36}, {X - 80, Y + 78}});
    EXPECT_FALSE(sweep(d, X - 80, Y + 185, X - 80, Y + 195));
    const int di = angleIndex(d.ang, c->pm2);
    b.dead = false;
    EXPECT_TRUE(
        c->crossesBody(d, X - 80, Y + 185, d.ltipx, d.ltipy, c->angx[size_t(di)], c->angy[size_t(di)], b))
        << "it would cross the body of a live snake";
    b.dead = true;
    // Its remains count only the live points walked: head to the first dying point.
    MyVonk& e = addSnake(24, 8, X - 20, Y + 300, 0);
    e.pts[0]->dying = e.pts[1]->dying = e.pts[2]->dying = true;
    e.sct = 5;
    const int before = pellets();
    EXPECT_TRUE(sweep(e, X - 10, Y + 300, X - 5, Y + 300));
    EXPECT_EQ(pellets() - before, 10);
}

TEST_F(Collisions, NoSelfCollision) {
    const double X = c->grd + 2000, Y = c->grd;
    // A body that curls round in front of its own head.
    MyVonk& s = addSnakeAt(20, X, Y, 0,
                           {{X + 20, Y - 60},
                            {X + 20, Y - 18},
                            {X + 20, Y + 24},
                            {X + 20, Y + 66},
                            {X - 20, Y + 40},
                            {X - 42, Y}});
    EXPECT_FALSE(sweep(s, X, Y, X + 10, Y)) << "its tip sweeps across x = X + 20";
    EXPECT_FALSE(s.dead);
    // The same shape as another snake's body does kill.
    MyVonk& o = addSnake(21, 2, X - 10, Y, 0);
    EXPECT_TRUE(sweep(o, X, Y, X + 10, Y));
}

TEST_F(Collisions, BorderDeathAtJustPastThePlayableRadiusLeavesNothing) {
    struct Row {
        double beyond;
        bool dies;
    };
    int32_t id = 20;
    for (const Row r : {Row{-1, false}, Row{0, false}, Row{1, true}}) {
        MyVonk& s = addSnake(id++, 3, c->grd, c->grd, 0);
        const int before = pellets();
        const double x = c->grd + c->grd98 + r.beyond;
        EXPECT_EQ(sweep(s, x - 10, c->grd, x, c->grd), r.dies) << r.beyond;
        EXPECT_EQ(s.dead, r.dies);
        EXPECT_EQ(pellets(), before) << "a border death leaves no remains";
    }
    // On a diagonal too: the head's distance, not the tip's, decides.
    MyVonk& s = addSnake(id++, 3, c->grd, c->grd, M_PI / 4);
    const double d = (c->grd98 - 0.01) / std::sqrt(2.0);
    EXPECT_FALSE(sweep(s, c->grd + d - 5, c->grd + d - 5, c->grd + d, c->grd + d));
    EXPECT_GT(std::hypot(s.ltipx - c->grd, s.ltipy - c->grd), c->grd98) << "the tip is already beyond";
}

// Head-on: each tip sweep crosses the other's tip-to-head segment in the same frame (both
// turning a little). The snake tested first dies and the other one, seeing it dead, lives.
TEST_F(Collisions, HeadOnMeetingIsSettledByListOrder) {
    for (bool withPlayer : {false, true}) {
        const double X = c->grd + (withPlayer ? 3000 : 2000), Y = c->grd;
        MyVonk* a;
        if (withPlayer) {
            a = player;
            a->pts = line(2, X, Y, 0);
            a->xx = X;
            a->yy = Y;
            a->ang = a->wang = 0;
            a->ltipx = X + 14.5;
            a->ltipy = Y;
        } else {
            a = &addSnake(20, 2, X, Y, 0);
        }
        a->wang = 0.04970800986319826;
        a->dir = 2;
        const double bx = X + 23.027226659622826, by = Y - 12.24181812639429, b0 = 2.11709735688074;
        MyVonk& b = addSnake(withPlayer ? 31 : 21, 2, bx, by, b0);
        b.wang = 2.1769556952582017;
        b.dir = 2;
        const double bt1x = b.ltipx, bt1y = b.ltipy;

        setStep(2.6);
        c->moveSnakes();
        EXPECT_TRUE(a->dead) << "tested first";
        EXPECT_FALSE(b.dead) << "the other is dead when its turn comes";
        if (withPlayer) {
            EXPECT_EQ(c->dead_mtm, c->now()) << "the player's death ends the game";
        }
        // Had the first one lived, the second would have died on it.
        const int bi = angleIndex(b.ang, c->pm2);
        a->dead = false;
        EXPECT_TRUE(
            c->crossesBody(b, bt1x, bt1y, b.ltipx, b.ltipy, c->angx[size_t(bi)], c->angy[size_t(bi)], *a));
        a->dead = true;
    }
}

// The crossing test with the prefilter against a scan of every segment, on shapes a game makes:
// links up to two point spacings, a tip that moved at most a boosted frame's step.
TEST_F(Collisions, PrefilterNeverChangesTheOutcome) {
    MyVonk& s = addSnake(20, 2, 1000, 1000, 0);
    MyVonk& b = addSnake(21, 2, 1000, 1000, 0);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u01(0, 1);
    auto brute = [&](double t1x, double t1y, double t3x, double t3y) {
        double p0x = b.ltipx, p0y = b.ltipy, p1x = b.xx, p1y = b.yy;
        if (sweepCrossesSegment(t1x, t1y, t3x, t3y, p0x, p0y, p1x, p1y)) return true;
        for (size_t k = b.pts.size(); k-- > 0;) {
            p0x = p1x;
            p0y = p1y;
            p1x = b.pts[k]->xx;
            p1y = b.pts[k]->yy;
            if (sweepCrossesSegment(t1x, t1y, t3x, t3y, p0x, p0y, p1x, p1y)) return true;
        }
        return false;
    };
    int crossings = 0;
    for (int n = 0; n < 20000; ++n) {
        s.sc = 1 + 5 * u01(rng) * u01(rng);
        b.sc = 1 + 5 * u01(rng) * u01(rng);
        // B: a wandering body behind its head, its stored tip half a width ahead.
        const int count = 2 + int(u01(rng) * 30);
        b.pts = line(count, 0, 0, 0);
        double x = 5000, y = 5000, a = u01(rng) * 2 * M_PI;
        b.xx = x;
        b.yy = y;
        b.ltipx = x + std::cos(a) * b.sc * 14.5;
        b.ltipy = y + std::sin(a) * b.sc * 14.5;
        for (int k = count; k-- > 0;) {
            a += (u01(rng) - 0.5) * 1.2;
            const double len = 1 + 83 * u01(rng);
            x -= std::cos(a) * len;
            y -= std::sin(a) * len;
            b.pts[size_t(k)]->xx = x;
            b.pts[size_t(k)]->yy = y;
        }
        // The sweep: a new tip near some point of B's polyline, the last tip a frame's step back.
        const MyvonkDari& near = *b.pts[size_t(u01(rng) * count)];
        const double h = u01(rng) * 2 * M_PI, ux = std::cos(h), uy = std::sin(h);
        const double t2x = near.xx + (u01(rng) - 0.5) * 80, t2y = near.yy + (u01(rng) - 0.5) * 80;
        const double step = 23 * u01(rng), turn = (u01(rng) - 0.5) * 0.43;
        const double t1x = t2x - ux * step + (std::cos(h - turn) - ux) * s.sc * 14.5;
        const double t1y = t2y - uy * step + (std::sin(h - turn) - uy) * s.sc * 14.5;
        const double t3x = t2x + ux * b.sc * 14.5, t3y = t2y + uy * b.sc * 14.5;
        const bool expected = brute(t1x, t1y, t3x, t3y);
        crossings += expected;
        ASSERT_EQ(c->crossesBody(s, t1x, t1y, t2x, t2y, ux, uy, b), expected) << "case " << n;
    }
    EXPECT_GT(crossings, 2000) << "the cases must cross often enough to mean something";
}

TEST_F(Collisions, PlayersDeathEndsTheGameWhileTheOthersMoveOn) {
    c->presenting = true; // keep what the world asks to be shown
    c->shows.clear();
    const bool serviceB = c->whichAdd;
    // A long body right across the player's way, 40 units ahead of its head.
    const double a = player->ang, ux = std::cos(a), uy = std::sin(a);
    const double cx = player->xx + ux * 40, cy = player->yy + uy * 40;
    std::vector<std::pair<double, double>> body;
    for (int k = -12; k <= 12; ++k) body.emplace_back(cx - uy * 42 * k, cy + ux * 42 * k);
    MyVonk& w = addSnakeAt(20, cx - uy * 42 * 13, cy + ux * 42 * 13, a + M_PI / 2, body);
    int frames = 0;
    while (!player->dead && frames < 100) {
        g.frames(1);
        ++frames;
    }
    ASSERT_TRUE(player->dead);
    EXPECT_LT(frames, 20);
    EXPECT_EQ(c->dead_mtm, c->now());
    EXPECT_TRUE(c->want_ad);
    EXPECT_EQ(c->final_score_line, "Your Score: 10!");
    EXPECT_TRUE(c->single_player) << "the game goes on behind the menu until the fade ends";
    // The end's four steps, in their order, the advert's with the turn it took.
    std::vector<GameEndStep> steps;
    for (const ShowEvent& e : c->shows) {
        if (e.kind != ShowEvent::GameEnd) continue;
        steps.push_back(e.step);
        if (e.step == GameEndStep::Advert) {
            EXPECT_EQ(e.service_b, serviceB);
        }
    }
    EXPECT_EQ(steps, (std::vector<GameEndStep>{GameEndStep::Advert, GameEndStep::Score,
                                               GameEndStep::BestScore, GameEndStep::Menu}));
    EXPECT_NE(c->whichAdd, serviceB) << "the next end is the other service's turn";
    int remains = 0;
    for (int32_t i = 0; i <= c->foods_cm1; ++i)
        remains += c->foods[size_t(i)]->sz == 16 && c->foods[size_t(i)]->rsp == 2;
    EXPECT_EQ(remains, 4) << "it died on a body: two pellets for each of its two points";
    EXPECT_EQ(c->os.count("s1"), 0u);

    // The others keep moving; the player's snake stays the controller's snake after it left the list.
    const double wx = w.xx;
    g.frames(60);
    EXPECT_NE(w.xx, wx);
    EXPECT_EQ(std::find(c->snakes.begin(), c->snakes.end(), c->snake), c->snakes.end());
    ASSERT_EQ(c->snake, player);
    // After the wait and the fade back, the world is empty.
    g.frames(300);
    int ads = 0, fades = 0;
    double lastAlpha = 0;
    for (const ShowEvent& e : c->shows) {
        ads += e.kind == ShowEvent::Advert;
        if (e.kind != ShowEvent::MenuFade) continue;
        ++fades;
        lastAlpha = e.alpha;
    }
    EXPECT_EQ(ads, 1);
    EXPECT_GT(fades, 10) << "the fade back places the menu frame by frame";
    EXPECT_EQ(lastAlpha, 1) << "the menu ends fully shown";
    EXPECT_EQ(c->dead_mtm, -1);
    EXPECT_FALSE(c->single_player);
    EXPECT_EQ(c->snake, nullptr);
    EXPECT_TRUE(c->snakes.empty());
}

} // namespace
