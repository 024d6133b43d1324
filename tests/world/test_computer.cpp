// Computer snakes: birth limits, spacing and placement, culling, and the steering decisions.
#include "world_fixture.h"

#include <algorithm>
#include <set>

namespace {

// Gives the signed turn from one angle to the other, above -pi and up to +pi. fmod keeps the sign
// of its first argument, so a negative remainder is lifted by a full turn before the half-turn
// test. From 6 to 0.2 the difference is -5.8, which becomes about +0.483: a small turn across
// zero, not nearly a full one back.
double shortest(double from, double to) {
    double v = std::fmod(to - from, 2 * M_PI);
    if (v < 0) v += 2 * M_PI;
    if (v > M_PI) v -= 2 * M_PI;
    return v;
}

// Brings an angle into the single turn that starts at 0, so that -0.26 becomes about 6.02. The
// expected headings below are compared with wang as plain numbers, without wrapping, so both must
// lie in the same turn.
double normalised(double a) {
    a = std::fmod(a, 2 * M_PI);
    return a < 0 ? a + 2 * M_PI : a;
}

// Fixture with a started game and a clock set by hand: birthAt and pass write c->ctm themselves
// and call one step of the world directly. No frame runs unless a test asks for one, so snakes
// stay where the test put them between decisions.
struct Computer : WorldGame {
    MyVonk* player = nullptr;
    void SetUp() override {
        WorldGame::SetUp();
        player = &startGame();
        openView();
        c->ctm = 100000;
    }
    void clearFood() {
        // foods_cm1 is the index of the last pellet, -1 when there are none. Removal moves the
        // last pellet into the hole, so walking down from the end keeps every remaining index
        // valid.
        for (int32_t i = c->foods_cm1; i >= 0; --i) c->removeFoodAt(i);
    }
    // Snakes far from the player, out of the way of any birth.
    void fillTo(size_t count) {
        // Ids start at 100 to stay clear of the player's id 1 and of the ids from 20 that tests
        // give their own snakes. The count includes snakes already in the list, so fillTo(14)
        // after SetUp adds 13.
        int32_t id = 100;
        while (c->snakes.size() < count) {
            const double a = id * 0.7;
            addSnake(id++, 3, c->grd + 9000 * std::cos(a), c->grd + 9000 * std::sin(a), a);
        }
    }
    // Takes an absolute time, not a step, and tells a birth by the growth of the list. False
    // covers both an attempt not made and one given up; callers tell them apart by
    // last_fake_snake_creation_tm, which only a made attempt changes.
    bool birthAt(double t) {
        const size_t before = c->snakes.size();
        c->ctm = t;
        c->birthComputerSnakes();
        return c->snakes.size() > before;
    }
    // Runs one steering decision for the computer snakes at the absolute time t. Results are read
    // from wang, eang and the snake's flags, since no movement follows.
    void pass(double t) {
        c->ctm = t;
        c->steerComputerSnakes();
    }
    double towards(const MyVonk& s, double x, double y) { return normalised(std::atan2(y - s.yy, x - s.xx)); }
};

TEST_F(Computer, BirthNeedsRoomInTheListAndWaits700ms) {
    fillTo(14);
    c->last_fake_snake_creation_tm = 100000;
    EXPECT_FALSE(birthAt(100700)) << "700 ms is not more than 700 ms";
    EXPECT_EQ(c->last_fake_snake_creation_tm, 100000);
    EXPECT_TRUE(birthAt(100701)) << "the 15th snake";
    EXPECT_EQ(c->last_fake_snake_creation_tm, 100701);
    // 99299 ms have passed since the last stamp, so the wait cannot be the reason for the refusal;
    // only the full list can.
    EXPECT_FALSE(birthAt(200000)) << "15 snakes, fading ones included, are the most";
    EXPECT_EQ(c->last_fake_snake_creation_tm, 100701) << "no attempt, no stamp";
    // New snakes go to the front of the list, so this is the one just born. It is marked dead but
    // not erased, which leaves the list at 15.
    c->snakes.front()->dead = true;
    EXPECT_FALSE(birthAt(300000)) << "a dead snake still counts until it has faded";
}

TEST_F(Computer, BornOutOfSightFacingThePlayerWithABodyClearOfOthers) {
    // A set counts repeated names once, so the size checked next is the number of different names,
    // and each nick can be looked up in it later.
    const std::set<std::string> names(c->fake_names.begin(), c->fake_names.end());
    ASSERT_GT(names.size(), 1000u) << "names to hand out";
    int longBodies = 0, rareSkins = 0;
    std::set<std::string> seen;
    for (int k = 0; k < 60; ++k) {
        // 701 ms is the shortest whole step that passes the strict 700 ms wait, counted from the
        // birth of the round before.
        ASSERT_TRUE(birthAt(c->ctm + 701)) << "birth " << k;
        MyVonk& s = *c->snakes.front();
        EXPECT_GE(s.id, 10);
        EXPECT_LE(s.id, 65009);
        EXPECT_EQ(c->os.at("s" + std::to_string(s.id)), &s);
        const double d = std::hypot(s.xx - player->xx, s.yy - player->yy);
        // Cutting the head's coordinates to whole units shifts each axis by less than 1, so the
        // distance can be off by up to about 1.42; the tolerance of 1.5 covers that.
        EXPECT_NEAR(d, 1200, 1.5);
        EXPECT_EQ(s.xx, std::trunc(s.xx));
        EXPECT_EQ(s.yy, std::trunc(s.yy));
        const int n = int(s.pts.size());
        EXPECT_GE(n, 2);
        EXPECT_LE(n, 71);
        EXPECT_EQ(s.sct, n);
        longBodies += n > 30;
        // The head looks back at the player within 0.45 radians; the body trails away.
        // (The head is put on whole units, which turns the line to the player by up to 1/1200.)
        EXPECT_LE(std::fabs(shortest(s.ang, towards(s, player->xx, player->yy))), 0.45 + 1.0 / 1200);
        EXPECT_EQ(s.wang, s.ang);
        EXPECT_EQ(s.eang, s.ang);
        // The last entry of pts is the newest point, next to the head, and index 0 is the tail
        // end. The loop below therefore walks from the tail towards the head.
        EXPECT_NEAR(std::hypot(s.pts.back()->xx - s.xx, s.pts.back()->yy - s.yy), 42, 1e-9);
        for (int j = 0; j + 1 < n; ++j) {
            const MyvonkDari& a = *s.pts[size_t(j)];
            const MyvonkDari& b = *s.pts[size_t(j + 1)];
            EXPECT_NEAR(std::hypot(a.xx - b.xx, a.yy - b.yy), 42, 1e-9);
            EXPECT_GT(std::hypot(a.xx - player->xx, a.yy - player->yy), 1200) << "laid outward";
        }
        EXPECT_EQ(s.sp, c->nsp1);
        EXPECT_GE(s.cowardice, 126);
        EXPECT_LT(s.cowardice, 462);
        EXPECT_EQ(s.avoidance_dir, 0);
        EXPECT_EQ(s.last_avoidance_dir_change_mtm, 0);
        // NaN stands for "no time set". It equals nothing, itself included, so it must be tested
        // with isnan and not with EXPECT_EQ.
        EXPECT_TRUE(std::isnan(s.change_target_after_mtm));
        EXPECT_FALSE(s.violent || s.excited || s.accelerating);
        EXPECT_EQ(s.alive_amt, 0);
        // Two points give scale 1 and the longest body here, 71 points, gives 1 + 69 / 106, about
        // 1.65. The cap of 6 would need 532 points.
        EXPECT_EQ(s.sc, std::min(6.0, 1 + (n - 2) / 106.0));
        EXPECT_GE(s.rcv, 0);
        EXPECT_LE(s.rcv, 39);
        // Skins 9 to 39 are 31 of the 40. If half the births draw evenly from all 40, about 23 of
        // the 60 land here, so asking for more than 5 leaves wide room for chance.
        rareSkins += s.rcv > 8;
        EXPECT_EQ(names.count(s.nick), 1u) << s.nick;
        seen.insert(s.nick);
        // Cleared away for the next one (no remains, no fade).
        c->spx1 = c->spx2 = c->spy1 = c->spy2 = -5;
        // The box has shrunk to the single point (-5, -5), where no body lies, so the newborn is
        // dropped while the player, who is exempt, stays. Without this the list would reach 15 and
        // later births would be refused.
        c->cullFarSnakes();
        openView();
        ASSERT_EQ(c->snakes.size(), 1u);
    }
    EXPECT_GT(longBodies, 5);
    EXPECT_GT(rareSkins, 5) << "half the time any of the 40 skins";
    // Names may repeat: 60 even draws from 1000 names would give about two repeats, so the test
    // asks for more than 50 different ones and not for 60.
    EXPECT_GT(seen.size(), 50u);
}

TEST_F(Computer, GivenUpBirthStampsTheTimeAndFreesItsPoints) {
    // A ring of points round the player where every new body would start.
    std::vector<std::pair<double, double>> ring;
    // 1242 is the 1200 units to the head plus the 42 to its first body point. Ninety steps of
    // 0.0698 radians make a full turn, with ring points about 87 units apart, so whichever
    // direction is drawn, the new body starts close to one.
    for (int k = 0; k < 90; ++k)
        ring.emplace_back(player->xx + 1242 * std::cos(k * 0.0698), player->yy + 1242 * std::sin(k * 0.0698));
    addSnakeAt(20, ring.back().first, ring.back().second, 0, ring);
    // Stocks the pool so that a birth attempt has points to take from it; the fall of end_pos then
    // shows how many each attempt used up.
    for (int k = 0; k < 5; ++k) c->points_dp.add(c->newPoint());
    const size_t snakes = c->snakes.size();
    const int32_t pooled = c->points_dp.end_pos;

    EXPECT_FALSE(birthAt(200000));
    EXPECT_EQ(c->snakes.size(), snakes);
    EXPECT_EQ(c->last_fake_snake_creation_tm, 200000);
    EXPECT_EQ(c->points_dp.end_pos, pooled - 1) << "the point taken is freed, not returned to the pool";
    EXPECT_FALSE(birthAt(200700));
    EXPECT_EQ(c->points_dp.end_pos, pooled - 1) << "no attempt within 700 ms";
    EXPECT_FALSE(birthAt(200701));
    // The wait runs from the failed attempt at 200000, so 200700 is refused and 200701 tries
    // again. Each attempt here gives up on its first point, hence one pooled point lost per
    // attempt.
    EXPECT_EQ(c->points_dp.end_pos, pooled - 2);

    // Near the border a body laid outward runs out of the arena.
    c->snakes.front()->pts.clear();
    // The arena is a circle of radius grd98 round (grd, grd). This leaves 1300 units to the
    // border, so a head placed straight towards it has about 100 left: points at 42 and 84 fit,
    // one at 126 does not. Births on the other side have plenty of room.
    player->xx = c->grd + c->grd98 - 1300;
    player->yy = c->grd;
    int born = 0, tries = 0;
    for (; tries < 40; ++tries) {
        // A failed birth still counts as a try but leaves no newborn to check or cull.
        if (!birthAt(c->ctm + 701)) continue;
        ++born;
        for (MyvonkDari* p : c->snakes.front()->pts)
            EXPECT_LE(std::hypot(p->xx - c->grd, p->yy - c->grd), c->grd98);
        // Dropping each newborn keeps the list below 15, so a later failure comes from the border
        // and not from a full list.
        c->spx1 = c->spx2 = c->spy1 = c->spy2 = -5;
        c->cullFarSnakes();
    }
    EXPECT_GT(born, 0);
    EXPECT_LT(born, tries) << "some births toward the border are given up";
}

TEST_F(Computer, NoFreeIdInTwentyTriesMeansNoBirth) {
    // Takes all 65000 ids a birth can draw, using null entries in the index only; the snake list
    // does not grow, so the limit of 15 plays no part.
    for (int32_t id = 10; id <= 65009; ++id) c->os.emplace("s" + std::to_string(id), nullptr);
    const size_t snakes = c->snakes.size();
    EXPECT_FALSE(birthAt(200000));
    EXPECT_EQ(c->snakes.size(), snakes);
    // The time is stamped although no id was found, so the next attempt has to wait its 700 ms
    // like any other.
    EXPECT_EQ(c->last_fake_snake_creation_tm, 200000);
    // The null entries are taken out again so that nothing running after the test meets an id
    // without a snake.
    for (int32_t id = 10; id <= 65009; ++id) c->os.erase("s" + std::to_string(id));
}

TEST_F(Computer, CullingDropsSnakesWithNoLivePointInTheBoxAtOnce) {
    const double X = player->xx, Y = player->yy;
    c->spx1 = X - 2000;
    c->spx2 = X + 2000;
    c->spy1 = Y - 2000;
    c->spy2 = Y + 2000;
    MyVonk& inside = addSnake(20, 5, X + 500, Y, 0);
    // The head lies outside the box and one point exactly on its right edge, so the snake is kept
    // by its body and not by its head.
    MyVonk& onBound = addSnakeAt(21, X + 3000, Y, 0, {{X + 2000, Y}, {X + 2500, Y}});
    MyVonk& dyingIn =
        addSnakeAt(22, X + 3000, Y + 100, 0, {{X + 1000, Y + 100}, {X + 2500, Y + 100}, {X + 2600, Y + 100}});
    // The only point of this snake inside the box is now dying. sct falls from 3 to 2 with it,
    // since it counts the live points.
    dyingIn.pts[0]->dying = true;
    dyingIn.sct = 2;
    MyVonk& out = addSnake(23, 5, X, Y + 2600, 0);
    MyVonk& fading = addSnake(24, 5, X - 2600, Y, 0);
    fading.dead = true;
    // The points must move along with the head; otherwise the player could be kept by a body still
    // inside the box, and the exemption would go untested.
    player->xx += 5000; // the player's own snake is never culled
    for (MyvonkDari* p : player->pts) p->xx += 5000;
    const int pellets = c->foods_cm1 + 1;
    const int pooled = c->points_dp.end_pos;

    c->cullFarSnakes();
    auto present = [&](const MyVonk& s) {
        // Compares addresses only, so a snake that has left the list is looked for without reading
        // its record.
        return std::any_of(c->snakes.begin(), c->snakes.end(), [&](MyVonk* p) { return p == &s; });
    };
    EXPECT_TRUE(present(inside));
    EXPECT_TRUE(present(onBound)) << "bounds included";
    EXPECT_FALSE(present(dyingIn)) << "dying points do not keep a snake";
    EXPECT_FALSE(present(out));
    EXPECT_FALSE(present(fading));
    EXPECT_TRUE(present(*player));
    EXPECT_EQ(c->os.count("s22") + c->os.count("s23") + c->os.count("s24"), 0u);
    EXPECT_EQ(c->os.count("s20") + c->os.count("s21") + c->os.count("s1"), 3u);
    EXPECT_EQ(c->foods_cm1 + 1, pellets) << "no remains";
    EXPECT_EQ(c->points_dp.end_pos, pooled) << "their points do not go back to the pool";
    EXPECT_EQ(c->snakes.size(), 3u);
}

TEST_F(Computer, CullingRunsOnceASecondInAGame) {
    // Beyond the culling box the drawing leaves (the view plus 1500 units): the next culling drops it.
    c->spx1 = player->xx - 2000;
    c->spx2 = player->xx + 2000;
    c->spy1 = player->yy - 2000;
    c->spy2 = player->yy + 2000;
    MyVonk& s = addSnake(20, 5, player->xx + 3000, player->yy, 0);
    // Starts the one-second interval at this moment, so the frame count below does not depend on
    // when the game last culled.
    c->lcfsbtm = c->now();
    const MyVonk* hold = c->os.at("s20");
    int frames = 0;
    // Also stops if the record comes back under another id, and after 100 frames, so that a
    // missing cull fails the test instead of hanging it.
    while (hold->id == 20 && frames < 100 &&
           std::find(c->snakes.begin(), c->snakes.end(), hold) != c->snakes.end()) {
        g.frames(1);
        ++frames;
    }
    // The number is tied to the fixture's frame length: with equal frames, 62 stay within 1000 ms
    // and 63 pass it only if a frame lasts about 15.9 to 16.1 ms.
    EXPECT_EQ(frames, 63) << "the first frame more than 1000 ms after the last culling";
    EXPECT_FALSE(s.dead) << "dropped without dying";
}

// One placement of a foreign body point around a head whose cowardice is 200. Distance is the
// larger of the two axis offsets: (199, -50) is about 205 in a straight line and (-150, 150) about
// 212, yet both count as within 200.
struct ThreatCase {
    const char* name;
    double dx, dy;     // the other body's point relative to the head
    bool accelerating; // doubles the radius (200)
    bool threat;
};

TEST_F(Computer, ThreatsWithinTheRadiusMakeItVeer) {
    clearFood();
    const ThreatCase cases[] = {
        {"within the radius", 199, -50, false, true},
        {"just outside", 201, 0, false, false},
        {"diagonal, within", -150, 150, false, true},
        {"within the doubled radius", 0, 399, true, true},
        {"outside the doubled radius", -401, 0, true, false},
    };
    const double X = c->grd + 3000, Y = c->grd;
    int32_t id = 20;
    for (const ThreatCase& k : cases) {
        // The other snake's head is 2000 units off on both axes and its older point 2000 to the
        // side, so only its newest point can come within the radius.
        MyVonk& o = addSnakeAt(id++, X + k.dx + 2000, Y + k.dy + 2000, 0,
                               {{X + k.dx + 2000, Y + k.dy}, {X + k.dx, Y + k.dy}});
        MyVonk& s = addSnake(id++, 2, X, Y, 1.0);
        s.cowardice = 200;
        for (double side : {0.0, 1.0}) {
            s.accelerating = k.accelerating; // as the last pass left it
            s.avoidance_dir = side;
            // Cleared for each side, so that a time found after the pass was set by this pass and
            // not by the one before.
            s.change_target_after_mtm = kNaN;
            pass(c->ctm + 100);
            // A threat turns the snake directly away from the point and then 0.26 radians to one
            // side, plus for side 1 and minus for side 0. For the point at (0, 399), away is
            // 4.712, giving 4.452 or 4.972. Without threat or food it heads for the player.
            const double expected = k.threat
                                        ? normalised(std::atan2(-k.dy, -k.dx) + (side == 1 ? 0.26 : -0.26))
                                        : towards(s, player->xx, player->yy);
            EXPECT_NEAR(s.wang, expected, 1e-12) << k.name << " side " << side;
            EXPECT_EQ(s.eang, s.wang);
            EXPECT_EQ(!std::isnan(s.change_target_after_mtm), k.threat) << k.name;
            if (k.threat) {
                EXPECT_GE(s.change_target_after_mtm, c->ctm + 1000);
                EXPECT_LT(s.change_target_after_mtm, c->ctm + 1500);
            }
        }
        // Out of the way of the next case.
        o.dead = s.dead = true;
        // A dead snake's points would still lie at the spot the next case uses, so the bodies are
        // emptied as well.
        o.pts.clear();
        s.pts.clear();
    }
}

TEST_F(Computer, NearestThreatWinsAndTiesKeepTheFirstFound) {
    clearFood();
    const double X = c->grd + 3000, Y = c->grd;
    MyVonk& s = addSnake(20, 2, X, Y, 0);
    s.cowardice = 300;
    s.avoidance_dir = 1;
    // Walked in list order from the end: 21 (older) before 22, each from its head end.
    addSnakeAt(21, X + 5000, Y, 0, {{X + 150, Y}, {X + 4000, Y}});
    // This point is 100 away by the larger axis and about 141 in a straight line, against 150 for
    // the point of snake 21, so it is nearer by either measure.
    MyVonk& b = addSnakeAt(22, X + 5000, Y + 10, 0, {{X - 100, Y + 100}, {X + 4000, Y + 10}});
    pass(c->ctm + 100);
    EXPECT_NEAR(s.wang, normalised(std::atan2(-100, 100) + 0.26), 1e-12)
        << "the nearer point, of the later snake";
    // Both points are now 150 away by the larger axis. Fleeing the first gives pi + 0.26, about
    // 3.40; fleeing this one would give about 3.53, so the check below tells which one won.
    b.pts[0]->xx = X + 150;
    b.pts[0]->yy = Y + 20; // as far as 21's point by Chebyshev distance, found later
    pass(c->ctm + 100);
    EXPECT_NEAR(s.wang, normalised(std::atan2(0, -150) + 0.26), 1e-12);
}

TEST_F(Computer, ThePlayersTwoNewestPointsNeverThreaten) {
    clearFood();
    const double X = player->xx, Y = player->yy;
    player->pts = line(4, X, Y, 0); // points at X - 168 .. X - 42
    player->sct = 4;
    // The head is 30 from the player's newest point and, by the larger axis, 42 from the second,
    // both within 50. The third is 84 away, so any veering here could only come from the two
    // exempt points.
    MyVonk& s = addSnake(20, 2, X - 42, Y + 30, M_PI / 2);
    s.cowardice = 50;
    pass(c->ctm + 100);
    EXPECT_TRUE(std::isnan(s.change_target_after_mtm)) << "the newest two points are as close as 30";
    EXPECT_NEAR(s.wang, towards(s, X, Y), 1e-12);
    s.xx = X - 126; // 30 from the third
    pass(c->ctm + 100);
    EXPECT_FALSE(std::isnan(s.change_target_after_mtm));
    EXPECT_NEAR(s.wang, normalised(std::atan2(30, 0) - 0.26), 1e-12);
    // Another computer snake's newest point does count.
    MyVonk& o = addSnake(21, 4, X + 3000, Y, 0);
    // Placed against snake 21 just as the first snake was against the player: 30 units straight
    // across from the newest point. Here that point makes it veer.
    MyVonk& t = addSnake(22, 2, X + 3000 - 42, Y + 30, M_PI / 2);
    t.cowardice = 50;
    pass(c->ctm + 100);
    EXPECT_FALSE(std::isnan(t.change_target_after_mtm));
    EXPECT_NEAR(t.wang, normalised(std::atan2(30, 0) - 0.26), 1e-12);
    (void)o;
}

TEST_F(Computer, VeerSideAlternatesEveryTwoSecondsWithoutAThreat) {
    clearFood();
    MyVonk& s = addSnake(20, 2, player->xx + 3000, player->yy, 0);
    s.cowardice = 10;
    s.avoidance_dir = 0;
    // With the last change at 0 the two seconds are long over, so the first pass changes the side
    // at once. After that the sides are 1 and 2, and 0 does not come back.
    s.last_avoidance_dir_change_mtm = 0;
    pass(100000);
    EXPECT_EQ(s.avoidance_dir, 1) << "the first change sets it to 1";
    EXPECT_EQ(s.last_avoidance_dir_change_mtm, 100000);
    pass(102000);
    EXPECT_EQ(s.avoidance_dir, 1);
    pass(102001);
    EXPECT_EQ(s.avoidance_dir, 2);
    // The interval runs from the last change at 102001, not from the first pass: 2001 ms have gone
    // by, so the side flips back.
    pass(104002);
    EXPECT_EQ(s.avoidance_dir, 1);
    // A threat holds the side.
    addSnakeAt(21, s.xx + 3000, s.yy, 0, {{s.xx + 5, s.yy}, {s.xx + 2000, s.yy}});
    // 5998 ms have passed since the last change, enough for a flip if the threat were not there.
    pass(110000);
    EXPECT_EQ(s.avoidance_dir, 1);
    EXPECT_EQ(s.last_avoidance_dir_change_mtm, 104002);
}

TEST_F(Computer, FoodChoiceTakesTheNearestUneatenPelletByChebyshevDistance) {
    clearFood();
    const double X = player->xx + 3000, Y = player->yy;
    MyVonk& s = addSnake(20, 2, X, Y, 0);
    s.cowardice = 10;
    Mydtem& eaten = c->newFood(X + 5, Y + 5, 4, false, 0);
    eaten.eaten = true;
    // In a straight line this pellet would win, 120 against about 141, so choosing the other one
    // shows that the larger axis decides.
    c->newFood(X + 120, Y, 4, false, 0);                      // 120 on both measures
    Mydtem& near = c->newFood(X + 100, Y - 100, 4, false, 0); // 141 straight, 100 by the larger axis
    pass(c->ctm + 100);
    EXPECT_FALSE(s.target_food) << "an unset time to choose never comes";
    EXPECT_NEAR(s.wang, towards(s, player->xx, player->yy), 1e-12);

    // The time to choose must be strictly in the past, hence the pass one millisecond later.
    s.change_target_after_mtm = c->ctm;
    pass(c->ctm + 1);
    ASSERT_EQ(c->food_pool.get(s.target_food), &near);
    EXPECT_GE(s.change_target_after_mtm, c->ctm + 3000);
    EXPECT_LT(s.change_target_after_mtm, c->ctm + 3500);
    EXPECT_NEAR(s.wang, towards(s, near.xx, near.yy), 1e-12);

    // Equal distances: the one found first from the end of the list.
    Mydtem& tieLow = c->newFood(X - 90, Y, 4, false, 0);
    Mydtem& tieHigh = c->newFood(X, Y + 90, 4, false, 0);
    (void)tieLow;
    near.eaten = true; // an eaten target is replaced at once
    // The next regular choice is at least 2900 ms away, so a change of target now can only come
    // from the pellet having been eaten.
    pass(c->ctm + 100);
    EXPECT_EQ(c->food_pool.get(s.target_food), &tieHigh);

    // A target that left the food list uneaten is still steered for until the next choice,
    // also once its record is reused by a new pellet elsewhere.
    const Handle<Mydtem> target = s.target_food;
    // Copied before the removal, because the record behind tieHigh is about to hold a pellet at
    // another place.
    const double tx = tieHigh.xx, ty = tieHigh.yy;
    c->removeFoodAt(int32_t(std::find(c->foods.begin(), c->foods.end(), &tieHigh) - c->foods.begin()));
    EXPECT_EQ(c->food_pool.get(target), nullptr) << "gone from the pool";
    Mydtem& reused = c->newFood(X - 300, Y - 300, 4, false, 0);
    EXPECT_EQ(&reused, &tieHigh) << "the last released record comes back first";
    // If the snake looked at the record and not at the handle, it would now take its target for
    // eaten and choose again.
    reused.eaten = true;
    pass(c->ctm + 100);
    EXPECT_EQ(s.target_food, target);
    EXPECT_NEAR(s.wang, towards(s, tx, ty), 1e-12);
    // With nothing to choose from, the old target stays.
    clearFood();
    s.change_target_after_mtm = c->ctm;
    pass(c->ctm + 100);
    EXPECT_EQ(s.target_food, target);
}

TEST_F(Computer, ATargetThatLeftTheListCountsAsEatenOnlyWhenItWasEaten) {
    // The target leaves the list and its record is reused before the snake decides again: eaten
    // by another snake first, it is chosen anew at once; culled uneaten, it is still steered for.
    for (const bool eaten : {false, true}) {
        clearFood();
        // The rounds lie 3000 units apart in y, and each uses its own ids, so the snakes left from
        // the first round do not disturb the second.
        const double X = player->xx + 3000, Y = player->yy + (eaten ? 1500 : -1500);
        MyVonk& s = addSnake(eaten ? 20 : 22, 2, X, Y, 0);
        MyVonk& eater = addSnake(eaten ? 21 : 23, 2, X + 2000, Y, 0);
        s.cowardice = eater.cowardice = 10;
        Mydtem& target = c->newFood(X + 100, Y - 100, 4, false, 0);
        s.change_target_after_mtm = c->ctm;
        pass(c->ctm + 1);
        ASSERT_EQ(c->food_pool.get(s.target_food), &target);
        const Handle<Mydtem> chosen = s.target_food;
        Mydtem& other = c->newFood(X - 50, Y, 4, false, 0);
        if (eaten) {
            target.xx = eater.xx + std::cos(eater.ang) * 47; // in the eater's mouth
            target.yy = eater.yy + std::sin(eater.ang) * 47;
            c->eatFood(eater);
            ASSERT_TRUE(target.eaten);
        }
        // The target was the first pellet added after clearing, so it is at index 0. Removing it
        // moves the other pellet into that slot and releases the record that the next newFood
        // takes.
        c->removeFoodAt(0);
        ASSERT_EQ(&c->newFood(X + 900, Y + 900, 4, false, 0), &target) << "its record is reused";
        pass(c->ctm + 100); // before the time to choose again
        if (eaten)
            EXPECT_EQ(c->food_pool.get(s.target_food), &other) << "chosen anew";
        else
            EXPECT_EQ(s.target_food, chosen) << "still steered for";
    }
}

TEST_F(Computer, HuntsStartOncePerWindowAndCutInFrontOfThePlayer) {
    clearFood();
    // Length 10 gives a window of 16000 - 3 * 25 = 15925 ms and length 7 gives 16000. The second
    // round checks that no hunt starts at 7.
    for (int32_t playerLength : {10, 7}) {
        const double X = player->xx, Y = player->yy;
        player->pts = line(playerLength, X, Y, player->ang);
        player->sct = playerLength;
        std::vector<MyVonk*> hunters;
        for (int k = 0; k < 3; ++k) {
            MyVonk& h = addSnake(20 + k + playerLength * 10, 20, X + 5000 * (k + 1), Y + 5000, 0);
            h.cowardice = 1;
            hunters.push_back(&h);
        }
        const double window = 16000 - (playerLength - 7) * 25;
        std::vector<double> starts;
        // Holds each hunter's state from the pass before, so that only the change into hunting is
        // recorded as a start.
        std::vector<bool> was(3, false);
        double t0 = c->ctm;
        // 900 passes of 100 ms make 90 seconds, room for about five windows, while the check below
        // asks for three starts.
        for (int n = 1; n <= 900; ++n) {
            const double t = t0 + 100 * n;
            pass(t);
            int hunting = 0;
            for (int k = 0; k < 3; ++k) {
                MyVonk& h = *hunters[size_t(k)];
                if (h.violent && !was[size_t(k)]) {
                    starts.push_back(t);
                    EXPECT_GE(h.stop_violence_after_tm, t + 4000);
                    EXPECT_LT(h.stop_violence_after_tm, t + 11500);
                    EXPECT_EQ(c->allow_violence_after_tm, t + window);
                }
                if (h.violent) {
                    ++hunting;
                    EXPECT_TRUE(h.accelerating);
                    // The aim is 95 units ahead of the player's head. The direction comes from the
                    // angle tables, so the test must use the same table index; a direct cosine
                    // would not match to 1e-12.
                    const int ai = angleIndex(player->ang, c->pm2);
                    EXPECT_NEAR(h.wang,
                                towards(h, X + c->angx[size_t(ai)] * 95, Y + c->angy[size_t(ai)] * 95),
                                1e-12);
                }
                was[size_t(k)] = h.violent;
            }
            // A hunt lasts under 11500 ms and the next may start only after 15925, so two cannot
            // overlap.
            EXPECT_LE(hunting, 1);
        }
        if (playerLength <= 7) {
            EXPECT_TRUE(starts.empty()) << "a short player is never hunted";
        } else {
            ASSERT_GE(starts.size(), 3u);
            for (size_t k = 1; k < starts.size(); ++k) EXPECT_GT(starts[k] - starts[k - 1], window);
        }
        for (MyVonk* h : hunters) {
            h->dead = true;
            h->violent = false;
            h->pts.clear();
        }
        // Longer than the 16000 ms window, so a lock left over from the first round cannot be the
        // reason why the second has no hunts.
        c->ctm += 20000;
    }
}

TEST_F(Computer, DashesEndOnTheirTimerAndBoostOnlyWhileExcitedOrHunting) {
    clearFood();
    MyVonk& s = addSnake(20, 20, player->xx + 3000, player->yy, 0);
    s.cowardice = 1;
    s.excited = true;
    s.stop_excitement_after_tm = c->ctm + 100;
    // At exactly the stop time the dash goes on; it ends one millisecond later.
    pass(c->ctm + 100);
    EXPECT_TRUE(s.excited);
    EXPECT_TRUE(s.accelerating);
    pass(c->ctm + 1);
    EXPECT_FALSE(s.excited);
    EXPECT_FALSE(s.accelerating);
    // A short snake never dashes nor hunts.
    MyVonk& small = addSnake(21, 10, player->xx - 3000, player->yy, 0);
    small.cowardice = 1;
    // A player this long may be hunted, so in the 300 seconds of passes below it is the small
    // snake's own length of 10 that holds it back.
    player->sct = 50;
    for (int n = 0; n < 3000; ++n) {
        pass(c->ctm + 100);
        ASSERT_FALSE(small.excited || small.violent || small.accelerating);
    }
}

} // namespace

