// Long games with a full arena of computer snakes on the headless platform: the world's
// invariants are checked after every frame (under the sanitizers in the debug build).
#include "support/game_fixture.h"
#include "support/world_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

namespace {

// Catches both NaN and infinity; either would spread through later positions without failing an
// ordinary comparison.
bool finite(double v) {
    return std::isfinite(v);
}

// The boxes the camera leaves at the end of a frame, and the in-view flags of the snakes.
void camera(World& c) {
    // With no player there is nothing to centre on, so the boxes and flags of the last frame stay
    // as they are.
    if (!c.snake) return;
    // Half of the 854 by 480 stage at a fixed scale of 0.7: 610 by about 343 world units each way
    // from the head.
    const double hx = 427 / 0.7, hy = 240 / 0.7, x = c.snake->xx, y = c.snake->yy;
    c.spx1 = x - (hx + 1500);
    c.spx2 = x + (hx + 1500);
    c.spy1 = y - (hy + 1500);
    c.spy2 = y + (hy + 1500);
    c.fpx1 = x - (hx + 24);
    c.fpx2 = x + (hx + 24);
    c.fpy1 = y - (hy + 24);
    c.fpy2 = y + (hy + 24);
    for (MyVonk* s : c.snakes) {
        s->iiv = false;
        for (MyvonkDari* p : s->pts) {
            const double px = p->xx + p->fx, py = p->yy + p->fy;
            // A snake is in view once a single drawn point, offset included, lies within the half
            // view plus 84 units, which is 694 across. The flag is cleared first, so snakes that
            // have left the view lose it.
            if (std::fabs(px - x) <= hx + 84 && std::fabs(py - y) <= hy + 84) {
                s->iiv = true;
                break;
            }
        }
    }
}

// Steers the player like a careful human (away from bodies close to the head, back from the
// edge, otherwise wandering) or like a reckless one (straight at the nearest body); boosts
// now and then.
void autopilot(World& c, Random& rng, long frame, bool reckless) {
    if (!c.snake || c.snake->dead) return;
    const MyVonk& me = *c.snake;
    // A careful player reacts only to bodies nearer than 260 units; a reckless one starts from
    // 1e9, so the nearest live body is found at almost any distance.
    double best = reckless ? 1e9 : 260, ax = 0, ay = 0;
    for (MyVonk* s : c.snakes) {
        if (s == c.snake || s->dead) continue;
        for (MyvonkDari* p : s->pts) {
            const double d = std::max(std::fabs(p->xx - me.xx), std::fabs(p->yy - me.yy));
            if (d < best) {
                best = d;
                // The vector points from the body to the player's head, so following it flees and
                // negating it attacks.
                ax = me.xx - p->xx;
                ay = me.yy - p->yy;
            }
        }
    }
    const double ex = me.xx - c.grd, ey = me.yy - c.grd;
    // The chase runs for the first 100 of every 200 frames; in the others the player falls through
    // to the edge and wandering branches.
    if (reckless && best < 1e9 && frame % 200 < 100) {
        // The tiny term keeps the division defined when the head lies exactly on the body point.
        const double l = std::hypot(ax, ay) + 1e-9;
        fingerAt(c, -200 * ax / l, -200 * ay / l);
    } else if (!reckless && best < 260) {
        const double l = std::hypot(ax, ay) + 1e-9;
        fingerAt(c, 200 * ax / l, 200 * ay / l);
    } else if (std::hypot(ex, ey) > c.grd98 - 3000) {
        fingerAt(c, -ex / std::hypot(ex, ey) * 200, -ey / std::hypot(ex, ey) * 200);
    } else if (frame % 50 == 0) {
        // A new direction is drawn only every 50 frames; in between, the last finger position
        // stands.
        const double a = rng.next() * 2 * M_PI;
        fingerAt(c, 200 * std::cos(a), 200 * std::sin(a));
    }
    // The boost is held for 150 frames out of 400, from frame 100 to 250, then from 500 to 650.
    if (frame % 400 == 100) holdBoost(c, true);
    if (frame % 400 == 250) holdBoost(c, false);
}

// Totals over all soaks, used at the end to show that the runs really reached births, deaths,
// culls and a full arena.
struct Tally {
    int games = 0, births = 0, deaths = 0, culls = 0, remainsDropped = 0;
    size_t most = 0;
};

// An ASSERT only returns from this function, so the caller must look for a fatal failure itself.
// The used set gathers every point met, first from the snakes, then from the free list, to prove
// that no point has two owners.
void checkWorld(const World& c, long frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_LE(c.snakes.size(), 15u);
    std::unordered_set<const MyvonkDari*> used;
    size_t live = 0;
    for (MyVonk* s : c.snakes) {
        ASSERT_TRUE(s);
        ASSERT_TRUE(finite(s->xx) && finite(s->yy) && finite(s->ang) && finite(s->wang) && finite(s->sp));
        // Holds both ways: a dead snake carries the id -1234, and a live one never does.
        ASSERT_EQ(s->dead, s->id == -1234);
        ASSERT_FALSE(s->collided);
        int32_t notDying = 0;
        bool seenLive = false;
        for (MyvonkDari* p : s->pts) {
            ASSERT_TRUE(p);
            ASSERT_TRUE(finite(p->xx) && finite(p->yy) && finite(p->fx) && finite(p->fy));
            ASSERT_TRUE(used.insert(p).second) << "a point in two places";
            // Points run from tail to head, so once a live point is seen no dying one may follow.
            if (p->dying)
                ASSERT_FALSE(seenLive) << "dying points form the tail";
            else {
                seenLive = true;
                ++notDying;
            }
        }
        ASSERT_EQ(s->sct, notDying);
        if (!s->dead) {
            ++live;
            auto at = c.os.find("s" + std::to_string(s->id));
            ASSERT_NE(at, c.os.end()) << "a live snake is registered";
            ASSERT_EQ(at->second, s);
        }
    }
    // Each live snake was found under its own key above, so equal counts leave no room for stale
    // entries.
    ASSERT_EQ(c.os.size(), live) << "only live snakes are registered";
    for (const auto& [key, s] : c.os) ASSERT_TRUE(s && !s->dead);

    const MyVonkMarDone& pool = c.points_dp;
    ASSERT_EQ(size_t(pool.len), pool.os.size());
    ASSERT_LE(pool.end_pos, pool.len);
    for (int32_t k = 0; k < pool.len; ++k) {
        const MyvonkDari* p = pool.os[size_t(k)];
        // The free list is packed: slots below end_pos hold points, and the rest are null.
        if (k < pool.end_pos) {
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(used.insert(p).second) << "the pool holds a point a snake uses";
        } else {
            ASSERT_EQ(p, nullptr);
        }
    }
    // Every record in use is held by a list; every one held is in use (no leak, no reuse of a
    // record still held). The player's snake may have left the list and still holds its body.
    const bool playerOff = c.snake && std::find(c.snakes.begin(), c.snakes.end(), c.snake) == c.snakes.end();
    if (playerOff) {
        for (const MyvonkDari* p : c.snake->pts) ASSERT_TRUE(used.insert(p).second);
    }
    for (const MyvonkDari* p : used) ASSERT_TRUE(c.point_pool.live(*p));
    // A leaked point would make the left side larger. The same reasoning covers snakes and pellets
    // below.
    ASSERT_EQ(c.point_pool.inUse(), used.size());
    for (const MyVonk* s : c.snakes) ASSERT_TRUE(c.snake_pool.live(*s));
    ASSERT_EQ(c.snake_pool.inUse(), c.snakes.size() + (playerOff ? 1 : 0));
    // foods_cm1 is the index of the last pellet, not a count, so -1 means no food and the count is
    // one more.
    ASSERT_EQ(c.food_pool.inUse(), size_t(c.foods_cm1 + 1));

    ASSERT_GE(c.foods_cm1, -1);
    ASSERT_LE(size_t(c.foods_cm1 + 1), c.foods.size());
    ASSERT_LT(c.foods_cm1, 3000) << "food stays bounded";
    int32_t filed = 0;
    for (size_t i = 0; i < c.foods.size(); ++i) {
        Mydtem* f = c.foods[i];
        if (int32_t(i) > c.foods_cm1) {
            ASSERT_EQ(f, nullptr) << "slots past foods_cm1 are empty";
            continue;
        }
        ASSERT_TRUE(f);
        ASSERT_TRUE(finite(f->xx) && finite(f->yy) && finite(f->rx) && finite(f->ry));
        ASSERT_TRUE(c.food_pool.live(*f));
        ASSERT_EQ(f->eaten, bool(f->eaten_by));
        // A pellet may belong to no batch, so only the filed ones are compared with the batch
        // counts.
        filed += f->food_batch != nullptr;
    }
    int32_t counted = 0;
    for (const auto& b : c.food_batches) counted += b->count;
    ASSERT_EQ(counted, filed) << "batch counts match the pellets filed in them";
}

void soak(uint64_t seed, long frames, bool reckless, Tally& t) {
    GameHarness g(854, 480, seed);
    World& c = g.start();
    // Steering and frame times draw from a generator of their own, so they take no numbers from
    // the game's. Seed 3 gives 22 here.
    Random rng(seed * 7 + 1);
    std::map<const MyVonk*, bool> before; // snakes of the last frame, and whether they were dead
    int remains = 0;
    for (long f = 0; f < frames; ++f) {
        if (!c.playing && c.dead_mtm == -1) {
            c.startSinglePlayer();
            ++t.games;
        }
        autopilot(c, rng, f, reckless);
        // Uneven frame times in whole milliseconds, from 8 upwards: a draw of 0.5 gives 8 + 16 =
        // 24.
        g.frames(1, 8 + std::floor(rng.next() * 33));
        // Must follow the frame, since it places the boxes and view flags that the next frame
        // starts from.
        camera(c);
        checkWorld(c, f);
        if (::testing::Test::HasFatalFailure()) return;

        // The dead flag is stored beside the pointer because a snake from the last frame may be
        // gone by now; old pointers are compared but not followed.
        std::map<const MyVonk*, bool> now;
        for (MyVonk* s : c.snakes) {
            now[s] = s->dead;
            auto was = before.find(s);
            if (was == before.end())
                ++t.births;
            else if (!was->second && s->dead)
                ++t.deaths;
        }
        if (c.single_player)
            for (const auto& [s, dead] : before)
                if (!dead && !now.count(s)) ++t.culls; // left the list alive: dropped far away
        before.swap(now);
        t.most = std::max(t.most, c.snakes.size());
        int large = 0;
        for (int32_t i = 0; i <= c.foods_cm1; ++i) large += c.foods[size_t(i)]->sz == 16;
        // Counts frames in which the number of size 16 pellets rose, not the pellets themselves.
        if (large > remains) ++t.remainsDropped;
        remains = large;
    }
}

TEST(WorldSoak, FullArenaKeepsItsInvariantsFrameAfterFrame) {
    Tally t;
    for (uint64_t seed : {3u, 29u, 41u}) {
        // Seed 3 plays the careful pilot, the other two the reckless one.
        soak(seed, 5000, seed != 3, t);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(t.games, 6);
    // checkWorld forbids more than 15 snakes, so equality shows that the limit was actually
    // reached.
    EXPECT_EQ(t.most, 15u) << "the arena filled up";
    EXPECT_GT(t.births, 40);
    EXPECT_GT(t.deaths, 6);
    EXPECT_GT(t.remainsDropped, 3) << "snakes died on bodies";
    EXPECT_GT(t.culls, 0);
    std::printf("soak: %d games, %d births, %d deaths, %d frames with new remains, %d culled\n", t.games,
                t.births, t.deaths, t.remainsDropped, t.culls);
}

} // namespace
