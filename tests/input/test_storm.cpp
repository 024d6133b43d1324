// A storm of random touches in every scheme and screen: nothing breaks, nothing is left held.
#include "input/controls_fixture.h"

#include "base/random.h"

#include <cmath>
#include <limits>
#include <set>

// The fixed seed replays one sequence of 4000 steps on each run, so a failing round can be
// reproduced. An ASSERT ends the test at the first round that breaks a rule.
TEST_F(ControlsTest, StormOfRandomTouches) {
    Random rng(99);
    auto pick = [&](int n) { return int(rng.next() * n); };
    const double odd[] = {
        0,        -1,        1e300,        -1e300, 1e18, std::numeric_limits<double>::quiet_NaN(),
        INFINITY, -INFINITY, 2147483648.0, 427,    32,   754};
    // One value in six comes from the odd list, NaN and infinities included. The rest reach a
    // fifth of the span past either edge: for 854, from -170.8 up to 1024.8.
    auto coord = [&](double span) {
        return pick(6) == 0 ? odd[pick(12)] : rng.next() * span * 1.4 - span * 0.2;
    };
    c->joystick_ii = std::make_shared<plat::Image>();
    c->boost_ii = std::make_shared<plat::Image>();
    h.platform.servicesImpl.networkAnswer = [&] { return pick(2) == 0; };
    layOutButtons();
    const double hot[][2] = {{420, 280}, {390, 370}, {750, 450}, {50, 400},
                             {200, 240}, {650, 240}, {427, 390}};
    int deaths = 0;
    std::set<int> ids;
    for (int round = 0; round < 4000; ++round) {
        // Twenty situations in all. No lifts are sent at the change, so a touch begun under one
        // scheme can move or end under another.
        if (round % 200 == 0) {
            // A new situation: a living, dead or missing snake, in some scheme, on some screen.
            const int kind = pick(4);
            // Kinds 0 and 2 give a living snake, 1 a dead one and 3 none.
            if (kind < 3) {
                auto s = player(1 + pick(3));
                s->dead = kind == 1;
                s->tsp = rng.next() * 10;
            } else {
                c->snake = nullptr;
            }
            c->twang = rng.next() * 7 - 3.5;
        }
        // Ids are few, so they repeat: begins without an end and ends without a begin both occur.
        // Negative and very large ids are mixed in.
        const int id = pick(8) == 0 ? -1 - pick(3) : pick(6) + (pick(20) == 0 ? 1000000 : 0);
        ids.insert(id);
        double x = coord(854), y = coord(480);
        if (pick(3) == 0) { // aim at a button
            const auto& p = hot[pick(7)];
            x = p[0] + rng.next() * 10 - 5;
            y = p[1] + rng.next() * 10 - 5;
        }
        if (pick(300) == 0 && c->snake && !c->snake->dead && c->dead_mtm == -1) {
            c->snake->sct = pick(3) == 0 ? 1000 : pick(5);
            c->snake->dead = true;
            c->endSinglePlayer();
            c->showWorld();
            ++deaths;
        }
        switch (pick(5)) {
        case 0:
            begin(id, x, y);
            break;
        case 1:
        case 2:
            move(id, x, y);
            break;
        case 3:
            end(id, x, y);
            break;
        default:
            h.frames(1 + pick(3), 4 + rng.next() * 60);
            c->drawArrows();
            break;
        }
        ASSERT_GE(c->finger_count, 0);
        ASSERT_LE(size_t(c->finger_count), c->fingers.size());
        // Either no current finger or an index among the live ones.
        ASSERT_TRUE(c->cur_finger == -1 || (c->cur_finger >= 0 && c->cur_finger < c->finger_count));
        std::set<const Btn*> owners;
        for (auto& r : c->touch_regions) ASSERT_TRUE(owners.insert(r.tgo).second) << "one region a button";
        ASSERT_TRUE(std::isfinite(c->jcfr));
        // NaN would fail this comparison too.
        ASSERT_GE(c->boost_a, 0);
        ASSERT_LE(c->boost_a, 0.6);
    }
    // Guards against a storm that passes without ever ending a game.
    EXPECT_GT(deaths, 0);
    EXPECT_GT(count("view SinglePlayer Game") + count("networkUp"), 0) << "the storm reached the menu";
    // Every touch lifts: no button stays pressed and the feedback settles.
    for (int id : ids) end(id, 1, 1);
    // A released button needs about 12 frames from 0.4 back to full brightness before it leaves
    // down_btns, so 100 is ample.
    h.frames(100);
    for (auto& b : c->btns) EXPECT_FALSE(b->down);
    EXPECT_TRUE(c->down_btns.empty());
}