namespace {

// A wide culling box, so that its x and y bounds cannot stand in for each other: snakes just
// inside and just past each edge.
TEST_F(Computer, CullingBoxIsWideAndItsEdgesAreIncluded) {
    const double X = player->xx, Y = player->yy;
    // The box is 6000 wide and 2000 high. The last case, at y + 1500, would pass if y were held
    // against the x bounds, so mixing up the axes is noticed.
    c->spx1 = X - 3000;
    c->spx2 = X + 3000;
    c->spy1 = Y - 1000;
    c->spy2 = Y + 1000;
    struct Case {
        double x, y;
        bool kept;
    } cases[] = {
        {X, Y + 1000, true},         {X, Y + 1000.5, false}, // bottom edge
        {X, Y - 1000, true},         {X, Y - 1000.5, false}, // top edge
        {X + 3000, Y, true},         {X + 3000.5, Y, false}, // right edge
        {X - 3000, Y, true},         {X - 3000.5, Y, false}, // left edge
        {X + 2000, Y + 1500, false},                         // inside the x range, below the box
    };
    int32_t id = 20;
    // Pairs each snake with its expected fate. Every snake has a single point, and its head is
    // 10000 units off on both axes, so that point alone decides, and one cull serves for all the
    // cases.
    std::vector<std::pair<const MyVonk*, bool>> made;
    for (const Case& k : cases)
        made.emplace_back(&addSnakeAt(id++, k.x + 10000, k.y + 10000, 0, {{k.x, k.y}}), k.kept);
    c->cullFarSnakes();
    for (size_t i = 0; i < made.size(); ++i) {
        const bool present =
            std::any_of(c->snakes.begin(), c->snakes.end(), [&](MyVonk* p) { return p == made[i].first; });
        EXPECT_EQ(present, made[i].second) << "case " << i;
    }
}

} // namespace
